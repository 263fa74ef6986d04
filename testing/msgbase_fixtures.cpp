/*
 * Writes empty message bases byte by byte and reads Hudson, GoldBase, JAM, Squish, Fido and Ezycom
 * bases back into one common form, so that tests can judge what the program left on disk. The
 * readers decode the raw bytes with the small r and w helpers here and cross-check headers,
 * indexes, counters and texts against one another. A mismatch does not throw: the first one is
 * kept in `problem`, and reading goes on where the data allows it. Reference checksums serve the
 * index checks, and MsgEnv supplies sandbox, clock and configuration for a run.
 */
#include "testing/msgbase_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace testing_support::msgbase_files {

// Grows the string with zero bytes when needed; w16 and w32 are built on it, low byte first.
void w8(std::string& b, std::size_t off, std::uint8_t v) {
  if (b.size() < off + 1) b.resize(off + 1, '\0');
  b[off] = static_cast<char>(v);
}
void w16(std::string& b, std::size_t off, std::uint16_t v) {
  w8(b, off, static_cast<std::uint8_t>(v));
  w8(b, off + 1, static_cast<std::uint8_t>(v >> 8));
}
void w32(std::string& b, std::size_t off, std::uint32_t v) {
  w16(b, off, static_cast<std::uint16_t>(v));
  w16(b, off + 2, static_cast<std::uint16_t>(v >> 16));
}
// Bytes past the end read as 0. The wider reads inherit this, so the readers can follow an offset
// from a damaged file and report a mismatch instead of reading outside the string.
std::uint8_t r8(const std::string& b, std::size_t off) {
  return off < b.size() ? static_cast<std::uint8_t>(b[off]) : 0;
}
std::uint16_t r16(const std::string& b, std::size_t off) {
  return static_cast<std::uint16_t>(r8(b, off) | (r8(b, off + 1) << 8));
}
std::uint32_t r32(const std::string& b, std::size_t off) {
  return r16(b, off) | (static_cast<std::uint32_t>(r16(b, off + 2)) << 16);
}
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace {

// A length-prefixed string of at most `cap` characters.
std::string rpas(const std::string& b, std::size_t off, std::size_t cap) {
  // A length byte above `cap` is lowered to `cap`; a string that would run past the end of the
  // data comes back empty.
  std::size_t n = std::min<std::size_t>(r8(b, off), cap);
  if (off + 1 + n > b.size()) return {};
  return b.substr(off + 1, n);
}
// A NUL-terminated string in `width` bytes.
std::string rz(const std::string& b, std::size_t off, std::size_t width) {
  // substr throws when the offset lies behind the end, so that case is answered first. Without a
  // NUL the whole field is returned.
  if (off >= b.size()) return {};
  std::string f = b.substr(off, width);
  return f.substr(0, f.find('\0'));
}

std::string read_file(const Sandbox& box, const std::string& rel) { return box.read(rel); }

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Keeps only the first problem, since later ones are often consequences of it.
void note(Base& b, const std::string& what) {
  if (b.problem.empty()) b.problem = what;
}

// Hudson and GoldBase differ only in widths and offsets.
struct QbbsShape {
  // boards_at is an offset into MSGINFO; the other _at fields count from the start of a MSGHDR
  // record.
  const char* ext;
  std::size_t info_size, boards_at, idx_size, hdr_size;
  bool wide;  // 32-bit numbers
  std::size_t start_at, blocks_at, attr_at, board_at, time_at, date_at, to_at, from_at, subj_at;
};
// The sizes follow from the offsets: 6 + 200 * 2 = 406 for MSGINFO, and a subject at 114 with a
// length byte and 72 characters ends at 187. For the wide form these are 12 + 500 * 2 = 1012 and
// 125 + 73 = 198.
constexpr QbbsShape kHudsonShape{".BBS", 406, 6, 3, 187, false, 8, 10, 24, 26, 27, 33, 42, 78, 114};
constexpr QbbsShape kGoldShape{".DAT", 1012, 12, 6, 198, true, 14, 18, 32, 36, 38, 44, 53, 89, 125};

// Takes the number of messages from MSGHDR and measures the other files against it. Message i is
// checked against entry i of both index files, so the three must be in the same order.
Base read_qbbs(const Sandbox& box, const std::string& dir, const QbbsShape& s) {
  Base out;
  const std::string info = read_file(box, join(dir, std::string("MSGINFO") + s.ext));
  const std::string idx = read_file(box, join(dir, std::string("MSGIDX") + s.ext));
  const std::string toidx = read_file(box, join(dir, std::string("MSGTOIDX") + s.ext));
  const std::string hdr = read_file(box, join(dir, std::string("MSGHDR") + s.ext));
  const std::string txt = read_file(box, join(dir, std::string("MSGTXT") + s.ext));
  if (info.size() != s.info_size) note(out, "MSGINFO size");
  out.low = s.wide ? r32(info, 0) : r16(info, 0);
  out.high = s.wide ? r32(info, 4) : r16(info, 2);
  out.active = s.wide ? r32(info, 8) : r16(info, 4);
  const int boards = s.wide ? 500 : 200;
  // Boards are numbered from 1. Only counts other than zero are stored, because the map is later
  // compared with one that holds just the boards that have messages.
  for (int b = 1; b <= boards; ++b)
    if (std::uint16_t n = r16(info, s.boards_at + 2 * (b - 1))) out.board_counts[b] = n;
  if (hdr.size() % s.hdr_size || idx.size() % s.idx_size || toidx.size() % 36 || txt.size() % 256)
    note(out, "partial record");
  const std::size_t count = hdr.size() / s.hdr_size;
  if (idx.size() / s.idx_size != count || toidx.size() / 36 != count) note(out, "index count");
  std::map<int, std::uint32_t> per_board;
  std::uint32_t highest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = i * s.hdr_size;
    Message m;
    m.number = s.wide ? r32(hdr, h) : r16(hdr, h);
    const std::uint32_t start = s.wide ? r32(hdr, h + s.start_at) : r16(hdr, h + s.start_at);
    const std::uint16_t blocks = r16(hdr, h + s.blocks_at);
    m.attr = s.wide ? r16(hdr, h + s.attr_at) : r8(hdr, h + s.attr_at);
    m.board = s.wide ? r16(hdr, h + s.board_at) : r8(hdr, h + s.board_at);
    m.time = rpas(hdr, h + s.time_at, 5);
    m.date = rpas(hdr, h + s.date_at, 8);
    m.to = rpas(hdr, h + s.to_at, 35);
    m.from = rpas(hdr, h + s.from_at, 35);
    m.subject = rpas(hdr, h + s.subj_at, 72);
    // A text block is a length byte and up to 255 characters in 256 bytes, so a text of 300
    // characters can take two blocks of 255 and 45.
    for (std::uint32_t k = start; k < start + blocks; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) * 256;
      // Stops at the first block that is not wholly in the file; the text gathered so far is kept.
      if (at + 256 > txt.size()) {
        note(out, "text block outside MSGTXT");
        break;
      }
      const std::uint8_t n = r8(txt, at);
      if (n == 0) note(out, "empty text block");
      m.text += txt.substr(at + 1, n);
    }
    // An index entry is the message number followed by the board: 2 + 1 bytes in the narrow form,
    // 4 + 2 in the wide one.
    const std::size_t x = i * s.idx_size;
    const std::uint32_t idx_num = s.wide ? r32(idx, x) : r16(idx, x);
    const int idx_board = s.wide ? r16(idx, x + 4) : r8(idx, x + 2);
    if (idx_num != m.number || idx_board != m.board) note(out, "MSGIDX does not match MSGHDR");
    if (rpas(toidx, i * 36, 35) != m.to) note(out, "MSGTOIDX does not match MSGHDR");
    ++per_board[m.board];
    highest = std::max(highest, m.number);
    out.messages.push_back(m);
  }
  // Compares whole maps, so a count for a board without messages is reported as well as a wrong
  // number.
  if (per_board != out.board_counts) note(out, "board counts");
  if (out.active != count) note(out, "active count");
  // Checked only when there are messages; an empty base may keep any highest number.
  if (count && out.high != highest) note(out, "highest number");
  return out;
}

}  // namespace

// 406 zero bytes stand for the counters and the 200 board counts, all of them 0.
Files empty_hudson() {
  return {{"MSGINFO.BBS", std::string(406, '\0')}, {"MSGIDX.BBS", ""}, {"MSGTOIDX.BBS", ""}, {"MSGHDR.BBS", ""},
          {"MSGTXT.BBS", ""}};
}

Files empty_gold() {
  return {{"MSGINFO.DAT", std::string(1012, '\0')}, {"MSGIDX.DAT", ""}, {"MSGTOIDX.DAT", ""}, {"MSGHDR.DAT", ""},
          {"MSGTXT.DAT", ""}};
}

// The base header is 1024 bytes; the other three files start empty. `name` may contain a
// directory, as it is only extended with the file extensions.
Files empty_jam(const std::string& name, std::uint32_t created) {
  std::string hdr(1024, '\0');
  // The length 4 is given explicitly because the signature ends in a NUL, at which a plain literal
  // would stop.
  hdr.replace(0, 4, std::string("JAM\0", 4));
  w32(hdr, 4, created);
  w32(hdr, 8, 0);            // modification counter
  w32(hdr, 12, 0);           // active messages
  w32(hdr, 16, 0xFFFFFFFF);  // no password
  w32(hdr, 20, 1);           // base message number
  return {{name + ".JHR", hdr}, {name + ".JDT", ""}, {name + ".JDX", ""}, {name + ".JLR", ""}};
}

// The first-frame and last-frame fields at 104 and 108 stay 0, which read_squish takes as a chain
// without frames.
Files empty_squish(const std::string& name) {
  std::string sqd(256, '\0');
  w16(sqd, 0, 256);   // length of this header
  w32(sqd, 20, 1);    // next unique id
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is used.
  const std::string base = name.substr(name.find_last_of('/') + 1);
  // Replaces as many bytes as it puts in, so the header stays 256 bytes long. The limit of 79
  // keeps a NUL before the field at 104.
  sqd.replace(24, std::min<std::size_t>(base.size(), 79), base.substr(0, 79));
  w32(sqd, 120, 256); // end of file
  w16(sqd, 130, 28);  // frame header size
  return {{name + ".SQD", sqd}, {name + ".SQI", ""}};
}

Files empty_ezycom(int areas) {
  Files f{{"MSGCOUNT.BBS", std::string(2 * static_cast<std::size_t>(areas), '\0')}, {"MSGFAST.BBS", ""}};
  for (int a = 1; a <= areas; ++a) {
    char mh[40], mt[40];
    // A directory holds a hundred areas: area 100 is AREA1/MH00100.BBS and area 101 is
    // AREA2/MH00101.BBS.
    std::snprintf(mh, sizeof mh, "AREA%d/MH%05d.BBS", (a - 1) / 100 + 1, a);
    std::snprintf(mt, sizeof mt, "AREA%d/MT%05d.BBS", (a - 1) / 100 + 1, a);
    f.push_back({mh, ""});
    f.push_back({mt, ""});
  }
  return f;
}

void put(const Sandbox& box, const std::string& rel_dir, const Files& files) {
  for (const auto& [name, bytes] : files) box.write(join(rel_dir, name), bytes);
}

Base read_hudson(const Sandbox& box, const std::string& rel_dir) { return read_qbbs(box, rel_dir, kHudsonShape); }
Base read_gold(const Sandbox& box, const std::string& rel_dir) { return read_qbbs(box, rel_dir, kGoldShape); }

// Walks the headers in JHR first, then goes through the index and requires entry i to point at
// header i of that walk. Only a bad base header ends the reading early.
Base read_jam(const Sandbox& box, const std::string& rel_base) {
  Base out;
  const std::string jhr = read_file(box, rel_base + ".JHR");
  const std::string jdt = read_file(box, rel_base + ".JDT");
  const std::string jdx = read_file(box, rel_base + ".JDX");
  if (jhr.size() < 1024 || jhr.compare(0, 4, std::string("JAM\0", 4)) != 0) {
    note(out, "base header");
    return out;
  }
  out.active = r32(jhr, 12);
  out.low = r32(jhr, 20);
  out.high = r32(jhr, 8);  // the modification counter
  if (jdx.size() % 8) note(out, "partial index record");
  // Headers lie back to back behind the base header.
  std::vector<std::uint32_t> chain;
  for (std::size_t at = 1024; at < jhr.size();) {
    if (at + 76 > jhr.size() || jhr.compare(at, 4, std::string("JAM\0", 4)) != 0) {
      note(out, "header chain");
      break;
    }
    chain.push_back(static_cast<std::uint32_t>(at));
    // A header is 76 bytes plus its subfields. With 40 bytes of subfields in the first one at
    // 1024, the next must start at 1140; a gap or a wrong length shows as a missing signature
    // there.
    at += 76 + r32(jhr, at + 8);
  }
  if (chain.size() != jdx.size() / 8) note(out, "index count");
  for (std::size_t i = 0; i < jdx.size() / 8; ++i) {
    const std::uint32_t crc = r32(jdx, i * 8);
    // An index record is the CRC of the recipient and then the offset of the header.
    const std::uint32_t at = r32(jdx, i * 8 + 4);
    if (i >= chain.size() || chain[i] != at) note(out, "index offset");
    Message m;
    if (r16(jhr, at + 4) != 1) note(out, "revision");
    m.stamp = r32(jhr, at + 36);
    m.number = r32(jhr, at + 48);
    m.attr = r32(jhr, at + 52);
    const std::uint32_t off = r32(jhr, at + 60), len = r32(jhr, at + 64);
    // Added in 64 bits, because in 32 bits an offset of 0xFFFFFFF0 and a length of 0x20 would wrap
    // to 0x10 and pass.
    if (off + static_cast<std::uint64_t>(len) > jdt.size()) note(out, "text outside JDT");
    else m.text = jdt.substr(off, len);
    const std::size_t end = at + 76 + r32(jhr, at + 8);
    // Subfields have an 8-byte head with the id at 0 and the data length at 4. Ids 2, 3 and 6 are
    // sender, recipient and subject; others are skipped by their length.
    for (std::size_t p = at + 76; p + 8 <= end;) {
      const std::uint16_t id = r16(jhr, p);
      const std::uint32_t n = r32(jhr, p + 4);
      if (p + 8 + static_cast<std::uint64_t>(n) > jhr.size()) {
        note(out, "subfield outside JHR");
        break;
      }
      const std::string data = jhr.substr(p + 8, n);
      if (id == 2) m.from = data;
      else if (id == 3) m.to = data;
      else if (id == 6) m.subject = data;
      p += 8 + n;
      // The data may still lie inside JHR but reach past the subfield length that the header
      // declares.
      if (p > end) note(out, "subfield length");
    }
    // Numbers must run without gaps from the base number: with base 1 the third entry is message
    // 3.
    if (m.number != out.low + i) note(out, "message number");
    if (crc != ref_crc32_raw(lower(m.to))) note(out, "index CRC");
    out.messages.push_back(m);
  }
  if (out.active != out.messages.size()) note(out, "active count");
  return out;
}

// Follows the linked frames in SQD from the first to a next link of 0, then compares the frames
// found with the header fields and with SQI.
Base read_squish(const Sandbox& box, const std::string& rel_base) {
  Base out;
  const std::string sqd = read_file(box, rel_base + ".SQD");
  const std::string sqi = read_file(box, rel_base + ".SQI");
  if (sqd.size() < 256 || r16(sqd, 0) != 256) {
    note(out, "base header");
    return out;
  }
  out.active = r32(sqd, 4);
  out.high = r32(sqd, 8);
  out.low = r32(sqd, 20);  // the next unique id
  const std::uint32_t first = r32(sqd, 104), last = r32(sqd, 108);
  if (r32(sqd, 120) != sqd.size()) note(out, "end of file field");
  std::vector<std::uint32_t> frames;
  std::uint32_t prev = 0;
  for (std::uint32_t at = first; at != 0;) {
    // A frame needs its 28-byte header and a 238-byte message header. The count ends a chain that
    // runs in a circle, as a file cannot hold more frames than its size divided by 28.
    if (at + 28 + 238 > sqd.size() || r32(sqd, at) != 0xAFAE4453u || frames.size() > sqd.size() / 28) {
      note(out, "frame chain");
      break;
    }
    // `prev` is 0 for the first frame, so its back link must be 0 too.
    if (r32(sqd, at + 8) != prev) note(out, "previous-frame link");
    frames.push_back(at);
    const std::uint32_t msg_len = r32(sqd, at + 16), clen = r32(sqd, at + 20);
    // The space of a frame may be larger than the message in it, but not smaller.
    if (r32(sqd, at + 12) < msg_len || at + 28 + static_cast<std::uint64_t>(msg_len) > sqd.size())
      note(out, "frame length");
    const std::size_t x = at + 28;
    Message m;
    m.attr = r32(sqd, x);
    m.from = rz(sqd, x + 4, 36);
    m.to = rz(sqd, x + 40, 36);
    m.subject = rz(sqd, x + 76, 72);
    m.stamp = r16(sqd, x + 164) | (static_cast<std::uint32_t>(r16(sqd, x + 166)) << 16);
    m.number = r32(sqd, x + 214);
    // Taken as 20 raw bytes, so any NULs in the field stay in the date.
    m.date = sqd.substr(x + 218, 20);
    // The text comes after message header and control data: with a message length of 300 and 20
    // bytes of control data it is 42 bytes long. The test keeps the unsigned subtraction from
    // wrapping.
    if (msg_len >= 238 + static_cast<std::uint64_t>(clen) && x + static_cast<std::uint64_t>(msg_len) <= sqd.size())
      m.text = sqd.substr(x + 238 + clen, msg_len - 238 - clen);
    out.messages.push_back(m);
    prev = at;
    at = r32(sqd, at + 4);
  }
  if (!frames.empty() && frames.back() != last) note(out, "last-frame field");
  if (frames.size() != out.active) note(out, "message count");
  if (sqi.size() % 12 || sqi.size() / 12 != frames.size()) note(out, "index count");
  // An index record holds frame offset, message id and hash of the recipient. The loop stops at
  // the shorter of the two lists, since a difference in count has been noted already.
  for (std::size_t i = 0; i < sqi.size() / 12 && i < frames.size(); ++i) {
    if (r32(sqi, i * 12) != frames[i]) note(out, "index offset");
    if (r32(sqi, i * 12 + 4) != out.messages[i].number) note(out, "index id");
    if (r32(sqi, i * 12 + 8) != ref_squish_hash(out.messages[i].to)) note(out, "index hash");
  }
  return out;
}

// There is no index or counter to check here: the file name gives the number, and `active` is
// simply the number of files found.
Base read_fido_dir(const Sandbox& box, const std::string& rel_dir) {
  Base out;
  std::vector<std::pair<std::uint32_t, std::string>> files;
  for (const auto& e : std::filesystem::directory_iterator(box.host(rel_dir))) {
    const std::string name = e.path().filename().string();
    // Takes the extension in either case and asks for at least one character before it.
    if (name.size() < 5 || upper(name.substr(name.size() - 4)) != ".MSG") continue;
    // Only leading digits count: "12.MSG" gives 12, and a name that starts with a letter gives 0.
    files.push_back({static_cast<std::uint32_t>(std::strtoul(name.c_str(), nullptr, 10)), name});
  }
  // Directory order is not defined, so the files are sorted by number, which puts 2.MSG before
  // 10.MSG. Equal numbers are ordered by name.
  std::sort(files.begin(), files.end());
  for (const auto& [n, name] : files) {
    const std::string b = read_file(box, join(rel_dir, name));
    Message m;
    m.number = n;
    // The header takes 190 bytes and the text needs at least its closing NUL, hence 191. The size
    // test comes first, so back() is not called on an empty string.
    if (b.size() < 191 || b.back() != '\0') note(out, "message without header or end");
    m.from = rz(b, 0, 36);
    m.to = rz(b, 36, 36);
    m.subject = rz(b, 72, 72);
    m.date = rz(b, 144, 20);
    m.attr = r16(b, 186);
    if (b.size() > 190) m.text = rz(b, 190, b.size() - 190);
    out.messages.push_back(m);
  }
  out.active = static_cast<std::uint32_t>(files.size());
  return out;
}

// Reads one area from its own MH and MT files and checks it against MSGCOUNT and MSGFAST, which
// all areas share. Areas count from 1, so the count of area 3 is at offset 4.
Base read_ezycom(const Sandbox& box, const std::string& rel_dir, int area) {
  Base out;
  char mh[40], mt[40];
  std::snprintf(mh, sizeof mh, "AREA%d/MH%05d.BBS", (area - 1) / 100 + 1, area);
  std::snprintf(mt, sizeof mt, "AREA%d/MT%05d.BBS", (area - 1) / 100 + 1, area);
  const std::string hdr = read_file(box, join(rel_dir, mh));
  const std::string txt = read_file(box, join(rel_dir, mt));
  const std::string count = read_file(box, join(rel_dir, "MSGCOUNT.BBS"));
  const std::string fast = read_file(box, join(rel_dir, "MSGFAST.BBS"));
  out.active = r16(count, 2 * static_cast<std::size_t>(area - 1));
  if (hdr.size() % 186 || fast.size() % 8) note(out, "partial record");
  for (std::size_t i = 0; i < hdr.size() / 186; ++i) {
    const std::size_t h = i * 186;
    Message m;
    // The number is not read from the record; it is the position in MH, counted from 1.
    m.number = static_cast<std::uint32_t>(i + 1);
    m.board = area;
    const std::uint32_t start = r32(hdr, h + 4), len = r32(hdr, h + 8);
    m.attr = r8(hdr, h + 30);
    m.stamp = r32(hdr, h + 33);
    m.to = rpas(hdr, h + 41, 35);
    m.from = rpas(hdr, h + 77, 35);
    m.subject = rpas(hdr, h + 113, 72);
    // The stored length includes the closing zero byte, so a length of 5 gives a text of 4
    // characters. A length of 0 is tested first because the last byte is looked up at start + len
    // - 1.
    if (len == 0 || start + static_cast<std::uint64_t>(len) > txt.size() || txt[start + len - 1] != '\0')
      note(out, "text outside MT or without its zero byte");
    else m.text = txt.substr(start, len - 1);
    out.messages.push_back(m);
  }
  if (out.active != out.messages.size()) note(out, "MSGCOUNT");
  std::size_t listed = 0;
  // Entries of other areas are skipped. An entry holds the CRC of the recipient, the area and the
  // number, and the number is checked before it is used as an index.
  for (std::size_t i = 0; i < fast.size() / 8; ++i) {
    if (r16(fast, i * 8 + 4) != area) continue;
    const std::uint16_t n = r16(fast, i * 8 + 6);
    if (n < 1 || n > out.messages.size()) {
      note(out, "MSGFAST number");
      continue;
    }
    // The name is put in upper case before the CRC here, while the JAM index uses lower case.
    if (r32(fast, i * 8) != ref_crc32_raw(upper(out.messages[n - 1].to))) note(out, "MSGFAST CRC");
    ++listed;
  }
  if (listed != out.messages.size()) note(out, "MSGFAST count");
  return out;
}

// The reflected CRC-32 worked out bit by bit, without the usual inversion at the end: "123456789"
// gives 0x340BC6D9, the complement of the common 0xCBF43926.
std::uint32_t ref_crc32_raw(const std::string& s) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    reg ^= c;
    for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// Shifts in one lower-case character at a time: "AB" gives 0x61 and then 0x610 + 0x62 = 0x672. The
// case of the name therefore does not matter.
std::uint32_t ref_squish_hash(const std::string& s) {
  std::uint32_t h = 0;
  for (char c : lower(s)) {
    h = (h << 4) + static_cast<unsigned char>(c);
    // Copies the top four bits down into bits 4 to 7 before the next shift pushes them out.
    if (std::uint32_t g = h & 0xF0000000u) h |= g | (g >> 24);
  }
  return h & 0x7FFFFFFFu;
}

// Maps relative paths to file contents, so two snapshots can be compared directly whatever order
// the directory is listed in. Directories are not recorded, so an empty one leaves no trace.
std::map<std::string, std::string> snapshot(const Sandbox& box, const std::string& rel_dir) {
  std::map<std::string, std::string> out;
  const std::filesystem::path root = box.host(rel_dir);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    // Binary mode keeps CR LF pairs and other bytes as they are on disk.
    std::ifstream f(e.path(), std::ios::binary);
    out[rel] = std::string(std::istreambuf_iterator<char>(f), {});
  }
  return out;
}

}  // namespace testing_support::msgbase_files

namespace testing_support {

// Installs pointers to the members `cfg` and `clock`, so objects that use them must be gone before
// this one is. The error count starts at zero for each environment.
MsgEnv::MsgEnv() : box('C'), clock(dos::LocalTime{2024, 3, 5, 13, 45, 31, 0, 2}) {
  for (const char* d : {"TEV", "WORK", "MSGBASE"}) box.mkdir(d);
  cfg.body.set_sysop_name("Sysop");
  cfg.body.set_system_path("C:\\TEV\\");
  cfg.body.set_work_path("C:\\WORK\\");
  cfg.body.set_msgbase_path("C:\\MSGBASE\\");
  cfg.body.set_log_file("C:\\TEV\\TEV.LOG");
  cfg.body.set_date_format(0);
  cfg.body.set_log_level(kLogExtensive);
  set_run_config(&cfg);
  set_run_log_enabled(true);
  reset_run_error_count();
  dos::set_clock(&clock);
}

// Takes the pointers out again while clock and configuration still exist, since members are
// destroyed after this body.
MsgEnv::~MsgEnv() {
  dos::set_clock(nullptr);
  set_run_config(nullptr);
  reset_run_error_count();
}

// Splits the log at CR LF and drops the 19 characters of date and time; a last line without CR LF
// is kept too.
std::vector<std::string> MsgEnv::log() const {
  std::vector<std::string> out;
  const std::string all = box.read("TEV/TEV.L$G");
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(pos, end - pos);
    out.push_back(line.size() > 19 ? line.substr(19) : line);
    pos = end + 2;
  }
  return out;
}

// A line counts as an error when its text, after the stamp, starts with '!' or '?'.
std::vector<std::string> MsgEnv::errors() const {
  std::vector<std::string> out;
  for (const std::string& l : log())
    if (!l.empty() && (l[0] == '!' || l[0] == '?')) out.push_back(l);
  return out;
}

// Puts the bytes into the work directory and returns the DOS path of the same file, ready to hand
// to the code under test.
std::string MsgEnv::text(const std::string& name, const std::string& bytes) const {
  box.write("WORK/" + name, bytes);
  return "C:\\WORK\\" + name;
}

}  // namespace testing_support
