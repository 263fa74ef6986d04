// Concord file database (storage type 1): <L>.HDR with one 30-byte header
// record per entry, and <L>.TXT with one text block per entry (description
// and uploader, each NUL-terminated, the last-download date and one kept
// word), blocks back to back.
#include <algorithm>
#include <cstdio>

#include "fileareas/fdb_frame.h"

namespace fdb {

namespace {

constexpr std::size_t kHeaderSize = 30;
constexpr std::size_t kName = 0, kSize = 11, kTime = 15, kDate = 17, kDownloads = 19, kAttr = 21;
constexpr std::size_t kBlock = 23, kDescLen = 27, kUploaderLen = 29;
// The stored uploader length is a byte that counts the NUL.
constexpr std::size_t kUploaderCap = 254;
// The stored description length is a word that counts the NUL.
constexpr std::size_t kDescWriteCap = 0xFFFE;

std::vector<DbFile> concord_files(FileArea& fa) {
  const std::string base = config_body().filebase_path() + fa.area.list_file();
  return {{base + ".HDR", base + ".HBA", Slot::main}, {base + ".TXT", base + ".TBA", Slot::text}};
}

// Every byte of the header record and of the text block is a field, so a
// Concord entry keeps nothing beside them.
ReadResult concord_read(FileArea& fa) {
  codec::Record hdr(kHeaderSize);
  Reader headers(fa.main_file.file), text(fa.text_file.file);
  const std::int64_t text_size = text.size();
  for (long recno = 1;; ++recno) {
    std::size_t got = headers.read_record(hdr);
    if (got == 0) break;
    if (got < hdr.size()) {
      char what[80];
      std::snprintf(what, sizeof what, "header record %ld is cut short", recno);
      damaged(fa, fa.main_file, what);
      break;
    }
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    e->size = hdr.i32(kSize);
    set_dos_date(e->upload_date, hdr.u16(kDate), hdr.u16(kTime));
    e->file_date = e->upload_date;
    e->downloads = hdr.u16(kDownloads);
    e->bbs_attr = hdr.u16(kAttr);
    e->desc_offset = hdr.i32(kBlock);
    const std::size_t desc_len = hdr.u16(kDescLen);
    const std::size_t uploader_len = hdr.u8(kUploaderLen);

    const std::int64_t block = e->desc_offset;
    const std::int64_t block_len = static_cast<std::int64_t>(desc_len + uploader_len + 4);
    if (block < 0 || block + block_len > text_size) {
      char what[100];
      std::snprintf(what, sizeof what, "text block of record %ld lies outside the file", recno);
      damaged(fa, fa.text_file, what);
    }
    // Each part is read from its own place in the block, so a text longer
    // than its cap is skipped past and the next part stays in step.
    if (block >= 0 && block < text_size) {
      e->description = text.text_at(block, std::min(desc_len, kMaxText));
      e->uploader = text.text_at(block + static_cast<std::int64_t>(desc_len), std::min(uploader_len, kUploaderCap));
      std::uint8_t tail[4] = {};
      if (text.read_at(block + static_cast<std::int64_t>(desc_len + uploader_len), tail, 4) == 4) {
        set_dos_date(e->last_dl_date, codec::u16(tail, 4, 0), 0);
        e->bbs_word = codec::u16(tail, 4, 2);
      }
    }

    take_name(fa, *e, FileArea::concord_to_name(hdr.data() + kName));
    finish_entry(*e);
  }
  return kReadComplete;
}

void concord_write(FileArea& fa) {
  codec::Record hdr(kHeaderSize);
  std::int32_t block = 0;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->is_removed()) continue;
    hdr.clear();
    if (!e->is_header()) {
      // The field holds eight characters of name and three of extension.
      const std::string_view name = e->name;
      const std::size_t dot = name.find('.');
      const std::size_t stem = std::min(dot, name.size());
      if (stem > 8 || (dot != std::string_view::npos && name.size() - dot - 1 > 3)) note_cut(fa, *e, "name", 11);
      FileArea::name_to_concord(hdr, e->name);
      hdr.set_i32(kSize, e->size);
      std::uint16_t date, time;
      dos_words(e->upload_date, date, time);
      hdr.set_u16(kTime, time);
      hdr.set_u16(kDate, date);
      hdr.set_u16(kDownloads, e->downloads);
      hdr.set_u16(kAttr, e->bbs_attr);
    }
    std::string_view desc = desc_text(*e);
    std::string_view uploader = std::string_view(e->uploader.c_str());
    if (desc.size() > kDescWriteCap) {
      note_cut(fa, *e, "description", kDescWriteCap, "bytes");
      desc = desc.substr(0, kDescWriteCap);
    }
    if (uploader.size() > kUploaderCap) {
      note_cut(fa, *e, "uploader", kUploaderCap);
      uploader = uploader.substr(0, kUploaderCap);
    }
    hdr.set_i32(kBlock, block);
    hdr.set_u16(kDescLen, static_cast<std::uint16_t>(desc.size() + 1));
    hdr.set_u8(kUploaderLen, static_cast<std::uint8_t>(uploader.size() + 1));
    fa.main_file.write(hdr);

    std::uint16_t date, time;
    dos_words(e->last_dl_date, date, time);
    std::uint8_t tail[4];
    codec::put_u16(tail, 4, 0, date);
    codec::put_u16(tail, 4, 2, e->bbs_word);
    fa.text_file.write(desc);
    fa.text_file.write("", 1);
    fa.text_file.write(uploader);
    fa.text_file.write("", 1);
    fa.text_file.write(tail, 4);
    block += static_cast<std::int32_t>(desc.size() + uploader.size() + 6);
  }
}

}  // namespace

const StorageOps kConcordOps = {"Concord", concord_files, nullptr, concord_read, concord_write};

}  // namespace fdb
