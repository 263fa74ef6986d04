// Telegard file databases: 3.02 (storage type 5) with <L>.FB, one 145-byte
// record per entry, and <L>.FBE, 257-byte extension records chained per
// entry for the description lines beyond the first; 3.09g (storage type 6)
// with <L>.FA, one 93-byte record per entry, and <L>.FAD, one block per
// entry (the name field, then the description lines each followed by CR).
// Descriptions are kept as lines of at most 45 characters (Tgfdb).
#include <cstdio>
#include <cstring>

#include "fileareas/fdb_dates.h"
#include "fileareas/fdb_frame.h"
#include "fileareas/tgfdb.h"

Tgfdb::Tgfdb(const char* text) {
  if (!text) return;
  const std::size_t n = std::strlen(text);
  std::size_t pos = 0;
  while (pos < n && count_ < kMaxLines) {
    char* line = lines_[count_++];
    const std::size_t start = pos;
    std::size_t len = 0;
    while (pos < n && text[pos] != '\r' && text[pos] != '\n' && len < kLineWidth) line[len++] = text[pos++];
    line[len] = '\0';
    if (pos >= n) break;
    // A line end right behind a full line ends that line too: the next line
    // is not an empty one.
    if (text[pos] == '\r' || text[pos] == '\n') {
      ++pos;
      continue;
    }
    // The line is full and the text goes on: wrap at the last blank after
    // the first character; the blank ends this line and begins the next.
    for (std::size_t i = len - 1; i >= 1; --i) {
      if (line[i] == ' ') {
        line[i + 1] = '\0';
        pos = start + i;
        break;
      }
    }
  }
}

const char* Tgfdb::line_at(int n) const { return n >= 1 && n <= count_ ? lines_[n - 1] : nullptr; }

namespace fdb {

namespace {

constexpr std::size_t kNameCap = 12, kLineCap = 45, kUploaderCap = 35;
constexpr std::size_t kPaddedStem = 8, kPaddedExt = 4;

// Telegard 3.02 record.
constexpr std::size_t k2Name = 0, k2Line = 13, k2Ext = 59, k2Size = 63, k2Upload = 67, k2FileDate = 71;
constexpr std::size_t k2LastDl = 75, k2Attr = 79, k2Word = 80, k2Downloads = 82, k2Uploader = 84, k2CarryA = 121;
// Telegard 3.02 extension record.
constexpr std::size_t kExtSize = 257, kExtLines = 13, kExtLineStep = 46, kExtSlots = 5, kExtNext = 243;
// Telegard 3.09g record.
constexpr std::size_t k9Name = 0, k9Block = 13, k9DescLen = 17, k9Size = 19, k9Upload = 23, k9FileDate = 27;
constexpr std::size_t k9LastDl = 31, k9Attr = 35, k9Word = 36, k9Downloads = 38, k9Uploader = 40, k9CarryA = 77;
constexpr std::size_t kBlockName = 13;  // the name field heads each .FAD block

void trim_right_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// NAME.EXT of a stored padded name ("FOO     .C  " -> "FOO.C"); a dot
// without extension is dropped.
std::string unpadded_name(std::string padded) {
  std::size_t dot = padded.find('.');
  std::string stem = padded.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : padded.substr(dot);
  trim_right_blanks(stem);
  trim_right_blanks(ext);
  if (ext == ".") ext.clear();
  return stem + ext;
}

// The padded 12-character form: the name part blank-padded to 8, then the
// dot and the extension blank-padded to 4.  An empty name stays empty.
std::string padded_name(std::string_view name) {
  std::string plain = unpadded_name(std::string(name));
  if (plain.empty()) return {};
  std::size_t dot = plain.find('.');
  std::string stem = plain.substr(0, std::min(dot, kPaddedStem));
  std::string ext = dot == std::string::npos ? std::string(".") : plain.substr(dot, kPaddedExt);
  stem.resize(kPaddedStem, ' ');
  ext.resize(kPaddedExt, ' ');
  return stem + ext;
}

// A date cut to the start of its day (an unset date stays unset).
void cut_to_day(DateTime& d) {
  if (!date_is_set(d)) return;
  DateTime day;
  day.set_fields(d.year(), d.month(), d.day(), 0, 0, 0);
  d = day;
}

// The fields both record kinds share, by their offsets.
struct Layout {
  std::size_t name, size, upload, file_date, last_dl, attr, word, downloads, uploader, carry_a;
};
constexpr Layout k302 = {k2Name, k2Size, k2Upload, k2FileDate, k2LastDl, k2Attr, k2Word, k2Downloads, k2Uploader, k2CarryA};
constexpr Layout k309 = {k9Name, k9Size, k9Upload, k9FileDate, k9LastDl, k9Attr, k9Word, k9Downloads, k9Uploader, k9CarryA};

void read_common(const codec::Record& r, const Layout& l, FileEntry& e) {
  e.uploader = r.pas(l.uploader, kUploaderCap);
  e.carry_a = r.i32(l.carry_a);
  e.bbs_attr = r.u8(l.attr);
  e.size = r.i32(l.size);
  e.downloads = r.u16(l.downloads);
  e.bbs_word = r.u16(l.word);
  set_unix_date(e.upload_date, r.i32(l.upload));
  set_unix_date(e.last_dl_date, r.i32(l.last_dl));
  set_unix_date(e.file_date, r.i32(l.file_date));
}

void write_common(codec::Record& r, const Layout& l, FileEntry& e) {
  e.name = padded_name(e.name);
  r.set_pas(l.name, kNameCap, e.name);
  r.set_i32(l.size, e.size);
  r.set_i32(l.carry_a, e.carry_a);
  r.set_pas(l.uploader, kUploaderCap, e.uploader);
  r.set_i32(l.file_date, unix_seconds(e.file_date));
  cut_to_day(e.upload_date);
  cut_to_day(e.last_dl_date);
  r.set_i32(l.upload, unix_seconds(e.upload_date));
  r.set_i32(l.last_dl, unix_seconds(e.last_dl_date));
  r.set_u16(l.downloads, e.downloads);
  r.set_u8(l.attr, static_cast<std::uint8_t>(e.bbs_attr));
  r.set_u16(l.word, e.bbs_word);
}

std::vector<DbFile> tg302_files(FileArea& fa) {
  const std::string l = fa.area.list_file();
  return {{l + ".FB", l + ".HBA", Slot::main}, {l + ".FBE", l + ".TBA", Slot::text}};
}

std::vector<DbFile> tg309_files(FileArea& fa) {
  const std::string l = fa.area.list_file();
  return {{l + ".FA", l + ".BFA", Slot::main}, {l + ".FAD", l + ".BFD", Slot::text}};
}

// Appends the lines of an entry's extension chain, starting at record `k`.
// Every index is checked against the file and a record met twice ends the
// chain, so a damaged chain can neither read beside the file nor loop.
void read_chain(FileArea& fa, std::int32_t k, long recno, std::vector<long>& seen, std::string& desc) {
  codec::Record& ext = fa.tg302_ext;
  const std::int64_t count = static_cast<std::int64_t>(seen.size());
  char what[120];
  for (;;) {
    if (k < 0 || k >= count) {
      std::snprintf(what, sizeof what, "extension record %ld of record %ld is outside the file", static_cast<long>(k),
                    recno);
      damaged(fa, fa.text_file, what);
      return;
    }
    if (seen[static_cast<std::size_t>(k)] == recno) {
      std::snprintf(what, sizeof what, "the extension chain of record %ld runs in a loop", recno);
      damaged(fa, fa.text_file, what);
      return;
    }
    seen[static_cast<std::size_t>(k)] = recno;
    ext.clear();
    if (read_at(fa.text_file.file, static_cast<std::int64_t>(k) * kExtSize, ext.data(), ext.size()) < ext.size()) {
      std::snprintf(what, sizeof what, "extension record %ld cannot be read", static_cast<long>(k));
      damaged(fa, fa.text_file, what);
      return;
    }
    for (std::size_t i = 0; i < kExtSlots; ++i) {
      std::string line = ext.pas(kExtLines + kExtLineStep * i, kLineCap);
      if (line.empty()) break;
      desc += line;
      desc += '\n';
    }
    if (desc.size() >= kMaxText) return;
    k = ext.i32(kExtNext);
    if (k <= 0) return;
  }
}

std::int16_t tg302_read(FileArea& fa) {
  codec::Record& rec = fa.tg302_rec;
  const std::int64_t ext_size = fa.text_file.file.size();
  std::vector<long> seen(static_cast<std::size_t>(ext_size > 0 ? ext_size / static_cast<std::int64_t>(kExtSize) : 0), 0);
  char what[80];
  for (long recno = 1;; ++recno) {
    std::size_t got = read_record(fa.main_file.file, rec);
    if (got == 0) break;
    if (got < rec.size()) {
      std::snprintf(what, sizeof what, "record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    read_common(rec, k302, *e);
    std::string desc = rec.pas(k2Line, kLineCap) + "\n";
    const std::int32_t first = rec.i32(k2Ext);
    if (first != -1) read_chain(fa, first, recno, seen, desc);
    if (desc.size() > kMaxText) desc.resize(kMaxText);
    e->description = std::move(desc);
    take_name(fa, *e, unpadded_name(rec.pas(k2Name, kNameCap)));
    finish_entry(*e);
  }
  return kReadComplete;
}

void tg302_write(FileArea& fa) {
  codec::Record& rec = fa.tg302_rec;
  codec::Record& ext = fa.tg302_ext;
  std::int32_t next_ext = 0;
  for (FileEntry* e = fa.head; e; e = e->next) {
    rec.clear();
    if (!e->is_header()) write_common(rec, k302, *e);
    rec.set_i32(k2Ext, -1);
    if (e->is_removed()) continue;

    const std::string desc(desc_text(*e));
    const Tgfdb lines(desc.c_str());
    const int count = lines.line_count();
    rec.set_pas(k2Line, kLineCap, count > 0 ? lines.line_at(1) : "");
    if (count > 1) {
      rec.set_i32(k2Ext, next_ext++);
      int n = 2;
      while (n <= count) {
        ext.clear();
        for (std::size_t slot = 0; slot < kExtSlots && n <= count; ++slot, ++n)
          ext.set_pas(kExtLines + kExtLineStep * slot, kLineCap, lines.line_at(n));
        ext.set_i32(kExtNext, n > count ? -1 : next_ext++);
        std::memcpy(ext.data(), rec.data() + k2Name, 1 + kNameCap);
        fa.text_file.write(ext);
      }
    }
    fa.main_file.write(rec);
  }
}

std::int16_t tg309_read(FileArea& fa) {
  codec::Record& rec = fa.tg309_rec;
  const std::int64_t text_size = fa.text_file.file.size();
  std::vector<std::uint8_t> work(kMaxText + 1);
  char what[120];
  for (long recno = 1;; ++recno) {
    std::size_t got = read_record(fa.main_file.file, rec);
    if (got == 0) break;
    if (got < rec.size()) {
      std::snprintf(what, sizeof what, "record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    read_common(rec, k309, *e);
    const std::int64_t block = rec.i32(k9Block);
    const std::size_t len = rec.u16(k9DescLen);
    const std::int64_t text_at = block + static_cast<std::int64_t>(kBlockName);
    if (block < 0 || text_at + static_cast<std::int64_t>(len) > text_size) {
      std::snprintf(what, sizeof what, "the description block of record %ld lies outside the file", recno);
      damaged(fa, fa.text_file, what);
    }
    if (block >= 0 && text_at < text_size) {
      std::fill(work.begin(), work.end(), 0);
      std::size_t n = read_at(fa.text_file.file, text_at, work.data(), std::min(len, kMaxText));
      e->description = text_to_nul(work.data(), n);
    }
    take_name(fa, *e, unpadded_name(rec.pas(k9Name, kNameCap)));
    finish_entry(*e);
  }
  return kReadComplete;
}

void tg309_write(FileArea& fa) {
  codec::Record& rec = fa.tg309_rec;
  std::int32_t block = 0;
  for (FileEntry* e = fa.head; e; e = e->next) {
    rec.clear();
    if (!e->is_header()) write_common(rec, k309, *e);
    if (e->is_removed()) continue;

    const std::string desc(desc_text(*e));
    const Tgfdb lines(desc.c_str());
    std::string joined;
    for (int n = 1; n <= lines.line_count(); ++n) {
      joined += lines.line_at(n);
      if (joined.empty() || joined.back() != '\r') joined += '\r';
    }
    rec.set_i32(k9Block, block);
    rec.set_u16(k9DescLen, static_cast<std::uint16_t>(joined.size()));
    fa.text_file.write(rec.data(), kBlockName);
    fa.text_file.write(joined);
    block += static_cast<std::int32_t>(joined.size() + kBlockName);
    fa.main_file.write(rec);
  }
}

}  // namespace

const StorageOps kTelegard302Ops = {"Telegard 3.02", tg302_files, nullptr, tg302_read, tg302_write};
const StorageOps kTelegard309Ops = {"Telegard 3.09g", tg309_files, nullptr, tg309_read, tg309_write};

}  // namespace fdb
