// The archive tasks of a file area: REARC (convert archives to the area's
// archive type), SCAN (run the virus scanners over their contents),
// IMPORTDIZ (FILE_ID.DIZ or DESC.SDI as the listing's description),
// EXPORTDIZ (the listing's description into the archive as FILE_ID.DIZ) and
// COMMENT (the archive comment from COMMENT.<area> or COMMENT.TXT).
//
// All five run in one pass over the loaded list, because an archive is
// unpacked once for scanning and rearchiving together.  Each task runs when
// its switch in the FileArea's record copy `area` is on (the dispatcher has
// already applied the command line there) and the archive's mark in
// TRACKING.TEV says it was not done yet.
//
// Unpacking happens in TMPDIR.TEV below the work path, with one further
// TMPDIR.TEV per level of archives inside archives, at most
// kMaxUnpackLevels levels deep.  Each level is made, entered and checked to
// be a real directory before anything in it is deleted.  After every
// extraction the level is swept: symbolic links, special files and files
// with other hard links are removed, and names that appeared beside the
// level are removed and the archive is not processed further.  The archive
// switches of the configuration should extract without paths (unzip -j,
// arj e, lha ei); files unpacked into subdirectories are neither scanned nor
// rearchived.  An archive that does not unpack is deleted (with "delete bad
// archives" on) only when its unpacker's errorlevel reports the archive
// itself damaged (reports_damaged_archive); a full disk, a warning or a
// program that did not start never deletes it.
//
// The current directory is restored when the pass ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileareas/filearea.h"

namespace archive_tasks {

// Levels of TMPDIR.TEV: the area's archive, and archives inside it down to
// this depth; deeper archives are left packed (with a note in the log).
inline constexpr int kMaxUnpackLevels = 4;

// Line break that an imported description puts after each line, by storage
// type: CR LF (RemoteAccess, LoraBBS), CR (Concord, Ezycom), LF (Telegard),
// and for FILES.BBS LF with multi-line descriptions, else a blank.
std::string diz_line_break(int storage_type, bool multiline);
// Longest imported description of a storage type.
std::size_t diz_max_length(int storage_type, bool multiline, int max_desc_length);
// True when `errorlevel` of the unpacker `decompressor` (a program name as
// configured, with or without directory and extension) for an archive of
// `type` reports the archive itself damaged.  Only these archives are
// deleted by "delete bad archives"; an unknown unpacker never reports it.
bool reports_damaged_archive(int type, std::string_view decompressor, int errorlevel);
// A description as FILE_ID.DIZ text: every line (split at CR LF, CR or LF)
// ends in exactly one CR LF; no empty line is added at the end.
std::string diz_file_text(std::string_view description);

}  // namespace archive_tasks

// REARC, SCAN, IMPORTDIZ, EXPORTDIZ and COMMENT over the loaded list of `fa`.
// Changes names (rearchived entries), descriptions (imports) and sizes of
// the entries; true when any entry changed, so the database is to be
// written back.  fa.modified is left to the caller.
bool process_archives(FileArea& fa);

// Reads FILE_ID.DIZ, else DESC.SDI, of the current directory (names
// matched whatever their case) into the entry's description.  With `unpack`
// the entry's archive is first unpacked whole into the current directory
// (which must be an unpacking directory; false when it does not unpack), and
// the description files are deleted afterwards.  A file that gives no text
// but blanks and line breaks leaves the description as it was.  True when
// the entry got a new description.
bool get_diz(FileArea& fa, bool unpack, FileEntry& entry);

// " (<width>x<height>x<colours>)" of a GIF picture at `path`; empty for an
// entry whose name has no ".GIF", for a file that is no GIF, and when the
// entry's description already holds all three numbers.
std::string gif_info(FileArea& fa, std::string_view path, const FileEntry& entry);
