// Dated archives: log files and other files that grow day by day, packed
// into archives named after the date, copied under the day of the year, or
// cut to a maximum size, as the records of ARCHIVES.TEV describe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/extprog.h"
#include "core/records.h"
#include "core/utility.h"

class Config;
class Screen;
struct ScreenStatus;

enum DatedArchiveType : std::int16_t {
  kDatedNormal = 0,          // an archive named after the date
  kDatedJulianRename = 1,    // a copy named after the day of the year
  kDatedJulianCompress = 2,  // an archive named after the day of the year
  kDatedSize = 3,            // cut to a maximum size
};
inline constexpr int kDatedEveryDay = 7;

// When a file of that path exists: the extension of the last path component
// cut to its dot and two characters and a digit 0-9 behind them, the first
// free name (the last one tried when all ten are taken).
void unique_archive_name(std::string& path);

// The names of a record for `today` (see the archive types above); the
// date name is empty for a date format outside 0-5.
std::string dated_name(const TEV_ArchiveDef& rec, const DateTime& today);
std::string julian_name(const TEV_ArchiveDef& rec, const DateTime& today);
std::string monthly_name(const TEV_ArchiveDef& rec, const DateTime& today);

// What a cut of a log to its last whole lines did.
struct LogCut {
  bool cut = false;             // the file was replaced by its kept lines
  std::int64_t removed = 0;     // bytes dropped from its front
  std::uint32_t new_first_line = 0;  // the sum of the kept part's first line
};

// Ways into a cut.  `copied` is called after each round of copying (tests
// append to the log there, as a BBS would).  `before_replace` is called when
// the kept lines are complete and on the disk, right before they are put in
// place: false gives the cut up.  `not_replaced` is called when the cut is
// given up after `before_replace` agreed, before the kept lines are thrown
// away.
struct CutHooks {
  std::function<void()> copied;
  std::function<bool(const LogCut&)> before_replace;
  std::function<void()> not_replaced;
};

// Keeps the whole lines of the last `keep` bytes of the file (a line that
// begins exactly at the cut point is whole), and whatever is appended to it
// while it is cut.  The file is replaced only when its cut copy is complete.
// False when the file was left as it was: after an error line, or when the
// first kept line was still being written while the caller got ready (it is
// cut by a later run).
bool cut_log(std::string_view path, std::int64_t keep, LogCut& result, Utility& log, const CutHooks& hooks = {});

// Cutting a log and moving the positions that its LOGS.TEV records keep
// are one change over two files.  Before the cut log is put in place, the
// change is noted in TMPCUT.TEV in the system directory: the log, the bytes
// removed, the first-line sums before and after, and each record's position
// before and after.  It goes once the records are on the disk.  A run that
// was killed in between leaves the note, and the next run finishes it
// before the logs are read: a record that still holds its old position is
// moved when the log now begins with its kept lines; when the cut log never
// got in place the note is dropped.  A damaged note is dropped with an
// error line.  True when no note is left.
bool finish_log_cut(Config& cfg, Utility& log);
inline constexpr const char* kCutNoteFile = "TMPCUT.TEV";

// Test seam: called at each step of a cut and of its finishing (the kept
// lines on the disk, the note written, the log replaced, a record moved,
// the records on the disk, the note removed).  Tests end the process there.
using CutStepHook = void (*)(const char* step);
void set_cut_step_hook(CutStepHook hook);

class DatedArchives {
 public:
  DatedArchives(Config& cfg, const DateTime& today);

  void process_dated_archives(Screen* screen = nullptr, ScreenStatus* status = nullptr);

 private:
  void normal_or_compress(const TEV_ArchiveDef& rec);
  void julian_rename(const TEV_ArchiveDef& rec);
  void julian_rename_list(const TEV_ArchiveDef& rec);
  void size_limit(const TEV_ArchiveDef& rec);
  // The files the file field (or the lines of its list file) names, with
  // wildcards expanded.
  std::vector<std::string> files_of(const std::string& field);
  // Adds files to an archive, as many to one start of the archiver as its
  // argument text holds.  0 when every start returned 0.
  std::int16_t add_files(const std::string& archive, const std::vector<std::string>& files, int format);
  // Copies `file` to `copy`, or appends it to a copy made earlier today;
  // then deletes `file`.  False when nothing was copied.
  bool move_to_dated_copy(const std::string& file, const std::string& copy);

  Config& cfg_;
  DateTime today_;
  ExternalPrograms programs_;
  Utility log_;
};
