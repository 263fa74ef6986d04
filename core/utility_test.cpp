/*
 * Tests option words, the run log, the settings derived for a run and changes of directory. The
 * log tests share a fixture that puts the system directory on a sandbox drive, stops the clock and
 * installs its configuration for the whole process, so that complete lines can be compared byte
 * for byte. In them write_log fills a temporary log and, for error lines, ERRORS.TEV;
 * run_completed then posts reports, merges the temporary log into the log file and deletes the
 * temporaries. Tests of a full disk and of outside readers fork a child, so that a file size limit
 * or a second file handle stays out of the test process.
 */
#include "core/utility.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/screen.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

using testing_support::Sandbox;

// Builds a command line as main would get it, with the program name in front of the words. The
// pointers lead into the caller's strings, which live until the call returns.
CommandLine make_cmd(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"TEV"};
  for (const auto& w : words) argv.push_back(w.c_str());
  return CommandLine(static_cast<int>(argv.size()), argv.data());
}

// One question to option_selected: the words typed, the option word looked for, the area number n
// and the answer. An n of 0 or below asks about the task as a whole, not about an area.
struct OptionCase {
  std::vector<std::string> words;
  const char* word;
  int n;
  int expected;
};

class OptionSelected : public ::testing::TestWithParam<OptionCase> {};

// The command line is built anew for each case, so no case can depend on another.
TEST_P(OptionSelected, Answers) {
  const OptionCase& c = GetParam();
  EXPECT_EQ(Utility::option_selected(make_cmd(c.words), c.word, c.n), c.expected);
}

// The words hold brackets and commas, which a test name may not contain, so the cases are named by
// their position in the table.
std::string option_case_name(const ::testing::TestParamInfo<OptionCase>& info) {
  return "case" + std::to_string(info.index);
}

// Worked example: in SORT[5-9x,12] the range 5-9 is complete when the x is met, so area 7 gives 1;
// the x ends the scan, 12 is never reached and area 12 gives 0. Once there are words but none
// contains the option word, the answer is 0, as for REARC beside a SORT list. Where the option
// word stands without a list, an area gets -1 instead of 1, so a caller can tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionSelected,
    ::testing::Values(
        // No words: every task follows its stored settings.
        OptionCase{{}, "SORT", 0, 1}, OptionCase{{}, "REARC", 7, 1},
        // A list with single numbers and a range.
        OptionCase{{"SORT[1,3,5-9]"}, "SORT", 0, 1}, OptionCase{{"SORT[1,3,5-9]"}, "SORT", 1, 1},
        OptionCase{{"SORT[1,3,5-9]"}, "SORT", 3, 1}, OptionCase{{"SORT[1,3,5-9]"}, "SORT", 5, 1},
        OptionCase{{"SORT[1,3,5-9]"}, "SORT", 7, 1}, OptionCase{{"SORT[1,3,5-9]"}, "SORT", 9, 1},
        OptionCase{{"SORT[1,3,5-9]"}, "SORT", 2, 0}, OptionCase{{"SORT[1,3,5-9]"}, "SORT", 4, 0},
        OptionCase{{"SORT[1,3,5-9]"}, "SORT", 10, 0}, OptionCase{{"SORT[1,3,5-9]"}, "REARC", 0, 0},
        // Without a list: -1 for an area, 1 without one.
        OptionCase{{"SORT"}, "SORT", 4, -1}, OptionCase{{"SORT"}, "SORT", 0, 1},
        OptionCase{{"SORT[3]"}, "SORT", -2, 1},
        // The first word that contains the option word decides; case does
        // not matter.
        OptionCase{{"sort[2]", "SORT[3]"}, "SORT", 3, 0}, OptionCase{{"sort[2]", "SORT[3]"}, "SORT", 2, 1},
        OptionCase{{"BACKUP", "/sort[4]"}, "SORT", 4, 1},
        // Substring match.
        OptionCase{{"BBSDLS"}, "BBSDL", 0, 1}, OptionCase{{"NEWUSER_MSG"}, "_MSG", 0, 1},
        OptionCase{{"OKFILE100"}, "OKFILE", 0, 1}, OptionCase{{"OKFILE100"}, "OKFILE", 2, -1},
        // An unterminated list: a number at the end of the word is not tested.
        OptionCase{{"SORT[1,2"}, "SORT", 1, 1}, OptionCase{{"SORT[1,2"}, "SORT", 2, 0},
        // A closing bracket without an opening one is an empty list.
        OptionCase{{"SORT]"}, "SORT", 1, 0}, OptionCase{{"SORT[]"}, "SORT", 1, 0},
        // Any other character ends the scan.
        OptionCase{{"SORT[1;2]"}, "SORT", 1, 0}, OptionCase{{"SORT[1;2]"}, "SORT", 2, 0},
        OptionCase{{"SORT[5-9x,12]"}, "SORT", 7, 1}, OptionCase{{"SORT[5-9x,12]"}, "SORT", 12, 0},
        // Items after a range, empty items, an open range.
        OptionCase{{"SORT[5-9,12]"}, "SORT", 12, 1}, OptionCase{{"SORT[5-9,12]"}, "SORT", 10, 0},
        OptionCase{{"SORT[1,,4]"}, "SORT", 4, 1}, OptionCase{{"SORT[5-]"}, "SORT", 5, 0},
        OptionCase{{"SORT[9-5]"}, "SORT", 7, 0},
        // Numbers outside 0..32767 select nothing (no 16-bit wrap-around).
        OptionCase{{"SORT[65537]"}, "SORT", 1, 0}, OptionCase{{"SORT[1-65537]"}, "SORT", 5, 0},
        OptionCase{{"SORT[32767]"}, "SORT", 32767, 1},
        OptionCase{{"SORT[123456789012345678901234567890,3]"}, "SORT", 3, 1}),
    option_case_name);

// The upper-cased copy serves the matching and the raw one keeps the typed case; both leave out
// the program name.
TEST(CommandLineTest, KeepsTypedAndUpperCasedCopies) {
  CommandLine cmd = make_cmd({"sort[1-2]", "/Backup"});
  EXPECT_EQ(cmd.words, (std::vector<std::string>{"SORT[1-2]", "/BACKUP"}));
  EXPECT_EQ(cmd.raw, (std::vector<std::string>{"sort[1-2]", "/Backup"}));
  EXPECT_TRUE(make_cmd({}).empty());
}

// A configuration with its system directory in a sandbox drive and a clock
// that stands at 5 March 2024 13:05:09.
class RunLog : public ::testing::Test {
 protected:
  // The fixed time gives each line the same 19-character prefix, date format 0 putting the month
  // first. The configuration goes in by pointer, so a test can change cfg_ later and the next
  // write_log follows it.
  RunLog() : box_('C'), clock_(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}) {
    box_.mkdir("TEV");
    cfg_.body.set_system_path("C:\\TEV\\");
    cfg_.body.set_log_file("C:\\TEV\\TEV.LOG");
    cfg_.body.set_date_format(0);
    cfg_.body.set_log_level(kLogNormal);
    set_run_config(&cfg_);
    set_run_log_enabled(true);
    reset_run_error_count();
    dos::set_clock(&clock_);
  }
  // The clock and the configuration are members of this fixture and the installed pointers would
  // outlive them, so they are taken out here, before the members go. The error count belongs to
  // the process and is zeroed for the next test.
  ~RunLog() override {
    dos::set_clock(nullptr);
    set_run_config(nullptr);
    set_sysop_reporter(nullptr);
    reset_run_error_count();
  }
  // The temporary log takes the log file's name with the extension L$G, so this path holds only
  // while the log file is called TEV.LOG.
  std::string temp_log() const { return box_.read("TEV/TEV.L$G"); }
  std::string errors_file() const { return box_.read("TEV/ERRORS.TEV"); }

  Sandbox box_;
  dos::FixedClock clock_;
  Config cfg_;
  Utility util_;
};

// A line is the date, the time, two spaces, the text and a DOS line end. Text without an error
// mark at its start leaves ERRORS.TEV uncreated and the count at 0.
TEST_F(RunLog, LineFormatAndPaths) {
  EXPECT_EQ(Utility::temp_log_path(), "C:\\TEV\\TEV.L$G");
  EXPECT_EQ(Utility::errors_path(), "C:\\TEV\\ERRORS.TEV");
  util_.write_log("Beginning file area operations", kLogMinimal);
  EXPECT_EQ(temp_log(), "03-05-24 13:05:09  Beginning file area operations\r\n");
  EXPECT_FALSE(box_.exists("TEV/ERRORS.TEV"));
  EXPECT_EQ(run_error_count(), 0);
}

// A line is written when its level is not above the configured one: with 0 configured, levels -1
// and 0 pass and 1 is dropped.
TEST_F(RunLog, LevelsAgainstConfiguredLevel) {
  struct Case {
    int configured, level;
    bool written;
  };
  const Case cases[] = {{-1, -1, true}, {-1, 0, false}, {-1, 1, false}, {0, -1, true}, {0, 0, true},
                        {0, 1, false},  {1, -1, true},  {1, 0, true},   {1, 1, true}};
  for (const Case& c : cases) {
    // Emptied for each case, so that any content afterwards comes from this one line.
    box_.write("TEV/TEV.L$G", "");
    cfg_.body.set_log_level(static_cast<std::int16_t>(c.configured));
    util_.write_log("! line", c.level);
    EXPECT_EQ(!temp_log().empty(), c.written) << "configured " << c.configured << " level " << c.level;
  }
  // Only the written error lines counted: 1 + 2 + 3.
  EXPECT_EQ(run_error_count(), 6);
  EXPECT_EQ(util_.errors, 6);
}

// A '!' or '?' at the start makes an error line, which goes to both files. Each Utility counts its
// own errors while the run count adds them up: 2 from util_ and 1 from other make 3.
TEST_F(RunLog, ErrorLinesGoToErrorsFileAndCount) {
  cfg_.body.set_log_level(kLogMinimal);
  util_.write_log("! [SORT] Unable to allocate sorting array", kLogMinimal);
  util_.write_log("? [LOGS] Unable to open 'X' - (No such file or directory)", kLogMinimal);
  util_.write_log("Not an error", kLogMinimal);
  Utility other;
  other.write_log("! [OTHER] failed", kLogMinimal);
  const std::string expected_errors =
      "03-05-24 13:05:09  ! [SORT] Unable to allocate sorting array\r\n"
      "03-05-24 13:05:09  ? [LOGS] Unable to open 'X' - (No such file or directory)\r\n"
      "03-05-24 13:05:09  ! [OTHER] failed\r\n";
  EXPECT_EQ(errors_file(), expected_errors);
  EXPECT_EQ(util_.errors, 2);
  EXPECT_EQ(other.errors, 1);
  EXPECT_EQ(run_error_count(), 3);  // one count for the whole run
  EXPECT_NE(temp_log().find("Not an error"), std::string::npos);
}

// A line dropped for its level, its empty text or the switched-off log must leave no trace at all:
// no count and no newly created file.
TEST_F(RunLog, DroppedLinesDoNotCount) {
  cfg_.body.set_log_level(kLogMinimal);
  util_.write_log("! level 0 error", kLogNormal);
  util_.write_log("", kLogMinimal);
  set_run_log_enabled(false);
  util_.write_log("! while the run log is off", kLogMinimal);
  EXPECT_EQ(run_error_count(), 0);
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
  EXPECT_FALSE(box_.exists("TEV/ERRORS.TEV"));
}

TEST_F(RunLog, LineEndsAreRemovedAndLongTextsCut) {
  // Line ends inside the text are removed, not replaced by spaces, so one call gives exactly one
  // line in the log.
  util_.write_log("first\r\nsecond\nthird\r", kLogNormal);
  EXPECT_EQ(temp_log(), "03-05-24 13:05:09  firstsecondthird\r\n");

  box_.write("TEV/TEV.L$G", "");
  const std::string long_text(500, 'x');
  util_.logf(kLogNormal, "%s%s", "[TAG] ", long_text.c_str());
  // The limit of 201 characters applies to the text after the prefix; the tag and its space take 6
  // of them, which leaves 195 for the x's.
  std::string expected = "03-05-24 13:05:09  [TAG] " + std::string(201 - 6, 'x') + "\r\n";
  EXPECT_EQ(temp_log(), expected);
}

// The count does not depend on the write: with no system directory there is no file for the line,
// yet the run still ends with one error, and the directory is not created.
TEST_F(RunLog, ErrorCountsWhenTemporaryLogCannotBeOpened) {
  cfg_.body.set_system_path("C:\\MISSING\\");
  util_.write_log("! [COPYFILE] Unable to open 'A'", kLogMinimal);
  EXPECT_EQ(run_error_count(), 1);
  EXPECT_EQ(util_.errors, 1);
  EXPECT_FALSE(box_.exists("MISSING"));
}

TEST_F(RunLog, RunSettingsAreDerivedWithoutTouchingTheBody) {
  cfg_.body.set_continuation_chars("+-!|");
  cfg_.body.set_semicolon_continuation(1);
  cfg_.body.set_continuation_column(0);
  // A copy of the whole body, compared after derive: the added ';' and the column raised from 0 to
  // 1 belong to the run's settings alone and must not reach the stored configuration.
  const TEV_Config before = cfg_.body;
  RunSettings s;
  s.derive(cfg_.body);
  EXPECT_EQ(s.continuation_chars, "+-!|;");
  EXPECT_EQ(s.continuation_column, 1);
  EXPECT_TRUE(cfg_.body == before);

  // Ten characters already fill the stored field; the effective set still
  // gets its ';'.
  cfg_.body.set_continuation_chars("0123456789");
  cfg_.body.set_continuation_column(7);
  s.derive(cfg_.body);
  EXPECT_EQ(s.continuation_chars, "0123456789;");
  EXPECT_EQ(s.continuation_column, 7);

  // The third derive on the same object shows that the set is built afresh: the ';' of the call
  // before is gone.
  cfg_.body.set_semicolon_continuation(0);
  s.derive(cfg_.body);
  EXPECT_EQ(s.continuation_chars, "0123456789");
}

// Records the reports and whether their text files existed when posted.
struct RecordingReporter : SysopReporter {
  struct Post {
    std::string subject, path;
    bool existed;
  };
  std::vector<Post> posts;
  // The path is tested at the moment of the call, because run_completed removes the files later
  // and a check after the run could not tell whether they were there.
  void post_report(std::string_view subject, std::string_view text_path) override {
    posts.push_back({std::string(subject), std::string(text_path), dos::exists(text_path)});
  }
};

// Each merge appends its lines and one empty line as the end of the block. TMPUSERS.TEV is put
// there by hand, as run_completed has to delete it whoever made it.
TEST_F(RunLog, EndOfRunMergesBlocksAndDeletesTemporaries) {
  util_.write_log("run one", kLogNormal);
  util_.write_log("! failure", kLogNormal);
  box_.write("TEV/TMPUSERS.TEV", "index");
  util_.run_completed();
  util_.write_log("run two", kLogNormal);
  util_.run_completed();

  EXPECT_EQ(box_.read("TEV/TEV.LOG"),
            "03-05-24 13:05:09  run one\r\n"
            "03-05-24 13:05:09  ! failure\r\n"
            "\r\n"
            "03-05-24 13:05:09  run two\r\n"
            "\r\n");
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
  EXPECT_FALSE(box_.exists("TEV/ERRORS.TEV"));
  EXPECT_FALSE(box_.exists("TEV/TMPUSERS.TEV"));
}

// The empty line that closes a block is added by the merge and not to the temporary log. The kept
// line and the next run's line therefore end up in one block with a single empty line after them.
TEST_F(RunLog, TemporaryLogStaysWhenLogFileCannotBeOpened) {
  cfg_.body.set_log_file("C:\\NODIR\\TEV.LOG");
  util_.write_log("kept", kLogNormal);
  util_.run_completed();
  EXPECT_EQ(temp_log(), "03-05-24 13:05:09  kept\r\n");

  // The next run's merge carries the kept lines too.
  cfg_.body.set_log_file("C:\\TEV\\TEV.LOG");
  util_.write_log("next", kLogNormal);
  util_.run_completed();
  EXPECT_EQ(box_.read("TEV/TEV.LOG"), "03-05-24 13:05:09  kept\r\n03-05-24 13:05:09  next\r\n\r\n");
}

TEST_F(RunLog, MergeCopiesBytesPastACtrlZAndUndoesAFailedAppend) {
  // The Ctrl-Z at the end of the old log is dropped and the new block starts in its place, while
  // the one inside a line is copied like any other byte. A text-mode read would stop there and
  // lose the lines after it.
  box_.write("TEV/TEV.LOG", "old block\r\n\x1a");
  util_.write_log("text with \x1a inside", kLogNormal);
  util_.write_log("! the line after it", kLogNormal);
  util_.run_completed();
  EXPECT_EQ(box_.read("TEV/TEV.LOG"),
            "old block\r\n"
            "03-05-24 13:05:09  text with \x1a inside\r\n"
            "03-05-24 13:05:09  ! the line after it\r\n"
            "\r\n");
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));

  // A full disk part-way: the log file is as it was, the lines wait in the
  // temporary log and the next merge adds them once.
  const std::string before = box_.read("TEV/TEV.LOG");
  const std::string big(300, 'b');
  // The lines have to come to more than the 5000 bytes that the child leaves free, or the append
  // would not fail.
  for (int i = 0; i < 40; ++i) util_.write_log(big, kLogNormal);
  const std::string lines = temp_log();
  // The size limit is set in a child, since a lowered hard limit cannot be raised again without
  // privileges and would hamper the rest of the tests.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // With the signal ignored, a write past the limit returns an error, as on a full disk; by
    // default the signal would end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(before.size() + 5000);
    setrlimit(RLIMIT_FSIZE, &lim);
    util_.run_completed();
    // Leaves without running the fixture's destructor or going back into the test runner, both of
    // which belong to the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(box_.read("TEV/TEV.LOG"), before);
  EXPECT_EQ(temp_log(), lines);
  // The parent has no limit, so the same lines now go in, once, behind the unchanged log.
  util_.run_completed();
  EXPECT_EQ(box_.read("TEV/TEV.LOG"), before + lines + "\r\n");
}

TEST_F(RunLog, ALineCutByAFullDiskLeavesNoPartBehind) {
  // The file may grow only into the middle of the second line: that line
  // is lost whole, and the lines after it (once there is room) begin a
  // line of their own.  ERRORS.TEV likewise.
  util_.write_log("! first", kLogNormal);
  const std::string first = temp_log();
  // Both files have the same length at this point, so one limit cuts the second line in both of
  // them.
  ASSERT_EQ(errors_file(), first);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    getrlimit(RLIMIT_FSIZE, &lim);
    // Only the soft limit is lowered, which lets the child raise it again below. Ten bytes end
    // inside the date and time of the second line.
    lim.rlim_cur = static_cast<rlim_t>(first.size() + 10);
    setrlimit(RLIMIT_FSIZE, &lim);
    util_.write_log("! second, cut by the limit", kLogNormal);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_FSIZE, &lim);
    util_.write_log("! third", kLogNormal);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child that died early would also leave the first line alone in the files, so its normal exit
  // is checked before the contents.
  ASSERT_TRUE(WIFEXITED(status));
  const std::string expected = first + "03-05-24 13:05:09  ! third\r\n";
  EXPECT_EQ(temp_log(), expected);
  EXPECT_EQ(errors_file(), expected);
}

TEST_F(RunLog, LogFileThatIsTheTemporaryLogIsRefused) {
  // The same file by its own name, spelt otherwise, and through a link.
  std::filesystem::create_symlink("TEV.L$G", box_.host("TEV/LINK.LOG"));
  for (const char* log_file : {"C:\\TEV\\TEV.L$G", "c:\\tev\\TEV.l$g", "C:\\TEV\\LINK.LOG"}) {
    SCOPED_TRACE(log_file);
    cfg_.body.set_log_file(log_file);
    cfg_.body.set_system_path("C:\\TEV\\");
    // The temporary log is named after the log file; here it stays TEV.L$G.
    box_.write("TEV/TEV.L$G", "");
    // With LINK.LOG as the log file the temporary log is LINK.L$G, so a link to TEV.L$G would lead
    // to another file. The link is made again to point at LINK.L$G, which write_log then creates.
    if (std::string(log_file).ends_with("LINK.LOG")) {
      cfg_.body.set_log_file("C:\\TEV\\LINK.LOG");
      std::filesystem::remove(box_.host("TEV/TEV.L$G"));
      std::filesystem::remove(box_.host("TEV/LINK.LOG"));
      std::filesystem::create_symlink("LINK.L$G", box_.host("TEV/LINK.LOG"));
    }
    util_.write_log("a line", kLogNormal);
    // The name differs from round to round, so the file is read through its host path and not
    // through temp_log().
    const std::string temp = dos::host_path(Utility::temp_log_path());
    util_.run_completed();
    std::ifstream in(temp, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The refusal is itself written as an error line to the temporary log, which stays in place;
    // no empty line follows, as no merge took place.
    EXPECT_EQ(log,
              std::string("03-05-24 13:05:09  a line\r\n03-05-24 13:05:09  ! [LOG] Log file '") +
                  cfg_.body.log_file() + "' is the run's temporary log, not merged\r\n");
    EXPECT_EQ(run_error_count(), 1);
    // The refused log stays on disk and the count stays at 1 after run_completed, so both are
    // cleared for the next spelling.
    std::filesystem::remove(temp);
    reset_run_error_count();
  }
}

TEST_F(RunLog, ErrorCountGoesPastThe16BitRange) {
  // 32768 is the first count that a signed 16-bit number cannot hold; it would turn into -32768.
  for (int i = 0; i < 32768; ++i) util_.write_log("! failed", kLogNormal);
  EXPECT_EQ(run_error_count(), 32768);
  EXPECT_EQ(util_.errors, 32768);
  // The Errors row of the status screen shows it too.
  con::MemoryConsole mem;
  con::set_console(&mem);
  Screen screen;
  // The status passed in has nothing set, so the figure on the screen has to come from the run's
  // own count.
  screen.show_status(ScreenStatus{});
  con::set_console(nullptr);
  EXPECT_EQ(mem.row_text(15, 29, 6), "32768 ");
  util_.run_completed();
  EXPECT_NE(box_.read("TEV/TEV.LOG").find("13:05:09  ! failed\r\n\r\n"), std::string::npos);
}

TEST_F(RunLog, AnotherProcessSeesEveryLineWholeWhileTheRunGoesOn) {
  util_.write_log("first line", kLogNormal);
  util_.write_log("! first error", kLogNormal);
  // A reader in another process between two lines of the run, opening the
  // files as another program would (denying nothing).
  auto read_elsewhere = [&](const char* name) {
    // The child reads the file and sends what it got through this pipe, because its memory is not
    // shared with the test.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dos::File f;
      std::string got;
      if (f.open(std::string("C:\\TEV\\") + name, dos::Access::read, dos::Share::deny_none)) {
        char buf[4096];
        for (long n; (n = f.read(buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      } else {
        // Sent in place of the contents, so that a file held closed to others shows up in the
        // comparison.
        got = "cannot open";
      }
      (void)!write(fds[1], got.data(), got.size());
      _exit(0);
    }
    // The parent's copy of the write end has to go, or the read loop below would never see the end
    // of the data. The loop runs before waitpid, so the child cannot block on a full pipe.
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got;
  };
  EXPECT_EQ(read_elsewhere("TEV.L$G"),
            "03-05-24 13:05:09  first line\r\n03-05-24 13:05:09  ! first error\r\n");
  EXPECT_EQ(read_elsewhere("ERRORS.TEV"), "03-05-24 13:05:09  ! first error\r\n");
  util_.write_log("second line", kLogNormal);
  EXPECT_EQ(read_elsewhere("TEV.L$G"),
            "03-05-24 13:05:09  first line\r\n03-05-24 13:05:09  ! first error\r\n"
            "03-05-24 13:05:09  second line\r\n");

  // A file taken away while the run goes on is made again by the next line.
  std::filesystem::remove(box_.host("TEV/TEV.L$G"));
  util_.write_log("third line", kLogNormal);
  EXPECT_EQ(temp_log(), "03-05-24 13:05:09  third line\r\n");
}

// The log report comes before the error report, and a run without error lines posts no error
// report even when the setting asks for one. ERRORS.TEV is gone after each run, posted or not.
TEST_F(RunLog, ReportsFollowTheSettings) {
  struct Case {
    int post_log, post_errors;
    bool error_line;
    std::vector<std::string> subjects;
  };
  const Case cases[] = {
      {0, 0, true, {}},
      {1, 0, true, {"Run completed"}},
      {0, 1, true, {"Errors from last run"}},
      {1, 1, true, {"Run completed", "Errors from last run"}},
      {1, 1, false, {"Run completed"}},  // no error lines, no error report
  };
  for (const Case& c : cases) {
    RecordingReporter rep;
    // The reporter lives for one round of the loop, so a new one is installed before run_completed
    // posts anything.
    set_sysop_reporter(&rep);
    cfg_.body.set_post_run_log(static_cast<std::int16_t>(c.post_log));
    cfg_.body.set_post_errors(static_cast<std::int16_t>(c.post_errors));
    util_.write_log("a line", kLogNormal);
    if (c.error_line) util_.write_log("! an error", kLogNormal);
    util_.run_completed();
    std::vector<std::string> subjects;
    for (const auto& p : rep.posts) {
      subjects.push_back(p.subject);
      EXPECT_TRUE(p.existed) << p.subject;  // posted before it is merged or deleted
    }
    EXPECT_EQ(subjects, c.subjects) << c.post_log << c.post_errors << c.error_line;
    if (!rep.posts.empty() && rep.posts[0].subject == "Run completed") {
      EXPECT_EQ(rep.posts[0].path, "C:\\TEV\\TEV.L$G");
    }
    EXPECT_FALSE(box_.exists("TEV/ERRORS.TEV"));
  }
}

TEST(ChangeToDir, OnlyPathsWithADriveChangeAnything) {
  Sandbox c('C');
  Sandbox d('D');
  d.mkdir("BBS/FILES");
  c.mkdir("WORK");
  ASSERT_TRUE(dos::change_drive('C'));
  ASSERT_TRUE(dos::change_dir("C:\\WORK"));

  // A path without a drive is ignored even where the directory exists on another drive; both the
  // current drive and its directory stay.
  Utility::change_to_dir("\\BBS\\FILES");
  EXPECT_EQ(dos::current_drive(), 'C');
  EXPECT_EQ(dos::current_dir(), "C:\\WORK");

  // The drive letter may be in lower case and a closing backslash is accepted; the drive and its
  // directory change together.
  Utility::change_to_dir("d:\\BBS\\FILES\\");
  EXPECT_EQ(dos::current_drive(), 'D');
  EXPECT_EQ(dos::current_dir(), "D:\\BBS\\FILES");

  Utility::change_to_dir("C:\\");
  EXPECT_EQ(dos::current_dir(), "C:\\");
  Utility::change_to_dir("");
  EXPECT_EQ(dos::current_dir(), "C:\\");
}

}  // namespace
