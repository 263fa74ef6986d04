// Housekeeping: maintenance events due or not over a fixed clock, the
// commands they run, the names and moves of the dated archives, the cut of a
// log with the log reader's resume position, and menu switching with a fixed
// random generator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/dated_archives.h"
#include "batch/logreader.h"
#include "batch/maint.h"
#include "batch/switcher.h"
#include "core/config.h"
#include "core/extprog.h"
#include "core/fileutil.h"
#include "platform/dos_time.h"
#include "testing/bbs_fixtures.h"

namespace {

using testing_support::bbs::BbsConfig;

// The time is fixed at noon, so the tests vary the day alone.
DateTime date(int y, int m, int d) {
  DateTime t;
  t.set_fields(y, m, d, 12, 0, 0);
  return t;
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// code under test goes on. Binary mode keeps the line ends as given.
void append_to(const testing_support::Sandbox& box, const std::string& rel, const std::string& text) {
  std::ofstream(box.host(rel), std::ios::binary | std::ios::app) << text;
}

// The first element stands for the program name, as in a real argv; the option words follow it.
CommandLine words(std::initializer_list<const char*> list) {
  std::vector<const char*> argv{"TEV"};
  argv.insert(argv.end(), list.begin(), list.end());
  return CommandLine(static_cast<int>(argv.size()), argv.data());
}

// Records every child and answers 0.
class Recorder : public ProgramRunner {
 public:
  // Launches nothing and creates no file, so tests judge an archiver or maintenance program by its
  // command alone. Setting `status` to a non-zero value plays a failing program.
  RunResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
    calls.push_back(argv);
    dirs.push_back(options.cwd);
    return {status, ""};
  }
  // One line per call, with a single space after each argument, so a test can search for two
  // neighbouring arguments as one string.
  std::string all() const {
    std::string s;
    for (const auto& argv : calls) {
      for (const auto& a : argv) s += a + " ";
      s += "\n";
    }
    return s;
  }
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> dirs;
  int status = 0;
};

// The runner is a global setting. Clearing it in the destructor keeps a later test from calling a
// Recorder that no longer exists.
class RunnerGuard {
 public:
  explicit RunnerGuard(ProgramRunner* r) { set_program_runner(r); }
  ~RunnerGuard() { set_program_runner(nullptr); }
};

// --- maintenance events -------------------------------------------------------

TEST(MaintDue, EveryTypeOverTheCalendar) {
  struct Case {
    const char* what;
    int type, interval, weekday, monthday;
    std::int32_t last_run;  // days before `today`, or -1 for "never ran"
    DateTime today;
    bool due;
  };
  // Weekday 0 is Sunday and 6 is Saturday. A monthly day that the month lacks is not moved to its
  // last day: 31 is not due on 30 April. An interval is due once the days since the last run reach
  // it, so with 7 both 10 and 7 days are due and 6 are not. The year-end case last ran on 29
  // December 2024, which shows that days are counted across the year.
  const Case cases[] = {
      {"daily", kMaintDaily, 0, 0, 0, -1, date(2024, 3, 5), true},
      {"weekly 0 on a Sunday", kMaintWeekly, 0, 0, 0, -1, date(2024, 3, 3), true},
      {"weekly 0 on a Monday", kMaintWeekly, 0, 0, 0, -1, date(2024, 3, 4), false},
      {"weekly 6 on a Saturday", kMaintWeekly, 0, 6, 0, -1, date(2024, 3, 9), true},
      {"monthly 31 on 31 March", kMaintMonthly, 0, 0, 31, -1, date(2024, 3, 31), true},
      {"monthly 31 on 30 April", kMaintMonthly, 0, 0, 31, -1, date(2024, 4, 30), false},
      {"monthly 29 in a leap February", kMaintMonthly, 0, 0, 29, -1, date(2024, 2, 29), true},
      {"interval 7, ten days ago", kMaintInterval, 7, 0, 0, 10, date(2024, 3, 5), true},
      {"interval 7, seven days ago", kMaintInterval, 7, 0, 0, 7, date(2024, 3, 5), true},
      {"interval 7, six days ago", kMaintInterval, 7, 0, 0, 6, date(2024, 3, 5), false},
      {"interval 7, today", kMaintInterval, 7, 0, 0, 0, date(2024, 3, 5), false},
      {"interval, never ran", kMaintInterval, 30, 0, 0, -1, date(2024, 3, 5), true},
      {"interval across a year end", kMaintInterval, 3, 0, 0, 3, date(2025, 1, 1), true},
      {"unknown type", 4, 0, 0, 0, -1, date(2024, 3, 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEV_MaintDef rec;
    rec.set_type(static_cast<std::int16_t>(c.type));
    rec.set_interval(static_cast<std::int16_t>(c.interval));
    rec.set_day_of_week(static_cast<std::int16_t>(c.weekday));
    rec.set_day_of_month(static_cast<std::int16_t>(c.monthday));
    // The record stores a day number, with 0 for "never ran". The table's -1 becomes that 0, while
    // a table value of 0 becomes today's number, so the two cases stay apart.
    rec.set_last_run(c.last_run < 0 ? 0 : c.today.day_number(1970) - c.last_run);
    EXPECT_EQ(maint_due(rec, c.today), c.due);
  }
}

// Blanks before the directory, repeated blanks between the fields and the trailing blank with the
// line end are all dropped, while the arguments stay together as one string.
TEST(MaintLines, CommandLinesAreSplitIntoDirectoryProgramAndArguments) {
  auto c = parse_maint_line("  D:\\BBS  CLEAN.EXE -all -quiet \r\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->directory, "D:\\BBS");
  EXPECT_EQ(c->program, "CLEAN.EXE");
  EXPECT_EQ(c->arguments, "-all -quiet");
  // A tab separates fields as well as a space does, and a line without arguments is still a valid
  // command.
  c = parse_maint_line("D:\\UTIL\tPACK.EXE");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->program, "PACK.EXE");
  EXPECT_EQ(c->arguments, "");
  EXPECT_FALSE(parse_maint_line("; a comment"));
  EXPECT_FALSE(parse_maint_line(" \t "));
}

class MaintTest : public ::testing::Test {
 protected:
  MaintTest() : runner_guard_(&runner_) {
    env_.box.mkdir("UTIL");
    for (const char* p : {"UTIL/CLEAN.EXE", "UTIL/EVERY.EXE", "UTIL/WEEK.EXE", "UTIL/LONG.EXE"}) {
      env_.box.write(p, "#!/bin/sh\n");
      std::filesystem::permissions(env_.box.host(p), std::filesystem::perms::owner_all);
    }
    env_.box.write("TEV/DAILY.TXT", "; nightly jobs\r\n\r\nC:\\UTIL  CLEAN.EXE -all -quiet\r\nC:\\NOWHERE RUN.EXE\r\n" +
                                        std::string("C:\\UTIL LONG.EXE ") + std::string(300, 'x') + "\r\n");
    env_.box.write("TEV/WEEKLY.TXT", "C:\\UTIL WEEK.EXE\r\n");
    env_.box.write("TEV/INTERVAL.TXT", "C:\\UTIL EVERY.EXE 7\r\n");
  }
  // The defaults describe an enabled event that is not deleted; each test overrides just the
  // fields it is about.
  void add(int type, const char* file, int enabled = 1, int deleted = 0, int interval = 0, int weekday = 0) {
    env_.append(kMaint, [&](codec::Record& r) {
      TEV_MaintDef& m = static_cast<TEV_MaintDef&>(r);
      m.set_type(static_cast<std::int16_t>(type));
      m.set_maintenance_file(file);
      m.set_enabled(static_cast<std::int16_t>(enabled));
      m.set_deleted(deleted != 0);
      m.set_interval(static_cast<std::int16_t>(interval));
      m.set_day_of_week(static_cast<std::int16_t>(weekday));
    });
  }
  // Reads the record back from the file, so it shows what the code under test stored there. The
  // copy is taken before the file is closed.
  TEV_MaintDef record(int n) {
    env_.cfg.open_config_file(kMaint);
    env_.cfg.read_config_record(kMaint, n);
    TEV_MaintDef m = env_.cfg.maint();
    env_.cfg.close_config_file(kMaint);
    return m;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // guard removes the runner before the Recorder goes away.
  BbsConfig env_{0};
  Recorder runner_;
  RunnerGuard runner_guard_;
};

TEST_F(MaintTest, DueEventsRunTheirCommandsInTheirDirectories) {
  const DateTime tuesday = date(2024, 3, 5);
  add(kMaintDaily, "C:\\TEV\\DAILY.TXT");
  add(kMaintWeekly, "C:\\TEV\\WEEKLY.TXT", 1, 0, 0, 4);  // Thursdays: not due
  add(kMaintInterval, "C:\\TEV\\INTERVAL.TXT", 1, 0, 7);
  add(kMaintDaily, "C:\\TEV\\WEEKLY.TXT", 0);            // disabled
  add(kMaintDaily, "C:\\TEV\\WEEKLY.TXT", 1, 1);         // deleted
  add(9, "C:\\TEV\\WEEKLY.TXT");                         // no such type
  add(kMaintDaily, "C:\\TEV\\MISSING.TXT");
  // A command line without option words selects all the event types.
  Maint(env_.cfg, tuesday).process_maintenance(CommandLine{});

  const std::string calls = runner_.all();
  // The quote after EXE belongs to the program's host path, which is passed in quotes; the
  // arguments follow outside them.
  EXPECT_TRUE(contains(calls, "/UTIL/CLEAN.EXE' -all -quiet")) << calls;
  EXPECT_TRUE(contains(calls, "/UTIL/EVERY.EXE' 7")) << calls;
  EXPECT_FALSE(contains(calls, "WEEK.EXE")) << calls;
  EXPECT_FALSE(contains(calls, "RUN.EXE")) << calls;
  EXPECT_FALSE(contains(calls, "LONG.EXE")) << calls;
  ASSERT_EQ(runner_.calls.size(), 2u);
  EXPECT_EQ(runner_.dirs[0], env_.box.host("UTIL"));

  const std::string log = env_.log();
  EXPECT_TRUE(contains(log, "[MAINT] Executing 'C:\\UTIL\\CLEAN.EXE -all -quiet'")) << log;
  EXPECT_TRUE(contains(log, "! [MAINT] Unable to change to the directory 'C:\\NOWHERE', 'C:\\NOWHERE\\RUN.EXE' not run"))
      << log;
  EXPECT_TRUE(contains(log, "! [MAINT] Line 5 of 'C:\\TEV\\DAILY.TXT' is longer than 298 characters, not run")) << log;
  // Record 7 is the sixth one added and record 4, read below, is the third: one record already
  // precedes those the test adds.
  EXPECT_TRUE(contains(log, "[MAINT] Warning - record #7 has the unknown type 9, skipped")) << log;
  EXPECT_TRUE(contains(log, "! [MAINT] Unable to open 'C:\\TEV\\MISSING.TXT'")) << log;

  // The interval event stored the day it ran and is not due again today.
  EXPECT_EQ(record(4).last_run(), tuesday.day_number(1970));
  // A second Maint on the same day must take the stored day from the file: 0 days have passed,
  // fewer than the 7 required.
  runner_.calls.clear();
  Maint(env_.cfg, tuesday).process_maintenance(CommandLine{});
  EXPECT_FALSE(contains(runner_.all(), "EVERY.EXE"));
}

// All three events are due on this Tuesday, so the option word alone keeps the daily and interval
// ones from running. The interval record must keep its 0, or the event would count as run although
// it was not.
TEST_F(MaintTest, OptionWordsSelectTheTypes) {
  add(kMaintDaily, "C:\\TEV\\DAILY.TXT");
  add(kMaintWeekly, "C:\\TEV\\WEEKLY.TXT", 1, 0, 0, 2);  // Tuesdays
  add(kMaintInterval, "C:\\TEV\\INTERVAL.TXT", 1, 0, 7);
  Maint(env_.cfg, date(2024, 3, 5)).process_maintenance(words({"WEEKLY_MAINT"}));
  const std::string calls = runner_.all();
  EXPECT_TRUE(contains(calls, "WEEK.EXE")) << calls;
  EXPECT_EQ(runner_.calls.size(), 1u) << calls;
  EXPECT_EQ(record(4).last_run(), 0);
}

// --- dated archives ------------------------------------------------------------

TEV_ArchiveDef archive_rec(int type, const char* letters, int format, int date_format = 0) {
  // Only the fields that shape a name are set here; DatedArchiveTest::rec adds the file, the path
  // and the day.
  TEV_ArchiveDef r;
  r.set_type(static_cast<std::int16_t>(type));
  r.set_first_letters(letters);
  r.set_format(static_cast<std::int16_t>(format));
  r.set_date_format(static_cast<std::int16_t>(date_format));
  return r;
}

// With letters, the date is packed behind them as month, day and year; without letters, dashes
// bring the name to the same eight characters. Date format 4 puts the year first. The Julian
// number is the day of the year, 31 + 29 + 5 = 65 in a leap year, padded to three digits.
TEST(DatedArchiveNames, DateJulianAndMonthlyNames) {
  const DateTime d = date(2024, 3, 5);
  EXPECT_EQ(dated_name(archive_rec(0, "LG", 6), d), "LG030524");
  EXPECT_EQ(dated_name(archive_rec(0, "", 6), d), "03-05-24");
  EXPECT_EQ(dated_name(archive_rec(0, "LG", 6, 4), d), "LG240305");
  EXPECT_EQ(dated_name(archive_rec(0, "LG", 6, 6), d), "");  // four-digit years name no archive
  EXPECT_EQ(julian_name(archive_rec(2, "LG", 6), d), "LG-065");
  EXPECT_EQ(monthly_name(archive_rec(0, "LG", 6), d), "LG-0324");
}

TEST(DatedArchiveNames, UniqueNamesReplaceTheLastCharacterOfTheExtension) {
  testing_support::Sandbox box('D');
  box.mkdir("ARCH.V1");
  std::string path = "D:\\ARCH.V1\\LG030524.ZIP";
  unique_archive_name(path);
  EXPECT_EQ(path, "D:\\ARCH.V1\\LG030524.ZIP");  // free: unchanged
  box.write("ARCH.V1/LG030524.ZIP", "x");
  unique_archive_name(path);
  // ZIP is taken, so its last character becomes the first free digit.
  EXPECT_EQ(path, "D:\\ARCH.V1\\LG030524.ZI0");
  for (char c = '0'; c <= '9'; ++c) box.write(std::string("ARCH.V1/LG030524.ZI") + c, "x");
  path = "D:\\ARCH.V1\\LG030524.ZIP";
  unique_archive_name(path);
  // With ZI0 to ZI9 all taken the search ends at ZI9, so the name returned can be that of an
  // existing file.
  EXPECT_EQ(path, "D:\\ARCH.V1\\LG030524.ZI9");
  box.write("ARCH.V1/NOEXT", "x");
  path = "D:\\ARCH.V1\\NOEXT";  // the dot of the directory is not the extension
  unique_archive_name(path);
  // A name without an extension gets one of three characters, filled with underscores before the
  // digit.
  EXPECT_EQ(path, "D:\\ARCH.V1\\NOEXT.__0");
}

class DatedArchiveTest : public ::testing::Test {
 protected:
  DatedArchiveTest() : runner_guard_(&runner_) {
    env_.box.mkdir("LOGS");
    env_.box.mkdir("ARCH");
    // The archiver's command and switch are set here so that the archive code has a command to
    // build; the Recorder takes the call, and no real zip is needed.
    env_.cfg.body.archiver(kArcZIP).dos().set_compressor("zip");
    env_.cfg.body.archiver(kArcZIP).dos().set_add("-j");
  }
  void add(const TEV_ArchiveDef& rec) {
    env_.append(kArchives, [&](codec::Record& r) { r = rec; });
  }
  // An enabled event that applies on every day and packs into ARCH with the letters LG. Tests
  // change the returned record before adding it.
  TEV_ArchiveDef rec(int type, const char* file) {
    TEV_ArchiveDef r = archive_rec(type, "LG", kArcZIP);
    r.set_file(file);
    r.set_archive_path("C:\\ARCH\\");
    r.set_enabled(1);
    r.set_day(kDatedEveryDay);
    return r;
  }
  // Each run uses a new DatedArchives, so whatever carries over from one run to the next does so
  // through the files and the configuration.
  void run(const DateTime& d = date(2024, 3, 5)) { DatedArchives(env_.cfg, d).process_dated_archives(); }

  BbsConfig env_{0};
  Recorder runner_;
  RunnerGuard runner_guard_;
};

TEST_F(DatedArchiveTest, NormalArchivesNameTheDayAndEraseOnlyWhatWasArchived) {
  env_.box.write("LOGS/RA.LOG", "line\r\n");
  TEV_ArchiveDef r = rec(kDatedNormal, "C:\\LOGS\\RA.LOG");
  r.set_erase_logfile(1);
  r.set_monthly(1);
  r.set_erase_daily(1);
  add(r);
  TEV_ArchiveDef other = rec(kDatedNormal, "C:\\LOGS\\RA.LOG");
  // 5 March 2024 is a Tuesday, so this second record must add no call.
  other.set_day(3);  // Wednesdays only
  add(other);
  run();
  // One call makes the archive of the day and one adds to the archive of the month.
  ASSERT_EQ(runner_.calls.size(), 2u) << runner_.all();
  EXPECT_TRUE(contains(runner_.all(), env_.box.host("ARCH") + "/LG030524.ZIP " + env_.box.host("LOGS") + "/RA.LOG"))
      << runner_.all();
  EXPECT_TRUE(contains(runner_.all(), "LG-0324.ZIP")) << runner_.all();
  EXPECT_FALSE(env_.box.exists("LOGS/RA.LOG"));

  // A failing archiver erases nothing and adds nothing to the month.
  env_.box.write("LOGS/RA.LOG", "line\r\n");
  runner_.calls.clear();
  // With the archiver failing, the run stops after the daily call: the monthly call is left out
  // and the log stays, since no archive holds its lines.
  runner_.status = 2;
  run();
  EXPECT_EQ(runner_.calls.size(), 1u);
  EXPECT_TRUE(env_.box.exists("LOGS/RA.LOG"));
}

// The day of the year becomes the extension, 065 for 5 March, and the log itself is gone
// afterwards. A second run on the same day finds USAGE.065 there and appends to it. This type
// moves a single log without starting the archiver.
TEST_F(DatedArchiveTest, JulianCopiesAreAddedToAndNeverOverwritten) {
  env_.box.write("LOGS/USAGE.LOG", "first\r\n");
  add(rec(kDatedJulianRename, "C:\\LOGS\\USAGE.LOG"));
  run();
  EXPECT_EQ(env_.box.read("ARCH/USAGE.065"), "first\r\n");
  EXPECT_FALSE(env_.box.exists("LOGS/USAGE.LOG"));
  env_.box.write("LOGS/USAGE.LOG", "second\r\n");
  run();
  EXPECT_EQ(env_.box.read("ARCH/USAGE.065"), "first\r\nsecond\r\n");
  EXPECT_TRUE(runner_.calls.empty());
}

TEST_F(DatedArchiveTest, JulianListCopiesStayInTheirDirectories) {
  env_.box.write("LOGS/A.LOG", "a");
  env_.box.write("LOGS/B.LOG", "b");
  // The leading @ in the record's file name marks a list of logs. Empty lines and blanks around a
  // name are ignored, and GONE.LOG, which does not exist, is passed over without stopping the
  // others.
  env_.box.write("TEV/LOGS.LST", "C:\\LOGS\\A.LOG\r\n\r\n  C:\\LOGS\\B.LOG  \r\nC:\\LOGS\\GONE.LOG\r\n");
  TEV_ArchiveDef r = rec(kDatedJulianRename, "@C:\\TEV\\LOGS.LST");
  r.set_monthly(1);
  add(r);
  run();
  EXPECT_EQ(env_.box.read("LOGS/A.065"), "a");
  EXPECT_EQ(env_.box.read("LOGS/B.065"), "b");
  // The two renamed logs go into one archive with a single call, even though the monthly flag is
  // set.
  ASSERT_EQ(runner_.calls.size(), 1u);
  EXPECT_TRUE(contains(runner_.all(), "LG-065.ZIP " + env_.box.host("LOGS") + "/A.065 " + env_.box.host("LOGS") +
                                          "/B.065"))
      << runner_.all();
}

// A log of numbered lines of 100 bytes each ("0000....\r\n").
std::string numbered_log(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%04d", i);
    s += head + std::string(94, '.') + "\r\n";
  }
  return s;
}

TEST_F(DatedArchiveTest, SizeCutKeepsWholeLinesAndMovesTheResumePosition) {
  struct Case {
    const char* what;
    int lines;                 // of 100 bytes
    std::uint32_t resume;      // the reader's position before the cut
    std::int64_t kept_bytes;   // size of the log afterwards
    std::uint32_t new_resume;
  };
  // 1000 lines (100,000 bytes) with 64 KB kept: the cut falls inside line
  // 344, so lines 345-999 are kept and 34,500 bytes removed.
  const Case cases[] = {
      {"resume behind the cut", 1000, 90000, 65500, 90000 - 34500},
      {"resume inside the removed part", 1000, 20000, 65500, 0},
      {"resume at the end", 1000, 100000, 65500, 65500},
      {"nothing to cut", 500, 30000, 50000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = numbered_log(c.lines);
    env_.box.write("LOGS/RA.LOG", text);
    std::uint32_t crc = 0, end = 0;
    // The record identifies a log by the checksum of its first line, so it must match the log as
    // written before the cut.
    ASSERT_TRUE(log_end_point("C:\\LOGS\\RA.LOG", crc, end));
    env_.cfg.open_config_file(kLogs);
    env_.cfg.record(kLogs).clear();
    env_.cfg.log().set_file_name("c:\\logs\\ra.log");  // found whatever its case
    env_.cfg.log().set_first_line_crc(crc);
    env_.cfg.log().set_resume_position(c.resume);
    // The configuration lives through all the cases: the first one appends the record and the
    // later ones write over it, which keeps it at number 1.
    if (env_.cfg.count(kLogs) == 0) env_.cfg.append_config_record(kLogs, 1);
    else env_.cfg.write_config_record(kLogs, 1);
    env_.cfg.close_config_file(kLogs);
    // The archive event is added once, because it too stays for the later cases.
    if (&c == &cases[0]) {
      TEV_ArchiveDef r = rec(kDatedSize, "C:\\LOGS\\RA.LOG");
      r.set_maximum_size(64);
      add(r);
    }
    run();
    const std::string after = env_.box.read("LOGS/RA.LOG");
    EXPECT_EQ(static_cast<std::int64_t>(after.size()), c.kept_bytes);
    // What is left must be the unchanged tail of the old log.
    EXPECT_EQ(after, text.substr(text.size() - after.size()));
    env_.cfg.open_config_file(kLogs);
    env_.cfg.read_config_record(kLogs, 1);
    EXPECT_EQ(env_.cfg.log().resume_position(), c.new_resume);
    std::uint32_t new_crc = 0;
    ASSERT_TRUE(log_end_point("C:\\LOGS\\RA.LOG", new_crc, end));
    // The cut changes the first line, so the stored checksum must change with it; otherwise the
    // reader would take the log for one begun anew and the moved position would be lost.
    EXPECT_EQ(env_.cfg.log().first_line_crc(), new_crc);
    env_.cfg.close_config_file(kLogs);
  }
}

TEST(LogCut, LineAtTheCutPointAndLinesAppendedDuringTheCut) {
  testing_support::Sandbox box('C');
  Utility log;
  LogCut cut;
  // The cut falls exactly behind a line end: the line that begins there is
  // whole and kept.
  box.write("A.LOG", "aaaa\nbbbb\ncccc\n");
  // 15 bytes with a limit of 10 put the cut at offset 5, right behind the first line end.
  ASSERT_TRUE(cut_log("C:\\A.LOG", 10, cut, log));
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.removed, 5);
  EXPECT_EQ(box.read("A.LOG"), "bbbb\ncccc\n");

  // The BBS appends a line while the copy is made: it is kept.
  box.write("B.LOG", "aaaa\nbbbb\ncccc\n");
  bool appended = false;
  CutHooks hooks;
  hooks.copied = [&] {
    // The flag limits the test to one added line, however often the hook is called.
    if (!appended) append_to(box, "B.LOG", "dddd\n");
    appended = true;
  };
  ASSERT_TRUE(cut_log("C:\\B.LOG", 7, cut, log, hooks));
  // The cut point is 15 - 7 = 8, inside the second line, so the kept part begins at 10. It is
  // worked out from the size before the append, which is why the result may exceed the limit of 7.
  EXPECT_EQ(box.read("B.LOG"), "cccc\ndddd\n");
  EXPECT_EQ(cut.removed, 10);

  // A limit of the whole file cuts nothing.
  ASSERT_TRUE(cut_log("C:\\B.LOG", 100, cut, log));
  // The return value tells that nothing failed, not that something was cut. `cut` is still set
  // from the call before, so this also checks that it is reset.
  EXPECT_FALSE(cut.cut);

  // Lines written while the caller gets ready for the replacement are kept.
  box.write("C.LOG", "aaaa\nbbbb\ncccc\n");
  CutHooks ready;
  // This hook runs when the cut is worked out but the log is not yet replaced; returning true lets
  // the replacement go ahead.
  ready.before_replace = [&](const LogCut& pending) {
    EXPECT_EQ(pending.removed, 5);
    append_to(box, "C.LOG", "dddd\n");
    return true;
  };
  ASSERT_TRUE(cut_log("C:\\C.LOG", 10, cut, log, ready));
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(box.read("C.LOG"), "bbbb\ncccc\ndddd\n");

  // The kept part had no whole line yet, and the line ends meanwhile: the
  // first line the caller was told of is not the log's, so nothing is cut.
  box.write("D.LOG", "aaaa\nbbbbbbbbbb");
  bool given_up = false;
  // The kept part is the ten b's without a line end, and this append completes that line, so the
  // first line differs from the one reported to the caller.
  ready.before_replace = [&](const LogCut&) {
    append_to(box, "D.LOG", "\ncccc\n");
    return true;
  };
  ready.not_replaced = [&] { given_up = true; };
  EXPECT_FALSE(cut_log("C:\\D.LOG", 10, cut, log, ready));
  EXPECT_FALSE(cut.cut);
  // The caller had agreed to the cut, so it is told through not_replaced that the cut did not
  // happen. The appended text stays in the log and the working copy is removed.
  EXPECT_TRUE(given_up);
  EXPECT_EQ(box.read("D.LOG"), "aaaa\nbbbbbbbbbb\ncccc\n");
  EXPECT_FALSE(box.exists("D.LOG.$$$"));

  // A caller that refuses leaves the log as it was.
  ready.before_replace = [](const LogCut&) { return false; };
  given_up = false;
  EXPECT_FALSE(cut_log("C:\\D.LOG", 10, cut, log, ready));
  // not_replaced is not called when the caller itself refused.
  EXPECT_FALSE(given_up);
  EXPECT_EQ(box.read("D.LOG"), "aaaa\nbbbbbbbbbb\ncccc\n");
  EXPECT_FALSE(box.exists("D.LOG.$$$"));
}

// --- menu switching -----------------------------------------------------------

class SwitchTest : public ::testing::Test {
 protected:
  SwitchTest() {
    env_.box.mkdir("SW");
    // Each candidate has its own content, so the text of a target tells which file was copied.
    // There are 60 of them to go beyond the 50 that a group takes.
    for (int i = 0; i < 60; ++i) env_.box.write("SW/V" + std::to_string(i) + ".ANS", "version " + std::to_string(i));
  }
  void run(int r) {
    Switcher s(env_.cfg);
    // A fixed number in place of the random one makes the choice predictable: it is the remainder
    // of dividing that number by the count of candidates.
    s.random = [r] { return r; };
    s.pick_random_files();
  }
  BbsConfig env_{0};
};

TEST_F(SwitchTest, GroupsCopyTheChosenCandidate) {
  std::string ctl = "C:\\SW\\V9.ANS\r\n";  // before the first header: skipped
  // Blanks between the dash and the target name are allowed. V1, V2 and V3 are the candidates
  // here, so index 1 is V2.
  ctl += "-  C:\\SW\\LOGO.ANS\r\nC:\\SW\\V1.ANS\r\n\r\nC:\\SW\\V2.ANS\r\nC:\\SW\\LOGO.ANS\r\nC:\\SW\\V3.ANS\r\n";
  // EMPTY.ANS is followed at once by the next header, so it has no candidates and must not be
  // created.
  ctl += "-C:\\SW\\EMPTY.ANS\r\n-C:\\SW\\MANY.ANS\r\n";
  for (int i = 0; i < 60; ++i) ctl += "C:\\SW\\V" + std::to_string(i) + ".ANS\r\n";
  ctl += "-C:\\SW\\LAST.ANS\r\nC:\\SW\\V7.ANS";  // no line end
  env_.box.write("TEV/SWITCH.CTL", ctl);
  env_.box.write("SW/LOGO.ANS", "old");
  run(55);
  // Three candidates (the empty line and the target itself are none):
  // 55 % 3 = 1.
  EXPECT_EQ(env_.box.read("SW/LOGO.ANS"), "version 2");
  EXPECT_FALSE(env_.box.exists("SW/EMPTY.ANS"));
  // Had all 60 been counted, the remainder would be 55 and V55 would have been copied.
  EXPECT_EQ(env_.box.read("SW/MANY.ANS"), "version 5");  // 50 candidates: 55 % 50
  // The last line counts although it has no line end; with one candidate the remainder is 0.
  EXPECT_EQ(env_.box.read("SW/LAST.ANS"), "version 7");
}

TEST_F(SwitchTest, DashAloneEndsTheFileAndAMissingFileIsAnError) {
  // Everything behind the lone dash is ignored, including the complete group for B.ANS.
  env_.box.write("TEV/SWITCH.CTL", "-C:\\SW\\A.ANS\r\nC:\\SW\\V1.ANS\r\n-\r\n-C:\\SW\\B.ANS\r\nC:\\SW\\V2.ANS\r\n");
  run(0);
  EXPECT_EQ(env_.box.read("SW/A.ANS"), "version 1");
  EXPECT_FALSE(env_.box.exists("SW/B.ANS"));
  // Without the control file the run returns normally and reports the problem in the log.
  std::filesystem::remove(env_.box.host("TEV/SWITCH.CTL"));
  run(0);
  EXPECT_TRUE(contains(env_.log(), "! [SWITCH] Could not open 'C:\\TEV\\SWITCH.CTL'"));
}

}  // namespace
