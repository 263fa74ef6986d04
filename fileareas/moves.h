// The tasks of process_area() that take files out of the loaded area:
//
//   OLD     move_old_files()     files older than the area's `days_old`
//                                are moved into `old_dest_area` (area flag
//                                0x04) or deleted;
//   NODESC  move_nodesc_files()  files without a description are moved into
//                                `nodesc_dest_area`.
//
// Both flag the entries they take removed in the loaded list and add copies
// of them to the destination's database at once, through a FileArea of
// their own.  The destination must be an existing area that is not deleted,
// has a name and a download path and no directory list; its database is
// opened, read and found writable before any file is touched.  A file is
// only taken when it really moved: a source and target that are the same
// file are neither copied nor deleted, an existing other file in the
// destination is left alone, and a failed copy or delete leaves the entry
// in the source.  When the destination's database then cannot be written,
// the moved files go back and their entries stay in the source.  A name no
// path may be built from is skipped with an error line.  Both leave the
// configuration's current FILEAREA record holding the loaded area's record
// again.
#pragma once

#include <string>
#include <string_view>

#include "fileareas/filearea.h"

void move_old_files(FileArea& fa);
void move_nodesc_files(FileArea& fa);

// The line break that descriptions of a storage type use: CR LF for
// RemoteAccess and LoraBBS, CR for Concord and Ezycom, LF for Telegard, and
// for FILES.BBS LF with multi-line descriptions, else a blank.
std::string description_break(int storage_type);
// The text with every line break (CR LF, a lone CR or a lone LF) replaced by
// the break of `storage_type`.
std::string convert_line_breaks(std::string_view text, int storage_type);
