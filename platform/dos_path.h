// DOS paths on a Linux host.
//
// A DOS path ("C:\BBS\FILES.BBS", "\BBS\X", "FILES\A.ZIP", forward slashes
// allowed too) names its drive through the environment variable
// TEV_DRIVE_<letter> (TEV_DRIVE_C=/srv/bbs).  A host path ("/...") passes
// through unchanged but for its backslashes, which become slashes (names
// joined to a host directory by DOS-form code).  A path without a drive is taken relative to the
// current drive and directory that this layer tracks (DOS keeps one current
// directory per drive).  Every existing component is found without regard to
// case (an exact match first); components that do not exist keep the name
// as given, so new files get that name.
//
// Paths stay in DOS form everywhere in the program; they are mapped to host
// paths only at the system call, through resolve().
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Why an operation failed.  Kept apart so callers can tell "missing" from
// "in use" from "no permission".
enum class Err {
  ok = 0,
  not_found,        // file does not exist
  path_not_found,   // a directory of the path does not exist
  drive_unmapped,   // the drive letter has no TEV_DRIVE_<letter>
  sharing,          // another open denies this access
  access,           // no permission, read-only, or a directory
  exists,           // exclusive create of an existing file
  invalid,          // bad argument or name
  no_space,         // disk full
  io,               // any other error
};

// A short text for an error, as C's strerror would give it for the matching
// errno ("No such file or directory", "Permission denied", ...).  Used in the
// "(%s)" part of log lines.
const char* err_text(Err e);
// Maps an errno value to Err.
Err err_from_errno(int e);

struct Resolved {
  std::string host;   // the host path (empty when err != ok)
  Err err = Err::ok;  // drive_unmapped or invalid; a missing file is not an error here
};

// Maps a DOS or host path to the host path.  Existing components are matched
// case-insensitively; the rest keep their spelling.
Resolved resolve(std::string_view path);

// The message for an unmapped drive: "drive D: is not mapped (set
// TEV_DRIVE_D)".
std::string unmapped_drive_text(char letter);

// Convenience: the host path, or an empty string when it cannot be mapped.
std::string host_path(std::string_view path);

// The host directory of a drive letter (A-Z, either case), if mapped.
std::optional<std::string> drive_root(char letter);

// Current drive and directory.  At start-up the current drive is the one whose
// mapped root contains the process's working directory (the deepest one),
// with the directory below it; when none does, there is no current drive and
// relative paths are relative to the host working directory.
//
// change_drive: 'C' makes C: current; false when the drive is not mapped.
bool change_drive(char letter);
// change_dir: a DOS path with or without drive ("D:\BBS", "\BBS", "FILES",
// ".."); with a drive it sets that drive's current directory (and, like
// DOS chdir, does not change the current drive).  False when the directory
// does not exist.
bool change_dir(std::string_view path);
// The current drive letter, or 0 when none.
char current_drive();
// The current directory in DOS form ("C:\BBS\FILES", "C:\"), or the host
// working directory when there is no current drive.
std::string current_dir();

// Re-reads the drive table and the current directory from the environment
// and the process's working directory (tests call it after changing them).
void reset_path_state();

// Helpers on DOS path texts (no file system access).
bool is_host_path(std::string_view path);      // begins with '/'
bool has_drive(std::string_view path);         // "X:..."
std::string file_part(std::string_view path);  // text after the last '\', '/' or ':'
std::string dir_part(std::string_view path);   // up to and including the last separator
std::string base_name(std::string_view path);  // file part without its extension
std::string extension(std::string_view path);  // ".EXT" of the file part, or ""

// True when a name is a valid DOS 8.3 file name: 1-8 name characters, an
// optional dot and 0-3 extension characters, no separators, no drive, no
// wildcards, no control characters, not "." or "..".
bool is_83_name(std::string_view name);

}  // namespace dos
