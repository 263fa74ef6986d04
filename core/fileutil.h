// File and archive utilities of the run services: bit flags, archive kinds
// and extensions, looks inside archive headers (authenticity stamp,
// multi-volume), free space, deleting the unpacking tree or files by
// wildcard, the ADD.CTL / TRASH.CTL lists, copying a file and the test for
// the system's own file names.  The tracking file is in core/tracking.h.
//
// Every routine answers its negative result quietly, except copyfile(),
// which writes its failures to the run log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Utility;

// Archive kinds, in the order of the archiver table of the configuration.
enum ArchiveType : int {
  kArcNone = -1,
  kArcARC = 0,
  kArcARJ = 1,
  kArcHAP = 2,
  kArcLZH = 3,
  kArcPAK = 4,
  kArcSQZ = 5,
  kArcZIP = 6,
  kArcZOO = 7,
  kArcUC2 = 8,
  kArcRAR = 9,
};

// The name of the unpacking directory below the work path.
inline constexpr const char* kUnpackDirName = "TMPDIR.TEV";

class FileUtil {
 public:
  // --- bits ------------------------------------------------------------
  static std::uint16_t toggle_bits(std::uint16_t& word, std::uint16_t mask);  // word ^= mask
  static int test_bit(std::uint32_t value, std::uint32_t mask);               // 1 when set
  static void set_bit(std::uint16_t& word, std::uint16_t mask);               // word |= mask
  static std::uint16_t clear_bit(std::uint16_t& word, std::uint16_t mask);    // word &= ~mask
  static void toggle_flag(std::int16_t& flag);                                // 0 <-> 1

  // --- archive names ---------------------------------------------------
  // Kind by the extension of the last path component, without regard to
  // case (.ARC 0 ... .RAR 9); kArcNone for any other or no extension.
  static int archive_type_of(std::string_view path);
  // ".ZIP" for kArcZIP and so on; "" for a number outside 0-9.
  static const char* archive_ext(int type);
  // Replaces the extension of the last path component with that of `type`
  // (appends it when the component has none); a type outside 0-9 leaves
  // the path as it is.
  static void set_archive_ext(std::string& path, int type);
  // The name with its last component cut at its first '.', plus the
  // extension of `type` (none for a type outside 0-9).
  static std::string archive_name_for(std::string_view name, int type);

  // --- looks inside archives -------------------------------------------
  // 1 for an ARJ, ZIP or RAR archive that carries an authenticity stamp.
  static int is_secure_archive(std::string_view path);
  // 1 when the first central-directory header of a ZIP archive starts its
  // extra field with the authenticity-verification header (id 0x0007).
  static int zip_has_av(std::string_view path);
  // 1 for a multi-volume ARJ or RAR archive (told by ".ARJ" / ".RAR" in the
  // path, upper case).
  static int is_multivolume_archive(std::string_view path);

  // 1 when the drive of `path` (its drive letter, else the current drive)
  // has more free bytes than `needed`.
  static int enough_free_space(std::uint32_t needed, std::string_view path);

  // --- directories and file lists --------------------------------------
  // Deletes every file and subdirectory below `dir`, which must be the
  // unpacking directory TMPDIR.TEV of the work path (or a directory inside
  // it) and must not be a symbolic link; symbolic links met on the way are
  // removed, never followed.  `dir` itself stays.  0 when refused or when
  // something could not be removed, else 1.
  static int delete_tree(std::string_view dir);
  // Deletes every file that matches a wildcard path ("D:\FILES\*.BAK").
  static void delete_matching(std::string_view pattern);
  // Applies a list of names and wildcards in the current directory:
  // mode 0 (ADD.CTL) copies every matching file in, mode 1 (TRASH.CTL)
  // deletes the files of the matching names.  Empty lines and lines that
  // begin with ';' are skipped.
  static void apply_file_list(std::string_view list_path, int mode);

  // Copies a file, keeping its DOS date and time.  The copy is written
  // beside the target and renamed over it, so a failed copy leaves the old
  // target as it was; a file is never copied onto itself.  Failures are
  // logged through `log` (a local Utility when null).  1 when copied.
  static int copyfile(std::string_view source, std::string_view target, Utility* log = nullptr);

  // 1 when the file part of `name` (".TEV" assumed without extension)
  // contains the name of a file the system keeps in its directories
  // (configuration, statistics, state, temporary and control files);
  // letter case does not matter.
  static int is_own_file(std::string_view name);
};
