// Run services embedded in every task object: the run log, the option test,
// the current-directory change, and (elsewhere) the file and archive
// utilities and the end of run.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class Config;
class TEV_Config;

enum LogLevel : int { kLogMinimal = -1, kLogNormal = 0, kLogExtensive = 1 };

// The configuration the run log and the other run services work with.  The
// batch program installs its global Config here; the configuration editor
// turns the run log off (its run log is an empty routine).
void set_run_config(Config* cfg);
Config* run_config();
void set_run_log_enabled(bool on);

// One error count for the whole run: every error line written through any
// Utility raises it.  It stops at its largest value instead of wrapping.
int run_error_count();
void reset_run_error_count();

// Settings of a run derived in memory from the loaded configuration; the
// configuration body itself is never changed for them.
struct RunSettings {
  // The characters that mark a FILES.BBS continuation line: the configured
  // ones, plus ';' when semicolon continuation is on.
  std::string continuation_chars;
  // The column of continuation lines, at least 1.
  int continuation_column = 1;
  void derive(const TEV_Config& body);
};
RunSettings& run_settings();

// Thrown by a task deep in a run that must end the run at once; the entry of
// the program catches it, removes the semaphore files, restores the console
// and returns `exit_code`.
struct RunAbort : std::exception {
  explicit RunAbort(int code) : exit_code(code) {}
  const char* what() const noexcept override { return "run aborted"; }
  int exit_code;
};

// Command-line words of a run, parsed once into upper-cased copies.
struct CommandLine {
  std::vector<std::string> words;  // argv[1..], upper-cased
  std::vector<std::string> raw;    // argv[1..], as typed
  CommandLine() = default;
  CommandLine(int argc, const char* const* argv);
  bool empty() const { return words.empty(); }
};

class Utility {
 public:
  // Appends one line to the run log ("%s %s  %s" date, time, text) when
  // `level` is not above the configured log level.  A text beginning with
  // '!' or '?' is an error line: it raises the run-wide error count and this
  // object's `errors`, and is copied to ERRORS.TEV.
  void write_log(std::string_view text, int level);
  // printf-style convenience.
  void logf(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // 1, 0 or -1: whether `word` (an upper-case option word) is on the command
  // line, and whether area `n` is in its bracketed list.
  static int option_selected(const CommandLine& cmd, std::string_view word, int n);

  // Makes the drive and directory of a path current when the path names a
  // drive; a path without a drive changes nothing.
  static void change_to_dir(std::string_view path);

  // End of run: merges the temporary log into the log file and deletes the
  // run's temporaries (ERRORS.TEV, TMPUSERS.TEV).  The posts to the sysop are
  // made through the report seam.
  void run_completed();

  // Paths of the run log files, from the run configuration.
  static std::string temp_log_path();
  static std::string errors_path();

  int errors = 0;
};

// Seam for the two end-of-run reports to the sysop ("Run completed" and
// "Errors from last run"); does nothing until the message bases install a
// poster.
class SysopReporter {
 public:
  virtual ~SysopReporter() = default;
  // Posts the text file at `text_path` to the sysop under `subject`.
  virtual void post_report(std::string_view subject, std::string_view text_path) = 0;
};
void set_sysop_reporter(SysopReporter* r);
SysopReporter* sysop_reporter();
