// LoraBBS file database (storage type 3): the area file "$$$<n>.FDB" that the
// split copies out of FILEBASE.DAT.  Each entry is a 268-byte record followed
// by its description and its uploader, neither NUL-terminated; their lengths
// are in the record.
//
// The entries are not of fixed size, so every record is checked before its
// lengths are trusted: it carries the record mark, or it is all zero (a
// header line).  Anything else means the file is out of step from there on,
// and the read ends as damaged.
#include "fileareas/fdb_lora.h"

#include <algorithm>
#include <cstdio>

#include "core/strutil.h"
#include "fileareas/fdb_dates.h"
#include "fileareas/fdb_frame.h"

namespace fdb {

namespace {

constexpr std::size_t kRecordSize = 268;
constexpr std::size_t kMark = 0, kTag = 4, kName = 36, kPath = 68, kDescLen = 196, kUploaderLen = 198;
constexpr std::size_t kKeywords = 200, kSize = 232, kDownloads = 236, kFileDate = 240, kUploadDate = 244;
constexpr std::size_t kWord = 248, kCarryA = 252, kCarryB = 256, kCarryC = 258, kCarryD = 262, kAttr = 266;
constexpr std::size_t kTagWidth = 32, kNameWidth = 32, kPathWidth = 128, kKeywordWidth = 32;
constexpr std::uint32_t kRecordMark = 0x602C789F;
constexpr std::size_t kTextWriteCap = 0xFFFF;  // the stored lengths are words
constexpr std::string_view kNoDescription = "\n";

bool g_open_fatal = true;

std::string area_file(const FileArea& fa) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s$$$%d.FDB", config_body().filebase_path().c_str(), database_number(fa));
  return buf;
}

// A LoraBBS area file has no backup.
bool lora_open(FileArea& fa, OpenMode mode) {
  const std::string path = area_file(fa);
  if (open_file(fa.main_file, path, mode.rewrite)) return true;
  fa.util.logf(kLogMinimal, "? [OPEN_AREA] Error opening '%s' - (%s)", path.c_str(), dos::err_text(fa.main_file.error));
  if (g_open_fatal) throw RunAbort(1);
  return false;
}

// Bytes of the record kept as read: the high words of the download count
// and of the kept word (the system handles their low words only), and the
// keyword text.
constexpr KeptSpan kKept[] = {{kDownloads + 2, 2}, {kWord + 2, 2}, {kKeywords, kKeywordWidth}};
constexpr std::size_t kKeptKeywords = 4;  // where the keyword text lies in the kept bytes

bool all_zero(const codec::Record& r) {
  return std::all_of(r.bytes().begin(), r.bytes().end(), [](std::uint8_t b) { return b == 0; });
}

// Reads `len` bytes of text at the current position into `out`, keeping at
// most `cap` of them (up to a NUL) and passing over the rest.  False when
// the file ends first.
bool read_text(Reader& f, std::size_t len, std::size_t cap, std::string& out) {
  const std::int64_t start = f.tell();
  if (start + static_cast<std::int64_t>(len) > f.size()) return false;
  out = f.text_at(start, std::min(len, cap));
  f.seek(start + static_cast<std::int64_t>(len));
  return true;
}

ReadResult lora_read(FileArea& fa) {
  codec::Record rec(kRecordSize);
  Reader file(fa.main_file.file);
  const std::int64_t file_size = file.size();
  char what[120];
  for (long recno = 1;; ++recno) {
    const std::int64_t at = file.tell();
    std::size_t got = file.read_record(rec);
    if (got == 0) break;
    if (got < rec.size()) {
      std::snprintf(what, sizeof what, "record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    if (rec.u32(kMark) != kRecordMark && !all_zero(rec)) {
      std::snprintf(what, sizeof what, "record %ld at offset %lld is no file record", recno, static_cast<long long>(at));
      damaged(fa, fa.main_file, what);
      return kReadDamaged;
    }
    const std::size_t desc_len = rec.u16(kDescLen);
    const std::size_t uploader_len = rec.u16(kUploaderLen);
    if (at + static_cast<std::int64_t>(kRecordSize + desc_len + uploader_len) > file_size) {
      std::snprintf(what, sizeof what, "the texts of record %ld are cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }

    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    e->bbs_attr = rec.u16(kAttr);
    e->size = rec.i32(kSize);
    e->downloads = rec.u16(kDownloads);
    e->bbs_word = rec.u16(kWord);
    e->carry_a = rec.i32(kCarryA);
    e->carry_b = rec.u16(kCarryB);
    e->carry_c = rec.i32(kCarryC);
    e->carry_d = rec.i32(kCarryD);
    keep_bytes(*e, kFdbLora, rec, kKept);
    finish_kept(*e);
    set_unix_date(e->upload_date, rec.i32(kUploadDate));
    set_unix_date(e->file_date, rec.i32(kFileDate));

    bool ok = true;
    if (desc_len > 0)
      ok = read_text(file, desc_len, kMaxText, e->description);
    else
      e->description = std::string(kNoDescription);
    if (ok && uploader_len > 0) ok = read_text(file, uploader_len, kTextWriteCap, e->uploader);
    if (!ok) {
      std::snprintf(what, sizeof what, "the texts of record %ld cannot be read", recno);
      damaged(fa, fa.main_file, what);
      return kReadDamaged;
    }

    take_name(fa, *e, rec.str(kName, kNameWidth));
    finish_entry(*e);
  }
  return kReadComplete;
}

void lora_write(FileArea& fa) {
  codec::Record rec(kRecordSize);
  std::string dir = fa.area.download_path();
  if (!dir.empty()) StrUtil::add_backslash(dir);
  const std::string tag = fa.area.lora_tag();
  std::string path;
  for (FileEntry* e = fa.head; e; e = e->next) {
    rec.clear();
    std::string_view desc = desc_text(*e);
    std::string_view uploader = std::string_view(e->uploader.c_str());
    const bool header = e->is_header();
    if (header) desc = uploader = {};
    if (!e->is_removed()) {
      if (desc.size() > kTextWriteCap) note_cut(fa, *e, "description", kTextWriteCap, "bytes");
      if (uploader.size() > kTextWriteCap) note_cut(fa, *e, "uploader", kTextWriteCap);
      if (!header && e->name.size() > kNameWidth - 1) note_cut(fa, *e, "name", kNameWidth - 1);
    }
    desc = desc.substr(0, kTextWriteCap);
    uploader = uploader.substr(0, kTextWriteCap);
    if (!header) {
      rec.set_u32(kMark, kRecordMark);
      // The tag field holds 31 characters and its NUL.
      rec.set_str(kTag, kTagWidth, tag);
      rec.set_str(kName, kNameWidth, e->name);
      if (!e->name.empty()) {
        path.assign(dir).append(e->name);
        rec.set_str(kPath, kPathWidth, path);
      }
      rec.set_u16(kAttr, e->bbs_attr);
      rec.set_u16(kDescLen, static_cast<std::uint16_t>(desc.size()));
      rec.set_u16(kUploaderLen, static_cast<std::uint16_t>(uploader.size()));
      rec.set_i32(kSize, e->size);
      rec.set_u32(kDownloads, e->downloads);
      rec.set_u32(kWord, e->bbs_word);
      rec.set_i32(kCarryA, e->carry_a);
      rec.set_u16(kCarryB, e->carry_b);
      rec.set_i32(kCarryC, e->carry_c);
      rec.set_i32(kCarryD, e->carry_d);
      rec.set_i32(kUploadDate, unix_seconds(e->upload_date));
      rec.set_i32(kFileDate, unix_seconds(e->file_date));
      restore_bytes(*e, kFdbLora, rec, kKept);
    }
    if (e->is_removed()) continue;
    fa.main_file.write(rec);
    if (!desc.empty()) fa.main_file.write(desc);
    if (!uploader.empty()) fa.main_file.write(uploader);
  }
}

}  // namespace

void set_lora_open_fatal(bool on) { g_open_fatal = on; }
bool lora_open_fatal() { return g_open_fatal; }

const StorageOps kLoraOps = {"LoraBBS", nullptr, lora_open, lora_read, lora_write};

std::string lora_keywords(const FileEntry& e) {
  if (e.kept_type != kFdbLora || e.kept_bytes.size() < kKeptKeywords + kKeywordWidth) return {};
  return text_to_nul(e.kept_bytes.data() + kKeptKeywords, kKeywordWidth);
}

}  // namespace fdb
