// The LoraBBS 2.99 file base, split into one file per area for the run and
// joined again afterwards.
//
// LoraBBS keeps the listings of all its file areas in FILEBASE.DAT (one
// entry per file: a 268-byte record followed by its description and its
// uploader) with the index FILEBASE.IDX (one 46-byte record per entry).  A
// run works on one area at a time, so before the file-area loop split_fdb()
// copies the entries of each area into "<filebase_path>$$$<n>.FDB", the
// LoraBBS storage type reads and rewrites those files, and after the loop
// merge_fdb() joins them back into a new FILEBASE.DAT and FILEBASE.IDX.
//
// Entries whose tag no file area carries are not lost: they are kept in
// "$$$0.FDB" (no area has the number 0) and written back behind the areas.
// Zero records (no tag, no name: the header lines the area files store) are
// dropped by the split; the header task makes them anew.
// FILEAREA.TEV is opened for the time of a call when it is not open yet;
// deleted records of it are passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class FileArea;

namespace lora {

inline constexpr std::size_t kRecordSize = 268;
inline constexpr std::size_t kIndexSize = 46;

// Offsets in the 268-byte entry record.
inline constexpr std::size_t kTagAt = 4, kTagWidth = 32;
inline constexpr std::size_t kNameAt = 36, kNameWidth = 32;
inline constexpr std::size_t kDescLengthAt = 196;
inline constexpr std::size_t kUploaderLengthAt = 198;
inline constexpr std::size_t kUploadDateAt = 244;
inline constexpr std::size_t kAttrAt = 266;

// Offsets in the 46-byte index record.
inline constexpr std::size_t kIndexCrcAt = 0;
inline constexpr std::size_t kIndexNameAt = 4, kIndexNameWidth = 32;
inline constexpr std::size_t kIndexDateAt = 36;
inline constexpr std::size_t kIndexOffsetAt = 40;
inline constexpr std::size_t kIndexAttrAt = 44;

// "<filebase_path>$$$<n>.FDB": the split file of area n (0: the entries of
// tags that no area carries).
std::string area_file_path(int n);
// "<filebase_path>FILEBASE.J$$": the journal while the merge puts the new
// FILEBASE.DAT and FILEBASE.IDX in place (both or neither); the next split
// finishes what a killed run left of it.
std::string journal_path();

}  // namespace lora

// Copies the entries of FILEBASE.DAT into the area files and makes an empty
// area file for every area that has no entries.  True when the area files
// are ready; false when the file-area work must not run (an error line was
// logged, FILEBASE.DAT is untouched and no area file made by this split is
// left).
bool split_fdb(FileArea& fa);

// Joins the area files, area 1 first, into a new FILEBASE.DAT and
// FILEBASE.IDX and deletes them.  True when both were replaced; false when
// the file base was left as it was (an error line was logged; the area
// files stay).
bool merge_fdb(FileArea& fa);

// The number of the first file area (1 to the area count, deleted records
// passed over) whose `lora_tag` equals `tag` exactly; 0 when none does or
// the tag is empty.  FILEAREA.TEV must be open.
std::int32_t find_lora_area(std::string_view tag);
