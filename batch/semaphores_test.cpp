/*
 * Checks the cleaning of control lines by itself, and startup() and shutdown() over a sandboxed
 * drive C. A test writes SEMAPHOR.CTL, calls the two in that order, and judges them by the files
 * in SEMA, the log text and the run's error count. What startup() made is remembered in a list
 * that outlives the fixture, so shutdown() has to follow in the same process, which empties that
 * list for the next test.
 */
#include "batch/semaphores.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/utility.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

using testing_support::Sandbox;

TEST(SemaphoreLine, IsCleanedToAFileName) {
  // Blanks must be trimmed before the backslash is dropped: in the first case the backslash
  // becomes the last character only once the two blanks behind it are gone. Text behind a bare CR
  // or LF is cut before either step.
  const std::pair<const char*, const char*> cases[] = {
      {"  C:\\SEMA\\BUSY.SEM\\  ", "C:\\SEMA\\BUSY.SEM"},
      {"\tC:\\SEMA\\BUSY.SEM\t", "C:\\SEMA\\BUSY.SEM"},
      {"C:\\SEMA\\A.SEM\rjunk", "C:\\SEMA\\A.SEM"},
      {"C:\\SEMA\\A.SEM\njunk", "C:\\SEMA\\A.SEM"},
      {"C:\\SEMA\\\\", "C:\\SEMA\\"},  // one backslash only
      {"", ""},
      {" \t ", ""},
      {"\\", ""},
  };
  for (const auto& [line, name] : cases) EXPECT_EQ(clean_semaphore_line(line), name) << line;
}

class Semaphores : public ::testing::Test {
 protected:
  Semaphores() : box_('C'), clock_(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}) {
    box_.mkdir("TEV");
    box_.mkdir("SEMA");
    cfg_.body.set_system_path("C:\\TEV\\");
    cfg_.body.set_log_file("C:\\TEV\\TEV.LOG");
    cfg_.body.set_log_level(kLogExtensive);
    // Without a published configuration startup() and shutdown() return at once, and the tests
    // would see no files and no log.
    set_run_config(&cfg_);
    reset_run_error_count();
    dos::set_clock(&clock_);
  }
  ~Semaphores() override {
    // The clock and the configuration are members of this fixture, so the global pointers to them
    // are reset before the members are destroyed.
    dos::set_clock(nullptr);
    set_run_config(nullptr);
    reset_run_error_count();
  }
  std::string log() const { return box_.read("TEV/TEV.L$G"); }
  // The two blanks in front and the CR LF behind tie the text to the end of a log line, so a
  // longer line that merely begins with it does not match.
  bool logged(const std::string& text) const { return log().find("  " + text + "\r\n") != std::string::npos; }

  Sandbox box_;
  dos::FixedClock clock_;
  Config cfg_;
  Utility util_;
};

TEST_F(Semaphores, CreatedAtStartupAndRemovedAtShutdown) {
  // A name longer than 148 characters is one semaphore, not several.
  const std::string long_name = std::string(180, 'L') + ".SEM";
  // The lines yield A.SEM after trimming, an empty name that creates nothing, B.SEM, and a name of
  // 184 characters (180 + 4).
  box_.write("TEV/SEMAPHOR.CTL", "  C:\\SEMA\\A.SEM\\  \r\n\r\nC:\\SEMA\\B.SEM\r\nC:\\SEMA\\" + long_name + "\r\n");
  startup(util_);
  EXPECT_TRUE(box_.exists("SEMA/A.SEM"));
  EXPECT_TRUE(box_.exists("SEMA/B.SEM"));
  EXPECT_TRUE(box_.exists("SEMA/" + long_name));
  // Counting the directory's entries also catches stray files that a split long name would leave,
  // which the exists() checks cannot see.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box_.host("SEMA")), {}), 3);
  EXPECT_TRUE(logged("[STARTUP] Processing 'C:\\TEV\\SEMAPHOR.CTL'"));
  EXPECT_TRUE(logged("[STARTUP] Creating semaphore 'C:\\SEMA\\A.SEM'"));
  EXPECT_TRUE(logged("[STARTUP] Creating semaphore ''"));  // the empty line is logged too

  // Another program may take a semaphore away; that is not a failure.
  std::filesystem::remove(box_.host("SEMA/B.SEM"));
  shutdown(util_);
  EXPECT_TRUE(std::filesystem::is_empty(box_.host("SEMA")));
  EXPECT_TRUE(logged("[SHUTDOWN] Processing 'C:\\TEV\\SEMAPHOR.CTL'"));
  // The line is logged before the removal is tried, so it appears although B.SEM is already gone;
  // the not-found result is then passed over without an error line.
  EXPECT_TRUE(logged("[SHUTDOWN] Removing semaphore 'C:\\SEMA\\B.SEM'"));
  EXPECT_EQ(run_error_count(), 0);
}

TEST_F(Semaphores, FailuresAreErrorLines) {
  // A directory makes create_new fail too, but unlike an existing file it cannot serve as a
  // semaphore, so it is reported as an error.
  box_.mkdir("SEMA/DIR.SEM");
  box_.write("TEV/SEMAPHOR.CTL", "C:\\NODIR\\X.SEM\r\nC:\\SEMA\\DIR.SEM\r\n");
  startup(util_);
  EXPECT_NE(log().find("! [STARTUP] Unable to create semaphore 'C:\\NODIR\\X.SEM' - ("), std::string::npos);
  EXPECT_NE(log().find("! [STARTUP] Unable to create semaphore 'C:\\SEMA\\DIR.SEM' - ("), std::string::npos);
  EXPECT_EQ(run_error_count(), 2);
  shutdown(util_);
  // Neither was made by this run, so neither is removed.
  EXPECT_EQ(log().find("Unable to remove semaphore"), std::string::npos);
  EXPECT_TRUE(box_.exists("SEMA/DIR.SEM"));
  EXPECT_EQ(run_error_count(), 2);
}

TEST_F(Semaphores, OnlyWhatThisRunCreatedIsRemoved) {
  box_.write("SEMA/KEEP.SEM", "data");
  box_.write("TEV/SEMAPHOR.CTL", "C:\\SEMA\\KEEP.SEM\r\nC:\\SEMA\\MINE.SEM\r\n");
  startup(util_);
  // Startup opens with create_new, which fails on an existing file instead of truncating it, so
  // the contents survive.
  EXPECT_EQ(box_.read("SEMA/KEEP.SEM"), "data");
  EXPECT_TRUE(box_.exists("SEMA/MINE.SEM"));
  // A semaphore made at the start is removed even when its line is gone.
  box_.write("TEV/SEMAPHOR.CTL", "C:\\SEMA\\KEEP.SEM\r\n");
  shutdown(util_);
  EXPECT_TRUE(logged("[SHUTDOWN] Semaphore 'C:\\SEMA\\KEEP.SEM' not made by this run, left as it is"));
  // MINE.SEM has no line any more; it is removed by the loop over the names left after the control
  // file is read.
  EXPECT_TRUE(logged("[SHUTDOWN] Removing semaphore 'C:\\SEMA\\MINE.SEM'"));
  EXPECT_EQ(box_.read("SEMA/KEEP.SEM"), "data");
  EXPECT_FALSE(box_.exists("SEMA/MINE.SEM"));
  EXPECT_EQ(run_error_count(), 0);
  // The next run that finds it there leaves it too.
  startup(util_);
  shutdown(util_);
  EXPECT_EQ(box_.read("SEMA/KEEP.SEM"), "data");
}

TEST_F(Semaphores, NamesOfTheSystemsOwnFilesAreRefused) {
  box_.write("TEV/CONFIG.TEV", "configuration");
  // The refused names include one in lower case and one outside the system directory, so neither
  // spelling nor place gets a name past the check. OK.SEM shows that the lines after a refusal are
  // still handled.
  box_.write("TEV/SEMAPHOR.CTL",
             "C:\\TEV\\CONFIG.TEV\r\nC:\\TEV\\logs.tev\r\nC:\\SEMA\\XUPDINFO.TEV\r\nC:\\SEMA\\OK.SEM\r\n");
  startup(util_);
  shutdown(util_);
  EXPECT_EQ(box_.read("TEV/CONFIG.TEV"), "configuration");
  EXPECT_FALSE(box_.exists("TEV/LOGS.TEV"));
  EXPECT_FALSE(box_.exists("SEMA/XUPDINFO.TEV"));
  EXPECT_FALSE(box_.exists("SEMA/OK.SEM"));
  EXPECT_TRUE(logged("! [STARTUP] Semaphore 'C:\\TEV\\CONFIG.TEV' names a file of TEV's own, not created"));
  EXPECT_EQ(run_error_count(), 3);
}

TEST_F(Semaphores, NoControlFileNoWork) {
  startup(util_);
  shutdown(util_);
  // The first log line is written after the control file has been opened, so a missing one leaves
  // no trace.
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
}

TEST_F(Semaphores, LogLevelsOfTheLines) {
  box_.write("TEV/SEMAPHOR.CTL", "C:\\SEMA\\A.SEM\r\n");
  // The log level governs the lines alone: the semaphore is created without its "Creating" line,
  // and below removed without a "Processing" line.
  cfg_.body.set_log_level(kLogNormal);
  startup(util_);
  EXPECT_TRUE(logged("[STARTUP] Processing 'C:\\TEV\\SEMAPHOR.CTL'"));
  EXPECT_FALSE(logged("[STARTUP] Creating semaphore 'C:\\SEMA\\A.SEM'"));
  EXPECT_TRUE(box_.exists("SEMA/A.SEM"));
  cfg_.body.set_log_level(kLogMinimal);
  shutdown(util_);
  EXPECT_FALSE(logged("[SHUTDOWN] Processing 'C:\\TEV\\SEMAPHOR.CTL'"));
  EXPECT_FALSE(box_.exists("SEMA/A.SEM"));
}

}  // namespace
