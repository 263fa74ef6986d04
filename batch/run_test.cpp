/*
 * Runs the whole main flow against a sandboxed drive, a fixed clock and an in-memory console. A
 * recorder stands in for the real tasks: it notes each step by name and can be set to report
 * changed areas, fail the split, use the statistics file, move the clock or abort in the area
 * loop. The fixture writes a fresh configuration with three areas before each test; a test then
 * calls run() and compares the recorded steps, the log, the files and the screen. Recorder and log
 * both carry over from one run to the next within a test.
 */
#include "batch/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

using testing_support::EnvGuard;
using testing_support::Sandbox;

// Builds the argument list as main() would receive it, program name first. The pointers refer to
// the strings in `words`, which the caller keeps alive during the call.
CommandLine make_cmd(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"TEV"};
  for (const auto& w : words) argv.push_back(w.c_str());
  return CommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(ElapsedLine, HoursMinutesSeconds) {
  // 86399 is the last second before a full day, and 360000 shows that the hours grow to three
  // digits and do not wrap.
  const std::pair<long, const char*> cases[] = {
      {3725, "---- Elapsed time: 01:02:05; Failed operations: 2"},
      {0, "---- Elapsed time: 00:00:00; Failed operations: 2"},
      {86399, "---- Elapsed time: 23:59:59; Failed operations: 2"},
      {360000, "---- Elapsed time: 100:00:00; Failed operations: 2"},
  };
  for (const auto& [secs, text] : cases) EXPECT_EQ(elapsed_line(secs, 2), text);
  // A count past the 16-bit range is shown as it is.
  EXPECT_EQ(elapsed_line(1, 40000), "---- Elapsed time: 00:00:01; Failed operations: 40000");
}

// Records the steps the main flow calls, and what they saw.
struct Recorder : BatchTasks {
  // The steps in the order they were called, some with their arguments, such as "allnew 0" or
  // "area 1 First".
  std::vector<std::string> calls;
  bool areas_changed = false;
  // False makes split_fdb() fail, which matters only for the BBS type that splits its database.
  bool split_ok = true;
  bool use_xfer_stats = false;
  // The number of the area at which the run is aborted; 0 never matches, since areas count from 1.
  int abort_at_area = 0;
  long advance_ms = 0;
  // Null leaves the time alone; a test that measures elapsed time points it at the fixture's
  // clock.
  dos::FixedClock* clock = nullptr;
  std::string continuation_seen;
  // Starts as true, so a test that expects false fails if the area loop was never reached.
  bool config_open_in_area_loop = true;

  void read_logs(RunContext&) override { calls.push_back("read_logs"); }
  void process_users(RunContext&) override {
    calls.push_back("process_users");
    // The clock moves between the start and the end of the run, so the step shows up as elapsed
    // time.
    if (clock) clock->advance_ms(advance_ms);
  }
  bool file_areas_changed(RunContext&) override {
    calls.push_back("file_areas_changed");
    return areas_changed;
  }
  bool msg_areas_changed(RunContext&) override {
    calls.push_back("msg_areas_changed");
    // Kept at false: a change of the areas is simulated through the file areas alone, after which
    // the main flow does not ask this question.
    return false;
  }
  void update_file_areas(RunContext&) override { calls.push_back("update_file_areas"); }
  void update_msg_areas(RunContext&) override { calls.push_back("update_msg_areas"); }
  void okfile(RunContext&) override { calls.push_back("okfile"); }
  bool split_fdb(RunContext&) override {
    calls.push_back("split_fdb");
    return split_ok;
  }
  void merge_fdb(RunContext&) override { calls.push_back("merge_fdb"); }
  void allnew(RunContext&, int pass) override { calls.push_back("allnew " + std::to_string(pass)); }
  void process_area(RunContext& ctx, int n, const TEV_FileAreaDef& area) override {
    calls.push_back("area " + std::to_string(n) + " " + area.area_name());
    // Read inside a task, to show that the settings derived from the configuration are in place
    // before the tasks run.
    continuation_seen = run_settings().continuation_chars;
    config_open_in_area_loop = ctx.cfg.is_open(kConfigMain);
    if (use_xfer_stats) ctx.xfer_stats_used = true;
    // Thrown after the call was recorded, so the aborted area still appears in the list.
    if (abort_at_area == n) throw RunAbort(1);
  }
  void process_bulletins(RunContext&) override { calls.push_back("process_bulletins"); }
  void process_maintenance(RunContext&) override { calls.push_back("process_maintenance"); }
  void process_dated_archives(RunContext&) override { calls.push_back("process_dated_archives"); }
  void pick_random_files(RunContext&) override { calls.push_back("pick_random_files"); }

  bool called(const std::string& step) const { return std::find(calls.begin(), calls.end(), step) != calls.end(); }
  // Counts by the prefix "area ", whatever the number and name behind it.
  int area_calls() const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("area "); }));
  }
};

// A configuration in C:\TEV of a sandbox drive, with three file areas (the
// second deleted) and a SEMAPHOR.CTL; the run sees it through TEV.
class MainFlow : public ::testing::Test {
 protected:
  // The environment variable is set before the body runs, because Config finds its directory
  // through it.
  MainFlow() : box_('C'), tev_("TEV", "C:\\TEV"), clock_(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}) {
    // Clock and console are installed globally by address. The destructor takes both away again
    // before the members they point to are destroyed.
    dos::set_clock(&clock_);
    con::set_console(&console_);
    box_.mkdir("TEV");
    box_.mkdir("SEMA");
    box_.mkdir("WORK");
    Config cfg;
    // The directory has to exist by now; the configuration file is created in it.
    EXPECT_EQ(cfg.create_config(), 1) << cfg.create_error();
    cfg.body.set_log_level(kLogExtensive);
    cfg.close_config_file(kConfigMain);
    cfg.pack_config_files(true);
    EXPECT_EQ(cfg.open_config_file(kFileAreas), 1);
    int n = 0;
    for (const char* name : {"First", "Gone", "Third"}) {
      TEV_FileAreaDef& a = cfg.file_area();
      a.clear();
      a.set_area_name(name);
      // The counter goes up with each name, so the second area, "Gone", is the one marked as
      // deleted. Its record remains, which keeps "Third" at number 3.
      a.set_deleted(++n == 2);
      cfg.append_config_record(kFileAreas, 1);
    }
    cfg.close_config_file(kFileAreas);
    box_.write("TEV/SEMAPHOR.CTL", "C:\\SEMA\\BUSY.SEM\r\n");
  }
  ~MainFlow() override {
    con::set_console(nullptr);
    dos::set_clock(nullptr);
  }

  // Changes body fields of CONFIG.TEV on disk.
  template <class F>
  void edit_body(F change) {
    // A Config of its own, closed again at the end, so that the next run reads the change from
    // disk.
    Config cfg;
    ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
    ASSERT_TRUE(cfg.load_config());
    change(cfg.body);
    // Carries the changed body to the file; without it the edit would be lost with this object.
    cfg.pack_config_files(true);
    cfg.close_config_file(kConfigMain);
  }

  int run(const std::vector<std::string>& words) {
    std::ostringstream out;
    // rec_ is not cleared here. A test that runs more than once clears the calls itself when it
    // looks at each run alone.
    int rc = run_tev(make_cmd(words), rec_, out);
    printed_ = out.str();
    return rc;
  }
  std::string log() const { return box_.read("TEV/TEV.LOG"); }
  // The two blanks in front and the line end behind make this a match of the whole message, so a
  // longer line that only contains the text does not count.
  bool logged(const std::string& text) const { return log().find("  " + text + "\r\n") != std::string::npos; }

  // The sandbox comes first and is therefore destroyed last, after the environment variable has
  // been put back.
  Sandbox box_;
  EnvGuard tev_;
  dos::FixedClock clock_;
  con::MemoryConsole console_;
  Recorder rec_;
  std::string printed_;
};

TEST_F(MainFlow, NoWordsRunsEveryStepInOrder) {
  EXPECT_EQ(run({}), 0);
  // The deleted area 2 is missing, and so are three steps: okfile needs its word, split_fdb its
  // BBS type and pick_random_files its setting.
  const std::vector<std::string> expected{
      "read_logs",     "process_users",     "file_areas_changed", "msg_areas_changed",     "allnew 0",
      "area 1 First",  "area 3 Third",      "allnew 2",           "process_bulletins",     "process_maintenance",
      "process_dated_archives"};
  EXPECT_EQ(rec_.calls, expected);
  // The main configuration must be closed before the first area is processed.
  EXPECT_FALSE(rec_.config_open_in_area_loop);

  EXPECT_TRUE(logged("---- TEV 3.20 (DOS Version) : Feb  7 1999"));
  EXPECT_NE(log().find("  Free memory   : "), std::string::npos);
  EXPECT_TRUE(logged("BBS Software  : RemoteAccess 2.02"));
  EXPECT_TRUE(logged("Command line  : ''"));
  EXPECT_TRUE(logged("Beginning file area operations"));
  EXPECT_TRUE(logged("[STARTUP] Creating semaphore 'C:\\SEMA\\BUSY.SEM'"));
  EXPECT_TRUE(logged("[SHUTDOWN] Removing semaphore 'C:\\SEMA\\BUSY.SEM'"));
  EXPECT_TRUE(logged("---- Elapsed time: 00:00:00; Failed operations: 0"));
  EXPECT_TRUE(log().ends_with("Failed operations: 0\r\n\r\n"));
  EXPECT_FALSE(box_.exists("SEMA/BUSY.SEM"));
  // The temporary log is gone once its lines have been merged into TEV.LOG.
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
  // A normal run ends with a cleared screen.
  for (int row = 1; row <= con::kRows; ++row) EXPECT_EQ(console_.row_text(row), std::string(80, ' ')) << row;
}

TEST_F(MainFlow, WordsChooseTheSteps) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> present, absent;
    int areas;
  };
  // The last number is 2 when the words make the file-area work due, since two of the three areas
  // are not deleted, and 0 when they do not. TOPFILE runs the loop but not the allnew passes,
  // which belong to LISTS.
  const Case cases[] = {
      {{"TOPFILE"}, {}, {"allnew 0", "okfile", "process_dated_archives", "pick_random_files"}, 2},
      {{"BDAYLIST"}, {"process_bulletins", "process_maintenance"}, {"allnew 0", "okfile"}, 0},
      {{"SWITCH"}, {"pick_random_files"}, {"process_dated_archives"}, 0},
      {{"OKFILE100"}, {"okfile"}, {"allnew 0"}, 2},
      {{"lists"}, {"allnew 0", "allnew 2"}, {"okfile"}, 2},
      {{"ARCHIVES"}, {"process_dated_archives"}, {"pick_random_files"}, 0},
      {{"SORT[3]", "USERLIST"}, {"process_users"}, {"allnew 0"}, 2},
  };
  for (const Case& c : cases) {
    // All cases share one recorder; steps left from the case before would spoil the checks for
    // absent ones.
    rec_.calls.clear();
    EXPECT_EQ(run(c.words), 0);
    const std::string what = ::testing::PrintToString(c.words);
    for (const auto& step : c.present) EXPECT_TRUE(rec_.called(step)) << what << " " << step;
    for (const auto& step : c.absent) EXPECT_FALSE(rec_.called(step)) << what << " " << step;
    EXPECT_EQ(rec_.area_calls(), c.areas) << what;
  }
}

TEST_F(MainFlow, RecordFilesOpenedOnlyForFileAreaWork) {
  // The file must not exist at the start, or the check at the end would prove nothing.
  ASSERT_FALSE(box_.exists("TEV/LISTS.TEV"));
  EXPECT_EQ(run({"BDAYLIST"}), 0);
  EXPECT_FALSE(box_.exists("TEV/LISTS.TEV"));
  EXPECT_EQ(run({"TOPFILE"}), 0);
  EXPECT_TRUE(box_.exists("TEV/LISTS.TEV"));
}

TEST_F(MainFlow, SwitchWithoutWordsFollowsTheSetting) {
  // The fixture leaves the setting off, so the first run shows the default and the second the
  // effect of the change.
  EXPECT_EQ(run({}), 0);
  EXPECT_FALSE(rec_.called("pick_random_files"));
  edit_body([](TEV_Config& b) { b.set_switch_without_args(1); });
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(rec_.called("pick_random_files"));
}

TEST_F(MainFlow, ChangedBbsAreasFollowTheAction) {
  rec_.areas_changed = true;
  struct Case {
    int action;
    int areas;
    bool imported;
    const char* line;
  };
  // Action 0 drops the two areas and 2 is the only one that imports. 5 stands for a value outside
  // the known ones: it works on the old data like 1 but has no log line to look for.
  const Case cases[] = {
      {0, 0, false, "! Run TEVCFG to update BBS file/msg area information"},
      {1, 2, false, "[WARNING] Using old data, run TEVCFG to update BBS file/msg area information"},
      {2, 2, true, "Importing new BBS file/msg area information"},
      {5, 2, false, nullptr},
  };
  for (const Case& c : cases) {
    edit_body([&](TEV_Config& b) { b.set_area_change_action(static_cast<std::int16_t>(c.action)); });
    rec_.calls.clear();
    // Each case gets a log of its own, so a line written by an earlier case cannot satisfy the
    // check.
    std::filesystem::remove(box_.host("TEV/TEV.LOG"));
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(rec_.area_calls(), c.areas) << c.action;
    EXPECT_EQ(rec_.called("update_file_areas"), c.imported) << c.action;
    EXPECT_EQ(rec_.called("update_msg_areas"), c.imported) << c.action;
    // Whatever happens to the file areas, the later steps run.
    EXPECT_TRUE(rec_.called("process_bulletins")) << c.action;
    EXPECT_TRUE(rec_.called("process_dated_archives")) << c.action;
    if (c.line) {
      EXPECT_TRUE(logged(c.line)) << c.action;
    }
  }
}

TEST_F(MainFlow, LoraBbsSplitAndMerge) {
  // 13 is the value for which the main flow calls the split and the merge.
  edit_body([](TEV_Config& b) { b.set_bbs_type(13); });
  EXPECT_EQ(run({"LISTS"}), 0);
  // Index 4 follows read_logs, process_users and the two questions about changed areas, so the
  // split is the first step of the file-area work.
  EXPECT_EQ(rec_.calls[4], "split_fdb");
  // Only process_bulletins and process_maintenance follow the merge, because the word LISTS
  // selects neither the archives nor the random files.
  EXPECT_EQ(rec_.calls[rec_.calls.size() - 3], "merge_fdb");
  EXPECT_EQ(rec_.area_calls(), 2);

  rec_.calls.clear();
  // A failed split takes both allnew passes, the area loop and the merge with it, but not the
  // steps after the file-area work.
  rec_.split_ok = false;
  EXPECT_EQ(run({"LISTS"}), 0);
  EXPECT_TRUE(rec_.called("split_fdb"));
  EXPECT_FALSE(rec_.called("allnew 0"));
  EXPECT_FALSE(rec_.called("merge_fdb"));
  EXPECT_EQ(rec_.area_calls(), 0);
  EXPECT_TRUE(rec_.called("process_bulletins"));
}

TEST_F(MainFlow, TransferStatisticsDeletedWhenUsed) {
  box_.write("TEV/XUPDINFO.TEV", "stats");
  // The loop runs here too, but no task sets the flag, so the file has to survive. The second run
  // sets it and the file goes.
  EXPECT_EQ(run({"BACKUP"}), 0);
  EXPECT_TRUE(box_.exists("TEV/XUPDINFO.TEV"));
  rec_.use_xfer_stats = true;
  EXPECT_EQ(run({"BACKUP"}), 0);
  EXPECT_FALSE(box_.exists("TEV/XUPDINFO.TEV"));
}

TEST_F(MainFlow, AbortDeepInTheRunRemovesSemaphores) {
  rec_.abort_at_area = 1;
  // The exit code is the one the thrown RunAbort carries.
  EXPECT_EQ(run({}), 1);
  EXPECT_FALSE(rec_.called("area 3 Third"));
  EXPECT_FALSE(rec_.called("process_bulletins"));
  EXPECT_FALSE(box_.exists("SEMA/BUSY.SEM"));
  // No end of run: the lines wait in the temporary log for the next merge.
  EXPECT_FALSE(box_.exists("TEV/TEV.LOG"));
  const std::string temp = box_.read("TEV/TEV.L$G");
  EXPECT_NE(temp.find("[SHUTDOWN] Removing semaphore 'C:\\SEMA\\BUSY.SEM'"), std::string::npos);
  // The elapsed-time line belongs to the normal end of a run, which an abort skips.
  EXPECT_EQ(temp.find("Elapsed time"), std::string::npos);
  // The console is restored on this path as well, which leaves the cursor on the last row.
  EXPECT_EQ(console_.cursor_row(), con::kRows);
}

TEST_F(MainFlow, ContinuationSetLivesInMemoryOnly) {
  edit_body([](TEV_Config& b) {
    b.set_semicolon_continuation(1);
    b.set_continuation_column(0);
  });
  // Taken after the edit and before the run, so any byte the run writes back to the configuration
  // would show.
  const std::string before = box_.read("TEV/CONFIG.TEV");
  EXPECT_EQ(run({"SORT"}), 0);
  // The semicolon joins the set because the setting was switched on above.
  EXPECT_EQ(rec_.continuation_seen, "+-!|;");
  // Column 0 in the file becomes 1 in memory.
  EXPECT_EQ(run_settings().continuation_column, 1);
  EXPECT_EQ(box_.read("TEV/CONFIG.TEV"), before);
}

TEST_F(MainFlow, WordThatIsNoOptionEndsWithCode3) {
  // The question mark is in the second word, so this is no request for help. SORT is valid and
  // does not appear in the list.
  EXPECT_EQ(run({"SORT", "-?"}), 3);
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_TRUE(logged("! Incorrect parameters, run TEV -? for help: '-?'"));
  // The line about the wrong words counts as one failed operation.
  EXPECT_TRUE(logged("---- Elapsed time: 00:00:00; Failed operations: 1"));
  // The words are checked before the semaphores are made, so a wrong word leaves no trace of a
  // startup.
  EXPECT_EQ(log().find("[STARTUP]"), std::string::npos);
  // These rows are read after the run has ended: this path must not clear the screen as a normal
  // end does.
  EXPECT_EQ(console_.row_text(5, 1, 55), "Incorrect parameter(s) as follows, run TEV -? for help:");
  EXPECT_EQ(console_.row_text(6, 1, 4), "'-?'");
  EXPECT_EQ(console_.cell(1, 5).attr, 12);
  EXPECT_EQ(console_.cell(1, 6).attr, 12);
  EXPECT_FALSE(box_.exists("TEV/ERRORS.TEV"));
}

TEST_F(MainFlow, HeaderShowsTheWordsAsTyped) {
  EXPECT_EQ(run({"lists", "sort[1]"}), 0);
  EXPECT_TRUE(logged("Command line  : ' lists sort[1]'"));
}

TEST_F(MainFlow, ElapsedTimeFromTheMonotonicClock) {
  rec_.clock = &clock_;
  // 3725400 ms are 1 hour, 2 minutes and 5.4 seconds; the fraction is dropped from the logged
  // time.
  rec_.advance_ms = 3725 * 1000 + 400;
  EXPECT_EQ(run({"SWITCH"}), 0);
  EXPECT_TRUE(logged("---- Elapsed time: 01:02:05; Failed operations: 0"));
}

TEST_F(MainFlow, MissingConfiguration) {
  box_.mkdir("EMPTY");
  // Points the run at an empty directory for this test; being a local object, the guard ends
  // before the fixture's own.
  EnvGuard other("TEV", "C:\\EMPTY");
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(console_.row_text(1, 1, 28), "Unable to open configuration");
  // A run without a configuration must not create one, nor a log.
  EXPECT_TRUE(std::filesystem::is_empty(box_.host("EMPTY")));
}

TEST_F(MainFlow, OlderConfigurationVersion) {
  std::string cfg = box_.read("TEV/CONFIG.TEV");
  // Changing the first byte of the file is enough for the run to refuse the configuration.
  cfg[0] = 9;
  box_.write("TEV/CONFIG.TEV", cfg);
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_FALSE(box_.exists("TEV/TEV.LOG"));
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
  bool shown = false;
  // The message is looked for on every row, so the test does not depend on where it is placed.
  for (int row = 1; row <= con::kRows; ++row)
    shown |= console_.row_text(row).find("is for an older version.  Aborting.") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(MainFlow, DamagedConfigurationIsReportedOnTheTerminal) {
  const std::string sound = box_.read("TEV/CONFIG.TEV");
  // The field's position in the file is the size of the header plus its offset within the body.
  const std::size_t log_file_at = TEV_ConfigHeader().size() + TEV_Config::Off::log_file;
  std::string long_path = sound;
  long_path.replace(log_file_at, 41, std::string(41, 'L'));
  // Two kinds of damage: a file cut off after 4000 bytes, and one of full length whose log file
  // field is filled with 41 letters.
  for (const std::string& cfg : {sound.substr(0, 4000), long_path}) {
    box_.write("TEV/CONFIG.TEV", cfg);
    // A headless console sends the report to standard output, where the capture below can read it.
    console_.set_interactive(false);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run({}), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_NE(out.find("CONFIG.TEV' cannot be used: "), std::string::npos) << out;
    // The log's own path may be what is damaged, so neither the log nor its temporary file may
    // appear.
    EXPECT_FALSE(box_.exists("TEV/TEV.LOG"));
    EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
    EXPECT_FALSE(box_.exists("SEMA/BUSY.SEM"));
  }
}

TEST_F(MainFlow, HelpTouchesNoFile) {
  box_.mkdir("EMPTY");
  EnvGuard other("TEV", "C:\\EMPTY");
  console_.set_interactive(false);
  // In the second case the wrong word SORTS goes unnoticed, because the '?' in the first word ends
  // the run before the words are checked.
  for (const auto& words : {std::vector<std::string>{"?"}, std::vector<std::string>{"-?", "SORTS"}}) {
    EXPECT_EQ(run(words), 0);
    EXPECT_NE(printed_.find("Help screen (Page 1/3)"), std::string::npos);
    // The third page is on the stream only because run_tev() adds the console's last screen in a
    // headless run.
    EXPECT_NE(printed_.find("Help screen (Page 3/3)"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty(box_.host("EMPTY")));
  EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(MainFlow, StaleDescriptionsInTheCurrentDirectoryGo) {
  box_.write("WORK/FILE_ID.DIZ", "old");
  box_.write("WORK/DESC.SDI", "old");
  // Makes one of the files read-only, so its removal depends on the attributes being cleared
  // first.
  std::filesystem::permissions(box_.host("WORK/FILE_ID.DIZ"), std::filesystem::perms::owner_read);
  ASSERT_TRUE(dos::change_drive('C'));
  // The run deletes by bare file name, so the directory with the two files has to be the current
  // one.
  ASSERT_TRUE(dos::change_dir("C:\\WORK"));
  EXPECT_EQ(run({"SWITCH"}), 0);
  EXPECT_FALSE(box_.exists("WORK/FILE_ID.DIZ"));
  EXPECT_FALSE(box_.exists("WORK/DESC.SDI"));
}

}  // namespace
