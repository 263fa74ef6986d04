// Child programs: the archivers and virus scanners of the configuration, the
// sysop's maintenance commands, the editor program's text editor and DOS
// shell.
//
// Archivers and scanners are started from an argument vector, never through
// a shell: the configured switches are split into words at blanks and tabs,
// and every archive, file and list path becomes one argument, mapped to its
// host path (a relative DOS path stays relative to the child's working
// directory, so archivers store bare names; a relative name that begins with
// '-' gets "./" in front so that it is never taken for an option).  A
// wildcard file name ("*.*") is expanded to the matching files of its
// directory: "*.*" and "*" mean every file, names without a dot and names
// that do not fit 8.3 included; symbolic links are left out, so an unpacked
// archive cannot smuggle other files into a new one.  A pattern that matches
// nothing is passed on as it is.
//
// Only sysop-written command lines (run_program: maintenance commands, the
// text editor, the DOS shell) go through the command processor, /bin/sh -c,
// and every path this code inserts into such a line is single-quoted.
//
// Every child starts in the current DOS directory (dos::current_dir()) with
// the inherited environment.  Around it the screen is saved, cleared and
// restored and the console is handed to the child (con::console().suspend()
// and resume()).
//
// Program lookup (find_program): for a name with a directory part only that
// directory is searched; a name without one is searched in the directories
// of PATH in order, never in the current directory (an unpacked archive
// there must not be able to plant a program).  In each directory, names are
// matched without regard to case (an exact match first), and the candidates
// are tried in this order:
//   NAME.EXE / NAME.COM / NAME.BAT  ->  the name as given, then NAME
//                                       ("PKZIP.EXE" finds "pkzip");
//   NAME with another extension     ->  the name as given;
//   NAME without a dot              ->  NAME.EXE, NAME.COM, NAME.BAT, NAME;
//                                       with a directory part, PATH is
//                                       searched after that directory.
// A candidate counts when it is an executable regular file; a .BAT file
// without execute permission is run by the command processor as a script.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utility.h"

class Config;
class Screen;

// How a child is started.
struct RunOptions {
  std::string cwd;                        // host directory; empty: this process's
  std::optional<std::string> stdin_text;  // the child's standard input
  std::string stdin_file;                 // host file as standard input (when no text)
};

struct RunResult {
  int status = -1;    // the errorlevel; -1 when not started or ended by a signal
  std::string error;  // why the status is -1
};

// Starts one child and waits for it.  Tests install their own.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual RunResult run(const std::vector<std::string>& argv, const RunOptions& options) = 0;
};

// The real runner: platform/process.h.
class SpawnRunner : public ProgramRunner {
 public:
  RunResult run(const std::vector<std::string>& argv, const RunOptions& options) override;
};

// The runner every ExternalPrograms uses; nullptr restores the real one.
ProgramRunner& program_runner();
void set_program_runner(ProgramRunner* runner);

// The status screen that is saved, cleared and restored around every child
// (its save switch lets a caller keep one saved copy over many children).
// The batch program installs its global Screen; until then an own one is
// used.
Screen& run_screen();
void set_run_screen(Screen* screen);

// A program found by find_program.
struct FoundProgram {
  std::string host;     // host path of the file
  bool script = false;  // a .BAT file without execute permission
};
// Finds a program by its DOS or host name (lookup order above); nullopt
// when there is none.
std::optional<FoundProgram> find_program(std::string_view name);

// One child ready to start.
struct ChildCommand {
  std::string program;            // the program as named in log lines
  std::string arguments;          // its argument text as named in log lines
  std::vector<std::string> argv;  // what is started
  RunOptions options;
  std::string error;              // not empty: the program cannot be started (why)
};

// Results of virus_scan.
enum ScanResult : std::int16_t { kScanFailed = -1, kScanClean = 0, kVirusFound = 1 };

class ExternalPrograms {
 public:
  // The longest argument text a child gets; a longer one is not cut but
  // refused.
  static constexpr std::size_t kMaxArguments = 255;

  // `cfg` supplies the archiver and scanner tables and the paths; nullptr
  // takes the run configuration (run_config()) at each call.
  explicit ExternalPrograms(Config* cfg = nullptr);

  // Runs one child; returns its errorlevel, -1 when it could not start (or
  // ended by a signal), 1 without running anything when the program is
  // empty.  With `log_errorlevels`, an errorlevel above 0 is logged.
  std::int16_t execute(const ChildCommand& cmd, bool log_errorlevels);

  // Archivers of the configuration; `type` is the ArchiveType (row 0-9).
  // `files` is a blank-separated list of DOS file names or paths.
  std::int16_t archive_add(std::string_view archive, std::string_view files, int type);
  // `list` is the list-file mark ('@') followed by the list file's path; for
  // ARJ the mark becomes '!'.
  std::int16_t archive_add_list(std::string_view archive, std::string_view list, int type);
  // Unpacks the whole archive into the current directory; 1 without running
  // anything when the current drive has no more than three times the
  // archive's size free.
  std::int16_t archive_extract(std::string_view archive, int type);
  // The same for named members (`files`: names inside the archive, passed
  // as they are).
  std::int16_t archive_extract_files(std::string_view archive, std::string_view files, int type);
  // Sets the archive comment from a text file (ARJ, ZIP, RAR).  For ZIP the
  // comment goes to the compressor's standard input: the file as it is for
  // PKZIP, its lines prepared so that each ends in one CR LF in the archive
  // for Info-ZIP zip.
  std::int16_t archive_comment(std::string_view archive, int type, std::string_view comment_file);

  // Runs scanner row 0-4 over the current directory.  kVirusFound when it
  // returned the row's virus errorlevel (then the report is written and
  // posted to the sysop), kScanClean only when it returned errorlevel 0,
  // kScanFailed when it could not run, returned any other errorlevel (with
  // an error line) or the row's errorlevel is not a number 1-255.  A row
  // without a program gives kScanClean at once.
  std::int16_t virus_scan(int row, std::string_view report_text);

  // Runs a sysop's program with an argument text that the command processor
  // reads as written (shell syntax allowed).  An empty program name runs the
  // argument text as a command; the command processor's own name
  // ("COMMAND.COM", the COMSPEC value, /bin/sh) starts the shell.
  std::int16_t run_program(std::string_view program, std::string_view arguments);
  // The same with one DOS file path as the only argument (the text editor):
  // the path is mapped and quoted.
  std::int16_t run_program_on_file(std::string_view program, std::string_view file);

  // The command processor ("/bin/sh"; COMSPEC has no meaning here).
  const std::string& command_processor() const { return comspec_; }

  // Free bytes of the drive that holds a DOS path (a seam for tests).
  std::function<std::int64_t(std::string_view)> free_space;

  Utility util;  // run log access

 private:
  Config* config() const;
  std::int16_t run_shell_line(const std::string& program, const std::string& arguments,
                              const std::string& line);
  std::int16_t run_sysop_program(std::string_view program, std::string_view arguments,
                                 const std::string& shell_arguments);
  void write_virus_report(int row, std::string_view report_text);

  Config* cfg_;
  std::string comspec_;
};
