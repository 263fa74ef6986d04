// Telegard file databases: 3.02 (storage type 5) with <L>.FB, one 145-byte
// record per entry, and <L>.FBE, 257-byte extension records chained per
// entry for the description lines beyond the first; 3.09g (storage type 6)
// with <L>.FA, one 93-byte record per entry, and <L>.FAD, one block per
// entry (the name field, then the description lines each followed by CR).
// Descriptions are kept as lines of at most 45 characters (Tgfdb).
#include <algorithm>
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
    const std::size_t limit = std::min(n - pos, kLineWidth);
    std::size_t len = limit;
    if (const void* lf = std::memchr(text + pos, '\n', len)) len = static_cast<const char*>(lf) - (text + pos);
    if (const void* cr = std::memchr(text + pos, '\r', len)) len = static_cast<const char*>(cr) - (text + pos);
    std::memcpy(line, text + pos, len);
    line[len] = '\0';
    pos += len;
    if (pos >= n) break;
    // A line end ends the line, also one right behind a full line (the next
    // line is not an empty one).  CR LF is one line end.
    if (text[pos] == '\r' || text[pos] == '\n') {
      if (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ++pos;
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
  // What is left beyond the last line counts only when it holds more than
  // the line ends that closed that line.
  if (count_ == kMaxLines)
    for (std::size_t i = pos; i < n && !cut_; ++i) cut_ = text[i] != '\r' && text[i] != '\n';
}

const char* Tgfdb::line_at(int n) const { return n >= 1 && n <= count_ ? lines_[n - 1] : nullptr; }

namespace fdb {

namespace {

constexpr std::size_t kNameCap = 12, kLineCap = 45, kUploaderCap = 35;
constexpr std::size_t kPaddedStem = 8, kPaddedExt = 4;

// Telegard 3.02 record.
constexpr std::size_t k302Size = 145;
constexpr std::size_t k2Name = 0, k2Line = 13, k2Ext = 59, k2Size = 63, k2Upload = 67, k2FileDate = 71;
constexpr std::size_t k2LastDl = 75, k2Attr = 79, k2Word = 80, k2Downloads = 82, k2Uploader = 84, k2CarryA = 121;
// Telegard 3.02 extension record.
constexpr std::size_t kExtSize = 257, kExtLines = 13, kExtLineStep = 46, kExtSlots = 5, kExtNext = 243;
// Telegard 3.09g record.
constexpr std::size_t k309Size = 93;
constexpr std::size_t k9Name = 0, k9Block = 13, k9DescLen = 17, k9Size = 19, k9Upload = 23, k9FileDate = 27;
constexpr std::size_t k9LastDl = 31, k9Attr = 35, k9Word = 36, k9Downloads = 38, k9Uploader = 40, k9CarryA = 77;
constexpr std::size_t kBlockName = 13;  // the name field heads each .FAD block

// NAME.EXT of a stored padded name ("FOO     .C  " -> "FOO.C"); a dot
// without extension is dropped.
std::string unpadded_name(std::string_view padded) {
  const std::size_t dot = padded.find('.');
  std::string_view stem = padded.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : padded.substr(dot);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  while (!ext.empty() && ext.back() == ' ') ext.remove_suffix(1);
  if (ext == ".") ext = {};
  std::string out;
  out.reserve(stem.size() + ext.size());
  out.append(stem).append(ext);
  return out;
}

// The padded 12-character form: the name part blank-padded to 8, then the
// dot and the extension blank-padded to 4.  An empty name stays empty.  A
// name that is not of the 8.3 form cannot be padded into 12 characters; it
// stays as it is (the record's field takes its first 12 characters).
std::string padded_name(std::string_view name) {
  std::string plain = unpadded_name(name);
  if (plain.empty()) return plain;
  const std::size_t dot = plain.find('.');
  const std::size_t stem_len = std::min(dot, plain.size());
  const bool fits = stem_len <= kPaddedStem &&
                    (dot == std::string::npos ||
                     (plain.size() - dot <= kPaddedExt && plain.find('.', dot + 1) == std::string::npos));
  if (!fits) return plain;
  std::string out(kPaddedStem + kPaddedExt, ' ');
  plain.copy(out.data(), stem_len);
  if (dot == std::string::npos) out[kPaddedStem] = '.';
  else plain.copy(out.data() + kPaddedStem, plain.size() - dot, dot);
  return out;
}

// A date cut to the start of its day (an unset date, or one at the start
// of its day already, stays as it is).
void cut_to_day(DateTime& d) {
  if (!date_is_set(d) || (d.hour() == 0 && d.minute() == 0 && d.second() == 0)) return;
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

// Notes the texts of an entry that its record cannot hold.
// (The entry's name is in the padded form by then; the log shows it plain.)
void note_cuts(FileArea& fa, const FileEntry& e, const Tgfdb& lines) {
  if (e.is_removed()) return;
  FileEntry shown;
  shown.name = unpadded_name(e.name);
  if (lines.cut()) note_cut(fa, shown, "description", Tgfdb::kMaxLines, "lines");
  if (e.is_header()) return;
  if (e.name.size() > kNameCap) note_cut(fa, shown, "name", kNameCap);
  if (e.uploader.size() > kUploaderCap) note_cut(fa, shown, "uploader", kUploaderCap);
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

// Bytes kept as read: 3.02 records keep offset 120 and 125-144, extension
// records 247-256, 3.09g records offset 76 and 81-92; the system handles
// none of them.  The kept bytes of a 3.02 entry are those of its record,
// then those of each extension record of its chain in order.
constexpr KeptSpan kKept302[] = {{120, 1}, {125, 20}};
constexpr KeptSpan kKeptExt[] = {{247, 10}};
constexpr KeptSpan kKept309[] = {{76, 1}, {81, 12}};

// Appends the lines of an entry's extension chain, starting at record `k`.
// Every index is checked against the file and a record met twice ends the
// chain, so a damaged chain can neither read beside the file nor loop.
void read_chain(FileArea& fa, Reader& exts, codec::Record& ext, std::int32_t k, long recno, std::vector<long>& seen,
                FileEntry& e, std::string& desc) {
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
    if (exts.read_at(static_cast<std::int64_t>(k) * kExtSize, ext.data(), ext.size()) < ext.size()) {
      std::snprintf(what, sizeof what, "extension record %ld cannot be read", static_cast<long>(k));
      damaged(fa, fa.text_file, what);
      return;
    }
    keep_bytes(e, kFdbTelegard302, ext, kKeptExt);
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

ReadResult tg302_read(FileArea& fa) {
  codec::Record rec(k302Size), ext(kExtSize);
  Reader records(fa.main_file.file), exts(fa.text_file.file);
  const std::int64_t ext_size = exts.size();
  std::vector<long> seen(static_cast<std::size_t>(ext_size > 0 ? ext_size / static_cast<std::int64_t>(kExtSize) : 0), 0);
  char what[80];
  std::string desc;
  for (long recno = 1;; ++recno) {
    std::size_t got = records.read_record(rec);
    if (got == 0) break;
    if (got < rec.size()) {
      std::snprintf(what, sizeof what, "record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    read_common(rec, k302, *e);
    keep_bytes(*e, kFdbTelegard302, rec, kKept302);
    desc = rec.pas(k2Line, kLineCap);
    desc += '\n';
    const std::int32_t first = rec.i32(k2Ext);
    if (first != -1) read_chain(fa, exts, ext, first, recno, seen, *e, desc);
    if (desc.size() > kMaxText) desc.resize(kMaxText);
    e->description = desc;  // a copy sized to the text
    finish_kept(*e);
    take_name(fa, *e, unpadded_name(rec.pas(k2Name, kNameCap)));
    finish_entry(*e);
  }
  return kReadComplete;
}

void tg302_write(FileArea& fa) {
  codec::Record rec(k302Size), ext(kExtSize);
  const std::size_t kept_rec = kept_length(kKept302), kept_ext = kept_length(kKeptExt);
  std::int32_t next_ext = 0;
  std::vector<const char*> lines;
  for (FileEntry* e = fa.head; e; e = e->next) {
    rec.clear();
    if (!e->is_header()) {
      write_common(rec, k302, *e);
      restore_bytes(*e, kFdbTelegard302, rec, kKept302);
    }
    rec.set_i32(k2Ext, -1);
    if (e->is_removed()) continue;

    // The description up to its first NUL, as desc_text() gives it.
    const Tgfdb split(e->description.c_str());
    note_cuts(fa, *e, split);
    // The reader ends a description at the first empty line of an extension
    // record: an empty line inside the description is stored as one blank,
    // and empty lines at its end are not stored.
    int count = split.line_count();
    while (count > 1 && split.line_at(count)[0] == '\0') --count;
    lines.clear();
    for (int n = 1; n <= count; ++n) lines.push_back(n > 1 && split.line_at(n)[0] == '\0' ? " " : split.line_at(n));
    rec.set_pas(k2Line, kLineCap, count > 0 ? lines[0] : "");
    if (count > 1) {
      rec.set_i32(k2Ext, next_ext++);
      std::size_t n = 1;
      std::size_t chain = 0;
      while (n < lines.size()) {
        ext.clear();
        for (std::size_t slot = 0; slot < kExtSlots && n < lines.size(); ++slot, ++n)
          ext.set_pas(kExtLines + kExtLineStep * slot, kLineCap, lines[n]);
        ext.set_i32(kExtNext, n >= lines.size() ? -1 : next_ext++);
        std::memcpy(ext.data(), rec.data() + k2Name, 1 + kNameCap);
        restore_bytes(*e, kFdbTelegard302, ext, kKeptExt, kept_rec + chain * kept_ext);
        ++chain;
        fa.text_file.write(ext);
      }
    }
    fa.main_file.write(rec);
  }
}

ReadResult tg309_read(FileArea& fa) {
  codec::Record rec(k309Size);
  Reader records(fa.main_file.file), texts(fa.text_file.file);
  const std::int64_t text_size = texts.size();
  // Where the blocks start: a block ends where the next one begins, so a
  // stored length that runs past it would read another entry's bytes.
  std::vector<std::int64_t> starts;
  for (std::int64_t at = 0; at + static_cast<std::int64_t>(rec.size()) <= records.size();
       at += static_cast<std::int64_t>(rec.size())) {
    std::uint8_t field[4];
    if (records.read_at(at + static_cast<std::int64_t>(k9Block), field, 4) != 4) break;
    starts.push_back(codec::i32(field, 4, 0));
  }
  std::sort(starts.begin(), starts.end());
  char what[120];
  for (long recno = 1;; ++recno) {
    std::size_t got = records.read_record(rec);
    if (got == 0) break;
    if (got < rec.size()) {
      std::snprintf(what, sizeof what, "record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    read_common(rec, k309, *e);
    keep_bytes(*e, kFdbTelegard309, rec, kKept309);
    finish_kept(*e);
    const std::int64_t block = rec.i32(k9Block);
    std::size_t len = rec.u16(k9DescLen);
    const std::int64_t text_at = block + static_cast<std::int64_t>(kBlockName);
    // The block ends where the next one begins, or with the file.
    std::int64_t block_end = text_size;
    if (auto next = std::upper_bound(starts.begin(), starts.end(), block); next != starts.end())
      block_end = std::min(block_end, *next);
    if (block < 0 || text_at + static_cast<std::int64_t>(len) > text_size) {
      std::snprintf(what, sizeof what, "the description block of record %ld lies outside the file", recno);
      damaged(fa, fa.text_file, what);
    } else if (text_at + static_cast<std::int64_t>(len) > block_end) {
      std::snprintf(what, sizeof what, "the description of record %ld runs past its block", recno);
      damaged(fa, fa.text_file, what);
    }
    if (block >= 0 && text_at + static_cast<std::int64_t>(len) > block_end)
      len = block_end > text_at ? static_cast<std::size_t>(block_end - text_at) : 0;
    if (block >= 0 && text_at < text_size) e->description = texts.text_at(text_at, std::min(len, kMaxText));
    take_name(fa, *e, unpadded_name(rec.pas(k9Name, kNameCap)));
    finish_entry(*e);
  }
  return kReadComplete;
}

void tg309_write(FileArea& fa) {
  codec::Record rec(k309Size);
  std::int32_t block = 0;
  std::string joined;
  for (FileEntry* e = fa.head; e; e = e->next) {
    rec.clear();
    if (!e->is_header()) {
      write_common(rec, k309, *e);
      restore_bytes(*e, kFdbTelegard309, rec, kKept309);
    }
    if (e->is_removed()) continue;

    const Tgfdb lines(e->description.c_str());
    note_cuts(fa, *e, lines);
    joined.clear();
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
