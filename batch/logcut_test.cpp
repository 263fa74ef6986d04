// A log cut to its maximum size and the positions its LOGS.TEV records keep
// change together: killed at any step of the cut (or of its finishing by
// the next run), or failing on a full disk, the next reading of the log
// counts each of its lines exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "batch/dated_archives.h"
#include "batch/logreader.h"
#include "batch/run.h"
#include "batch/tasks.h"
#include "core/config.h"
#include "core/screen.h"
#include "core/statfiles.h"
#include "platform/dos_file.h"
#include "testing/bbs_fixtures.h"
#include "testing/child_process.h"

namespace {

using testing_support::bbs::BbsConfig;

constexpr int kKeepKb = 32;
const char* const kStatFiles[] = {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile,
                                  kDoorInfoFile};
// Where a LOGS.TEV record keeps its first-line sum and resume position.
constexpr std::size_t kSumAt = 47, kPositionAt = 51, kLogRecordSize = 145;

// RemoteAccess calls numbered from `from`, each begun by the same separator
// line.
std::string calls(int from, int count) {
  const char* names[] = {"John Doe", "Mary Major", "Agent 007", "Sysop"};
  std::string s;
  for (int i = from; i < from + count; ++i) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60);
    const std::string name = names[i % 4], n = std::to_string(i);
    s += "----------  Mon 04 Mar 24, RemoteAccess 2.02\r\n";
    s += std::string("+ ") + t + " " + name + " on-line at " + std::to_string(2400 * (1 + i % 6)) + " baud\r\n";
    if (i % 2 == 0) s += std::string("+ ") + t + " Download [Zmodem] D:\\FILES\\D" + n + ".ZIP\r\n";
    if (i % 3 == 1) s += std::string("+ ") + t + " Upload [Zmodem] D:\\IN\\U" + n + ".ZIP\r\n";
    if (i % 5 == 2) s += std::string(": ") + t + " Reading message area #" + std::to_string(i % 30) + "\r\n";
    if (i % 7 == 3) s += std::string("+ ") + t + " DOS shell " + n + "\r\n";
    if (i % 4 == 3) s += std::string("! ") + t + " Lost carrier\r\n";
    s += std::string("+ ") + t + " " + name + " off-line. Time used 9 mins\r\n\r\n";
  }
  return s;
}

// The log as the first reading sees it, what the BBS appends before the
// cut (not read yet when the log is cut) and what it appends after.
struct LogParts {
  std::string read, unread, later;
};

// `same_first_line`: the log begins with a separator line and the cut
// falls right at one, so the kept part begins with the same line as the
// whole log did (its first-line sum does not change).  Otherwise the log
// begins with a line of its own.
LogParts make_parts(bool same_first_line) {
  LogParts p;
  p.read = (same_first_line ? "" : "RemoteAccess log of node 1\r\n") + calls(0, 700);
  p.unread = calls(700, 40);
  p.later = calls(740, 40);
  const std::string whole = p.read + p.unread;
  const std::size_t cut_at = whole.size() - kKeepKb * 1024;
  // Filler behind the unread calls moves the cut point onto a separator
  // line (same first line) or into the middle of one.
  std::size_t sep = whole.find("\n----------", cut_at) + 1;
  std::size_t pad = sep - cut_at;
  if (pad < 3) {
    sep = whole.find("\n----------", sep) + 1;
    pad = sep - cut_at;
  }
  if (!same_first_line) pad += 5;
  p.unread += std::string(pad - 2, 'x') + "\r\n";
  return p;
}

// The steps a cut passes through with a record to move, and those of the
// next run finishing what a cut left.
const std::vector<std::string> kCutSteps = {"kept lines written", "note written", "log replaced", "record moved",
                                            "records on the disk", "note removed"};

int kill_at_step = 0;  // the step (from 1) at which the process ends itself
int steps_seen = 0;
std::vector<std::string> step_names;
void count_step(const char* step) {
  step_names.push_back(step);
  if (++steps_seen == kill_at_step) raise(SIGKILL);
}

class LogCutTest : public ::testing::Test {
 public:
  LogCutTest() {
    env_.box.mkdir("LOGS");
    env_.box.mkdir("ARCH");
    TEV_ArchiveDef a;
    a.set_file("C:\\LOGS\\RA.LOG");
    a.set_archive_path("C:\\ARCH\\");
    a.set_enabled(1);
    a.set_day(kDatedEveryDay);
    a.set_type(kDatedSize);
    a.set_maximum_size(kKeepKb);
    env_.append(kArchives, [&](codec::Record& r) { r = a; });
    set_cut_step_hook(nullptr);
  }
  ~LogCutTest() override { set_cut_step_hook(nullptr); }

  static TEV_LogDef log_def(const char* file, unsigned kind) {
    TEV_LogDef r;
    r.set_file_name(file);
    r.set_kind(static_cast<std::uint16_t>(kind));
    r.set_enabled(1);
    return r;
  }
  std::string logs_tev() const { return env_.box.read("TEV/LOGS.TEV"); }
  TEV_LogDef record(int n) const {
    const std::string b = logs_tev();
    TEV_LogDef r;
    if (b.size() >= static_cast<std::size_t>(n) * r.size())
      std::memcpy(r.data(), b.data() + (n - 1) * r.size(), r.size());
    return r;
  }
  bool note_left() const { return env_.box.exists(std::string("TEV/") + kCutNoteFile); }
  bool copy_left() const { return env_.box.exists("LOGS/RA.LOG.$$$"); }

  // A first run has read the log (record 2; record 1 is a mailer log), and
  // the BBS has written more to it since.
  void start(const LogParts& p) {
    for (const char* name : kStatFiles) std::filesystem::remove(env_.box.host(std::string("TEV/") + name));
    for (const char* name : {"READLOGS.TEV", kCutNoteFile, "TEV.L$G"})
      std::filesystem::remove(env_.box.host(std::string("TEV/") + name));
    std::filesystem::remove(env_.box.host("LOGS/RA.LOG.$$$"));
    std::string recs;
    for (const TEV_LogDef& r : {log_def("C:\\LOGS\\FD.LOG", kLogFrontDoor), log_def("c:\\logs\\ra.log", kLogRemoteAccess)})
      recs.append(reinterpret_cast<const char*>(r.data()), r.size());
    env_.box.write("TEV/LOGS.TEV", recs);
    env_.box.write("LOGS/FD.LOG", "FrontDoor\r\n* 10:00:00  Sent C:\\FILES\\M1.ZIP; 410 bytes, 900 cps\r\n");
    env_.box.write("LOGS/RA.LOG", p.read);
    LogReader().read_logs(env_.cfg);
    ASSERT_FALSE(env_.box.exists("TEV/READLOGS.TEV")) << "the first reading holds a call back";
    ASSERT_EQ(record(2).resume_position(), p.read.size());
    std::ofstream(env_.box.host("LOGS/RA.LOG"), std::ios::binary | std::ios::app) << p.unread;
  }
  void cut() { DatedArchives(env_.cfg, today_).process_dated_archives(); }
  // The cut in a child process, ended at `step` (0: not at all) or after
  // `kill_after_us`; its wait status.
  int cut_in_child(int step, long kill_after_us = -1, rlim_t file_limit = 0) {
    return testing_support::run_in_child(
        [&] {
          kill_at_step = step;
          steps_seen = 0;
          set_cut_step_hook(count_step);
          cut();
        },
        kill_after_us, file_limit);
  }
  // The next run finishing a cut left behind, ended at its `step`.
  int finish_in_child(int step) {
    return testing_support::run_in_child([&] {
      kill_at_step = step;
      steps_seen = 0;
      set_cut_step_hook(count_step);
      Utility log;
      finish_log_cut(env_.cfg, log);
    });
  }
  // The next run: the BBS has written more, and the main flow reads the
  // logs.
  void next_run(const LogParts& p) {
    std::ofstream(env_.box.host("LOGS/RA.LOG"), std::ios::binary | std::ios::app) << p.later;
    Screen screen;
    ScreenStatus status;
    const CommandLine cmd;
    RunContext ctx{env_.cfg, screen, cmd, status};
    TevTasks().read_logs(ctx);
  }
  std::map<std::string, std::string> statistics() const {
    std::map<std::string, std::string> out;
    for (const char* name : kStatFiles) {
      const std::string rel = std::string("TEV/") + name;
      out[name] = env_.box.exists(rel) ? env_.box.read(rel) : "(none)";
    }
    return out;
  }
  // What a run that never cut the log leaves: each line counted once.
  std::map<std::string, std::string> uncut_statistics(const LogParts& p) {
    start(p);
    next_run(p);
    return statistics();
  }
  // After a cut (whole, killed or failed) and the next run: the statistics
  // are those of the uncut log, and the log holds old bytes or new bytes.
  void expect_counted_once(const LogParts& p, const std::map<std::string, std::string>& reference,
                           const std::string& what) {
    for (const auto& [name, bytes] : reference)
      EXPECT_TRUE(statistics().at(name) == bytes) << name << " differs after " << what;
    const std::string whole = p.read + p.unread + p.later;
    const std::string log = env_.box.read("LOGS/RA.LOG");
    EXPECT_TRUE(log == whole || (log.size() <= kKeepKb * 1024 + p.later.size() && whole.ends_with(log)))
        << "the log is a mix after " << what;
    EXPECT_FALSE(note_left()) << what;
    // A kill before the cut was noted may leave the copy beside the log
    // (the next cut writes over it); never beside a cut log.
    if (copy_left()) {
      EXPECT_EQ(log, whole) << what;
    }
  }

  BbsConfig env_{0};
  DateTime today_ = [] {
    DateTime t;
    t.set_fields(2024, 3, 5, 12, 0, 0);
    return t;
  }();
};

TEST_F(LogCutTest, AWholeCutCountsEachLineOnce) {
  for (bool same : {false, true}) {
    SCOPED_TRACE(same ? "the kept part begins with the log's first line" : "the first line changes");
    const LogParts p = make_parts(same);
    const auto reference = uncut_statistics(p);
    ASSERT_NE(reference.at(kCallInfoFile), "(none)");

    start(p);
    const std::uint32_t old_sum = record(2).first_line_crc();
    const std::string fd_record = logs_tev().substr(0, kLogRecordSize);
    step_names.clear();
    steps_seen = 0;
    kill_at_step = 0;
    set_cut_step_hook(count_step);
    cut();
    set_cut_step_hook(nullptr);
    EXPECT_EQ(step_names, kCutSteps);
    const std::string log = env_.box.read("LOGS/RA.LOG");
    EXPECT_LE(log.size(), kKeepKb * 1024u);
    const std::int64_t removed = static_cast<std::int64_t>(p.read.size() + p.unread.size() - log.size());
    EXPECT_EQ(record(2).resume_position(), p.read.size() - removed);
    EXPECT_EQ(record(2).first_line_crc() == old_sum, same);
    EXPECT_EQ(logs_tev().substr(0, kLogRecordSize), fd_record);  // another log's record is left
    EXPECT_FALSE(copy_left());
    next_run(p);
    expect_counted_once(p, reference, "a whole cut");
  }
}

TEST_F(LogCutTest, KilledAtEveryStepOfTheCutOrOfItsFinishingEachLineIsCountedOnce) {
  for (bool same : {false, true}) {
    SCOPED_TRACE(same ? "the kept part begins with the log's first line" : "the first line changes");
    const LogParts p = make_parts(same);
    const auto reference = uncut_statistics(p);
    int step = 1;
    for (;; ++step) {
      start(p);
      const int status = cut_in_child(step);
      if (!WIFSIGNALED(status)) break;  // the cut got through all its steps
      // Killed while a note was left: the next run is killed at each step
      // of its finishing too, before a run finishes it.
      for (int again = 1; note_left(); ++again) {
        ASSERT_LT(again, 10);
        finish_in_child(again);
      }
      next_run(p);
      expect_counted_once(p, reference, "a kill at step " + std::to_string(step));
    }
    EXPECT_EQ(step, static_cast<int>(kCutSteps.size()) + 1);
  }
}

TEST_F(LogCutTest, KilledAtRandomMomentsEachLineIsCountedOnce) {
  const LogParts p = make_parts(false);
  const auto reference = uncut_statistics(p);
  start(p);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(cut_in_child(0), 0);
  long bound_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  const char* rounds_text = std::getenv("TEV_CUT_KILL_ROUNDS");
  const int rounds = rounds_text && *rounds_text ? std::atoi(rounds_text) : 16;
  std::mt19937 rng(20240305);
  int killed = 0;
  for (int round = 0; round < rounds; ++round) {
    start(p);
    const long delay = static_cast<long>(rng() % static_cast<unsigned>(bound_us + 1));
    t0 = std::chrono::steady_clock::now();
    const int status = cut_in_child(0, delay);
    if (WIFSIGNALED(status)) {
      ++killed;
    } else {
      // The kill came after the cut was over: later kills come sooner.
      const long took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
      bound_us = std::max(1L, std::min(bound_us, took));
    }
    next_run(p);
    expect_counted_once(p, reference, "a kill after " + std::to_string(delay) + " us");
  }
  EXPECT_GT(killed, 0);
}

TEST_F(LogCutTest, FailuresDuringTheCutLeaveTheLogAndLogsTevAsTheyWere) {
  const LogParts p = make_parts(false);
  const auto reference = uncut_statistics(p);
  struct Case {
    const char* what;
    rlim_t file_limit;  // a file may grow to no more than this (a full disk)
    void (*prepare)(const testing_support::Sandbox& box);
  };
  const Case cases[] = {
      {"a disk full from the start", 1, nullptr},
      {"a disk full during the copy", 4096, nullptr},
      {"a disk full one byte before the end of the copy", kKeepKb * 1024 - 200, nullptr},
      {"a note that cannot be written", 0,
       [](const testing_support::Sandbox& box) { box.mkdir(std::string("TEV/") + kCutNoteFile + ".$$$"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(p);
    if (c.prepare) c.prepare(env_.box);
    const std::string log = env_.box.read("LOGS/RA.LOG"), logs = logs_tev();
    const int status = cut_in_child(0, -1, c.file_limit);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(env_.box.read("LOGS/RA.LOG"), log);
    EXPECT_EQ(logs_tev(), logs);
    EXPECT_FALSE(note_left());
    EXPECT_FALSE(copy_left());
    // (A full disk keeps the error line out of the run log too.)
    if (c.file_limit == 0) {
      EXPECT_NE(env_.log().find("! [ARCHIVES] Unable to write"), std::string::npos) << env_.log();
    }
    std::filesystem::remove_all(env_.box.host(std::string("TEV/") + kCutNoteFile + ".$$$"));
    next_run(p);
    expect_counted_once(p, reference, c.what);
  }

  // LOGS.TEV held by another program: the log is not cut.
  start(p);
  const std::string log = env_.box.read("LOGS/RA.LOG");
  {
    dos::File held;
    ASSERT_TRUE(held.open("C:\\TEV\\LOGS.TEV", dos::Access::read_write, dos::Share::deny_all));
    cut();
  }
  EXPECT_EQ(env_.box.read("LOGS/RA.LOG"), log);
  EXPECT_FALSE(copy_left());
  next_run(p);
  expect_counted_once(p, reference, "LOGS.TEV held");
}

TEST_F(LogCutTest, TheNextRunFinishesOrDropsWhatACutLeft) {
  const LogParts p = make_parts(false);
  const auto reference = uncut_statistics(p);
  // Kills at "note written" (the log not replaced yet) and at "log
  // replaced" (the record not moved yet), then what may happen before the
  // next run.
  const int kNoted = 2, kReplaced = 3;
  enum Expect { kOnce, kFromStart };
  struct Case {
    const char* what;
    int step;
    std::function<void(LogCutTest& t)> meanwhile;
    Expect expect;
  };
  const Case cases[] = {
      {"the log was never replaced", kNoted, nullptr, kOnce},
      {"the record was not moved", kReplaced, nullptr, kOnce},
      {"the record was written in part", kReplaced,
       [&](LogCutTest& t) {
         // A write of the record cut short after the new sum and the
         // first byte of the new position.
         std::uint32_t sum = 0, end = 0;
         ASSERT_TRUE(log_end_point("C:\\LOGS\\RA.LOG", sum, end));
         const std::size_t removed = p.read.size() + p.unread.size() - t.env_.box.read("LOGS/RA.LOG").size();
         const std::uint32_t position = static_cast<std::uint32_t>(p.read.size() - removed);
         std::string b = t.logs_tev();
         for (int i = 0; i < 4; ++i) b[kLogRecordSize + kSumAt + i] = static_cast<char>(sum >> (8 * i));
         b[kLogRecordSize + kPositionAt] = static_cast<char>(position & 0xff);
         t.env_.box.write("TEV/LOGS.TEV", b);
       },
       kOnce},
      {"the records were renumbered", kReplaced,
       [](LogCutTest& t) {
         const std::string b = t.logs_tev();
         t.env_.box.write("TEV/LOGS.TEV", b.substr(kLogRecordSize) + b.substr(0, kLogRecordSize));
       },
       kOnce},
      {"the BBS began the log anew", kReplaced,
       [](LogCutTest& t) { t.env_.box.write("LOGS/RA.LOG", "RemoteAccess log begun anew\r\n" + calls(900, 3)); },
       kFromStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(p);
    ASSERT_TRUE(WIFSIGNALED(cut_in_child(c.step)));
    ASSERT_TRUE(note_left());
    const TEV_LogDef before = record(2);
    if (c.meanwhile) c.meanwhile(*this);
    Utility log;
    EXPECT_TRUE(finish_log_cut(env_.cfg, log));
    EXPECT_FALSE(note_left());
    EXPECT_FALSE(copy_left());
    if (c.expect == kFromStart) {
      // Left as it stands: the reader sees a log begun anew.
      EXPECT_EQ(record(2).resume_position(), before.resume_position());
      EXPECT_EQ(record(2).first_line_crc(), before.first_line_crc());
      continue;
    }
    next_run(p);
    expect_counted_once(p, reference, c.what);
  }
}

TEST_F(LogCutTest, ADamagedNoteIsDroppedWithOneErrorLine) {
  const LogParts p = make_parts(false);
  start(p);
  ASSERT_TRUE(WIFSIGNALED(cut_in_child(3)));  // replaced, the record not moved
  std::string note = env_.box.read(std::string("TEV/") + kCutNoteFile);
  note[note.find("RECORD\t") + 7] ^= 1;  // the record number changes
  env_.box.write(std::string("TEV/") + kCutNoteFile, note);
  const std::string logs = logs_tev();
  const int errors = run_error_count();
  Utility log;
  EXPECT_TRUE(finish_log_cut(env_.cfg, log));
  EXPECT_FALSE(note_left());
  EXPECT_EQ(logs_tev(), logs);
  EXPECT_EQ(run_error_count(), errors + 1);
  EXPECT_NE(env_.log().find("is damaged; dropped"), std::string::npos) << env_.log();
}

TEST_F(LogCutTest, ALogWhosePositionIsStillToBeStoredIsNotCut) {
  // A reading could not store the new position of a log in LOGS.TEV; the
  // reader's state file holds it for the next run.  Cut now, the record
  // would no longer be found by it.
  const LogParts p = make_parts(false);
  for (const char* pending : {"C:\\LOGS\\RA.LOG", "C:\\LOGS\\FD.LOG"}) {
    SCOPED_TRACE(pending);
    start(p);
    LogReader::State state;
    state.phase = LogReader::State::kStoring;
    state.record = 2;
    state.log_name = pending;
    state.old_crc = state.new_crc = record(2).first_line_crc();
    state.old_position = 0;
    state.new_position = record(2).resume_position();
    env_.box.write("TEV/READLOGS.TEV", LogReader::encode_state(state));
    const std::string log = env_.box.read("LOGS/RA.LOG");
    cut();
    const bool ours = std::string(pending).ends_with("RA.LOG");
    EXPECT_EQ(env_.box.read("LOGS/RA.LOG") == log, ours);
    EXPECT_EQ(env_.log().find("not cut: the position of its last reading is not stored yet") != std::string::npos,
              ours)
        << env_.log();
  }
}

}  // namespace
