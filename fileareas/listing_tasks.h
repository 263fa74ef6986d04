// The tasks of process_area() that work on the loaded file list alone:
// removing orphans, adopting files, packing, header lines, sorting, and
// compressing listed text files.
//
// Each takes the FileArea whose list is loaded (its database closed) and
// changes that list in memory; process_area() writes it back.  Failures are
// log lines; the list always stays consistent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileareas/filearea.h"

// ORPHAN: flags removed every listed file that no longer exists.  The whole
// task is skipped (with an error line) when a directory of the area does not
// exist or cannot be listed, so an unmounted drive never empties a listing.
// An entry whose name no path may be built from (unsafe_file_name) is
// skipped with an error line.
void remove_orphans(FileArea& fa);

// ADOPT: appends an entry for every file of the area's directory (or of the
// directories of its FA_<n>.CTL list) that is not listed yet.  Never adopted:
// names listed in NOADOPT.CTL (substring test), the area's own listing and
// backup files (FILES.BBS, FILES.BAK, FILESBAK.*, the listing named by the
// area) and the system's own files.  Host names that are no DOS 8.3 names,
// and symbolic links to files outside the area's directories, are skipped
// with a note.
void adopt_files(FileArea& fa);

// PACK: flags removed every entry that the BBS marked deleted.
void pack_area(FileArea& fa);

// HEADERS, first half: a comment line (empty name) whose description holds
// the byte 0xFF becomes a header line.
void strip_headers(FileArea& fa);
// HEADERS, second half: replaces the header lines by the expanded lines of
// TEV<n>.HDR (else TEV.HDR) of the system directory, put in front of the
// list.  A missing header file keeps the old header lines.
void add_headers(FileArea& fa);

// One entry of a run being sorted.
struct SortKey {
  std::string name;        // the entry's name
  std::int64_t date = 0;   // its file date in seconds since 1970 (0 when unknown)
  FileEntry* entry = nullptr;
};

// By `sort_order` (an area's `sort_order`): 0 names A-Z, 1 Z-A (letters
// compared without case), 2 dates newest first, 3 dates oldest first then
// names A-Z, 4 dates newest first then names Z-A, 5 dates oldest first; any
// other order 0.
std::int16_t compare_sort_keys(const SortKey* a, const SortKey* b, std::int16_t sort_order);

// SORT: every run of plain entries between header and comment lines is
// sorted on its own, stably, by compare_sort_keys() in `sort_order`.
void sort_area(FileArea& fa, std::int16_t sort_order);

// COMPTXT: packs every listed text file whose extension ZIPTEXT.CTL names
// into an archive of the area's `comptxt_type` and renames the entry.  A
// target that is the source, or that exists already (on disk or in the
// list), is skipped.
void comp_txt(FileArea& fa);

namespace area_tasks {

// The entries of a host directory named by a DOS path: names and whether
// each is a regular file.  nullopt when the directory cannot be listed.
struct DirEntry {
  std::string name;
  bool regular = false;
};
std::optional<std::vector<DirEntry>> list_directory(std::string_view dos_dir);

// A text with the letters a-z upper-cased (nothing else changes).
std::string upper_ascii(std::string_view s);

}  // namespace area_tasks
