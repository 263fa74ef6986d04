// The six writers: the bytes of every base after a sequence of posts,
// compared with files laid out here from the published formats; the bases
// read back by the format readers of the fixtures; the failures, after
// each of which every base file is as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/bbs_types.h"
#include "messages/msgs.h"
#include "platform/dos_file.h"
#include "testing/msgbase_fixtures.h"

namespace {

using namespace testing_support;
namespace mb = testing_support::msgbase_files;
using Snapshot = std::map<std::string, std::string>;

struct Post {
  std::string to, from, subject, text;
};

// --- little-endian helpers of the expected files ----------------------------

using mb::r16;
using mb::r32;
using mb::w16;
using mb::w32;
using mb::w8;
// Writes a length byte and then the characters, the Pascal string form. replace() swaps equal
// lengths, so `b` keeps its size as long as the whole field already lies inside it. The bytes
// behind the text keep the zeros of the buffer.
void pas(std::string& b, std::size_t off, const std::string& s) {
  w8(b, off, static_cast<std::uint8_t>(s.size()));
  b.replace(off + 1, s.size(), s);
}
// Writes no terminator: the zero behind the text comes from the zero-filled buffer. A 35-character
// name in a 36-byte field leaves exactly one zero byte.
void z(std::string& b, std::size_t off, const std::string& s) { b.replace(off, s.size(), s); }
using mb::lower;
using mb::upper;

// The moment of every post: Tuesday 5 March 2024 13:45:31.
constexpr std::uint16_t kDosDate = (44 << 9) | (3 << 5) | 5;
// DOS time holds seconds in steps of two, so 31 is stored as 15 and the odd second is lost in the
// bases that use this form.
constexpr std::uint16_t kDosTime = (13 << 11) | (45 << 5) | 15;
// The same moment counted in seconds since 1970, with 13:45:31 taken as UTC.
constexpr std::uint32_t kUnixTime = 1709646331;

// --- expected files, from the published layouts ----------------------------

void expect_hudson(Snapshot& s, int board, const Post& p, bool gold) {
  // Plays one post into the expected files held in `s`, so calling it again for the next post
  // builds on the counters and sizes the last call left. Hudson and GoldBase share the five files
  // and the order of their fields; `gold` picks the extension, the wider numbers and the other
  // offsets.
  const std::string ext = gold ? ".DAT" : ".BBS";
  std::string& info = s["MSGINFO" + ext];
  std::string& txt = s["MSGTXT" + ext];
  const std::uint32_t num = (gold ? r32(info, 4) : r16(info, 2)) + 1;
  // Taken before the new blocks are appended, so it is the index of the first block of this text.
  // With one block already in the file it is 256 / 256 = 1.
  const std::uint32_t first = static_cast<std::uint32_t>(txt.size() / 256);
  std::uint16_t blocks = 0;
  // A block holds one count byte and up to 255 characters, the rest zero. 600 bytes make blocks of
  // 255, 255 and 90; an empty text makes none, and `blocks` stays 0.
  for (std::size_t at = 0; at < p.text.size(); at += 255, ++blocks) {
    std::string block(256, '\0');
    const std::string piece = p.text.substr(at, 255);
    block[0] = static_cast<char>(piece.size());
    block.replace(1, piece.size(), piece);
    txt += block;
  }
  std::string h(gold ? 198 : 187, '\0');
  if (gold) {
    w32(h, 0, num);
    w32(h, 14, first);
    w16(h, 18, blocks);
    w16(h, 32, 0x48);
    w16(h, 36, static_cast<std::uint16_t>(board));
    pas(h, 38, "13:45");
    pas(h, 44, "03-05-24");
    pas(h, 53, p.to);
    pas(h, 89, p.from);
    pas(h, 125, p.subject);
  } else {
    w16(h, 0, static_cast<std::uint16_t>(num));
    w16(h, 8, static_cast<std::uint16_t>(first));
    w16(h, 10, blocks);
    w8(h, 24, 0x48);
    w8(h, 26, static_cast<std::uint8_t>(board));
    pas(h, 27, "13:45");
    pas(h, 33, "03-05-24");
    pas(h, 42, p.to);
    pas(h, 78, p.from);
    pas(h, 114, p.subject);
  }
  s["MSGHDR" + ext] += h;
  // The index record starts as an empty string and gets its length from the writes: 4 + 2 bytes
  // for GoldBase, 2 + 1 for Hudson, where the board has a single byte.
  std::string idx;
  if (gold) {
    w32(idx, 0, num);
    w16(idx, 4, static_cast<std::uint16_t>(board));
  } else {
    w16(idx, 0, static_cast<std::uint16_t>(num));
    w8(idx, 2, static_cast<std::uint8_t>(board));
  }
  s["MSGIDX" + ext] += idx;
  // A record of the addressee index is a length byte and room for 35 characters, 36 bytes in all.
  std::string to(36, '\0');
  pas(to, 0, p.to);
  s["MSGTOIDX" + ext] += to;
  // The counters come last, as `num` was derived from the old ones. Boards count from 1, so the
  // counter of board 37 is at 6 + 2 * 36 = 78 in Hudson and at 12 + 2 * 36 = 84 in GoldBase.
  if (gold) {
    w32(info, 4, num);
    w32(info, 8, r32(info, 8) + 1);
    w16(info, 12 + 2 * (board - 1), static_cast<std::uint16_t>(r16(info, 12 + 2 * (board - 1)) + 1));
  } else {
    w16(info, 2, static_cast<std::uint16_t>(num));
    w16(info, 4, static_cast<std::uint16_t>(r16(info, 4) + 1));
    w16(info, 6 + 2 * (board - 1), static_cast<std::uint16_t>(r16(info, 6 + 2 * (board - 1)) + 1));
  }
}

// Appends one JAM subfield: an 8-byte head with the id at 0 and the data length at 4, then the
// data without a terminator. Bytes 2 and 3 stay zero.
void sub(std::string& b, std::uint16_t id, const std::string& data) {
  std::string f(8, '\0');
  w16(f, 0, id);
  w32(f, 4, static_cast<std::uint32_t>(data.size()));
  b += f + data;
}

void expect_jam(Snapshot& s, const std::string& name, const Post& p) {
  std::string& jhr = s[name + ".JHR"];
  std::string& jdt = s[name + ".JDT"];
  std::string& jdx = s[name + ".JDX"];
  std::string h(76, '\0');
  z(h, 0, std::string("JAM\0", 4));
  w16(h, 4, 1);
  // The length of all three subfields: the three strings plus 3 * 8 bytes of heads. Sysop, Timer
  // and Hello give 15 + 24 = 39.
  w32(h, 8, static_cast<std::uint32_t>(p.to.size() + p.from.size() + p.subject.size() + 24));
  w32(h, 36, kUnixTime);
  // The number is the count of 8-byte index records before this post plus the base number at
  // offset 20 of the header file. It has to be worked out before the index grows below.
  w32(h, 48, static_cast<std::uint32_t>(jdx.size() / 8) + r32(jhr, 20));
  w32(h, 52, 5);
  w32(h, 60, static_cast<std::uint32_t>(jdt.size()));
  w32(h, 64, static_cast<std::uint32_t>(p.text.size()));
  w32(h, 68, 0xFFFFFFFF);
  sub(h, 3, p.to);
  sub(h, 2, p.from);
  sub(h, 6, p.subject);
  std::string x(8, '\0');
  // The index finds an addressee by the checksum of the name in lower case; Ezycom's index takes
  // the name in upper case instead.
  w32(x, 0, mb::ref_crc32_raw(lower(p.to)));
  // Where this header will start. It must be read before `h` is appended, or the index would point
  // behind the message.
  w32(x, 4, static_cast<std::uint32_t>(jhr.size()));
  jdx += x;
  jhr += h;
  jdt += p.text;
  // The modification counter steps from its highest value to 1, leaving out 0.
  // JamModificationCounterWrapsToOne checks the same step against the writer.
  w32(jhr, 8, r32(jhr, 8) == 0xFFFFFFFF ? 1 : r32(jhr, 8) + 1);
  w32(jhr, 12, r32(jhr, 12) + 1);
}

void expect_squish(Snapshot& s, const std::string& name, const Post& p) {
  std::string& sqd = s[name + ".SQD"];
  std::string& sqi = s[name + ".SQI"];
  const std::uint32_t at = static_cast<std::uint32_t>(sqd.size());
  // The frames form a chain linked both ways. The old last frame is needed twice, for its forward
  // link and for the back link of the new frame, so it is read before offset 108 changes.
  const std::uint32_t last = r32(sqd, 108);
  // A zero at 104 means there is no chain yet, and the new frame becomes its start. Otherwise the
  // old last frame gets the new one as its next frame, in the link at its offset 4.
  if (r32(sqd, 104) == 0) w32(sqd, 104, at);
  else w32(sqd, last + 4, at);
  // The frame head of 28 bytes and the message header of 238 stand in one buffer, so offsets in
  // the header are given with 28 added, either written out or already summed: the sender at 32 is
  // header offset 4.
  std::string f(28 + 238, '\0');
  w32(f, 0, 0xAFAE4453);
  // The start of the chain equals `at` just when this frame opened it; then there is no previous
  // frame and the back link is 0.
  w32(f, 8, r32(sqd, 104) == at ? 0 : last);
  w32(f, 12, static_cast<std::uint32_t>(p.text.size() + 238));
  w32(f, 16, static_cast<std::uint32_t>(p.text.size() + 238));
  w32(f, 28, 0x00020101);
  z(f, 32, p.from);
  z(f, 68, p.to);
  z(f, 104, p.subject);
  w16(f, 28 + 164, kDosDate);
  w16(f, 28 + 166, kDosTime);
  w16(f, 28 + 168, kDosDate);
  w16(f, 28 + 170, kDosTime);
  // Offset 20 holds the id the next message gets. The header and the index record below both take
  // it before it is raised, so the two agree.
  w32(f, 28 + 214, r32(sqd, 20));
  z(f, 28 + 218, "Tue Mar 05 13:45:31 ");
  sqd += f + p.text;
  std::string x(12, '\0');
  w32(x, 0, at);
  w32(x, 4, r32(sqd, 20));
  w32(x, 8, mb::ref_squish_hash(p.to));
  sqi += x;
  w32(sqd, 4, r32(sqd, 4) + 1);
  w32(sqd, 8, r32(sqd, 8) + 1);
  w32(sqd, 20, r32(sqd, 20) + 1);
  w32(sqd, 108, at);
  // The end of the used data, measured after the frame was appended. For kHello in an empty base
  // it is 256 + 28 + 238 + 25 = 547, and the next frame starts there.
  w32(sqd, 120, static_cast<std::uint32_t>(sqd.size()));
}

void expect_fido(Snapshot& s, const std::string& dir, int number, const Post& p) {
  // A message in this format is a file of its own: a 190-byte header, the text and a closing zero.
  // No index or counter file belongs to it, so the number appears just in the file name.
  std::string m(190, '\0');
  z(m, 0, p.from);
  z(m, 36, p.to);
  z(m, 72, p.subject);
  z(m, 144, "05 Mar 24 13:45:31");
  w16(m, 186, 0x0101);
  s[dir + "/" + std::to_string(number) + ".MSG"] = m + p.text + std::string(1, '\0');
}

void expect_ezycom(Snapshot& s, int area, const Post& p) {
  char mh[40], mt[40];
  // A hundred areas share a directory: area 100 gives 99 / 100 + 1 = 1 and area 101 gives 100 /
  // 100 + 1 = 2.
  std::snprintf(mh, sizeof mh, "AREA%d/MH%05d.BBS", (area - 1) / 100 + 1, area);
  std::snprintf(mt, sizeof mt, "AREA%d/MT%05d.BBS", (area - 1) / 100 + 1, area);
  std::string& hdr = s[mh];
  std::string& txt = s[mt];
  std::string h(186, '\0');
  // The text offset is the size of the text file before this text goes in. The length after it
  // counts the closing zero, so the 9 bytes of kReply are entered as 10.
  w32(h, 4, static_cast<std::uint32_t>(txt.size()));
  w32(h, 8, static_cast<std::uint32_t>(p.text.size() + 1));
  w8(h, 30, 0x48);
  w16(h, 33, kDosTime);
  w16(h, 35, kDosDate);
  pas(h, 41, p.to);
  pas(h, 77, p.from);
  pas(h, 113, p.subject);
  hdr += h;
  txt += p.text + std::string(1, '\0');
  std::string f(8, '\0');
  w32(f, 0, mb::ref_crc32_raw(upper(p.to)));
  w16(f, 4, static_cast<std::uint16_t>(area));
  // The message number is the count of 186-byte headers with the new one included, which is why
  // `hdr` grows first. The first message of an area is number 1.
  w16(f, 6, static_cast<std::uint16_t>(hdr.size() / 186));
  s["MSGFAST.BBS"] += f;
  std::string& count = s["MSGCOUNT.BBS"];
  w16(count, 2 * (area - 1), static_cast<std::uint16_t>(r16(count, 2 * (area - 1)) + 1));
}

// --- the fixture -------------------------------------------------------------

class Writers : public ::testing::Test {
 protected:
  // The waits of the writers go through `m.sleep`, which notes the seconds in `slept` and returns
  // at once. The tests can so check how often and how long a writer would have waited.
  Writers() {
    reset();
    m.sleep = [this](int s) { slept.push_back(s); };
  }
  // Every base empty.
  void reset() {
    // The whole tree goes first, so files a test added, such as extra *.MSG files, cannot reach
    // the next case.
    std::filesystem::remove_all(env.box.host("MSGBASE"));
    mb::put(env.box, "MSGBASE", mb::empty_hudson());
    mb::put(env.box, "MSGBASE", mb::empty_gold());
    mb::put(env.box, "MSGBASE", mb::empty_jam("JAM/GENERAL"));
    mb::put(env.box, "MSGBASE", mb::empty_squish("SQUISH/GENERAL"));
    mb::put(env.box, "MSGBASE", mb::empty_ezycom(5));
    // The *.MSG base has no files of its own while empty; the directory is all a post needs.
    env.box.mkdir("MSGBASE/NETMAIL");
  }

  // The request of one post into the base of `type`.
  PostRequest request(int type, int board, const Post& p) {
    // The area record is filled by hand, without a configuration. JAM, Squish and *.MSG are found
    // by the area's path; for the other three the type and the board number are enough here.
    PostRequest r;
    r.area.set_msg_base_type(static_cast<std::int16_t>(type));
    r.area.set_msg_board(static_cast<std::int16_t>(board));
    switch (type) {
      case kMsgJam: r.area.set_msg_path("C:\\MSGBASE\\JAM\\GENERAL"); break;
      case kMsgSquish: r.area.set_msg_path("C:\\MSGBASE\\SQUISH\\GENERAL"); break;
      case kMsgStarMsg: r.area.set_msg_path("C:\\MSGBASE\\NETMAIL\\"); break;
      default: break;
    }
    r.to = p.to;
    r.from = p.from;
    r.subject = p.subject;
    r.text_path = env.text("TEXT.TXT", p.text);
    return r;
  }
  // Calls the writer of the type directly and returns its own result, so a test sees what that
  // writer says about success.
  bool write(int type, int board, const Post& p) {
    return msgbase::writer_for(type)(m, request(type, board, p));
  }
  // File names with their whole contents. Two equal snapshots mean the same set of files with the
  // same bytes, which is how the failure tests prove that nothing was left behind.
  Snapshot base() const { return mb::snapshot(env.box, "MSGBASE"); }

  // `env` is declared before `m`, so it is built first and destroyed last.
  MsgEnv env;
  Msgs m;
  std::vector<int> slept;
};

const Post kHello{"Sysop", "Timer", "Hello", "First line\r\nSecond line\r\n"};
const Post kReply{"John Smith", "Sysop", "Re: Hello", "A reply\r\n"};
// 599 letters and a line feed make 600 bytes, more than two Hudson blocks hold.
const Post kLong{"Sysop", "TEV", "Long text", std::string(599, 'x') + "\n"};
const Post kEmpty{"Sysop", "TEV", "Nothing", ""};
// 35 characters fill the name fields to the end: with the length byte or the closing zero they
// take all 36 bytes. An offset wrong by one would overwrite a neighbour.
const Post kFullNames{std::string(35, 'T'), std::string(35, 'F'), std::string(35, 'S'), "Names\r\n"};

struct ExactCase {
  const char* name;
  std::vector<Post> posts;
};

const std::vector<ExactCase> kExact = {
    {"first post into an empty base", {kHello}},
    {"a second post", {kHello, kReply}},
    {"600 bytes of text", {kLong}},
    {"an empty text", {kEmpty}},
    {"names of 35 characters", {kFullNames}},
};

// Posts the sequence into every base and compares each base, byte for
// byte, with the files laid out from the formats.
TEST_F(Writers, EveryBaseHoldsExactlyTheBytesOfItsFormat) {
  const int board = 37;
  for (const ExactCase& c : kExact) {
    SCOPED_TRACE(c.name);
    for (int type : {kMsgHudson, kMsgGoldBase, kMsgJam, kMsgSquish, kMsgStarMsg, kMsgEzycom}) {
      SCOPED_TRACE(type);
      env.box.write("WORK/UNUSED", "");  // keeps WORK
      // The expected state starts from the real empty files, and the expect_ functions change just
      // what a post should change. A byte the writer alters elsewhere shows up as a difference.
      const Snapshot before = base();
      Snapshot want = before;
      int fido = 0;
      for (const Post& p : c.posts) {
        // Ezycom posts into area 5, the number reset() passes to empty_ezycom(); the other types
        // get board 37.
        const int b = type == kMsgEzycom ? 5 : board;
        ASSERT_TRUE(write(type, b, p));
        switch (type) {
          case kMsgHudson: expect_hudson(want, b, p, false); break;
          case kMsgGoldBase: expect_hudson(want, b, p, true); break;
          case kMsgJam: expect_jam(want, "JAM/GENERAL", p); break;
          case kMsgSquish: expect_squish(want, "SQUISH/GENERAL", p); break;
          // The directory starts empty for each type and case, so the expected file names count up
          // from 1.
          case kMsgStarMsg: expect_fido(want, "NETMAIL", ++fido, p); break;
          default: expect_ezycom(want, b, p); break;
        }
      }
      const Snapshot got = base();
      for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name;
        EXPECT_EQ(it->second, bytes) << name;
      }
      // The loop above looks up just the expected names. Equal counts then rule out an additional
      // file, such as a leftover signal or work file.
      EXPECT_EQ(got.size(), want.size());
      reset();  // empty bases for the next type
    }
  }
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(Writers, TheReadersOfEachFormatFindEveryMessage) {
  const std::vector<Post> posts = {kHello, kReply, kLong, kEmpty};
  for (const Post& p : posts) {
    // The six bases are filled in turn, post by post, so one Msgs object serves all the types
    // without mixing them up. GoldBase gets board 450, which would not fit in one byte.
    ASSERT_TRUE(write(kMsgHudson, 3, p));
    ASSERT_TRUE(write(kMsgGoldBase, 450, p));
    ASSERT_TRUE(write(kMsgJam, 1, p));
    ASSERT_TRUE(write(kMsgSquish, 1, p));
    ASSERT_TRUE(write(kMsgStarMsg, 1, p));
    ASSERT_TRUE(write(kMsgEzycom, 2, p));
  }
  struct Read {
    const char* name;
    mb::Base base;
  };
  const std::vector<Read> reads = {
      {"Hudson", mb::read_hudson(env.box, "MSGBASE")},
      {"GoldBase", mb::read_gold(env.box, "MSGBASE")},
      {"JAM", mb::read_jam(env.box, "MSGBASE/JAM/GENERAL")},
      {"Squish", mb::read_squish(env.box, "MSGBASE/SQUISH/GENERAL")},
      {"*.MSG", mb::read_fido_dir(env.box, "MSGBASE/NETMAIL")},
      {"Ezycom", mb::read_ezycom(env.box, "MSGBASE", 2)},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.base.problem, "");
    // The sizes must agree before the loop indexes both lists, hence ASSERT and not EXPECT.
    ASSERT_EQ(r.base.messages.size(), posts.size());
    EXPECT_EQ(r.base.active, posts.size());
    for (std::size_t i = 0; i < posts.size(); ++i) {
      const mb::Message& got = r.base.messages[i];
      EXPECT_EQ(got.to, posts[i].to);
      EXPECT_EQ(got.from, posts[i].from);
      EXPECT_EQ(got.subject, posts[i].subject);
      EXPECT_EQ(got.text, posts[i].text);
    }
  }
  // Numbers, boards and dates as each reader finds them.
  const mb::Base hudson = mb::read_hudson(env.box, "MSGBASE");
  EXPECT_EQ(hudson.messages[3].number, 4u);
  EXPECT_EQ(hudson.messages[0].board, 3);
  EXPECT_EQ(hudson.messages[0].date, "03-05-24");
  EXPECT_EQ(hudson.messages[0].time, "13:45");
  EXPECT_EQ(hudson.board_counts.at(3), 4u);
  EXPECT_EQ(hudson.low, 0u);
  EXPECT_EQ(mb::read_gold(env.box, "MSGBASE").messages[1].board, 450);
  const mb::Base jam = mb::read_jam(env.box, "MSGBASE/JAM/GENERAL");
  EXPECT_EQ(jam.messages[0].number, 1u);
  EXPECT_EQ(jam.messages[3].number, 4u);
  EXPECT_EQ(jam.messages[0].stamp, kUnixTime);
  EXPECT_EQ(jam.messages[0].attr, 5u);
  const mb::Base sq = mb::read_squish(env.box, "MSGBASE/SQUISH/GENERAL");
  // Squish stores the date first and the time behind it, so in a little-endian 32-bit value the
  // date is the low half. Ezycom stores them the other way round, as its stamp below shows.
  EXPECT_EQ(sq.messages[0].stamp, kDosDate | (std::uint32_t{kDosTime} << 16));
  EXPECT_EQ(sq.messages[0].stamp >> 16 & 0x1F, 15u);  // 31 seconds / 2
  EXPECT_EQ(sq.messages[2].number, 3u);
  const mb::Base fido = mb::read_fido_dir(env.box, "MSGBASE/NETMAIL");
  EXPECT_EQ(fido.messages[0].date, "05 Mar 24 13:45:31");
  EXPECT_EQ(fido.messages[3].number, 4u);
  EXPECT_EQ(fido.messages[0].attr, 0x0101u);
  const mb::Base ezy = mb::read_ezycom(env.box, "MSGBASE", 2);
  EXPECT_EQ(ezy.messages[0].stamp, kDosTime | (std::uint32_t{kDosDate} << 16));
  EXPECT_EQ(ezy.messages[0].stamp & 0x1F, 15u);
}

// Ties the reference sums of the fixtures to fixed numbers, since the other tests take their
// expected index values from them. The Squish hash of the writer itself is checked against the
// same numbers.
TEST_F(Writers, SumsOfTheIndexesKnownAnswers) {
  struct Case {
    const char* name;
    std::uint32_t hash, jam_crc, ezy_crc;
  };
  // The hash shifts by four bits and adds the next lower-case letter: Sysop goes 0x73, 0x7A9,
  // 0x7B03, 0x7B09F, 0x7B0A60. The 26 letters of the last name run past 32 bits. An empty name
  // leaves the CRC at its start value, as no final inversion is done.
  const Case cases[] = {
      {"", 0x0, 0xFFFFFFFF, 0xFFFFFFFF},
      {"a", 0x61, 0x174841BC, 0x2C266174},
      {"Sysop", 0x7B0A60, 0x754FADB6, 0x821B6F06},
      {"John Smith", 0x708045F8, 0xBE43D433, 0xB270CC3A},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0x3BF000BA, 0xB3D8AF42, 0x540887DD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msgbase::squish_hash(c.name), c.hash);
    EXPECT_EQ(mb::ref_squish_hash(c.name), c.hash);
    EXPECT_EQ(mb::ref_crc32_raw(lower(c.name)), c.jam_crc);
    EXPECT_EQ(mb::ref_crc32_raw(upper(c.name)), c.ezy_crc);
  }
}

TEST_F(Writers, HudsonAndGoldBaseBoundsAndEdges) {
  // Board 37 is the byte 37 in Hudson and the word 37 in GoldBase.
  ASSERT_TRUE(write(kMsgHudson, 200, kHello));
  ASSERT_TRUE(write(kMsgGoldBase, 500, kHello));
  // The last counters of the two tables: 6 + 2 * 199 = 404 for board 200 and 12 + 2 * 499 = 1010
  // for board 500.
  EXPECT_EQ(r16(env.box.read("MSGBASE/MSGINFO.BBS"), 404), 1);
  EXPECT_EQ(r16(env.box.read("MSGBASE/MSGINFO.DAT"), 1010), 1);
  // A 600-byte text fills blocks of 255, 255 and 90.
  ASSERT_TRUE(write(kMsgHudson, 1, Post{"A", "B", "C", std::string(600, 'y')}));
  // Block 0 belongs to kHello, posted on board 200 before. The long text takes blocks 1 to 3,
  // whose count bytes are at 256, 512 and 768.
  const std::string txt = env.box.read("MSGBASE/MSGTXT.BBS");
  ASSERT_EQ(txt.size(), 4u * 256);
  EXPECT_EQ(static_cast<std::uint8_t>(txt[256]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>(txt[512]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>(txt[768]), 90);
  // An empty text: no block, the first block is the current block count.
  ASSERT_TRUE(write(kMsgHudson, 1, kEmpty));
  const std::string hdr = env.box.read("MSGBASE/MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 3u * 187);
  // The third header, at 2 * 187. Four blocks exist by now, so its start is 4 and its block count
  // 0.
  EXPECT_EQ(r16(hdr, 2 * 187 + 8), 4);
  EXPECT_EQ(r16(hdr, 2 * 187 + 10), 0);
}

TEST_F(Writers, HudsonFullBaseTakesNoMore) {
  // 32765 blank headers leave room for one more message. The post that makes it 32766 succeeds and
  // the next is refused. MSGINFO.BBS was not raised to match, so the refusal follows from the size
  // of the header file.
  env.box.write("MSGBASE/MSGHDR.BBS", std::string(32765u * 187, '\0'));
  EXPECT_TRUE(write(kMsgHudson, 1, kHello));
  const Snapshot before = base();
  EXPECT_FALSE(write(kMsgHudson, 1, kHello));
  EXPECT_EQ(base(), before);
  ASSERT_FALSE(env.errors().empty());
  EXPECT_EQ(env.errors().back(), "! [HMB_POST] Hudson message base is full, aborting.");
}

TEST_F(Writers, SquishFirstFrameAfterFreeFrames) {
  // A base whose messages were all deleted: one free frame, no chain.
  std::string sqd = mb::empty_squish("X")[0].second;
  // The free frame takes 28 + 100 = 128 bytes behind the 256-byte base header. Its data room is
  // too small for either message, which need at least 238 bytes for the header alone.
  std::string free_frame(28 + 100, '\0');
  w32(free_frame, 0, 0xAFAE4453);
  w32(free_frame, 12, 100);
  w16(free_frame, 24, 1);  // free
  sqd += free_frame;
  // The free frames have a chain of their own, with its first and last frame at 112 and 116. The
  // message chain at 104 and 108 stays zero, so the writer must start it even though the file
  // already holds a frame.
  w32(sqd, 112, 256);
  w32(sqd, 116, 256);
  w32(sqd, 120, static_cast<std::uint32_t>(sqd.size()));
  env.box.write("MSGBASE/SQUISH/GENERAL.SQD", sqd);
  ASSERT_TRUE(write(kMsgSquish, 1, kHello));
  ASSERT_TRUE(write(kMsgSquish, 1, kReply));
  const mb::Base b = mb::read_squish(env.box, "MSGBASE/SQUISH/GENERAL");
  EXPECT_EQ(b.problem, "");
  ASSERT_EQ(b.messages.size(), 2u);
  // The message chain starts at the appended frame, 256 + 128 = 384, and not at the free one. The
  // second post must leave this start alone.
  EXPECT_EQ(r32(env.box.read("MSGBASE/SQUISH/GENERAL.SQD"), 104), 256u + 128u);
}

TEST_F(Writers, StarMsgNumbering) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::string expect;  // "" when the post must fail
  };
  const Case cases[] = {
      {"empty directory", {}, "1.MSG"},
      {"1, 7 and NOTES", {"1.MSG", "7.MSG", "NOTES.MSG"}, "8.MSG"},
      {"a lower-case name counts", {"3.MSG", "12.msg"}, "13.MSG"},
      {"65535 is the last number", {"65534.MSG"}, "65535.MSG"},
      {"past 65535", {"65535.MSG"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same Msgs object goes through all the cases while the directory is made anew, so a
    // number remembered from the case before must not carry over: the second case ends with 8.MSG,
    // the third must come to 13.MSG.
    std::filesystem::remove_all(env.box.host("MSGBASE/NETMAIL"));
    env.box.mkdir("MSGBASE/NETMAIL");
    for (const std::string& n : c.present) env.box.write("MSGBASE/NETMAIL/" + n, "old");
    const Snapshot before = base();
    const bool ok = write(kMsgStarMsg, 1, Post{"A", "B", "C", std::string(100, 't')});
    // Success is expected exactly when the case names a file. At 65535 the post must fail and not
    // begin again at 1, and the snapshot shows that no file was made.
    EXPECT_EQ(ok, !c.expect.empty());
    if (ok) {
      EXPECT_EQ(env.box.read("MSGBASE/NETMAIL/" + c.expect).size(), 190u + 100 + 1);
      for (const std::string& n : c.present) EXPECT_EQ(env.box.read("MSGBASE/NETMAIL/" + n), "old");
    } else {
      EXPECT_EQ(base(), before);
    }
  }
  // A directory named without its backslash.
  std::filesystem::remove_all(env.box.host("MSGBASE/NETMAIL"));
  env.box.mkdir("MSGBASE/NETMAIL");
  // This post goes through msg_post(), which picks the writer from the type in the area, where the
  // cases above call the writer themselves.
  PostRequest r = request(kMsgStarMsg, 1, kHello);
  r.area.set_msg_path("C:\\MSGBASE\\NETMAIL");
  EXPECT_TRUE(msgbase::msg_post(m, r));
  EXPECT_TRUE(env.box.exists("MSGBASE/NETMAIL/1.MSG"));
}

TEST_F(Writers, EzycomAreaFilesAndAddressee) {
  // Areas 100 and 101 lie on the two sides of the step from AREA1 to AREA2.
  mb::put(env.box, "MSGBASE", mb::empty_ezycom(101));
  ASSERT_TRUE(write(kMsgEzycom, 100, kReply));
  ASSERT_TRUE(write(kMsgEzycom, 101, kReply));
  EXPECT_EQ(env.box.read("MSGBASE/AREA1/MH00100.BBS").size(), 186u);
  EXPECT_EQ(env.box.read("MSGBASE/AREA2/MH00101.BBS").size(), 186u);
  EXPECT_EQ(r32(env.box.read("MSGBASE/AREA2/MH00101.BBS"), 8), kReply.text.size() + 1);
  EXPECT_EQ(mb::read_ezycom(env.box, "MSGBASE", 101).messages.at(0).to, "John Smith");
}

// MSGFAST.BBS is shared by every area while the lock is on one area's
// headers: an index record another program adds during the post is kept.
// The post's text comes through a FIFO, so the post waits in the middle of
// its work until the other program's record is in.
TEST_F(Writers, EzycomIndexRecordAddedDuringThePostIsKept) {
  mb::put(env.box, "MSGBASE", mb::empty_ezycom(2));
  // Leaves one 8-byte record in MSGFAST.BBS, so the other program's record and that of the second
  // post have known places behind it.
  ASSERT_TRUE(write(kMsgEzycom, 1, kHello));
  PostRequest r = request(kMsgEzycom, 1, kReply);
  const std::string fifo = env.box.host("FIFO.TXT");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r.text_path = "C:\\FIFO.TXT";
  bool posted = false;
  // Opening a FIFO waits until the other end is opened too. The writer therefore needs a thread of
  // its own: the open() below returns once the writer opens the text, and the writer cannot finish
  // reading before that end is closed.
  std::thread poster([&] { posted = msgbase::writer_for(kMsgEzycom)(m, r); });
  const int text = ::open(fifo.c_str(), O_WRONLY);  // the post has its text file open
  ASSERT_GE(text, 0);
  // Gives the writer time to go on from opening the text to waiting for its data.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The length is given because the record contains zero bytes, at which a plain C string would
  // end.
  const std::string other("\x11\x22\x33\x44\x02\x00\x01\x00", 8);  // area 2, message 1
  {
    std::ofstream f(env.box.host("MSGBASE/MSGFAST.BBS"), std::ios::binary | std::ios::app);
    f << other;
  }
  ::close(text);  // the post reads an empty text and goes on
  // After join() the thread is done with `posted`, so it can be read without a lock.
  poster.join();
  ASSERT_TRUE(posted) << (env.errors().empty() ? "" : env.errors().back());
  const std::string fast = env.box.read("MSGBASE/MSGFAST.BBS");
  // Three records of 8 bytes: the first post at 0, the other program's at 8 and the second post at
  // 16. A writer that used an end of file measured before the wait would have overwritten the one
  // at 8.
  ASSERT_EQ(fast.size(), 24u);
  EXPECT_EQ(fast.substr(8, 8), other);
  EXPECT_EQ(r16(fast, 16 + 4), 1u);  // area 1
  EXPECT_EQ(r16(fast, 16 + 6), 2u);  // its second message
}

// --- failures ------------------------------------------------------------------

struct FailCase {
  const char* name;
  int type;
  int board;
  std::function<void(Writers&)> damage;  // sets the fault up
  const char* line;                      // start of the error line
};

class WriterFailures : public Writers {
 protected:
  // Takes one case from a fresh base through its fault to the refused post. The refusal must leave
  // the files unchanged, add exactly one error line with the expected start and leave no
  // MBUNLOCK.NOW behind.
  void run(const FailCase& c) {
    SCOPED_TRACE(c.name);
    // Bases that already hold a message.
    reset();
    // The good post goes to board 1, as the board of the case may itself be the fault. Ezycom
    // keeps files for each area, so there the area under test gets the message, unless its number
    // is below 1.
    ASSERT_TRUE(write(c.type, c.type == kMsgEzycom && c.board >= 1 ? c.board : 1, kHello));
    if (c.damage) c.damage(*this);
    // Taken after the damage, so the comparison covers what the refused post did and not the fault
    // that was set up.
    const Snapshot before = base();
    const std::size_t errors = env.errors().size();
    EXPECT_FALSE(write(c.type, c.board, kReply));
    EXPECT_EQ(base(), before);
    const auto err = env.errors();
    ASSERT_EQ(err.size(), errors + 1);
    // rfind() with position 0 can match just at the start, so this tests the beginning of the
    // line; what follows `c.line` is left open.
    EXPECT_EQ(err.back().rfind(c.line, 0), 0u) << err.back();
    EXPECT_FALSE(env.box.exists("MSGBASE/MBUNLOCK.NOW"));
  }
  // Keeps the files of hold_lock() and deny_all() open after those helpers return. Clearing the
  // list closes them and ends the lock or the denial.
  std::vector<dos::File> held;
  void hold_lock(const std::string& rel, std::int64_t byte) {
    dos::File f;
    ASSERT_TRUE(f.open(env.box.host(rel), dos::Access::read_write));
    ASSERT_TRUE(f.lock(byte, 1));
    held.push_back(std::move(f));
  }
  void deny_all(const std::string& rel) {
    dos::File f;
    ASSERT_TRUE(f.open(env.box.host(rel), dos::Access::read_write, dos::Share::deny_all));
    held.push_back(std::move(f));
  }
  // Posts `r` in a child process whose files cannot grow past `limit`
  // bytes, as on a full disk; the child's exit code: 0 when the post
  // failed, 1 when it succeeded, -1 when the child did not end normally.
  int post_on_full_disk(int type, const PostRequest& r, std::size_t limit) {
    // The limit holds for a whole process, so the post runs in a child and the test itself can go
    // on writing. The child works on a copy of `m`; what it remembers there does not come back,
    // but the files it writes do.
    const pid_t child = fork();
    if (child == 0) {
      // Without this the signal for passing the file-size limit would end the child. Ignored, it
      // lets the write fail with an error the writer can handle.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit rl{};
      getrlimit(RLIMIT_FSIZE, &rl);
      // The soft limit is the one that takes effect. It bounds the size of each file, not the sum
      // of them.
      rl.rlim_cur = limit;
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
      const bool ok = msgbase::writer_for(type)(m, r);
      // _exit() leaves at once, so the child does not run the rest of the test program or the
      // cleanup of objects it shares with the parent.
      _exit(ok ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  void remove(const std::string& rel) { std::filesystem::remove(env.box.host(rel)); }
  // Drops the last `n` bytes. The file must hold at least that many: with fewer, the subtraction
  // wraps and substr() keeps the whole file.
  void cut(const std::string& rel, std::size_t n) {
    std::string b = env.box.read(rel);
    env.box.write(rel, b.substr(0, b.size() - n));
  }
  // Replaces four bytes whatever the fields are, so a 16-bit field takes its neighbour along and
  // the caller has to supply both values.
  void patch32(const std::string& rel, std::size_t off, std::uint32_t v) {
    std::string b = env.box.read(rel);
    w32(b, off, v);
    env.box.write(rel, b);
  }
};

TEST_F(WriterFailures, MissingFilesLeaveTheBaseAsItWas) {
  // *.MSG is not in the list, as it has no fixed files that could be missing. Board 2 is used
  // throughout, which is why the Ezycom names end in 00002.
  const std::vector<std::pair<int, std::vector<const char*>>> bases = {
      {kMsgHudson, {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}},
      {kMsgGoldBase, {"MSGINFO.DAT", "MSGIDX.DAT", "MSGTOIDX.DAT", "MSGHDR.DAT", "MSGTXT.DAT"}},
      {kMsgJam, {"JAM/GENERAL.JHR", "JAM/GENERAL.JDT", "JAM/GENERAL.JDX"}},
      {kMsgSquish, {"SQUISH/GENERAL.SQD", "SQUISH/GENERAL.SQI"}},
      {kMsgEzycom, {"AREA1/MH00002.BBS", "AREA1/MT00002.BBS", "MSGCOUNT.BBS", "MSGFAST.BBS"}},
  };
  // The message type is the index here, so the order must follow the type constants and not the
  // list above. The empty string keeps the place of *.MSG.
  const char* tags[] = {"? [HMB_POST] Unable to open", "? [POST_JAM] Unable to open", "? [GOLD_POST] Unable to open",
                        "? [SQ_POST] Unable to open", "", "? [POST_EZY] Unable to open"};
  for (const auto& [type, files] : bases) {
    for (const char* f : files) {
      const std::string rel = std::string("MSGBASE/") + f;
      run(FailCase{f, type, 2, [&](Writers&) { remove(rel); }, tags[type]});
    }
  }
  // A missing file is never waited for.
  EXPECT_TRUE(slept.empty());
  // The message text itself.
  for (int type : {kMsgHudson, kMsgJam, kMsgGoldBase, kMsgSquish, kMsgStarMsg, kMsgEzycom}) {
    PostRequest r = request(type, 2, kHello);
    // This file does not exist. All six writers must fail before changing their base, *.MSG
    // included.
    r.text_path = "C:\\WORK\\NONE.TXT";
    const Snapshot before = base();
    Msgs other;
    const bool ok = msgbase::writer_for(type)(other, r);
    EXPECT_FALSE(ok) << type;
    EXPECT_EQ(base(), before);
  }
}

TEST_F(WriterFailures, HeldLocksAndDeniedOpens) {
  // Board 200's counter ends at byte 405, so byte 406 lies just behind the Hudson table; 407 lies
  // inside the longer GoldBase table. The other three formats are locked at byte 0 of the file
  // that holds their headers or frames.
  const std::vector<FailCase> cases = {
      {"Hudson lock byte 406", kMsgHudson, 1, [&](Writers&) { hold_lock("MSGBASE/MSGINFO.BBS", 406); },
       "? [HMB_POST] Unable to open 'C:\\MSGBASE\\MSGINFO.BBS' - (Sharing violation)"},
      {"GoldBase lock byte 407", kMsgGoldBase, 1, [&](Writers&) { hold_lock("MSGBASE/MSGINFO.DAT", 407); },
       "? [GOLD_POST] Unable to open 'C:\\MSGBASE\\MSGINFO.DAT'"},
      {"Hudson opened deny-all", kMsgHudson, 1, [&](Writers&) { deny_all("MSGBASE/MSGINFO.BBS"); },
       "? [HMB_POST] Unable to open"},
      {"JAM header byte 0", kMsgJam, 1, [&](Writers&) { hold_lock("MSGBASE/JAM/GENERAL.JHR", 0); },
       "? [POST_JAM] Unable to lock 'C:\\MSGBASE\\JAM\\GENERAL.JHR'"},
      {"Squish data byte 0", kMsgSquish, 1, [&](Writers&) { hold_lock("MSGBASE/SQUISH/GENERAL.SQD", 0); },
       "? [SQ_POST] Unable to lock 'C:\\MSGBASE\\SQUISH\\GENERAL.SQD'"},
      {"Ezycom header byte 0", kMsgEzycom, 1, [&](Writers&) { hold_lock("MSGBASE/AREA1/MH00001.BBS", 0); },
       "? [POST_EZY] Unable to lock 'C:\\MSGBASE\\AREA1\\MH00001.BBS'"},
  };
  for (const FailCase& c : cases) {
    slept.clear();
    run(c);
    // Lets go before the next case, whose reset() and first post need the files free.
    held.clear();
    // Hudson and GoldBase wait 10 x 2 seconds (through the seam); the others
    // fail at once.
    if (c.type == kMsgHudson || c.type == kMsgGoldBase) EXPECT_EQ(slept, std::vector<int>(10, 2)) << c.name;
    else EXPECT_TRUE(slept.empty()) << c.name;
  }
}

TEST_F(WriterFailures, ABaseFreedDuringTheRetryTakesTheMessage) {
  hold_lock("MSGBASE/MSGINFO.BBS", 406);
  // The replaced wait plays the BBS: the signal file must be there while the writer waits, and
  // then the lock is dropped. The next try finds the file free, so the post succeeds after a
  // single wait.
  m.sleep = [&](int) {
    if (!env.box.exists("MSGBASE/MBUNLOCK.NOW")) ADD_FAILURE() << "no signal to the BBS";
    held.clear();  // the BBS lets go
  };
  EXPECT_TRUE(write(kMsgHudson, 1, kHello));
  // The signal is taken back after success too, not just after the refusals that run() checks.
  EXPECT_FALSE(env.box.exists("MSGBASE/MBUNLOCK.NOW"));
  EXPECT_EQ(mb::read_hudson(env.box, "MSGBASE").messages.size(), 1u);
}

TEST_F(WriterFailures, WithoutShareNoLockAndNoWait) {
  // Without SHARE the writer does not retry: a denied open fails at once, with no entry in
  // `slept`.
  m.share_loaded = false;
  deny_all("MSGBASE/MSGINFO.BBS");
  const Snapshot before = base();
  EXPECT_FALSE(write(kMsgHudson, 1, kHello));
  EXPECT_TRUE(slept.empty());
  EXPECT_EQ(base(), before);
  held.clear();
  // A lock that someone holds is not asked for without SHARE.
  hold_lock("MSGBASE/JAM/GENERAL.JHR", 0);
  // The post succeeds although the header byte is held, which shows that the lock was left out and
  // not merely tried and ignored on Hudson's path alone.
  EXPECT_TRUE(write(kMsgJam, 1, kHello));
}

TEST_F(WriterFailures, ShortAndDamagedFiles) {
  // The faults are of three kinds: files too short or not a whole number of records, a wrong
  // signature or id, and numbers that point outside their file. For example 0x004D414B puts the
  // bytes KAM and a zero where JAM should stand, and a Squish count of 1000 puts the next record
  // at 12000, far behind the single 12-byte record.
  const std::vector<FailCase> cases = {
      {"short MSGINFO.BBS", kMsgHudson, 1, [&](Writers&) { cut("MSGBASE/MSGINFO.BBS", 1); }, "? [HMB_POST] Bad length"},
      {"partial MSGIDX.BBS", kMsgHudson, 1, [&](Writers&) { cut("MSGBASE/MSGIDX.BBS", 1); }, "? [HMB_POST] Bad length"},
      {"partial MSGTXT.BBS", kMsgHudson, 1, [&](Writers&) { cut("MSGBASE/MSGTXT.BBS", 1); }, "? [HMB_POST] Bad length"},
      {"short MSGINFO.DAT", kMsgGoldBase, 1, [&](Writers&) { cut("MSGBASE/MSGINFO.DAT", 2); }, "? [GOLD_POST] Bad length"},
      {"partial MSGHDR.DAT", kMsgGoldBase, 1, [&](Writers&) { cut("MSGBASE/MSGHDR.DAT", 1); }, "? [GOLD_POST] Bad length"},
      {"JHR without signature", kMsgJam, 1, [&](Writers&) { patch32("MSGBASE/JAM/GENERAL.JHR", 0, 0x004D414B); },
       "? [POST_JAM] Bad length or signature"},
      {"JHR shorter than 1024", kMsgJam, 1,
       [&](Writers&) { env.box.write("MSGBASE/JAM/GENERAL.JHR", std::string("JAM\0", 4) + std::string(500, '\0')); },
       "? [POST_JAM] Bad length or signature"},
      {"partial JDX", kMsgJam, 1, [&](Writers&) { cut("MSGBASE/JAM/GENERAL.JDX", 3); }, "? [POST_JAM] Bad length"},
      {"SQD shorter than 256", kMsgSquish, 1,
       [&](Writers&) { env.box.write("MSGBASE/SQUISH/GENERAL.SQD", std::string(200, '\0')); }, "? [SQ_POST] Damaged base"},
      {"SQD length field", kMsgSquish, 1, [&](Writers&) { patch32("MSGBASE/SQUISH/GENERAL.SQD", 0, 255); },
       "? [SQ_POST] Damaged base"},
      {"partial SQI", kMsgSquish, 1, [&](Writers&) { cut("MSGBASE/SQUISH/GENERAL.SQI", 1); }, "? [SQ_POST] Damaged base"},
      {"last frame with a wrong id", kMsgSquish, 1, [&](Writers&) { patch32("MSGBASE/SQUISH/GENERAL.SQD", 256, 1); },
       "? [SQ_POST] Damaged base"},
      {"last frame outside the file", kMsgSquish, 1,
       [&](Writers&) { patch32("MSGBASE/SQUISH/GENERAL.SQD", 108, 100000); }, "? [SQ_POST] Damaged base"},
      // The new index record goes at the place of the message count.
      {"message count past the index", kMsgSquish, 1, [&](Writers&) { patch32("MSGBASE/SQUISH/GENERAL.SQD", 4, 1000); },
       "? [SQ_POST] Damaged base"},
      {"message count at its end", kMsgSquish, 1,
       [&](Writers&) { patch32("MSGBASE/SQUISH/GENERAL.SQD", 4, 0xFFFFFFFF); }, "? [SQ_POST] Damaged base"},
      {"MSGCOUNT.BBS without the area", kMsgEzycom, 5, [&](Writers&) { cut("MSGBASE/MSGCOUNT.BBS", 1); },
       "? [POST_EZY] Bad length"},
      {"partial MH file", kMsgEzycom, 1, [&](Writers&) { cut("MSGBASE/AREA1/MH00001.BBS", 1); }, "? [POST_EZY] Bad length"},
      {"partial MSGFAST.BBS", kMsgEzycom, 1, [&](Writers&) { cut("MSGBASE/MSGFAST.BBS", 1); }, "? [POST_EZY] Bad length"},
  };
  for (const FailCase& c : cases) run(c);
}

// Every file of fixed-size records, one byte short of its last record.
TEST_F(WriterFailures, EveryRecordFileMustHoldWholeRecords) {
  // The rows name files whose size must divide evenly. JHR, JDT, SQD and the MT text files are
  // absent because their entries vary in length.
  struct RecordFile {
    int type;
    const char* file;
    const char* line;
  };
  const RecordFile files[] = {
      {kMsgHudson, "MSGIDX.BBS", "? [HMB_POST] Bad length"},       {kMsgHudson, "MSGTOIDX.BBS", "? [HMB_POST] Bad length"},
      {kMsgHudson, "MSGHDR.BBS", "? [HMB_POST] Bad length"},       {kMsgHudson, "MSGTXT.BBS", "? [HMB_POST] Bad length"},
      {kMsgGoldBase, "MSGIDX.DAT", "? [GOLD_POST] Bad length"},    {kMsgGoldBase, "MSGTOIDX.DAT", "? [GOLD_POST] Bad length"},
      {kMsgGoldBase, "MSGHDR.DAT", "? [GOLD_POST] Bad length"},    {kMsgGoldBase, "MSGTXT.DAT", "? [GOLD_POST] Bad length"},
      {kMsgJam, "JAM/GENERAL.JDX", "? [POST_JAM] Bad length"},     {kMsgSquish, "SQUISH/GENERAL.SQI", "? [SQ_POST] Damaged"},
      {kMsgEzycom, "AREA1/MH00001.BBS", "? [POST_EZY] Bad length"}, {kMsgEzycom, "MSGFAST.BBS", "? [POST_EZY] Bad length"},
  };
  for (const RecordFile& f : files) {
    const std::string rel = std::string("MSGBASE/") + f.file;
    // run() calls the lambda before it returns, so the reference to `rel` stays valid.
    run(FailCase{f.file, f.type, 1, [&](Writers&) { cut(rel, 1); }, f.line});
  }
}

TEST_F(WriterFailures, BoardsOutsideTheTables) {
  // The tables count from 1, so 0 and -1 fall below them, while 201 and 501 are the first numbers
  // past the end. These cases need no damage, and run() skips the empty function.
  const std::vector<FailCase> cases = {
      {"Hudson 0", kMsgHudson, 0, nullptr, "? [HMB_POST] Board 0 is outside 1-200"},
      {"Hudson 201", kMsgHudson, 201, nullptr, "? [HMB_POST] Board 201 is outside 1-200"},
      {"GoldBase 501", kMsgGoldBase, 501, nullptr, "? [GOLD_POST] Board 501 is outside 1-500"},
      {"GoldBase -1", kMsgGoldBase, -1, nullptr, "? [GOLD_POST] Board -1 is outside 1-500"},
      {"Ezycom 0", kMsgEzycom, 0, nullptr, "? [POST_EZY] Area number 0 is below 1"},
  };
  for (const FailCase& c : cases) run(c);
}

TEST_F(WriterFailures, HudsonSixteenBitFields) {
  // A number after 65535 and a block index of 65536 do not fit the 16-bit header fields and would
  // wrap to 0. The patch at offset 2 also covers the message count at 4, which the upper half sets
  // to 1, its true value. 65536 blocks of 256 bytes make a 16 MiB file.
  const std::vector<FailCase> cases = {
      {"message number 65535", kMsgHudson, 1, [&](Writers&) { patch32("MSGBASE/MSGINFO.BBS", 2, 0xFFFF | (1u << 16)); },
       "! [HMB_POST] Hudson message base is full"},
      {"text block past 65535", kMsgHudson, 1,
       [&](Writers&) { std::filesystem::resize_file(env.box.host("MSGBASE/MSGTXT.BBS"), 65536ull * 256); },
       "! [HMB_POST] Hudson message base is full"},
  };
  for (const FailCase& c : cases) run(c);
}

// A disk that fills up while the message is appended: a child process
// writes under a file-size limit just above the base's largest file.
TEST_F(WriterFailures, DiskFullLeavesEveryBaseFileAsItWas) {
  // 3000 characters are more than the 1000 bytes the limit leaves above the largest file, so the
  // text cannot go in whole in any of the formats.
  const Post big{"Sysop", "TEV", "Big", std::string(3000, 'b')};
  for (int type : {kMsgHudson, kMsgJam, kMsgGoldBase, kMsgSquish, kMsgStarMsg, kMsgEzycom}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(write(type, 1, kHello));
    PostRequest r = request(type, 1, big);
    const Snapshot before = base();
    // The limit must lie above the files that exist already; then the growth by the new message is
    // what fails.
    std::size_t largest = 0;
    for (const auto& [n, b] : before) largest = std::max(largest, b.size());
    const std::size_t errors = env.errors().size();
    EXPECT_EQ(post_on_full_disk(type, r, largest + 1000), 0);
    EXPECT_EQ(base(), before);
    const auto err = env.errors();
    // The child writes the error line, and the parent finds it through env.errors(), so the log is
    // shared between the two.
    ASSERT_EQ(err.size(), errors + 1);
    EXPECT_NE(err.back().find("Unable to write"), std::string::npos) << err.back();
  }
}

// A disk that fills up at the last record a post appends, once the text,
// the header and the other index records are in place: every one of them is
// cut back, and the counters were never touched.
TEST_F(WriterFailures, DiskFullAtTheLastAppendCutsBackTheOthers) {
  struct Case {
    int type;
    const char* file;  // the last file a post appends to, made the largest
    std::size_t records, record_size;
  };
  const Case cases[] = {
      {kMsgHudson, "MSGTOIDX.BBS", 600, 36}, {kMsgGoldBase, "MSGTOIDX.DAT", 600, 36},
      {kMsgJam, "JAM/GENERAL.JDX", 3000, 8}, {kMsgSquish, "SQUISH/GENERAL.SQI", 2000, 12},
      {kMsgEzycom, "MSGFAST.BBS", 3000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    reset();
    ASSERT_TRUE(write(c.type, 1, kHello));
    const std::size_t size = c.records * c.record_size;
    // Blank records make this file by far the largest, for example 600 * 36 = 21600 bytes. The
    // other files stay well below the limit, so the short text and its header still go in.
    env.box.write(std::string("MSGBASE/") + c.file, std::string(size, '\0'));
    // A Squish index record goes at the place of the message count.
    if (c.type == kMsgSquish) patch32("MSGBASE/SQUISH/GENERAL.SQD", 4, static_cast<std::uint32_t>(c.records));
    const Snapshot before = base();
    const std::size_t errors = env.errors().size();
    // Four bytes of room are less than the smallest of these records, 8 bytes. The last append can
    // get in at most partly, and the writer has to remove that part along with the earlier
    // appends. The text file is written by request() in the parent, outside the limit.
    EXPECT_EQ(post_on_full_disk(c.type, request(c.type, 1, kReply), size + 4), 0);
    EXPECT_EQ(base(), before);
    const auto err = env.errors();
    ASSERT_EQ(err.size(), errors + 1);
    // The error line holds a DOS path, so just the file name and the closing quote are compared.
    const std::string name = std::filesystem::path(c.file).filename().string();
    EXPECT_NE(err.back().find("Unable to write '"), std::string::npos) << err.back();
    EXPECT_NE(err.back().find(name + "'"), std::string::npos) << err.back();
  }
}

}  // namespace

namespace {

// The number of the next *.MSG message follows files that other programs
// add between two posts, and a number taken meanwhile is never reused.
TEST_F(Writers, StarMsgNumbersFollowOtherPrograms) {
  ASSERT_TRUE(write(kMsgStarMsg, 1, kHello));
  env.box.write("MSGBASE/NETMAIL/5.MSG", "from a tosser");
  // The tosser's change stamps the directory a clock tick later.
  const auto dir = env.box.host("MSGBASE/NETMAIL");
  // The writer remembers the highest number of a directory, and the new time stamp tells it that
  // the directory has changed. Moving the stamp by hand avoids waiting for the file system's
  // clock.
  std::filesystem::last_write_time(dir, std::filesystem::last_write_time(dir) + std::chrono::seconds(1));
  ASSERT_TRUE(write(kMsgStarMsg, 1, kHello));
  EXPECT_TRUE(env.box.exists("MSGBASE/NETMAIL/6.MSG"));
  // A remembered number that is already taken: the directory is listed.
  ASSERT_EQ(m.star_msg_dirs.size(), 1u);
  // Makes the remembered number wrong while the directory looks unchanged. The writer would take
  // 1, finds 1.MSG present, lists the directory and goes on to 7, behind 6.MSG.
  m.star_msg_dirs.begin()->second.highest = 0;
  ASSERT_TRUE(write(kMsgStarMsg, 1, kReply));
  // The addressee is at offset 36 of the header. Sysop in 1.MSG shows that the first message was
  // not overwritten by the reply to John Smith.
  EXPECT_EQ(env.box.read("MSGBASE/NETMAIL/1.MSG").substr(36, 5), "Sysop");
  EXPECT_EQ(env.box.read("MSGBASE/NETMAIL/7.MSG").substr(36, 10), "John Smith");
  EXPECT_EQ(env.box.read("MSGBASE/NETMAIL/5.MSG"), "from a tosser");
  // A number taken in another spelling of the extension.
  env.box.write("MSGBASE/NETMAIL/8.mSg", "mixed case");
  // The next number would be 8, and 8.MSG does not exist in that exact spelling. DOS names ignore
  // case, so 8.mSg counts as taken and the post gets 9.
  m.star_msg_dirs.begin()->second.highest = 7;
  ASSERT_TRUE(write(kMsgStarMsg, 1, kReply));
  EXPECT_EQ(env.box.read("MSGBASE/NETMAIL/8.mSg"), "mixed case");
  EXPECT_TRUE(env.box.exists("MSGBASE/NETMAIL/9.MSG"));
}

}  // namespace

namespace {

TEST_F(Writers, JamModificationCounterWrapsToOne) {
  std::string jhr = env.box.read("MSGBASE/JAM/GENERAL.JHR");
  // Offset 8 is the modification counter, set to its highest value so that the next post must wrap
  // it.
  w32(jhr, 8, 0xFFFFFFFF);
  env.box.write("MSGBASE/JAM/GENERAL.JHR", jhr);
  ASSERT_TRUE(write(kMsgJam, 1, kHello));
  EXPECT_EQ(r32(env.box.read("MSGBASE/JAM/GENERAL.JHR"), 8), 1u);
  // The first message of the base: number 1, text at 0, header at 1024.
  const std::string jdx = env.box.read("MSGBASE/JAM/GENERAL.JDX");
  // Reads the offset half of the index record. The fixed header of the file takes 1024 bytes, so
  // the first message header starts there, and the offsets below are added to 1024.
  EXPECT_EQ(r32(jdx, 4), 1024u);
  EXPECT_EQ(r32(env.box.read("MSGBASE/JAM/GENERAL.JHR"), 1024 + 48), 1u);
  EXPECT_EQ(r32(env.box.read("MSGBASE/JAM/GENERAL.JHR"), 1024 + 60), 0u);
  EXPECT_EQ(r32(env.box.read("MSGBASE/JAM/GENERAL.JHR"), 1024 + 8), 39u);  // Sysop, Timer, Hello
}

}  // namespace

namespace {

// Offsets into the JAM files are 32-bit: a base whose text or header file
// would grow past 4 GiB takes no more messages (the files here are sparse).
TEST_F(Writers, JamBaseAtItsFourGigabyteEndTakesNoMore) {
  ASSERT_TRUE(write(kMsgJam, 1, kHello));
  const auto head = [&](const char* file) {  // the first KB, without reading a large file whole
    std::ifstream in(env.box.host(std::string("MSGBASE/") + file), std::ios::binary);
    std::string b(1024, '\0');
    in.read(b.data(), static_cast<std::streamsize>(b.size()));
    // gcount() is what was really read, so a file shorter than 1 KB gives a shorter string without
    // padding.
    b.resize(static_cast<std::size_t>(in.gcount()));
    return b;
  };
  for (const char* file : {"JAM/GENERAL.JDT", "JAM/GENERAL.JHR"}) {
    SCOPED_TRACE(file);
    const std::string host = env.box.host(std::string("MSGBASE/") + file);
    const std::uintmax_t size = std::filesystem::file_size(host);
    const std::string jhr = head("JAM/GENERAL.JHR");
    const std::string jdx = env.box.read("MSGBASE/JAM/GENERAL.JDX");
    // 0xFFFFFFFA is six bytes short of 4 GiB. The 9 bytes of the reply's text do not fit behind
    // it, nor does its header of more than 76 bytes, so both files reach the end in their turn.
    std::filesystem::resize_file(host, 0xFFFFFFFAull);
    ASSERT_FALSE(write(kMsgJam, 1, kReply));
    ASSERT_FALSE(env.errors().empty());
    EXPECT_EQ(env.errors().back(), "! [POST_JAM] Message base 'C:\\MSGBASE\\JAM\\GENERAL' is full, aborting.");
    EXPECT_EQ(std::filesystem::file_size(host), 0xFFFFFFFAull);
    // Cutting back to the old size removes the added zeros, so the second file is tested on a base
    // that is whole again.
    std::filesystem::resize_file(host, size);
    EXPECT_EQ(head("JAM/GENERAL.JHR"), jhr);
    EXPECT_EQ(env.box.read("MSGBASE/JAM/GENERAL.JDX"), jdx);
  }
  // The base still reads as one message after both refusals, so the cut-back files and the index
  // agree.
  EXPECT_EQ(mb::read_jam(env.box, "MSGBASE/JAM/GENERAL").messages.size(), 1u);
}

}  // namespace
