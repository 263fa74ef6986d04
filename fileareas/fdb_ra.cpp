// RemoteAccess file database (storage type 0): HDR\FDB<n>.HDR with one
// 194-byte header record per entry, IDX\FDB<n>.IDX with one 41-byte index
// record per header record, and TXT\FDB<n>.TXT with the NUL-terminated
// descriptions at the offsets the headers give.
#include <cstdio>

#include "fileareas/fdb_frame.h"

namespace fdb {

namespace {

// The index record adds up as 13 bytes of name, two date words, five 4-byte values from 17 to 36
// and the offset at 37: 41 bytes.
constexpr std::size_t kHeaderSize = 194, kIndexSize = 41;

// Header record.
constexpr std::size_t kHdrName = 0, kHdrSize = 13, kHdrUploader = 21;
constexpr std::size_t kHdrUploadTime = 57, kHdrUploadDate = 59;
constexpr std::size_t kHdrFileTime = 61, kHdrFileDate = 63;
constexpr std::size_t kHdrLastDlTime = 65, kHdrLastDlDate = 67;
constexpr std::size_t kHdrDownloads = 69, kHdrAttr = 71, kHdrText = 72, kHdrKeywords = 88;
constexpr std::size_t kHdrWord = 168, kHdrDescOffset = 170;
// Caps count characters only; the length byte comes on top, so the name fills 0-12 and the
// uploader 21-56.
constexpr std::size_t kNameCap = 12, kUploaderCap = 35, kTextCap = 15, kKeywordSlot = 16;
// Index record.
constexpr std::size_t kIdxName = 0, kIdxTime = 13, kIdxDate = 15, kIdxValues = 17, kIdxDescOffset = 37;

constexpr std::uint8_t kAttrLocked = 0x10;
// Already ends in CR LF, so ra_write stores it as three bytes, NUL included, without adding a line
// end.
constexpr std::string_view kNoDescription = "\r\n";

// Each live name and its BAK name share one stem that ends in the dot: for database 1, HDR\FDB1.
// gives FDB1.HDR and FDB1.BAK. Nothing is put between the base path and the directory, so the path
// must bring its own trailing separator.
std::vector<DbFile> ra_files(FileArea& fa) {
  const std::string d = config_body().filebase_path();
  const int n = database_number(fa);
  char buf[3][200];
  std::vector<DbFile> out;
  const char* kinds[3] = {"HDR", "IDX", "TXT"};
  const Slot slots[3] = {Slot::main, Slot::index, Slot::text};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(buf[i], sizeof buf[i], "%s%s\\FDB%d.", d.c_str(), kinds[i], n);
    out.push_back({std::string(buf[i]) + kinds[i], std::string(buf[i]) + "BAK", slots[i]});
  }
  return out;
}

// Bytes of the header kept as read: the word at 17 (the BBS keeps the
// file's CRC there), the text field and the five keywords (72-167), and the
// 20 bytes at 174.
constexpr KeptSpan kKept[] = {{17, 4}, {kHdrText, 96}, {174, 20}};

// The header file drives the loop; index and text only add to its entries. Damage is reported
// through damaged() while the return value stays kReadComplete, so entries read before or after a
// bad spot are kept.
ReadResult ra_read(FileArea& fa) {
  codec::Record hdr(kHeaderSize), idx(kIndexSize);
  Reader headers(fa.main_file.file), index(fa.index_file.file), texts(fa.text_file.file);
  const std::int64_t text_size = texts.size();
  bool index_short = false;
  char what[100];
  for (long recno = 1;; ++recno) {
    std::size_t got = headers.read_record(hdr);
    if (got == 0) break;
    if (got < hdr.size()) {
      std::snprintf(what, sizeof what, "header record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    // Testing the flag first stops index reads after the first short one, so the damage is
    // reported once. With 61 index bytes and three headers, record 1 gets its values, and records
    // 2 and 3 get zeros.
    if (!index_short && index.read_record(idx) < idx.size()) {
      std::snprintf(what, sizeof what, "no whole index record for header record %ld", recno);
      damaged(fa, fa.index_file, what);
      index_short = true;
    }
    // Also wipes the bytes of a partly read record, which would otherwise pass for values.
    if (index_short) idx.clear();

    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    e->uploader = hdr.pas(kHdrUploader, kUploaderCap);
    e->size = hdr.i32(kHdrSize);
    e->downloads = hdr.u16(kHdrDownloads);
    e->bbs_attr = hdr.u8(kHdrAttr);
    e->bbs_word = hdr.u16(kHdrWord);
    e->desc_offset = hdr.i32(kHdrDescOffset);
    for (std::size_t k = 0; k < e->index_values.size(); ++k) e->index_values[k] = idx.i32(kIdxValues + 4 * k);
    // The record stores the time word before the date word, but set_dos_date takes the date first.
    set_dos_date(e->upload_date, hdr.u16(kHdrUploadDate), hdr.u16(kHdrUploadTime));
    set_dos_date(e->file_date, hdr.u16(kHdrFileDate), hdr.u16(kHdrFileTime));
    set_dos_date(e->last_dl_date, hdr.u16(kHdrLastDlDate), hdr.u16(kHdrLastDlTime));
    keep_bytes(*e, kFdbRemoteAccess, hdr, kKept);
    finish_kept(*e);

    // -1 marks an entry without a description and must be tested before the range check, which
    // would report it as damage; -2 is reported.
    if (e->desc_offset == -1) {
      e->description = std::string(kNoDescription);
    } else if (e->desc_offset < 0 || e->desc_offset >= text_size) {
      std::snprintf(what, sizeof what, "description offset %ld of record %ld is outside the file",
                    static_cast<long>(e->desc_offset), recno);
      damaged(fa, fa.text_file, what);
      e->description = std::string(kNoDescription);
    } else {
      e->description = texts.text_at(e->desc_offset, kMaxText);
      // A text of exactly kMaxText bytes may still be complete. One more byte is read to tell: a
      // NUL there, or the end of the file, means that nothing was cut.
      if (e->description.size() == kMaxText && e->desc_offset + static_cast<std::int64_t>(kMaxText) < text_size) {
        char nul = 0;
        if (texts.read_at(e->desc_offset + static_cast<std::int64_t>(kMaxText), &nul, 1) == 1 && nul != 0)
          fa.util.logf(kLogMinimal, "[READ_AREA] Note - the description of record %ld in area #%d is cut to %zu bytes",
                       recno, fa.area_number, kMaxText);
      }
    }

    take_name(fa, *e, hdr.pas(kHdrName, kNameCap));
    if (e->bbs_attr & kAttrLocked) e->flags |= kEntryLocked;
    finish_entry(*e);
  }
  return kReadComplete;
}

// Offsets are counted afresh and desc_offset is not consulted, so texts end up in list order even
// if they overlapped or lay scattered when read.
void ra_write(FileArea& fa) {
  codec::Record hdr(kHeaderSize), idx(kIndexSize);
  // Counts the bytes written so far, which makes it a valid file offset only if the text file
  // starts out empty.
  std::int32_t offset = 0;
  for (FileEntry* e = fa.head; e; e = e->next) {
    // Both records are reused, and a header line sets nothing but the offset, so without clearing
    // it would carry the previous entry's fields.
    hdr.clear();
    idx.clear();
    const bool header = e->is_header();
    if (!header && !e->is_removed()) {
      if (e->name.size() > kNameCap) note_cut(fa, *e, "name", kNameCap);
      if (e->uploader.size() > kUploaderCap) note_cut(fa, *e, "uploader", kUploaderCap);
    }
    if (!header) {
      hdr.set_pas(kHdrName, kNameCap, e->name);
      idx.set_pas(kIdxName, kNameCap, e->name);
      hdr.set_i32(kHdrSize, e->size);
      hdr.set_pas(kHdrUploader, kUploaderCap, e->uploader);
      std::uint16_t date, time;
      dos_words(e->upload_date, date, time);
      hdr.set_u16(kHdrUploadTime, time);
      hdr.set_u16(kHdrUploadDate, date);
      // The index takes the upload date, so its words must be set before the next dos_words call
      // overwrites date and time.
      idx.set_u16(kIdxTime, time);
      idx.set_u16(kIdxDate, date);
      dos_words(e->last_dl_date, date, time);
      hdr.set_u16(kHdrLastDlTime, time);
      hdr.set_u16(kHdrLastDlDate, date);
      dos_words(e->file_date, date, time);
      hdr.set_u16(kHdrFileTime, time);
      hdr.set_u16(kHdrFileDate, date);
      hdr.set_u16(kHdrDownloads, e->downloads);
      hdr.set_u8(kHdrAttr, static_cast<std::uint8_t>(e->bbs_attr));
      for (std::size_t k = 0; k < e->index_values.size(); ++k) idx.set_i32(kIdxValues + 4 * k, e->index_values[k]);
      hdr.set_u16(kHdrWord, e->bbs_word);
      // The CRC word, the text field, the keywords and the bytes at 174
      // come back as they were read; an entry of another origin has none.
      restore_bytes(*e, kFdbRemoteAccess, hdr, kKept);
    }
    hdr.set_i32(kHdrDescOffset, offset);
    idx.set_i32(kIdxDescOffset, offset);
    // Leaving before any write and before offset moves drops the entry from all three files, and
    // the next entry takes over its offset.
    if (e->is_removed()) continue;

    const std::string_view text = desc_text(*e);
    fa.text_file.write(text);
    // The extra byte is the closing NUL. A file description "Next" takes 4 + 1 + 2 = 7 bytes, so
    // at offset 3 it puts the following text at 10.
    std::size_t length = text.size() + 1;
    // The description of a file ends in CR LF.
    if (!header && !e->name.empty() && !text.ends_with("\r\n")) {
      fa.text_file.write("\r\n");
      length += 2;
    }
    // Writes the NUL of the empty literal; the explicit length is what makes it one byte.
    fa.text_file.write("", 1);
    offset += static_cast<std::int32_t>(length);
    fa.main_file.write(hdr);
    fa.index_file.write(idx);
  }
}

// The kept bytes of an entry read from a RemoteAccess database, put back
// into a header record.
codec::Record kept_header(const FileEntry& e) {
  codec::Record r(kHeaderSize);
  if (e.kept_type == kFdbRemoteAccess) {
    // A scratch entry with just the kept type and bytes is enough for restore_bytes and leaves e
    // untouched.
    FileEntry plain;
    plain.kept_type = e.kept_type;
    plain.kept_bytes = e.kept_bytes;
    restore_bytes(plain, kFdbRemoteAccess, r, kKept);
  }
  return r;
}

}  // namespace

const StorageOps kRemoteAccessOps = {"RemoteAccess", ra_files, nullptr, ra_read, ra_write};

// The text field has no member of its own in FileEntry; it is decoded from the kept bytes on each
// call.
std::string ra_text(const FileEntry& e) { return kept_header(e).pas(kHdrText, kTextCap); }

// Valid k is 0 to 4, anything else gives an empty string. Keyword 2 lies at 88 + 2 * 16 = 120.
std::string ra_keyword(const FileEntry& e, int k) {
  if (k < 0 || k >= 5) return {};
  return kept_header(e).pas(kHdrKeywords + static_cast<std::size_t>(k) * kKeywordSlot, kTextCap);
}

}  // namespace fdb
