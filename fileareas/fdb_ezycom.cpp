// Ezycom file database (storage type 4): AREA<d>\FLH<n>.BBS with one
// 128-byte header record per entry and AREA<d>\FLT<n>.BBS with the
// NUL-terminated descriptions at the offsets the headers give.  The number
// of files of every area is kept in FLCOUNT.BBS.
#include <algorithm>
#include <cstdio>

#include "core/config.h"
#include "fileareas/fdb_frame.h"

namespace fdb {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kDescOffset = 0, kDescLen = 4, kAttr = 6, kName = 7, kArea = 20, kSize = 22;
constexpr std::size_t kFileDate = 26, kUploadDate = 28, kDownloads = 30, kLastDlDate = 32, kUploader = 35;
constexpr std::size_t kNameCap = 12, kUploaderCap = 35;
constexpr std::uint8_t kAttrLocked = 0x02;
constexpr std::size_t kDescWriteCap = 0xFFFE;  // the stored length is a word that counts the NUL
constexpr std::string_view kNoDescription = "\r";

std::vector<DbFile> ezycom_files(FileArea& fa) {
  const std::string d = config_body().filebase_path();
  const int n = database_number(fa);
  const int dir = (n - 1) / 100 + 1;
  char base[200];
  std::vector<DbFile> out;
  for (const char* kind : {"FLH", "FLT"}) {
    std::snprintf(base, sizeof base, "%sAREA%d\\%s%05d.", d.c_str(), dir, kind, n);
    out.push_back({std::string(base) + "BBS", std::string(base) + "BAK", kind[2] == 'H' ? Slot::main : Slot::text});
  }
  return out;
}

// Bytes of the header kept as read: offset 34 and everything behind the
// uploader (71-127), which the system does not handle.
constexpr KeptSpan kKept[] = {{34, 1}, {kUploader + 1 + kUploaderCap, kHeaderSize - (kUploader + 1 + kUploaderCap)}};

ReadResult ezycom_read(FileArea& fa) {
  codec::Record hdr(kHeaderSize);
  Reader headers(fa.main_file.file), texts(fa.text_file.file);
  const std::int64_t text_size = texts.size();
  char what[120];
  for (long recno = 1;; ++recno) {
    std::size_t got = headers.read_record(hdr);
    if (got == 0) break;
    if (got < hdr.size()) {
      std::snprintf(what, sizeof what, "header record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    e->uploader = hdr.pas(kUploader, kUploaderCap);
    e->bbs_attr = hdr.u8(kAttr);
    e->size = hdr.i32(kSize);
    e->downloads = hdr.u16(kDownloads);
    e->desc_offset = hdr.i32(kDescOffset);
    set_dos_date(e->file_date, hdr.u16(kFileDate), 0);
    set_dos_date(e->upload_date, hdr.u16(kUploadDate), 0);
    set_dos_date(e->last_dl_date, hdr.u16(kLastDlDate), 0);
    keep_bytes(*e, kFdbEzycom, hdr, kKept);
    finish_kept(*e);

    if (e->desc_offset == -1) {
      e->description = std::string(kNoDescription);
    } else if (e->desc_offset < 0 || e->desc_offset >= text_size) {
      std::snprintf(what, sizeof what, "description offset %ld of record %ld is outside the file",
                    static_cast<long>(e->desc_offset), recno);
      damaged(fa, fa.text_file, what);
      e->description = std::string(kNoDescription);
    } else {
      const std::size_t len = hdr.u16(kDescLen);
      if (e->desc_offset + static_cast<std::int64_t>(len) > text_size) {
        std::snprintf(what, sizeof what, "the description of record %ld runs past the end of the file", recno);
        damaged(fa, fa.text_file, what);
      }
      e->description = texts.text_at(e->desc_offset, std::min(len, kMaxText));
    }

    take_name(fa, *e, hdr.pas(kName, kNameCap));
    if (e->bbs_attr & kAttrLocked) e->flags |= kEntryLocked;
    finish_entry(*e);
  }
  return kReadComplete;
}

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// Trailing blanks and tabs go, then one line end (CR, LF or CR LF) and the
// blanks and tabs before it.
void trim_description(std::string& d) {
  std::size_t n = d.find('\0');
  if (n != std::string::npos) d.resize(n);
  while (!d.empty() && blank_or_tab(d.back())) d.pop_back();
  if (!d.empty() && (d.back() == '\n' || d.back() == '\r')) {
    const bool lf = d.back() == '\n';
    d.pop_back();
    if (lf && !d.empty() && d.back() == '\r') d.pop_back();
    while (!d.empty() && blank_or_tab(d.back())) d.pop_back();
  }
}

// FLCOUNT.BBS: word k - 1 holds the number of files of area k.  The count
// file is rewritten with the database files (through the index slot, which
// Ezycom does not use otherwise), so that it is replaced together with them
// or not at all.
void update_file_count(FileArea& fa, std::uint16_t files) {
  const TEV_Config& body = config_body();
  const std::string path = body.filebase_path() + "FLCOUNT.BBS";
  std::string counts;
  bool create = false;
  {
    dos::File f;
    if (f.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) {
      const std::int64_t size = f.size();
      counts.assign(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
      if (size < 0 || !f.read_exact(counts.data(), counts.size())) {
        fa.util.logf(kLogMinimal, "? [WRITE_AREA] Unable to open '%s' - (%s)", path.c_str(),
                     dos::err_text(size < 0 ? f.error() : dos::Err::io));
        return;
      }
    } else if (body.create_missing_lists() && f.error() == dos::Err::not_found) {
      create = true;
    } else {
      fa.util.logf(kLogMinimal, "? [WRITE_AREA] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(f.error()));
      return;
    }
  }
  FdbFile& out = fa.index_file;
  close_file(fa, out, true);
  if (!open_file(out, path, true)) {
    fa.util.logf(kLogMinimal, "? [WRITE_AREA] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(out.error));
    return;
  }
  if (create) fa.util.logf(kLogMinimal, "[WRITE_AREA] Note - Creating '%s'", path.c_str());
  const Config* cfg = run_config();
  std::int64_t wanted = cfg ? cfg->count(kFileAreas) : 0;
  if (fa.area_number > wanted) wanted = fa.area_number;
  // Whole words only: an odd byte at the end is overwritten by the next word.
  const std::int64_t words = static_cast<std::int64_t>(counts.size() / 2);
  if (words < wanted) {
    counts.resize(static_cast<std::size_t>(words) * 2);
    counts.resize(static_cast<std::size_t>(wanted) * 2, '\0');
  }
  if (fa.area_number >= 1) {
    std::uint8_t word[2];
    codec::put_u16(word, 2, 0, files);
    const std::size_t at = static_cast<std::size_t>(fa.area_number - 1) * 2;
    counts[at] = static_cast<char>(word[0]);
    counts[at + 1] = static_cast<char>(word[1]);
  }
  out.write(counts);
}

void ezycom_write(FileArea& fa) {
  codec::Record hdr(kHeaderSize);
  std::int32_t offset = 0;
  std::uint32_t files = 0;
  for (FileEntry* e = fa.head; e; e = e->next) {
    hdr.clear();
    if (!e->is_header()) {
      hdr.set_pas(kName, kNameCap, e->name);
      hdr.set_i32(kSize, e->size);
      hdr.set_pas(kUploader, kUploaderCap, e->uploader);
      std::uint16_t date, time;
      dos_words(e->file_date, date, time);
      hdr.set_u16(kFileDate, date);
      dos_words(e->upload_date, date, time);
      hdr.set_u16(kUploadDate, date);
      dos_words(e->last_dl_date, date, time);
      hdr.set_u16(kLastDlDate, date);
      hdr.set_u16(kDownloads, e->downloads);
      hdr.set_u8(kAttr, static_cast<std::uint8_t>(e->bbs_attr));
      restore_bytes(*e, kFdbEzycom, hdr, kKept);
    }
    hdr.set_i32(kDescOffset, offset);
    hdr.set_u16(kArea, static_cast<std::uint16_t>(fa.area_number));
    if (e->is_removed()) continue;

    trim_description(e->description);
    std::string_view text = e->description;
    if (text.size() > kDescWriteCap) {
      note_cut(fa, *e, "description", kDescWriteCap, "bytes");
      text = text.substr(0, kDescWriteCap);
    }
    if (!e->is_header()) {
      if (e->name.size() > kNameCap) note_cut(fa, *e, "name", kNameCap);
      if (e->uploader.size() > kUploaderCap) note_cut(fa, *e, "uploader", kUploaderCap);
    }
    fa.text_file.write(text);
    fa.text_file.write("", 1);
    hdr.set_u16(kDescLen, static_cast<std::uint16_t>(text.size() + 1));
    offset += static_cast<std::int32_t>(text.size() + 1);
    if (!hdr.pas(kName, kNameCap).empty()) ++files;
    fa.main_file.write(hdr);
  }
  // A rewrite that failed is not put in place, so the old count stays true.
  if (!fa.main_file.flush() || !fa.text_file.flush()) return;
  update_file_count(fa, static_cast<std::uint16_t>(std::min<std::uint32_t>(files, 0xFFFF)));
}

}  // namespace

const StorageOps kEzycomOps = {"Ezycom", ezycom_files, nullptr, ezycom_read, ezycom_write};

}  // namespace fdb
