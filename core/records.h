// Byte layouts of the configuration files: the header and body of
// CONFIG.TEV and the records of the nine record files, written as field
// lists of the layout layer (core/layout.h): `TEV_Config::Off::bbs_type`,
// `TEV_Config::Width::sysop_name`, `TEV_Config::kFields`.
//
// Text fields are NUL-terminated in fixed arrays: a field of 41 bytes holds at
// most 40 characters; a setter cuts longer text and zero-fills the rest.
//
// Records of LISTS.TEV, BULLETIN.TEV and USERMSGS.TEV are followed in their
// files by a 1024-byte AreaSet; the classes here hold the definition part only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/layout.h"
#include "platform/codec.h"

constexpr std::size_t kAreaSetSize = 1024;
// Kept as a signed long so that range checks against a long area number stay signed; with an
// unsigned limit a negative number would turn into a huge one. 1024 * 8 gives 8192, so 8191 is the
// last valid area.
constexpr long kAreaSetBits = static_cast<long>(kAreaSetSize) * 8;

// One bit per area number 0-8191: area n is bit n&7 of byte n>>3 (the same
// bit as bit n&15 of the little-endian word n>>4).  A set bit selects the
// area.  Numbers outside 0-8191 read as not selected and cannot be set.
class AreaSet {
 public:
  static constexpr std::size_t kSize = kAreaSetSize;

  // The range check comes first and short-circuits, so a bad number never reaches the array. Area
  // 13 reads byte 1 (13>>3) and shifts it right by 5 (13&7); area 8191 is bit 7 of byte 1023.
  bool test(long n) const {
    return n >= 0 && n < kAreaSetBits && (bytes_[static_cast<std::size_t>(n >> 3)] >> (n & 7)) & 1;
  }
  // Flips the one bit with XOR and leaves the other seven areas of the byte alone: area 13 flips
  // mask 0x20 in byte 1. Numbers out of range change nothing, and set() relies on that.
  void toggle(long n) {
    if (n >= 0 && n < kAreaSetBits) bytes_[static_cast<std::size_t>(n >> 3)] ^= static_cast<std::uint8_t>(1u << (n & 7));
  }
  // Flips only when the present state differs, so setting a bit twice is harmless. For a number
  // out of range test() gives false, so set(9000, true) does reach toggle(), whose own range check
  // drops it.
  void set(long n, bool on) {
    if (test(n) != on) toggle(n);
  }
  void clear() { bytes_.fill(0); }
  // True when no area is selected. The scan stops at the first byte that is not 0, so only an
  // empty set, or one whose sole areas lie in the last byte, costs all 1024 steps.
  bool empty() const {
    for (auto b : bytes_)
      if (b) return false;
    return true;
  }

  // Raw access to the 1024 bytes in their file order. All 8192 bits stand for an area number, so
  // bytes copied in from a file need no conversion or check afterwards.
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  // The size in bytes, not the number of selected areas.
  static constexpr std::size_t size() { return kSize; }
  // Compares all bytes, so two sets are equal exactly when they select the same areas.
  bool operator==(const AreaSet&) const = default;

 private:
  // The braces zero the array, so a new set selects no area.
  std::array<std::uint8_t, kSize> bytes_{};
};

namespace tevrec {

// Common part of the records of the nine record files.
template <std::size_t Size, std::size_t DeletedAt>
class ConfigRecord : public codec::Record {
 public:
  // Size is the length of the definition part alone. Where an AreaSet follows in the file, it is
  // not counted here.
  static constexpr std::size_t kSize = Size;
  // The offset of the deleted word is given twice, here as a template argument and in the field
  // list of the record. Both must be changed together, or deleted() and set_deleted() would work
  // on the bytes of another field.
  static constexpr std::size_t kDeletedAt = DeletedAt;
  ConfigRecord() : codec::Record(Size) {}

  // Any value other than 0 counts as deleted, so a record whose word holds -1 reads as deleted
  // too.
  bool deleted() const { return i16(DeletedAt) != 0; }
  // Writes exactly 1 or 0. A word that held another non-zero value becomes 1 when the mark is set
  // again.
  void set_deleted(bool on) { set_i16(DeletedAt, on ? 1 : 0); }
};

}  // namespace tevrec

// --- CONFIG.TEV -------------------------------------------------------------

// The first 118 bytes of CONFIG.TEV.
#define TEV_CONFIG_HEADER_FIELDS(F) \
  F(u16, version, 0, 2)             \
  F(reserved, reserved_2, 2, 4)     \
  F(i32, creation_day, 6, 4)        \
  F(u16, file_area_time, 10, 2)     \
  F(u16, file_area_date, 12, 2)     \
  F(u16, msg_area_time, 14, 2)      \
  F(u16, msg_area_date, 16, 2)      \
  F(reserved, reserved_18, 18, 100)

// The field list covers the header without gaps: the last field starts at 18 and is 100 bytes
// wide, which gives 118. Multi-byte fields may start at any offset, so the bytes are reached
// through accessors and not through a plain struct, which the compiler could pad.
class TEV_ConfigHeader : public codec::Record {
 public:
  static constexpr std::size_t kSize = 118;
  // The constructor does not store this value; a header built from scratch needs
  // set_version(kVersion).
  static constexpr std::uint16_t kVersion = 10;
  TEV_ConfigHeader() : codec::Record(kSize) {}
  TEV_LAYOUT(TEV_CONFIG_HEADER_FIELDS)
};

// Archiver and virus-scanner rows of the body: views over a row of the body
// buffer.  R is codec::Record (read and write) or const codec::Record (read
// only).  A view of a row outside the table reads empty and writes nothing.
#define TEV_ARCHIVER_HALF_FIELDS(F) \
  F(text, compressor, 0, 12)        \
  F(text, decompressor, 12, 12)     \
  F(text, add, 24, 42)              \
  F(text, extract, 66, 42)

// One half of an archiver row, for a single operating system. It owns no bytes: its field offsets
// count from the base of the view, so the same list serves the DOS and the OS/2 half.
template <class R>
class BasicArchiverHalf : public layout::View<R> {
 public:
  // Must equal the end of the last field, 66 + 42 = 108, because the OS/2 half starts right behind
  // the DOS half.
  static constexpr std::size_t kSize = 108;
  using layout::View<R>::View;
  TEV_VIEW_LAYOUT(TEV_ARCHIVER_HALF_FIELDS)
};

// One row per ArchiveType: DOS half at 0, OS/2 half at 108, 108 reserved.
template <class R>
class BasicArchiverRow : public layout::View<R> {
 public:
  // Three parts of 108 bytes. This is also the step from one row to the next in the body, so the
  // reserved third part has to be counted although no accessor reaches it.
  static constexpr std::size_t kSize = 324;
  static constexpr std::size_t kDosAt = 0, kOs2At = 108, kReservedAt = 216;
  using layout::View<R>::View;
  // The half is returned by value but refers to the same buffer, so a setter called on the
  // temporary changes the body itself. A row without a record hands its null pointer on, and the
  // half then reads empty as well.
  BasicArchiverHalf<R> dos() const { return {this->record(), this->base() + kDosAt}; }
  // For row 2 of the body the base is 123 + 2 * 324 = 771, so this half starts at 879 and its
  // extract field at 879 + 66 = 945.
  BasicArchiverHalf<R> os2() const { return {this->record(), this->base() + kOs2At}; }
};

// The widths add up to 12 + 42 + 42 + 4 = 100, the size of a half. The errorlevel field keeps one
// byte for the NUL, so it holds three digits: "255" fits, a fourth character is cut.
#define TEV_SCANNER_HALF_FIELDS(F) \
  F(text, program, 0, 12)          \
  F(text, switches, 12, 42)        \
  F(text, directory, 54, 42)       \
  F(text, errorlevel, 96, 4)

// One half of a scanner row.  `directory` is the scanner's directory with a
// trailing backslash; `errorlevel` the "virus found" errorlevel as decimal
// text.
template <class R>
class BasicScannerHalf : public layout::View<R> {
 public:
  static constexpr std::size_t kSize = 100;
  using layout::View<R>::View;
  TEV_VIEW_LAYOUT(TEV_SCANNER_HALF_FIELDS)
};

// Rows "Virus 1" to "Virus 5": DOS half at 0, OS/2 half at 100, 100 reserved.
template <class R>
class BasicScannerRow : public layout::View<R> {
 public:
  // Two halves of 100 bytes and 100 reserved bytes; also the step between rows in the scanner
  // table.
  static constexpr std::size_t kSize = 300;
  static constexpr std::size_t kDosAt = 0, kOs2At = 100, kReservedAt = 200;
  using layout::View<R>::View;
  // As with the archiver rows, the half is a view of the same buffer and adds its offset to the
  // base of the row.
  BasicScannerHalf<R> dos() const { return {this->record(), this->base() + kDosAt}; }
  // For the last row, number 4, the base is 4983 + 4 * 300 = 6183. This half starts at 6283 and
  // ends at 6383, and the reserved part fills the space up to system_path at 6483.
  BasicScannerHalf<R> os2() const { return {this->record(), this->base() + kOs2At}; }
};

using ArchiverHalf = BasicArchiverHalf<codec::Record>;
using ArchiverRow = BasicArchiverRow<codec::Record>;
using ConstArchiverRow = BasicArchiverRow<const codec::Record>;
using ScannerHalf = BasicScannerHalf<codec::Record>;
using ScannerRow = BasicScannerRow<codec::Record>;
using ConstScannerRow = BasicScannerRow<const codec::Record>;

// The 8161-byte body of CONFIG.TEV: all global settings.
#define TEV_CONFIG_FIELDS(F)                             \
  F(text, sysop_name, 0, 41)                             \
  F(text, sysop_alias, 41, 41)                           \
  F(text, bbs_name, 82, 41)                              \
  F(block, archivers, 123, 15 * 324)                     \
  F(block, scanners, 4983, 5 * 300)                      \
  F(text, system_path, 6483, 41)                         \
  F(reserved, reserved_6524, 6524, 41)                   \
  F(text, bbs_path, 6565, 41)                            \
  F(text, filebase_path, 6606, 41)                       \
  F(text, work_path, 6647, 41)                           \
  F(text, cdrom_path, 6688, 41)                          \
  F(text, user_path, 6729, 41)                           \
  F(text, msgbase_path, 6770, 41)                        \
  F(text, text_editor, 6811, 41)                         \
  F(text, text_editor_os2, 6852, 41)                     \
  F(reserved, reserved_6893, 6893, 41)                   \
  F(text, log_file, 6934, 41)                            \
  F(text, okfile_name, 6975, 41)                         \
  F(i16, alias_system, 7016, 2)                          \
  F(i16, bbs_type, 7018, 2)                              \
  F(i16, mailer_type, 7020, 2)                           \
  F(i16, date_format, 7022, 2)                           \
  F(i16, dl_counter_width, 7024, 2)                      \
  F(i16, post_run_log, 7026, 2)                          \
  F(i16, post_errors, 7028, 2)                           \
  F(i16, diz_max_lines, 7030, 2)                         \
  F(i16, diz_max_width, 7032, 2)                         \
  F(i16, shorten_filenames, 7034, 2)                     \
  F(reserved, reserved_7036, 7036, 2)                    \
  F(i16, swapping, 7038, 2)                              \
  F(text, missing_desc_text, 7040, 41)                   \
  F(text, continuation_chars, 7081, 11)                  \
  F(ch, counter_open, 7092, 1)                           \
  F(ch, counter_close, 7093, 1)                          \
  F(i16, continuation_column, 7094, 2)                   \
  F(reserved, reserved_7096, 7096, 65)                   \
  F(i16, multiline_desc, 7161, 2)                        \
  F(i16, max_desc_length, 7163, 2)                       \
  F(i16, delete_bad_archives, 7165, 2)                   \
  F(i16, replace_uploader, 7167, 2)                      \
  F(i16, skip_nested, 7169, 2)                           \
  F(i16, own_msg_area, 7171, 2)                          \
  F(i16, switch_without_args, 7173, 2)                   \
  F(i16, clean_users, 7175, 2)                           \
  F(i16, semicolon_continuation, 7177, 2)                \
  F(i16, log_level, 7179, 2)                             \
  F(reserved, reserved_7181, 7181, 2)                    \
  F(i16, area_change_action, 7183, 2)                    \
  F(u32, password_crc, 7185, 4)                          \
  F(i16, create_missing_lists, 7189, 2)                  \
  F(ch, date_sep_char, 7191, 1)                          \
  F(reserved, reserved_7192, 7192, 969)

// Offsets count from the start of the body, not from the start of the file. The two tables are
// single block fields in the list, and archiver() and scanner() give access to what is inside
// them.
class TEV_Config : public codec::Record {
 public:
  // Equals the end of the last reserved field, 7192 + 969.
  static constexpr std::size_t kSize = 8161;
  // The unused rows still take up their space: the scanner table starts at 123 + 15 * 324 = 4983,
  // so a smaller count here would no longer match the field list.
  static constexpr int kArchiverRows = 15;  // rows 10-14 are never used
  // Five rows of 300 bytes fill the block from 4983 up to 6483, where system_path begins.
  static constexpr int kScannerRows = 5;
  TEV_Config() : codec::Record(kSize) {}
  // Supplies the Off constants that the row functions below calculate with, besides the accessors
  // of the fields.
  TEV_LAYOUT(TEV_CONFIG_FIELDS)

  // Archiver row of an ArchiveType (0-14).
  ArchiverRow archiver(int row) {
    // The row is checked before the multiplication, since a negative number would wrap around as
    // an unsigned offset. Row 14 starts at 123 + 14 * 324 = 4659 and ends at 4983, just before the
    // scanners. Any other number gives a view without a record. A valid row points into this
    // object and must not be used after the object is gone.
    return row >= 0 && row < kArchiverRows ? ArchiverRow(this, Off::archivers + row * ArchiverRow::kSize)
                                           : ArchiverRow(nullptr, 0);
  }
  ConstArchiverRow archiver(int row) const {
    // Same calculation for a const config. Here `this` points to a const object, so only the
    // read-only view can be built from it. The row size is the same for both views.
    return row >= 0 && row < kArchiverRows ? ConstArchiverRow(this, Off::archivers + row * ArchiverRow::kSize)
                                           : ConstArchiverRow(nullptr, 0);
  }
  // Virus-scanner row 0-4 ("Virus 1" to "Virus 5").
  ScannerRow scanner(int row) {
    // Counts from 0, so "Virus 1" is row 0 at 4983 and "Virus 5" is row 4 at 6183. A number
    // outside 0-4 gives a view without a record.
    return row >= 0 && row < kScannerRows ? ScannerRow(this, Off::scanners + row * ScannerRow::kSize)
                                          : ScannerRow(nullptr, 0);
  }
  ConstScannerRow scanner(int row) const {
    // Read-only counterpart, with the same limits and offsets.
    return row >= 0 && row < kScannerRows ? ConstScannerRow(this, Off::scanners + row * ScannerRow::kSize)
                                          : ConstScannerRow(nullptr, 0);
  }

  // Every text field, those of the archiver and scanner rows included, gets a
  // NUL in its last byte.
  void terminate_all_texts() {
    // Handles the text fields of the config's own list. That list knows the archiver and scanner
    // tables only as blocks, so the texts inside them need the two loops below.
    terminate_texts();
    // Walks all 15 rows, the unused ones included, and both halves of each; the reserved third is
    // left as it is. The last argument is the start of the half in the body: row 0, OS/2, is 123 +
    // 0 + 108 = 231, so the NUL of its 12-byte compressor goes to byte 242. Calls need the
    // layout:: prefix, because the bare name finds the member function.
    for (int r = 0; r < kArchiverRows; ++r)
      for (std::size_t half : {ArchiverRow::kDosAt, ArchiverRow::kOs2At})
        layout::terminate_texts(*this, ArchiverHalf::kFields, Off::archivers + r * ArchiverRow::kSize + half);
    // The same for the scanners, with their own row size and half offsets. Row 1, OS/2, starts at
    // 4983 + 300 + 100 = 5383, and the NUL of its errorlevel goes to byte 5482.
    for (int r = 0; r < kScannerRows; ++r)
      for (std::size_t half : {ScannerRow::kDosAt, ScannerRow::kOs2At})
        layout::terminate_texts(*this, ScannerHalf::kFields, Off::scanners + r * ScannerRow::kSize + half);
  }
};

// --- record files -------------------------------------------------------------

// LISTS.TEV (kind 0): one allfiles or newfiles list; its AreaSet follows.
#define TEV_LISTDEF_FIELDS(F)                    \
  F(i16, list_type, 0, 2)                        \
  F(text, text_name, 2, 41)                      \
  F(text, archive_name, 43, 41)                  \
  F(text, main_header, 84, 41)                   \
  F(text, main_footer, 125, 41)                  \
  F(text, area_header, 166, 41)                  \
  F(text, area_footer, 207, 41)                  \
  F(reserved, reserved_248, 248, 41)             \
  F(i16, compress, 289, 2)                       \
  F(i16, archive_type, 291, 2)                   \
  F(i16, delete_text, 293, 2)                    \
  F(i16, age_days, 295, 2)                       \
  F(i16, enabled, 297, 2)                        \
  F(deleted, deleted, 299, 2)                    \
  F(i16, date_to_use, 301, 2)                    \
  F(i16, include_comments, 303, 2)               \
  F(f64, total_files, 305, 8)                    \
  F(f64, total_bytes, 313, 8)                    \
  F(f64, total_downloads, 321, 8)                \
  F(text, file_line_template, 329, 281)

// With the AreaSet behind it, one list takes 610 + 1024 = 1634 bytes in the file. That sum, not
// kSize, is the distance between two records.
class TEV_ListDef : public tevrec::ConfigRecord<610, 299> {
 public:
  // This default and the template below are not stored by the constructor; code that creates a new
  // list has to set them.
  static constexpr std::int16_t kDefaultAge = 30;
  // Fits file_line_template with room to spare, as that field holds up to 280 characters.
  static constexpr const char* kDefaultTemplate = " @FILENAME<<<<@ @SIZE>>>>>@ @DATE@ @DLS@ @DESC@";
  TEV_LAYOUT(TEV_LISTDEF_FIELDS)
};

// ARCHIVES.TEV (kind 1): one dated archive.
#define TEV_ARCHIVEDEF_FIELDS(F)                 \
  F(text, file, 0, 41)                           \
  F(text, archive_path, 41, 41)                  \
  F(text, first_letters, 82, 3)                  \
  F(i16, format, 85, 2)                          \
  F(i16, date_format, 87, 2)                     \
  F(i16, erase_logfile, 89, 2)                   \
  F(i16, monthly, 91, 2)                         \
  F(i16, erase_daily, 93, 2)                     \
  F(i16, enabled, 95, 2)                         \
  F(deleted, deleted, 97, 2)                     \
  F(i16, type, 99, 2)                            \
  F(i16, day, 101, 2)                            \
  F(u16, maximum_size, 103, 2)                   \
  F(reserved, reserved_105, 105, 48)

// No AreaSet follows this record, so 153 bytes is also the distance between records. The
// first_letters field holds two characters and its NUL. maximum_size is unsigned and reaches
// 65535, unlike the signed words around it.
class TEV_ArchiveDef : public tevrec::ConfigRecord<153, 97> {
 public:
  TEV_LAYOUT(TEV_ARCHIVEDEF_FIELDS)
};

// ENFORCE.TEV (kind 2): one enforcement rule.
#define TEV_ENFORCEDEF_FIELDS(F)                 \
  F(u16, current_level, 0, 2)                    \
  F(u16, next_level, 2, 2)                       \
  F(i32, how_many, 4, 4)                         \
  F(text, user_msg_name, 8, 81)                  \
  F(i16, type, 89, 2)                            \
  F(i32, ratio_right, 91, 4)                     \
  F(i16, comparison, 95, 2)                      \
  F(i16, days_forward, 97, 2)                    \
  F(i16, user_msg_area, 99, 2)                   \
  F(i16, sysop_msg_area, 101, 2)                 \
  F(text, sysop_msg_name, 103, 68)               \
  F(i16, enabled, 171, 2)                        \
  F(deleted, deleted, 173, 2)

// The deleted word is the last field here, so its offset 173 plus 2 gives the record size. The two
// levels are unsigned and can hold values up to 65535.
class TEV_EnforceDef : public tevrec::ConfigRecord<175, 173> {
 public:
  TEV_LAYOUT(TEV_ENFORCEDEF_FIELDS)
  // Types 4-6 read the count word as the left number of the ratio.
  std::int32_t ratio_left() const { return how_many(); }
  // Writes the same four bytes as set_how_many(), so the two values cannot be kept side by side:
  // after set_ratio_left(3), how_many() returns 3 as well. The field list knows these bytes only
  // as how_many.
  void set_ratio_left(std::int32_t v) { set_how_many(v); }
};

// LOGS.TEV (kind 3): one log file to read.
#define TEV_LOGDEF_FIELDS(F)                     \
  F(text, file_name, 0, 41)                      \
  F(u16, kind, 41, 2)                            \
  F(i16, enabled, 43, 2)                         \
  F(deleted, deleted, 45, 2)                     \
  F(u32, first_line_crc, 47, 4)                  \
  F(u32, resume_position, 51, 4)                 \
  F(reserved, reserved_55, 55, 90)

// The resume position is an unsigned 32-bit value, so positions from 2 GB up to just below 4 GB do
// not turn negative.
class TEV_LogDef : public tevrec::ConfigRecord<145, 45> {
 public:
  TEV_LAYOUT(TEV_LOGDEF_FIELDS)
};

// FILEAREA.TEV (kind 4): one file area; record 0 holds the defaults for new
// areas.
#define TEV_FILEAREADEF_FIELDS(F)                \
  F(text, area_name, 0, 41)                      \
  F(u32, lora_tag_crc, 41, 4)                    \
  F(text, lora_tag, 45, 78)                      \
  F(i32, access_level, 123, 4)                   \
  F(i16, storage_type, 127, 2)                   \
  F(i16, days_old, 129, 2)                       \
  F(i16, old_dest_area, 131, 2)                  \
  F(i16, rearc_type, 133, 2)                     \
  F(i16, sort_order, 135, 2)                     \
  F(i16, cd_list_format, 137, 2)                 \
  F(u16, area_flags, 139, 2)                     \
  F(i16, rearc_force, 141, 2)                    \
  F(i16, honor_av, 143, 2)                       \
  F(deleted, deleted, 145, 2)                    \
  F(i16, bbs_area, 147, 2)                       \
  F(i16, do_sort, 149, 2)                        \
  F(i16, do_headers, 151, 2)                     \
  F(i16, do_adopt, 153, 2)                       \
  F(i16, do_orphan, 155, 2)                      \
  F(i16, do_old, 157, 2)                         \
  F(i16, do_backup, 159, 2)                      \
  F(i16, do_pack, 161, 2)                        \
  F(i16, do_rearc, 163, 2)                       \
  F(i16, do_comment, 165, 2)                     \
  F(i16, do_scan, 167, 2)                        \
  F(i16, do_importdiz, 169, 2)                   \
  F(i16, do_exportdiz, 171, 2)                   \
  F(i16, do_importbbs, 173, 2)                   \
  F(i16, do_exportbbs, 175, 2)                   \
  F(i16, do_bbsdl, 177, 2)                       \
  F(i16, do_mailerdl, 179, 2)                    \
  F(i16, add_gif_info, 181, 2)                   \
  F(i16, diz_filter, 183, 2)                     \
  F(i16, do_nodesc, 185, 2)                      \
  F(i16, nodesc_dest_area, 187, 2)               \
  F(i16, do_comptxt, 189, 2)                     \
  F(i16, comptxt_type, 191, 2)                   \
  F(i16, use_upload_date, 193, 2)                \
  F(text, download_path, 195, 129)               \
  F(text, list_file, 324, 329)

// The text fields at the end are wider than elsewhere: download_path holds 128 characters and
// list_file 328. The latter runs to the end of the record, 324 + 329 = 653.
class TEV_FileAreaDef : public tevrec::ConfigRecord<653, 145> {
 public:
  // Masks for area_flags, which holds several flags in one word. To change one flag, read the
  // word, alter its bit and write it back; storing a mask directly would clear the others. Flags
  // 0x01 and 0x04 together give 0x05.
  static constexpr std::uint16_t kFlagCdrom = 0x01;
  static constexpr std::uint16_t kFlagImported = 0x02;
  static constexpr std::uint16_t kFlagOldMoves = 0x04;
  TEV_LAYOUT(TEV_FILEAREADEF_FIELDS)
};

// BULLETIN.TEV (kind 5): one bulletin; its AreaSet follows.
#define TEV_BULLETINDEF_FIELDS(F)                \
  F(i16, type, 0, 2)                             \
  F(reserved, reserved_2, 2, 2)                  \
  F(i16, max_entries, 4, 2)                      \
  F(reserved, reserved_6, 6, 18)                 \
  F(text, output_filename, 24, 41)               \
  F(u8, format, 65, 1)                           \
  F(reserved, reserved_66, 66, 1)                \
  F(i16, enabled, 67, 2)                         \
  F(deleted, deleted, 69, 2)                     \
  F(text, data_filename, 71, 9)                  \
  F(text, template_file, 80, 41)                 \
  F(text, html_template_file, 121, 41)           \
  F(reserved, reserved_162, 162, 159)

// With its AreaSet, one bulletin takes 321 + 1024 = 1345 bytes in the file. The format field is a
// single byte, so setting it leaves the reserved byte 66 alone. data_filename holds at most eight
// characters.
class TEV_BulletinDef : public tevrec::ConfigRecord<321, 69> {
 public:
  // Not stored by the constructor; a new bulletin needs it set through set_max_entries().
  static constexpr std::int16_t kDefaultMaxEntries = 10;
  // Bits of the format byte.
  static constexpr std::uint8_t kIncludeSysop = 0x01;
  // The bits can be combined, so test them with & and not with ==. A format byte of 0x12 selects
  // both this format and kHtml.
  static constexpr std::uint8_t kAscii = 0x02;
  static constexpr std::uint8_t kAnsi = 0x04;
  static constexpr std::uint8_t kAvatar = 0x08;
  static constexpr std::uint8_t kHtml = 0x10;
  TEV_LAYOUT(TEV_BULLETINDEF_FIELDS)
};

// USERMSGS.TEV (kind 7): one user-message rule; its AreaSet follows.
#define TEV_USERMSGDEF_FIELDS(F)                 \
  F(i16, type, 0, 2)                             \
  F(reserved, reserved_2, 2, 2)                  \
  F(i16, minimum_credits, 4, 2)                  \
  F(i16, post_for_zero, 6, 2)                    \
  F(i16, days, 8, 2)                             \
  F(i16, user_msg_area, 10, 2)                   \
  F(i16, sysop_msg_area, 12, 2)                  \
  F(text, user_msg_name, 14, 41)                 \
  F(text, sysop_msg_name, 55, 41)                \
  F(reserved, reserved_96, 96, 50)               \
  F(deleted, deleted, 146, 2)                    \
  F(i16, enabled, 148, 2)

// Here the deleted word comes before the enabled word, the reverse of the order in most other
// records, so the second template argument is 146 and not 148. With its AreaSet one rule takes 150
// + 1024 = 1174 bytes in the file.
class TEV_UserMsgDef : public tevrec::ConfigRecord<150, 146> {
 public:
  TEV_LAYOUT(TEV_USERMSGDEF_FIELDS)
};

// MSGAREA.TEV (kind 8): one message area.
#define TEV_MSGAREADEF_FIELDS(F)                 \
  F(text, msg_area_name, 0, 122)                 \
  F(i16, msg_level, 122, 2)                      \
  F(i16, msg_base_type, 124, 2)                  \
  F(i16, msg_board, 126, 2)                      \
  F(deleted, msg_deleted, 128, 2)                \
  F(text, msg_path, 130, 329)

// The only record here without an enabled field, and the only one whose deleted word goes by
// another name in the list. The field kind produces no accessors for it, so the pair below is
// written by hand.
class TEV_MsgAreaDef : public tevrec::ConfigRecord<459, 128> {
 public:
  TEV_LAYOUT(TEV_MSGAREADEF_FIELDS)
  std::int16_t msg_deleted() const { return i16(kDeletedAt); }
  // Stores the word unchanged, where set_deleted() reduces it to 1 or 0. Both use the same two
  // bytes: after set_msg_deleted(2), deleted() is true and msg_deleted() returns 2.
  void set_msg_deleted(std::int16_t v) { set_i16(kDeletedAt, v); }
};

// MAINT.TEV (kind 9): one maintenance event.
#define TEV_MAINTDEF_FIELDS(F)                   \
  F(i16, type, 0, 2)                             \
  F(i16, interval, 2, 2)                         \
  F(i16, day_of_week, 4, 2)                      \
  F(i16, day_of_month, 6, 2)                     \
  F(i32, last_run, 8, 4)                         \
  F(text, maintenance_file, 12, 41)              \
  F(i16, enabled, 53, 2)                         \
  F(deleted, deleted, 55, 2)                     \
  F(reserved, reserved_57, 57, 50)

// The reserved tail of 50 bytes belongs to the record, 57 + 50 = 107; without it each following
// record would be read from the wrong place.
class TEV_MaintDef : public tevrec::ConfigRecord<107, 55> {
 public:
  TEV_LAYOUT(TEV_MAINTDEF_FIELDS)
};
