// Runs of TEV with the real tasks over a small BBS, in-process.
#include "batch/tasks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/area_import.h"
#include "core/config.h"
#include "platform/console.h"
#include "platform/dos_time.h"
#include "testing/bbs_fixtures.h"

namespace {

using namespace testing_support;
using namespace testing_support::bbs;

// Calls run_tev() within the test process on a console set to be non-interactive, and reads the
// outcome from the log and the area records.
class TevRun : public ::testing::Test {
 protected:
  void SetUp() override {
    con::set_console(&console_);
    console_.set_interactive(false);
    ASSERT_TRUE(env_.ok);
  }
  void TearDown() override { con::set_console(nullptr); }

  // Adds an area to TEV's own records without touching the BBS files, which is how the tests make
  // the two differ.
  void add_file_area(const std::string& name) {
    env_.append(kFileAreas, [&](codec::Record& rec) {
      auto& r = static_cast<TEV_FileAreaDef&>(rec);
      r.set_area_name(name);
      r.set_download_path("C:\\OLD\\");
    });
  }
  // Saves the fixture's configuration, as the editor would.
  void save(int action) {
    env_.cfg.body.set_area_change_action(static_cast<std::int16_t>(action));
    env_.cfg.pack_config_files(true);
    env_.cfg.close_config_file(kConfigMain);
  }
  // One run; returns the exit code, and the run's block of the log file.
  int run(std::string& block, std::initializer_list<const char*> words = {}) {
    std::vector<const char*> argv{"tev"};
    argv.insert(argv.end(), words.begin(), words.end());
    // The log grows by appending, so the length before the run marks where the new block starts.
    const std::string before = env_.box.read("TEV/TEV.LOG");
    std::ostringstream out;
    // default_batch_tasks() hands out one static object, so the runs of this process share its
    // date, log reader and download ledger, unlike separate program starts.
    const int rc = run_tev(CommandLine(static_cast<int>(argv.size()), argv.data()), default_batch_tasks(), out);
    block = env_.box.read("TEV/TEV.LOG").substr(before.size());
    return rc;
  }

  con::MemoryConsole console_;
  BbsConfig env_{0};
};

bool has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

TEST_F(TevRun, ChangedAreasAreImportedOnceAndTheNextRunSeesNoChange) {
  add_file_area("Old 1");
  add_file_area("Old 2");
  // One BBS area against two of TEV's own makes the file areas count as changed.
  write_file_areas(env_.box, "BBS", 0, {{.name = "Uploads", .path = "C:\\F1"}});
  write_msg_areas(env_.box, "BBS", 0, {{.name = "Mail"}});
  save(kAreaChangeImport);

  std::string log;
  ASSERT_EQ(run(log), 0);
  EXPECT_TRUE(has(log, "Importing new BBS file/msg area information")) << log;
  // The count falls from two to one: the import replaces the old areas and does not add to them.
  EXPECT_EQ(env_.count(kFileAreas), 1);
  EXPECT_EQ(env_.file_area(1).area_name(), "Uploads");
  EXPECT_EQ(env_.msg_area(1).msg_area_name(), "Mail");

  ASSERT_EQ(run(log), 0);
  EXPECT_FALSE(has(log, "Importing new BBS")) << log;
  // Neither message may appear, since the import has made both sides agree.
  EXPECT_FALSE(has(log, "Using old data")) << log;
}

TEST_F(TevRun, ChangedAreasUnderAbortSkipOnlyTheFileAreaWork) {
  add_file_area("Old 1");
  write_file_areas(env_.box, "BBS", 0, {{.name = "Uploads", .path = "C:\\F1"}});
  write_msg_areas(env_.box, "BBS", 0, {{.name = "Mail"}});
  save(kAreaChangeAbort);

  std::string log;
  // SORT asks for file area work, so its absence below is due to the abort action. The exit code
  // stays 0 and the elapsed time is still logged, as the rest of the run goes on.
  ASSERT_EQ(run(log, {"SORT"}), 0);
  EXPECT_TRUE(has(log, "! Run TEVCFG to update BBS file/msg area information")) << log;
  EXPECT_FALSE(has(log, "Beginning file area operations")) << log;
  EXPECT_TRUE(has(log, "---- Elapsed time:")) << log;
  // The old name shows that nothing was imported under abort.
  EXPECT_EQ(env_.file_area(1).area_name(), "Old 1");

  // Under "use old data" the same change only warns.
  env_.cfg.open_config_file(kConfigMain);
  // The earlier save() closed the main configuration file, hence the reopening before this one.
  save(kAreaChangeWarn);
  ASSERT_EQ(run(log, {"SORT"}), 0);
  EXPECT_TRUE(has(log, "[WARNING] Using old data, run TEVCFG to update BBS file/msg area information")) << log;
  EXPECT_TRUE(has(log, "Beginning file area operations")) << log;
}

}  // namespace
