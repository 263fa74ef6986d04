/*
 * Tests ExternalPrograms and find_program by checking what each call hands to a child process,
 * what it returns and what it logs. The ExtProg fixture builds a sandboxed DOS drive and installs
 * a memory console, a fixed clock and a runner that starts nothing but records argument vectors,
 * options and screen state. The ExtProgSpawn fixture puts the real runner back, so that a script
 * standing in for the archiver, or real zip and unzip, shows what arrives after a true process
 * start. Console, clock, runner, configuration and reporter are process-wide pointers: the fixture
 * sets them before each test and clears them before the objects they point to are destroyed.
 */
#include "core/extprog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/process.h"
#include "testing/sandbox.h"

namespace {

using testing_support::EnvGuard;
using testing_support::Sandbox;
using Argv = std::vector<std::string>;

// Console that tells whether a child has it.
class TestConsole : public con::MemoryConsole {
 public:
  // The flag is the only effect, so a runner that reads it while it runs can tell whether the
  // console was handed over at that moment and not merely at some time.
  void suspend() override { suspended = true; }
  void resume() override { suspended = false; }
  bool suspended = false;
};

// Runner that records every start and answers with a set result.
class RecordingRunner : public ProgramRunner {
 public:
  // A snapshot of one start. Console state is copied here because the caller restores the screen
  // as soon as run() returns, when a test could no longer see it.
  struct Call {
    Argv argv;
    RunOptions options;
    bool console_suspended;
    std::string row1;
    std::uint8_t row1_attr;
  };
  RunResult run(const Argv& argv, const RunOptions& options) override {
    // console is dereferenced without a check, so it must be set before the first start; the
    // fixture constructor does this.
    calls.push_back({argv, options, console->suspended, console->row_text(1), console->cell(1, 1).attr});
    return next;
  }
  std::vector<Call> calls;
  // Stays in force for every later start until a test assigns another; by default the child
  // succeeds with errorlevel 0.
  RunResult next{0, ""};
  TestConsole* console = nullptr;
};

// Poster that keeps what it was given.
class RecordingPoster : public SysopReporter {
 public:
  // The text is read during the call, since the report file is deleted once it has been posted and
  // a stored path would lead nowhere. A missing file is kept as "<missing>" so that the comparison
  // fails visibly.
  void post_report(std::string_view subject, std::string_view text_path) override {
    subjects.emplace_back(subject);
    texts.push_back(dos::exists(text_path) ? read(text_path) : "<missing>");
  }
  // Opened in binary mode so that the CR LF pairs of the report reach the comparison unchanged. A
  // file that cannot be opened gives an empty string.
  static std::string read(std::string_view dos_path) {
    std::ifstream f(dos::host_path(dos_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::vector<std::string> subjects, texts;
};

// Finds the script through TEV_SOURCE_DIR when that is set, else from the compiled-in path of this
// source: core/extprog_test.cpp, two parents up, then testing/fake_archiver.sh. If the compiler
// was given a relative path, the second way works only from the matching directory, which is what
// the variable is for.
std::string fake_archiver_source() {
  if (const char* src = std::getenv("TEV_SOURCE_DIR")) return std::string(src) + "/testing/fake_archiver.sh";
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "testing/fake_archiver.sh").string();
}

// A sandbox drive C: with the system, work, file and utility directories, a
// PATH of its own bin directory (plus the system's), the current directory
// C:\WORK\TMPDIR.TEV and a recording runner.
class ExtProg : public ::testing::Test {
 protected:
  ExtProg() : box_('C'), clock_(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}) {
    for (const char* d : {"TEV", "WORK/TMPDIR.TEV", "FILES", "UTIL", "bin"}) box_.mkdir(d);
    // The sandbox's bin comes first so that its programs win over installed ones of the same name;
    // the system directories stay because the scripts need tools such as cat and dirname.
    path_.emplace("PATH", (box_.host("bin") + ":/usr/bin:/bin").c_str());
    cfg_.body.set_system_path("C:\\TEV\\");
    cfg_.body.set_log_file("C:\\TEV\\TEV.LOG");
    cfg_.body.set_work_path("C:\\WORK\\");
    cfg_.body.set_log_level(kLogExtensive);
    set_run_config(&cfg_);
    set_run_log_enabled(true);
    reset_run_error_count();
    dos::set_clock(&clock_);
    runner_.console = &console_;
    con::set_console(&console_);
    // From here on no test starts a real process through progs_ unless it puts the real runner
    // back, as ExtProgSpawn does.
    set_program_runner(&runner_);
    dos::change_drive('C');
    dos::change_dir("C:\\WORK\\TMPDIR.TEV");
    // Reports 2^40 bytes free, so the check before extraction passes whatever the host disk holds;
    // the free space test puts in its own function.
    progs_.free_space = [](std::string_view) -> std::int64_t { return std::int64_t(1) << 40; };
  }
  // The body runs before the members are destroyed, so no global pointer outlives its object.
  // Clearing the reporter here also covers a test that leaves early through a failed ASSERT while
  // its local poster is still installed.
  ~ExtProg() override {
    set_program_runner(nullptr);
    con::set_console(nullptr);
    dos::set_clock(nullptr);
    set_run_config(nullptr);
    set_sysop_reporter(nullptr);
    reset_run_error_count();
  }

  // An executable file (a shell script that does nothing unless given).
  void exe(const std::string& rel, const std::string& body = "exit 0\n") {
    box_.write(rel, "#!/bin/sh\n" + body);
    ::chmod(box_.host(rel).c_str(), 0755);
  }
  // copy_file throws when the target exists, so a test can place the script under a given name
  // only once.
  void fake(const std::string& rel) {
    std::filesystem::copy_file(fake_archiver_source(), box_.host(rel));
    ::chmod(box_.host(rel).c_str(), 0755);
  }
  // Fills one row of the archiver table. The row number is the same `type` that the archive_ calls
  // take later, so both must agree.
  void archiver(int type, const char* comp, const char* decomp, const char* add, const char* extract) {
    auto row = cfg_.body.archiver(type).dos();
    row.set_compressor(comp);
    row.set_decompressor(decomp);
    row.set_add(add);
    row.set_extract(extract);
  }
  // The errorlevel is text, as in the configuration, which lets tests pass values such as " 12",
  // "abc" or an empty string.
  void scanner(int row, const char* program, const char* switches, const char* dir, const char* level) {
    auto s = cfg_.body.scanner(row).dos();
    s.set_program(program);
    s.set_switches(switches);
    s.set_directory(dir);
    s.set_errorlevel(level);
  }
  // The texts of the run log, without date and time.
  std::vector<std::string> log() const {
    // Splits the log at CR LF and drops the date and time. The configured name is TEV.LOG, but the
    // lines are read from TEV.L$G, which is also the file the tests empty between cases.
    std::vector<std::string> lines;
    std::string all = box_.read("TEV/TEV.L$G");
    std::size_t p = 0;
    while (p < all.size()) {
      std::size_t e = all.find("\r\n", p);
      if (e == std::string::npos) e = all.size();
      // The prefix is 8 characters of date, a blank, 8 of time and 2 blanks, 19 in all. Each line
      // must be at least that long, or the subtraction for the length wraps around.
      lines.push_back(all.substr(p + 19, e - p - 19));  // "03-05-24 13:05:09  "
      // For a last line without CR LF, e is the size of the text, so p ends up past it and the
      // loop stops.
      p = e + 2;
    }
    return lines;
  }
  std::string cwd() const { return box_.host("WORK/TMPDIR.TEV"); }

  // Members are destroyed in reverse order, so the sandbox directory is declared first and
  // outlasts everything that uses it; cfg_ must likewise precede progs_, which keeps its address.
  Sandbox box_;
  std::optional<EnvGuard> path_;
  dos::FixedClock clock_;
  Config cfg_;
  TestConsole console_;
  RecordingRunner runner_;
  ExternalPrograms progs_{&cfg_};
};

// Runs every archive operation against the recording runner and compares the whole argument
// vector. Each expected vector starts with the host path of the program found, so the fallback
// from PKZIP.EXE to the file pkzip is checked along the way.
TEST_F(ExtProg, ArchiverCommandLinesAreArgumentVectors) {
  exe("bin/pkzip");
  exe("bin/ARJ.EXE");
  exe("bin/unzip");
  exe("bin/rar");
  // Two blanks and a tab separate the switches, to show that runs of separators give no empty
  // arguments: the result is just -ex, -a, -k.
  archiver(6, "PKZIP.EXE", "unzip.exe", "-ex  -a\t-k", "-o -ed");
  archiver(1, "ARJ.EXE", "ARJ.EXE", "a -e", "e -y");
  archiver(9, "RAR.EXE", "RAR.EXE", "a", "e");
  // Stored in lower case while the calls name it in upper case, so the expected host path must
  // show the spelling found on disk.
  box_.write("FILES/newcfg.$$$", "");
  box_.write("WORK/TMPDIR.TEV/file_id.diz", "");
  box_.write("WORK/TMPDIR.TEV/README", "");
  box_.write("WORK/TMPDIR.TEV/a.txt", "");
  box_.write("WORK/TMPDIR.TEV/LongFileName.text", "");
  // Without the "./" that the expected vector puts in front, an archiver would read this name as a
  // switch.
  box_.write("WORK/TMPDIR.TEV/-T", "");
  // The directory and the symbolic link exist only to be left out of the "*.*" expansion.
  box_.mkdir("WORK/TMPDIR.TEV/SUB");
  std::filesystem::create_symlink("/etc/passwd", cwd() + "/link");
  const std::string archive = box_.host("FILES/newcfg.$$$");
  const std::string pkzip = box_.host("bin/pkzip");

  // Expanded names are expected in byte order: '-' before capitals, capitals before small letters.
  // With C:\FILES\*.* the only match is the archive itself, so its path appears twice. The comment
  // operations use switches of their own instead of the row's add switches: the ARJ row has "a
  // -e", yet the comment command is "c -s1".
  struct Case {
    const char* what;
    std::function<std::int16_t()> op;
    Argv argv;
    // The default lets the rows that expect no redirected input leave this out; only the PKZIP
    // comment row sets it.
    std::string stdin_file = {};
  } cases[] = {
      {"switches split, archive mapped, relative name kept relative with its host spelling",
       [&] { return progs_.archive_add("C:\\FILES\\NEWCFG.$$$", "FILE_ID.DIZ", 6); },
       {pkzip, "-ex", "-a", "-k", archive, "file_id.diz"}},
      {"*.* is every file of the directory: no dot, long names, no links or directories",
       [&] { return progs_.archive_add("C:\\FILES\\NEWCFG.$$$", "*.*", 6); },
       {pkzip, "-ex", "-a", "-k", archive, "./-T", "LongFileName.text", "README", "a.txt", "file_id.diz"}},
      {"another pattern matches by DOS rules",
       [&] { return progs_.archive_add("C:\\FILES\\NEWCFG.$$$", "*.TXT", 6); },
       {pkzip, "-ex", "-a", "-k", archive, "a.txt"}},
      {"a pattern with a drive gives host paths",
       [&] { return progs_.archive_add("C:\\FILES\\NEWCFG.$$$", "C:\\FILES\\*.*", 6); },
       {pkzip, "-ex", "-a", "-k", archive, archive}},
      {"a pattern without a match is passed as it is",
       [&] { return progs_.archive_add("C:\\FILES\\NEWCFG.$$$", "*.XYZ NEW", 6); },
       {pkzip, "-ex", "-a", "-k", archive, "*.XYZ", "NEW"}},
      {"list argument keeps its mark",
       [&] { return progs_.archive_add_list("C:\\FILES\\NEWCFG.$$$", "@C:\\WORK\\TEVTGT.TXT", 6); },
       {pkzip, "-ex", "-a", "-k", archive, "@" + box_.host("WORK/TEVTGT.TXT")}},
      {"ARJ takes the list with '!'",
       [&] { return progs_.archive_add_list("C:\\FILES\\NEWCFG.$$$", "@C:\\WORK\\TEVTGT.TXT", 1); },
       {box_.host("bin/ARJ.EXE"), "a", "-e", archive, "!" + box_.host("WORK/TEVTGT.TXT")}},
      {"extract", [&] { return progs_.archive_extract("C:\\FILES\\NEWCFG.$$$", 6); },
       {box_.host("bin/unzip"), "-o", "-ed", archive}},
      {"extract named members: names inside the archive are not mapped",
       [&] { return progs_.archive_extract_files("C:\\FILES\\NEWCFG.$$$", "FILE_ID.DIZ DESC.SDI", 6); },
       {box_.host("bin/unzip"), "-o", "-ed", archive, "FILE_ID.DIZ", "DESC.SDI"}},
      {"ARJ comment", [&] { return progs_.archive_comment("C:\\FILES\\NEWCFG.$$$", 1, "C:\\TEV\\TEVTMP.CMT"); },
       {box_.host("bin/ARJ.EXE"), "c", "-s1", archive, "-z" + box_.host("TEV/TEVTMP.CMT")}},
      {"PKZIP comment from standard input",
       [&] { return progs_.archive_comment("C:\\FILES\\NEWCFG.$$$", 6, "C:\\TEV\\TEVTMP.CMT"); },
       {pkzip, "-)", "-k", archive, "-z"}, box_.host("TEV/TEVTMP.CMT")},
      {"RAR comment", [&] { return progs_.archive_comment("C:\\FILES\\NEWCFG.$$$", 9, "C:\\TEV\\TEVTMP.CMT"); },
       {box_.host("bin/rar"), "c", archive, "=" + box_.host("TEV/TEVTMP.CMT")}},
  };
  for (const Case& c : cases) {
    runner_.calls.clear();
    EXPECT_EQ(c.op(), 0) << c.what;
    ASSERT_EQ(runner_.calls.size(), 1u) << c.what;
    EXPECT_EQ(runner_.calls[0].argv, c.argv) << c.what;
    EXPECT_EQ(runner_.calls[0].options.cwd, cwd()) << c.what;
    EXPECT_EQ(runner_.calls[0].options.stdin_file, c.stdin_file) << c.what;
    EXPECT_FALSE(runner_.calls[0].options.stdin_text) << c.what;
  }
  // Every child returned 0, and neither a success nor an unmatched pattern leaves a line in the
  // log.
  EXPECT_TRUE(log().empty());
}

// The configured "-q" is not passed on, and the prepared comment travels as text, not as a file
// redirection. "Comment\r\n" becomes "Comment\n" plus one closing line feed.
TEST_F(ExtProg, InfoZipCommentTakesTheArchiveAfterDashZ) {
  exe("bin/zip");
  archiver(6, "zip", "unzip", "-q", "-q -o");
  box_.write("WORK/TMPDIR.TEV/TEVTMP.CMT", "Comment\r\n");
  EXPECT_EQ(progs_.archive_comment("C:\\FILES\\T.ZIP", 6, "TEVTMP.CMT"), 0);
  ASSERT_EQ(runner_.calls.size(), 1u);
  EXPECT_EQ(runner_.calls[0].argv, (Argv{box_.host("bin/zip"), "-z", box_.host("FILES/T.ZIP")}));
  EXPECT_EQ(runner_.calls[0].options.stdin_text, std::optional<std::string>("Comment\n\n"));
}

// Separates the two outcomes that start nothing: -1 with an error line when a named program cannot
// be run, and a silent 1 when no program is configured or the type lies outside rows 0 to 9.
TEST_F(ExtProg, CommandsThatCannotRunAreErrorsNotErrorlevelZero) {
  exe("bin/pkzip");
  archiver(6, "PKZIP.EXE", "NOSUCH.EXE", "-a", "-x");
  archiver(7, "", "", "a", "e");
  // 300 characters exceed kMaxArguments (255), so the call must refuse the command and not shorten
  // the list, which would archive the wrong files.
  const std::string long_files(300, 'F');
  struct Case {
    const char* what;
    std::function<std::int16_t()> op;
    std::int16_t result;
    std::string log;
  } cases[] = {
      {"missing program", [&] { return progs_.archive_extract("C:\\FILES\\A.ZIP", 6); }, -1,
       "! Error executing 'NOSUCH.EXE' - (No such file or directory)"},
      {"line that would have to be cut", [&] { return progs_.archive_add("C:\\FILES\\A.ZIP", long_files, 6); }, -1,
       "! Error executing 'PKZIP.EXE' - (Argument list too long)"},
      {"unmapped drive", [&] { return progs_.archive_add("Q:\\A.ZIP", "X", 6); }, -1,
       "! Error executing 'PKZIP.EXE' - (Drive not mapped)"},
      {"empty program name", [&] { return progs_.archive_add("C:\\FILES\\A.ZOO", "X", 7); }, 1, ""},
      {"type outside the table", [&] { return progs_.archive_add("C:\\FILES\\A.ZIP", "X", 10); }, 1, ""},
      {"missing sysop program", [&] { return progs_.run_program("C:\\UTIL\\NIGHTLY", "x"); }, -1,
       "! Error executing 'C:\\UTIL\\NIGHTLY' - (No such file or directory)"},
  };
  for (const Case& c : cases) {
    // Emptied before each case so that log() returns only what this case wrote. An empty expected
    // text stands for no line at all, not for a blank one.
    box_.write("TEV/TEV.L$G", "");
    EXPECT_EQ(c.op(), c.result) << c.what;
    EXPECT_EQ(log(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log}) << c.what;
  }
  EXPECT_TRUE(runner_.calls.empty());
}

// The log rule depends on the operation: adding and extracting everything report errorlevels above
// 0, extracting named files and setting a comment return them silently. The logged command shows
// DOS names as the caller gave them, not the host paths the child received, and keeps a trailing
// blank when there are no file names.
TEST_F(ExtProg, ErrorlevelsAndFailuresInTheLog) {
  exe("bin/pkzip");
  exe("bin/unzip");
  archiver(6, "PKZIP.EXE", "UNZIP", "-a", "-x");
  struct Case {
    const char* what;
    RunResult child;
    std::function<std::int16_t()> op;
    std::int16_t result;
    std::string log;
  } cases[] = {
      {"add logs its errorlevel", {3, ""}, [&] { return progs_.archive_add("C:\\FILES\\A.ZIP", "X.TXT", 6); }, 3,
       " - PKZIP.EXE returned errorlevel 3 on [PKZIP.EXE -a C:\\FILES\\A.ZIP X.TXT]"},
      {"extract logs its errorlevel", {2, ""}, [&] { return progs_.archive_extract("C:\\FILES\\A.ZIP", 6); }, 2,
       " - UNZIP returned errorlevel 2 on [UNZIP -x C:\\FILES\\A.ZIP ]"},
      {"extract of named files does not", {2, ""},
       [&] { return progs_.archive_extract_files("C:\\FILES\\A.ZIP", "X", 6); }, 2, ""},
      {"comment does not", {2, ""}, [&] { return progs_.archive_comment("C:\\FILES\\A.ZIP", 6, "C.CMT"); }, 2, ""},
      {"killed by a signal", {-1, "Killed"}, [&] { return progs_.archive_add("C:\\FILES\\A.ZIP", "X", 6); }, -1,
       "! Error executing 'PKZIP.EXE' - (Killed)"},
      {"errorlevel 1 of the command processor is not logged", {1, ""},
       [&] { return progs_.run_program("", "true"); }, 1, ""},
      {"other errorlevels of the command processor are", {2, ""}, [&] { return progs_.run_program("", "false"); },
       2, " - /bin/sh returned errorlevel 2 on [/bin/sh -c false]"},
  };
  for (const Case& c : cases) {
    box_.write("TEV/TEV.L$G", "");
    // A status of -1 with a text imitates a child ended by a signal, which must come out as an
    // execution error and not as an errorlevel.
    runner_.next = c.child;
    EXPECT_EQ(c.op(), c.result) << c.what;
    EXPECT_EQ(log(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log}) << c.what;
  }
}

// Pins the limit as strictly more than three times the size: for 1000000 bytes, 3000000 free is
// refused and 3000001 is enough.
TEST_F(ExtProg, ExtractNeedsMoreThanThreeTimesTheArchiveFree) {
  exe("bin/unzip");
  archiver(6, "PKZIP.EXE", "UNZIP", "-a", "-x");
  box_.write("FILES/BIG.ZIP", "");
  // Gives the file its size without writing a million bytes.
  std::filesystem::resize_file(box_.host("FILES/BIG.ZIP"), 1000000);
  std::int64_t free = 0;
  // Captured by reference, so the later assignments to `free` change the answer without installing
  // a new function.
  progs_.free_space = [&](std::string_view) { return free; };

  free = 3000000;
  EXPECT_EQ(progs_.archive_extract("C:\\FILES\\BIG.ZIP", 6), 1);
  // Extracting named members is held to the same limit as extracting everything, although one
  // small file might fit.
  EXPECT_EQ(progs_.archive_extract_files("C:\\FILES\\BIG.ZIP", "FILE_ID.DIZ", 6), 1);
  EXPECT_TRUE(runner_.calls.empty());
  EXPECT_EQ(log(), (std::vector<std::string>{"! Not enough free space to decompress 'C:\\FILES\\BIG.ZIP'",
                                             "! Not enough free space to decompress 'C:\\FILES\\BIG.ZIP'"}));
  free = 3000001;
  EXPECT_EQ(progs_.archive_extract("C:\\FILES\\BIG.ZIP", 6), 0);
  EXPECT_EQ(runner_.calls.size(), 1u);
}

TEST_F(ExtProg, ScreenIsSavedAndConsoleHandedToTheChild) {
  exe("bin/pkzip");
  archiver(6, "PKZIP.EXE", "UNZIP", "-a", "-x");
  console_.write_at(5, 10, 0x1E, "status frame");
  console_.set_cursor_shape(con::CursorShape::normal);
  // Taken after the frame is written, as the image that must be back once the child has ended.
  const std::vector<std::uint8_t> before = console_.save();

  progs_.archive_add("C:\\FILES\\A.ZIP", "X", 6);
  ASSERT_EQ(runner_.calls.size(), 1u);
  EXPECT_TRUE(runner_.calls[0].console_suspended);
  // Checks only the first 40 columns: 12 for the opening text, 13 for "PKZIP.EXE -a " and 15 for
  // the archive and its blank.
  EXPECT_EQ(runner_.calls[0].row1.substr(0, 40), "Executing: 'PKZIP.EXE -a C:\\FILES\\A.ZIP ");
  EXPECT_EQ(runner_.calls[0].row1_attr, 12);
  EXPECT_FALSE(console_.suspended);
  EXPECT_EQ(console_.save(), before);
  // The cursor was made visible before the call and ends hidden, while the saved images are equal;
  // the cursor shape is thus not restored with the screen.
  EXPECT_EQ(console_.cursor_shape(), con::CursorShape::hidden);

  // With the screen's saving off (a caller keeps one copy over many
  // children) the cleared screen stays.
  run_screen().save_enabled = 0;
  progs_.archive_add("C:\\FILES\\A.ZIP", "X", 6);
  // run_screen() does not belong to the fixture, so the switch has to be put back or later tests
  // would run with saving off.
  run_screen().save_enabled = 1;
  EXPECT_EQ(console_.row_text(10).find("status frame"), std::string::npos);
}

// Each name is looked up in a set of files that differ in case, extension and permission. LHA and
// lha exist side by side, which needs a case-sensitive file system: "LHA.EXE" loses its extension
// and then takes the exact match LHA, while "lha" takes lha. A DOS path falls back to PATH only
// when the name has no dot, so C:\UTIL\TOOL is found in bin and C:\UTIL\TOOL.EXE is not found.
TEST_F(ExtProg, ProgramLookup) {
  exe("bin/pkzip");
  exe("bin/ARJ.EXE");
  exe("bin/lha");
  exe("bin/LHA");
  exe("bin/Tool");
  // Written without execute permission; unlike a .BAT file it must not count as found.
  box_.write("bin/plain.EXE", "not executable");
  exe("UTIL/scan");
  box_.write("UTIL/NIGHTLY.BAT", "echo\n");
  exe("WORK/TMPDIR.TEV/planted");
  exe("WORK/TMPDIR.TEV/PKUNZIP.EXE");
  struct Case {
    std::string name;
    std::string host;  // empty: not found
    bool script = false;
  } cases[] = {
      {"PKZIP.EXE", box_.host("bin/pkzip")},
      {"pkzip.exe", box_.host("bin/pkzip")},
      {"ARJ.EXE", box_.host("bin/ARJ.EXE")},
      {"arj", box_.host("bin/ARJ.EXE")},
      {"LHA.EXE", box_.host("bin/LHA")},
      {"lha", box_.host("bin/lha")},
      {"TOOL", box_.host("bin/Tool")},
      {"plain.EXE", ""},
      {"C:\\UTIL\\SCAN.EXE", box_.host("UTIL/scan")},
      {"C:\\UTIL\\NIGHTLY", box_.host("UTIL/NIGHTLY.BAT"), true},
      {"C:\\UTIL\\TOOL", box_.host("bin/Tool")},  // dotless: PATH after the directory
      {"C:\\UTIL\\TOOL.EXE", ""},
      {box_.host("bin/pkzip"), box_.host("bin/pkzip")},
      {"planted", ""},  // the current directory is never searched
      {"PKUNZIP.EXE", ""},
      {"C:\\UTIL\\", ""},
  };
  for (const Case& c : cases) {
    std::optional<FoundProgram> found = find_program(c.name);
    if (c.host.empty()) {
      EXPECT_FALSE(found) << c.name << " found " << (found ? found->host : "");
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->host, c.host) << c.name;
    EXPECT_EQ(found->script, c.script) << c.name;
  }
  // Empty and relative PATH entries do not bring the current directory in.
  EnvGuard path("PATH", (":.:" + box_.host("bin")).c_str());
  dos::change_drive('C');
  dos::change_dir("C:\\WORK\\TMPDIR.TEV");
  // Moves the process itself into the directory that holds "planted". Otherwise the empty and "."
  // entries would point elsewhere and the check below would pass without proving anything.
  testing_support::CwdGuard here(cwd());
  EXPECT_FALSE(find_program("planted"));
}

// Only two errorlevels have a definite meaning: the row's own number means a virus and 0 means
// none found. Anything else must end as kScanFailed, so that a scanner that broke down does not
// pass a file. The "12" row with a child returning 1 shows that whole numbers are compared, and "
// 12" that a leading blank is accepted.
TEST_F(ExtProg, VirusScan) {
  exe("UTIL/scan");
  box_.write("WORK/TMPDIR.TEV/A.EXE", "");
  RecordingPoster poster;
  set_sysop_reporter(&poster);
  struct Case {
    const char* level;
    RunResult child;
    std::int16_t result;
    std::string log;
  } cases[] = {
      {"1", {1, ""}, kVirusFound, ""},
      {"1", {2, ""}, kScanFailed, "! [VIRUS] Scanner #2 failed on 'C:\\FILES\\X.ZIP' (errorlevel 2)"},
      {"12", {1, ""}, kScanFailed, "! [VIRUS] Scanner #2 failed on 'C:\\FILES\\X.ZIP' (errorlevel 1)"},
      {"1", {0, ""}, kScanClean, ""},
      {" 12", {12, ""}, kVirusFound, ""},
      {"1", {-1, "Permission denied"}, kScanFailed, "! Error executing 'C:\\UTIL\\SCAN.EXE' - (Permission denied)"},
      {"", {0, ""}, kScanFailed, "! [VIRUS] Scanner #2 has no virus errorlevel 1-255 ('')"},
      {"abc", {0, ""}, kScanFailed, "! [VIRUS] Scanner #2 has no virus errorlevel 1-255 ('abc')"},
      {"0", {0, ""}, kScanFailed, "! [VIRUS] Scanner #2 has no virus errorlevel 1-255 ('0')"},
  };
  for (const Case& c : cases) {
    box_.write("TEV/TEV.L$G", "");
    runner_.calls.clear();
    poster.texts.clear();
    poster.subjects.clear();
    // The program name and its directory are separate fields; the error line shows them joined as
    // C:\UTIL\SCAN.EXE.
    scanner(2, "SCAN.EXE", "/nomem /sub", "C:\\UTIL\\", c.level);
    runner_.next = c.child;
    EXPECT_EQ(progs_.virus_scan(2, "C:\\FILES\\X.ZIP"), c.result) << c.level << c.child.status;
    EXPECT_EQ(log(), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    // These rows have no usable errorlevel from 1 to 255. The scanner must not even start, because
    // its answer could not be judged, not even a 0.
    if (c.log.find("errorlevel 1-255") != std::string::npos) {
      EXPECT_TRUE(runner_.calls.empty());
      continue;
    }
    ASSERT_EQ(runner_.calls.size(), 1u);
    // The scanner is given the files of the current directory, here only A.EXE; the path in the
    // report text is never scanned itself.
    EXPECT_EQ(runner_.calls[0].argv, (Argv{box_.host("UTIL/scan"), "/nomem", "/sub", "A.EXE"}));
    if (c.result == kVirusFound) {
      EXPECT_EQ(poster.subjects, std::vector<std::string>{"Possible virus found!"});
      EXPECT_EQ(poster.texts, std::vector<std::string>{
                                  "At the post time of this message, scanner #2 returned the\r\n"
                                  "errorlevel defined to indicate a virus was found in 'C:\\FILES\\X.ZIP'.\r\n"
                                  "\r\n\r\n--- TEV 3.20"});
      // After posting, the report file must be gone from the work directory; without a reporter it
      // stays, as the last part of this test shows.
      EXPECT_FALSE(box_.exists("WORK/TEVVIRUS.MSG"));
    } else {
      EXPECT_TRUE(poster.subjects.empty());
    }
  }

  // A row without a program is skipped.
  runner_.calls.clear();
  scanner(3, "", "/all", "C:\\UTIL\\", "1");
  EXPECT_EQ(progs_.virus_scan(3, "X"), kScanClean);
  EXPECT_TRUE(runner_.calls.empty());

  // Without a poster the report stays in the work directory.
  set_sysop_reporter(nullptr);
  scanner(2, "SCAN.EXE", "", "C:\\UTIL\\", "1");
  runner_.next = {1, ""};
  EXPECT_EQ(progs_.virus_scan(2, "C:\\FILES\\Y.ZIP"), kVirusFound);
  EXPECT_TRUE(box_.exists("WORK/TEVVIRUS.MSG"));
}

// Checks which parts of a shell line are quoted: paths found or mapped by the code are, the
// sysop's own argument text is not, so $HOME and the redirection remain for the shell to
// interpret. Naming the command processor itself adds no second shell: with no arguments the
// vector is just /bin/sh, otherwise /bin/sh -c and the text.
TEST_F(ExtProg, SysopProgramsGoThroughTheShellWithQuotedPaths) {
  exe("UTIL/tool");
  box_.write("UTIL/NIGHTLY.BAT", "echo\n");
  exe("bin/edit");
  const std::string tool = box_.host("UTIL/tool");
  // The apostrophe is the one character that single quotes cannot hold directly, so this name
  // tests the quoting itself.
  const std::string file = box_.host("FILES/it's.txt");
  box_.write("FILES/it's.txt", "");
  struct Case {
    const char* what;
    std::function<std::int16_t()> op;
    Argv argv;
  } cases[] = {
      {"program with sysop arguments as written",
       [&] { return progs_.run_program("C:\\UTIL\\TOOL.EXE", "-x $HOME 'q' > out"); },
       {"/bin/sh", "-c", proc::shell_quote(tool) + " -x $HOME 'q' > out"}},
      {"program without arguments", [&] { return progs_.run_program("c:\\util\\tool", ""); },
       {"/bin/sh", "-c", proc::shell_quote(tool)}},
      {"batch file without execute permission",
       [&] { return progs_.run_program("C:\\UTIL\\NIGHTLY", "ALL"); },
       {"/bin/sh", "-c", "/bin/sh " + proc::shell_quote(box_.host("UTIL/NIGHTLY.BAT")) + " ALL"}},
      {"empty program: the arguments are the command", [&] { return progs_.run_program("", "echo hi > x"); },
       {"/bin/sh", "-c", "echo hi > x"}},
      {"the command processor's name starts the shell", [&] { return progs_.run_program("COMMAND.COM", ""); },
       {"/bin/sh"}},
      {"the command processor with a command", [&] { return progs_.run_program("C:\\COMMAND.COM", "ls"); },
       {"/bin/sh", "-c", "ls"}},
      {"editor with a file path: mapped and quoted",
       [&] { return progs_.run_program_on_file("EDIT", "C:\\FILES\\IT'S.TXT"); },
       {"/bin/sh", "-c", proc::shell_quote(box_.host("bin/edit")) + " " + proc::shell_quote(file)}},
  };
  for (const Case& c : cases) {
    runner_.calls.clear();
    EXPECT_EQ(c.op(), 0) << c.what;
    ASSERT_EQ(runner_.calls.size(), 1u) << c.what;
    EXPECT_EQ(runner_.calls[0].argv, c.argv) << c.what;
    EXPECT_EQ(runner_.calls[0].options.cwd, cwd()) << c.what;
  }
  // The shown command names the program as the sysop wrote it.
  runner_.calls.clear();
  // The name is passed in small letters and displayed in capitals, still as a DOS path and not as
  // the host path of the file; the argument is displayed unchanged.
  progs_.run_program("c:\\util\\tool", "-v");
  EXPECT_EQ(runner_.calls[0].row1.substr(0, 30), "Executing: 'C:\\UTIL\\TOOL -v'  ");

  runner_.calls.clear();
  // The limit of 255 characters holds for shell commands too: 260 are refused with -1 and nothing
  // is started.
  EXPECT_EQ(progs_.run_program("", std::string(260, 'x')), -1);
  EXPECT_TRUE(runner_.calls.empty());
}

// The real spawn layer with the fake archiver script.
class ExtProgSpawn : public ExtProg {
 protected:
  // The base constructor has just installed the recording runner; nullptr switches back to the one
  // that starts processes.
  ExtProgSpawn() { set_program_runner(nullptr); }
  // Reads a file the script wrote, one argument per line. Text after the last line feed is
  // dropped, and an argument that contained a line feed would appear as two.
  std::vector<std::string> recorded(const char* rel) const {
    std::vector<std::string> lines;
    std::string all = box_.read(rel), line;
    for (char ch : all) {
      if (ch == '\n') lines.push_back(line), line.clear();
      else line += ch;
    }
    return lines;
  }
};

TEST_F(ExtProgSpawn, FakeArchiverGetsTheArgumentsAndReturnsItsExitCode) {
  fake("bin/pkzip");
  archiver(6, "PKZIP.EXE", "PKUNZIP.EXE", "-ex -a", "-o");
  box_.write("WORK/TMPDIR.TEV/NEWCFG.$$$", "");
  box_.write("WORK/TMPDIR.TEV/README", "");
  // The record files lie in the sandbox root, outside the child's working directory, or "*.*"
  // would pick them up. The script learns their paths through the inherited environment.
  EnvGuard log_var("FAKE_ARCHIVER_LOG", box_.host("argv").c_str());
  EnvGuard pwd_var("FAKE_ARCHIVER_PWD", box_.host("pwd").c_str());
  EnvGuard exit_var("FAKE_ARCHIVER_EXIT", "7");
  dos::change_drive('C');
  dos::change_dir("C:\\WORK\\TMPDIR.TEV");

  // "*.*" expands to NEWCFG.$$$ and README, and the name given after it is added again: duplicates
  // are passed on, not merged.
  EXPECT_EQ(progs_.archive_add("C:\\FILES\\OUT.ZIP", "*.* NEWCFG.$$$", 6), 7);
  EXPECT_EQ(recorded("argv"), (std::vector<std::string>{box_.host("bin/pkzip"), "-ex", "-a",
                                                        box_.host("FILES/OUT.ZIP"), "NEWCFG.$$$", "README",
                                                        "NEWCFG.$$$"}));
  EXPECT_EQ(recorded("pwd"), std::vector<std::string>{cwd()});
  EXPECT_EQ(log(), std::vector<std::string>{" - PKZIP.EXE returned errorlevel 7 on [PKZIP.EXE -ex -a "
                                            "C:\\FILES\\OUT.ZIP *.* NEWCFG.$$$]"});

  // The missing decompressor: no errorlevel 0 from anywhere.
  EXPECT_EQ(progs_.archive_extract("C:\\FILES\\OUT.ZIP", 6), -1);
}

// Uses the real process start because a recorded vector could not show what a shell in between
// would do to these names.
TEST_F(ExtProgSpawn, HostileFileNamesReachTheArchiverVerbatim) {
  // Names an unpacked archive may bring: none of them may run a command or
  // split into other arguments on the way to the archiver.
  fake("bin/pkzip");
  archiver(6, "PKZIP.EXE", "PKUNZIP.EXE", "-a", "-o");
  // Listed in byte order, since they are compared with a sorted copy of the received arguments and
  // are not sorted themselves.
  const std::vector<std::string> names = {"$HOME", "&touch", "`touch x`", "a b", "it's", "q\"uote", "semi;colon"};
  for (const std::string& n : names) box_.write("WORK/TMPDIR.TEV/" + n, "");
  EnvGuard log_var("FAKE_ARCHIVER_LOG", box_.host("argv").c_str());
  EnvGuard exit_var("FAKE_ARCHIVER_EXIT", "0");
  dos::change_drive('C');
  dos::change_dir("C:\\WORK\\TMPDIR.TEV");

  EXPECT_EQ(progs_.archive_add("C:\\FILES\\OUT.ZIP", "*.*", 6), 0);
  std::vector<std::string> expected = {box_.host("bin/pkzip"), "-a", box_.host("FILES/OUT.ZIP")};
  expected.insert(expected.end(), names.begin(), names.end());
  std::vector<std::string> got = recorded("argv");
  // Must stop the test on failure: the sort below starts at the fourth element and needs at least
  // three before it.
  ASSERT_GE(got.size(), 3u);
  std::sort(got.begin() + 3, got.end());
  EXPECT_EQ(got, expected);
  // A shell that evaluated "`touch x`" would have left this file in the working directory.
  EXPECT_FALSE(box_.exists("WORK/TMPDIR.TEV/x"));
  EXPECT_FALSE(box_.exists("WORK/TMPDIR.TEV/touch"));
}

// Follows the comment through a real pipe or file into the child. The program name decides the
// form: ZIPPER gets the Info-ZIP treatment, PKZIP.EXE the file's bytes unchanged.
TEST_F(ExtProgSpawn, ZipCommentArrivesOnStandardInput) {
  fake("bin/zipper");
  archiver(6, "ZIPPER", "ZIPPER", "", "");
  EnvGuard log_var("FAKE_ARCHIVER_LOG", box_.host("argv").c_str());
  EnvGuard in_var("FAKE_ARCHIVER_STDIN", box_.host("stdin").c_str());
  dos::change_drive('C');
  dos::change_dir("C:\\WORK\\TMPDIR.TEV");
  // Info-ZIP gets bare line feeds and one more at the end (it turns each
  // line feed into CR LF and takes the last one for the end of the input).
  struct Case {
    const char* file;
    const char* input;
  } cases[] = {
      {"Comment line 1\r\nline < 2 $HOME\r\n", "Comment line 1\nline < 2 $HOME\n\n"},
      {"One\r\n\r\nThree", "One\n\nThree\n\n"},
      {"Unix\nlines\n", "Unix\nlines\n\n"},
      {"", ""},
  };
  // A last line without an ending gets one, so "Three" becomes "Three\n" before the closing line
  // feed. An empty file stays empty and does not receive that closing line feed.
  for (const Case& c : cases) {
    box_.write("TEV/TEVTMP.CMT", c.file);
    EXPECT_EQ(progs_.archive_comment("C:\\FILES\\A.ZIP", 6, "C:\\TEV\\TEVTMP.CMT"), 0);
    EXPECT_EQ(box_.read("stdin"), c.input) << c.file;
    EXPECT_EQ(recorded("argv"), (std::vector<std::string>{box_.host("bin/zipper"), "-z", box_.host("FILES/A.ZIP")}));
  }
  // PKZIP reads the DOS text as it is.
  fake("bin/pkzip");
  archiver(6, "PKZIP.EXE", "PKUNZIP.EXE", "", "");
  box_.write("TEV/TEVTMP.CMT", "Line 1\r\nLine 2\r\n");
  EXPECT_EQ(progs_.archive_comment("C:\\FILES\\A.ZIP", 6, "C:\\TEV\\TEVTMP.CMT"), 0);
  EXPECT_EQ(box_.read("stdin"), "Line 1\r\nLine 2\r\n");

  // A comment file that is gone starts nothing.
  archiver(6, "ZIPPER", "ZIPPER", "", "");
  std::filesystem::remove(box_.host("TEV/TEVTMP.CMT"));
  // The earlier cases left this record behind; with it removed, its absence afterwards proves that
  // no child was started.
  std::filesystem::remove(box_.host("argv"));
  EXPECT_EQ(progs_.archive_comment("C:\\FILES\\A.ZIP", 6, "C:\\TEV\\TEVTMP.CMT"), -1);
  EXPECT_FALSE(box_.exists("argv"));
}

TEST_F(ExtProgSpawn, ShellLineWithQuoteAndSpacesInThePath) {
  box_.mkdir("it's a \"dir\"");
  // Maps drive D: to a directory whose name holds an apostrophe, blanks and double quotes, so the
  // program's own path has to survive the shell.
  EnvGuard drive("TEV_DRIVE_D", box_.host("it's a \"dir\"").c_str());
  // The script writes each argument followed by '|' into a file beside itself. "one|two three|"
  // therefore shows two arguments, with the sysop's quotes taken off by the shell.
  exe("it's a \"dir\"/tool", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/ran\"\n");
  EXPECT_EQ(progs_.run_program("D:\\TOOL", "one 'two three'"), 0);
  EXPECT_EQ(box_.read("it's a \"dir\"/ran"), "one|two three|");

  box_.write("it's a \"dir\"/NEWCFG.$$$", "x");
  // Copies the file named by its argument. An unquoted NEWCFG.$$$ would not arrive as written,
  // because a shell replaces "$$" with its process number.
  exe("bin/show", "cat \"$1\" > \"$1.copy\"\n");
  EXPECT_EQ(progs_.run_program_on_file("SHOW", "D:\\NEWCFG.$$$"), 0);
  EXPECT_EQ(box_.read("it's a \"dir\"/NEWCFG.$$$.copy"), "x");
}

// The real Info-ZIP pair: add, comment, extract all, extract named.
TEST_F(ExtProgSpawn, InfoZipRoundTrip) {
  // Looks through the fixture's PATH, which includes the system directories, and skips the test on
  // machines without the tools.
  if (!find_program("zip") || !find_program("unzip")) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
  // For unzip, -o overwrites without asking; a prompt would leave the test waiting for input.
  archiver(6, "zip", "unzip", "-q", "-q -o");
  box_.write("WORK/SRC/README", "no dot\n");
  box_.write("WORK/SRC/NEWCFG.$$$", "dollars\n");
  box_.write("WORK/SRC/FILE_ID.DIZ", "description\n");
  box_.write("TEV/TEVTMP.CMT", "The comment\n");
  box_.mkdir("WORK/OUT");
  box_.mkdir("WORK/ONE");

  // The current directory is both the source of "*.*" and the place of extraction, so it is
  // changed before each step. The archive lies in FILES and so does not become a member of itself.
  ASSERT_TRUE(dos::change_dir("C:\\WORK\\SRC"));
  ASSERT_EQ(progs_.archive_add("C:\\FILES\\TEST.ZIP", "*.*", 6), 0);
  ASSERT_EQ(progs_.archive_comment("C:\\FILES\\TEST.ZIP", 6, "C:\\TEV\\TEVTMP.CMT"), 0);

  ASSERT_TRUE(dos::change_dir("C:\\WORK\\OUT"));
  ASSERT_EQ(progs_.archive_extract("C:\\FILES\\TEST.ZIP", 6), 0);
  EXPECT_EQ(box_.read("WORK/OUT/README"), "no dot\n");
  EXPECT_EQ(box_.read("WORK/OUT/NEWCFG.$$$"), "dollars\n");
  EXPECT_EQ(box_.read("WORK/OUT/FILE_ID.DIZ"), "description\n");

  ASSERT_TRUE(dos::change_dir("C:\\WORK\\ONE"));
  ASSERT_EQ(progs_.archive_extract_files("C:\\FILES\\TEST.ZIP", "FILE_ID.DIZ", 6), 0);
  EXPECT_TRUE(box_.exists("WORK/ONE/FILE_ID.DIZ"));
  // README is in the archive but was not named, so its absence proves that the member list was
  // respected.
  EXPECT_FALSE(box_.exists("WORK/ONE/README"));

  // Reads the comment back with unzip itself, started directly and not through progs_, so the
  // check does not depend on the code under test.
  std::string line = "unzip -z " + proc::shell_quote(box_.host("FILES/TEST.ZIP")) + " > " +
                     proc::shell_quote(box_.host("comment.out"));
  ASSERT_EQ(proc::spawn_wait(proc::shell_command(line)).status, 0);
  // Searches for the text instead of comparing the whole output, since unzip -z also prints the
  // archive's name.
  EXPECT_NE(box_.read("comment.out").find("The comment"), std::string::npos);
  EXPECT_TRUE(log().empty());
}

}  // namespace
