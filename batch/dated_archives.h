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
};

// Keeps the whole lines of the last `keep` bytes of the file (a line that
// begins exactly at the cut point is whole), and whatever is appended to it
// while it is cut.  The file is replaced only when its cut copy is complete.
// False after an error line.  `copied` is called after each round of copying
// (tests append to the log there, as a BBS would).
bool cut_log(std::string_view path, std::int64_t keep, LogCut& result, Utility& log,
             const std::function<void()>& copied = {});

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
  // Moves the resume position of every LOGS.TEV record of `path` back by the
  // bytes cut from the front of the log.
  void adjust_log_records(const std::string& path, std::uint32_t old_first_line, const LogCut& cut);

  Config& cfg_;
  DateTime today_;
  ExternalPrograms programs_;
  Utility log_;
};
