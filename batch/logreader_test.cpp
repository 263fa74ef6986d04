#include "batch/logreader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/statfiles.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/screen.h"
#include "core/utility.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_time.h"
#include "platform/text_file.h"
#include "testing/child_process.h"
#include "testing/sandbox.h"

namespace {

using testing_support::EnvGuard;
using testing_support::Sandbox;

// Record bytes written out by hand from the layouts.
std::string text_field(const std::string& s, std::size_t width) {
  std::string f = s.substr(0, width - 1);
  f.resize(width, '\0');
  return f;
}
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string xfer_bytes(const std::string& user, const std::string& file, int kind, int source, unsigned speed) {
  return text_field(user, 36) + text_field(file, 13) + le16(kind) + le16(source) + le16(speed);
}
std::string call_bytes(const std::string& user, unsigned speed) { return text_field(user, 36) + le16(speed); }
std::string user_bytes(const std::string& user, int new_user, int uploaded, int dropped) {
  return text_field(user, 36) + le16(new_user) + le16(uploaded) + le16(dropped);
}
std::string msgb_bytes(int kind, int area) { return le16(kind) + le16(area); }

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

class LogReaderTest : public ::testing::Test {
 protected:
  LogReaderTest() : box_('C'), tev_("TEV", "C:\\TEV"), clock_(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}) {
    box_.mkdir("TEV");
    box_.mkdir("LOGS");
    cfg_.body.set_system_path("C:\\TEV\\");
    cfg_.body.set_log_file("C:\\TEV\\TEV.LOG");
    cfg_.body.set_log_level(kLogExtensive);
    set_run_config(&cfg_);
    reset_run_error_count();
    dos::set_clock(&clock_);
  }
  ~LogReaderTest() override {
    dos::set_clock(nullptr);
    set_run_config(nullptr);
    reset_run_error_count();
  }

  static TEV_LogDef log_def(const std::string& file, unsigned kind, bool enabled = true, bool deleted = false) {
    TEV_LogDef r;
    r.set_file_name(file);
    r.set_kind(static_cast<std::uint16_t>(kind));
    r.set_enabled(enabled ? 1 : 0);
    r.set_deleted(deleted);
    return r;
  }
  void write_logs_tev(const std::vector<TEV_LogDef>& recs) {
    std::string bytes;
    for (const TEV_LogDef& r : recs) bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    box_.write("TEV/LOGS.TEV", bytes);
  }
  TEV_LogDef stored(int n) const {
    std::string b = box_.read("TEV/LOGS.TEV");
    TEV_LogDef r;
    if (b.size() >= static_cast<std::size_t>(n) * r.size())
      std::memcpy(r.data(), b.data() + (n - 1) * r.size(), r.size());
    return r;
  }
  void read_logs() {
    LogReader reader;
    reader.read_logs(cfg_);
  }
  std::string stat(const char* name) const { return box_.read(std::string("TEV/") + name); }
  std::string log() const { return box_.read("TEV/TEV.L$G"); }
  bool logged(const std::string& text) const { return log().find("  " + text + "\r\n") != std::string::npos; }

  Sandbox box_;
  EnvGuard tev_;
  dos::FixedClock clock_;
  Config cfg_;
};

TEST_F(LogReaderTest, BbsCallsBecomeStatistics) {
  box_.write("TEV/CARRIER.CTL", "\r\nlogoff by door\r\n");
  box_.write("LOGS/RA.LOG", crlf({
                                "+ 09:59:00 Upload [Zmodem] D:\\IN\\EARLY.ZIP",  // before any login: not kept
                                "+ 09:59:30 DOS shell",
                                "+ 10:00:00 John Doe on-line at 28800 baud",
                                "+ 10:01:00 Completed new-user procedure",
                                "+ 10:02:00 Upload [Zmodem] D:\\IN\\ONE.ZIP",
                                "+ 10:03:00 Upload [Zmodem] D:\\IN\\TWO.ZIP",
                                "+ 10:04:00 Download [Zmodem] D:\\FILES\\GET.ZIP",
                                "+ 10:05:00 Message posted in area #3",
                                "+ 10:05:30 Reading message area #4",
                                "+ 10:06:00 DOS shell",
                                "! 10:07:00 Lost carrier",
                                "",
                                "+ 11:00:00 atdt5551234 on-line at 2400 baud",  // a modem command, no call
                                "+ 11:00:10 Download [Zmodem] D:\\FILES\\NO.ZIP",
                                "+ 12:00:00 Mary Major on-line at 14400 baud",
                                "+ 12:00:30 Logoff by door TOP",
                                "! 12:01:00 Lost carrier",  // excused by CARRIER.CTL
                                "",
                                "+ 13:00:00 Sam Short on-line at 9600 baud",
                                "! 13:00:01 Lost carrier",  // right after the login: counts
                                "******************",
                                "+ 14:00:00 Late Caller on-line at 2400 baud",
                                "+ 14:01:00 Download [Zmodem] D:\\FILES\\LAST.ZIP",  // the log ends in this call
                                "+ 14:01:30 Reading message area #9",
                                "+ 14:02:00 DOS shell",
                            }));
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();

  std::string xfers = xfer_bytes("John Doe", "ONE.ZIP", 2, 0, 28800) + xfer_bytes("John Doe", "TWO.ZIP", 2, 0, 28800) +
                      xfer_bytes("John Doe", "GET.ZIP", 3, 0, 28800);
  std::string users = user_bytes("John Doe", 1, 1, 1) + user_bytes("Mary Major", 0, 0, 0) +
                      user_bytes("Sam Short", 0, 0, 1);
  std::string calls = call_bytes("John Doe", 28800) + call_bytes("Mary Major", 14400) + call_bytes("Sam Short", 9600);
  // The last call has not ended: nothing of it is recorded yet.
  EXPECT_EQ(stat(kXferUpdFile), xfers);
  EXPECT_EQ(stat(kXferBulFile), xfers);
  EXPECT_EQ(stat(kUserInfoFile), users);
  EXPECT_EQ(stat(kCallInfoFile), calls);
  EXPECT_EQ(stat(kMsgbInfoFile), msgb_bytes(5, 3) + msgb_bytes(4, 4));
  EXPECT_EQ(stat(kDoorInfoFile), "+ 10:06:00 DOS shell\r\n");
  EXPECT_EQ(run_error_count(), 0);

  // Once it ends it is recorded whole, once.
  {
    std::ofstream more(box_.host("LOGS/RA.LOG"), std::ios::binary | std::ios::app);
    more << "+ 14:03:00 Upload [Zmodem] D:\\IN\\LATE.ZIP\r\n\r\n+ 15:00:00 Next One on-line at 2400 baud\r\n";
  }
  read_logs();
  xfers += xfer_bytes("Late Caller", "LAST.ZIP", 3, 0, 2400) + xfer_bytes("Late Caller", "LATE.ZIP", 2, 0, 2400);
  EXPECT_EQ(stat(kXferUpdFile), xfers);
  EXPECT_EQ(stat(kXferBulFile), xfers);
  EXPECT_EQ(stat(kUserInfoFile), users + user_bytes("Late Caller", 0, 1, 0));
  EXPECT_EQ(stat(kCallInfoFile), calls + call_bytes("Late Caller", 2400));
  EXPECT_EQ(stat(kMsgbInfoFile), msgb_bytes(5, 3) + msgb_bytes(4, 4) + msgb_bytes(4, 9));
  EXPECT_EQ(stat(kDoorInfoFile), "+ 10:06:00 DOS shell\r\n+ 14:02:00 DOS shell\r\n");

  // The record readers of the later tasks see the same.
  std::vector<TEV_XferInfo> recs;
  ASSERT_TRUE(read_stat_records(box_.host("TEV/XUPDINFO.TEV"), recs));
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[3].user_name(), "Late Caller");
  EXPECT_EQ(recs[3].file_name(), "LAST.ZIP");
  EXPECT_EQ(recs[3].kind(), kStatDownload);
  EXPECT_EQ(recs[3].speed(), 2400);
  std::vector<std::string> doors;
  ASSERT_TRUE(dos::read_lines(box_.host("TEV/DOORINFO.TEV"), doors));
  EXPECT_EQ(doors, (std::vector<std::string>{"+ 10:06:00 DOS shell", "+ 14:02:00 DOS shell"}));
}

TEST_F(LogReaderTest, SpeedBelongsToOneCallAndSurvivesTheFilter) {
  // ProBoard gives the speed on the line before the login; a local login
  // has no such line, and must not inherit the previous caller's speed.
  box_.write("LOGS/PB.LOG", crlf({
                                "Incoming call at 28800 bps",
                                "User logged in: Remote Caller",
                                "Download-Z: D:\\FILES\\A.ZIP",
                                "--------------------",
                                "User logged in: Local Sysop",
                                "Download-Z: D:\\FILES\\B.ZIP",
                                "",
                            }));
  // Maximus: a rejected mail packet in the middle of a call leaves the
  // speed of the next download alone.
  box_.write("LOGS/MAX.LOG", crlf({
                                 "+ 10:00 MAX Caller at 14400 bps",
                                 "+ 10:00 MAX  Quick Reader calling",
                                 "DL-Z C:\\FILES\\MAIL.QWK",
                                 "DL-Z C:\\FILES\\REAL.ZIP",
                                 "",
                             }));
  write_logs_tev({log_def("C:\\LOGS\\PB.LOG", kLogProBoard), log_def("C:\\LOGS\\MAX.LOG", kLogMaximus)});
  read_logs();
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Remote Caller", "A.ZIP", 3, 0, 28800) +
                                    xfer_bytes("Local Sysop", "B.ZIP", 3, 0, 0) +
                                    xfer_bytes("Quick Reader", "REAL.ZIP", 3, 0, 14400));
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Remote Caller", 28800) + call_bytes("Local Sysop", 0) +
                                     call_bytes("Quick Reader", 14400));
}

TEST_F(LogReaderTest, NewUserMarksApplyToTheCallTheyBelongTo) {
  // EzyCom tells of a new user on the login line itself.
  box_.write("LOGS/EZY.LOG", crlf({
                                 "User: ATDT at 2400 baud, NewUser: Yes",  // no call: its mark goes nowhere
                                 "User: Old Timer at 9600 baud",
                                 "Call Terminated Normally",
                                 "",
                                 "User: Jane Roe at 2400 baud, NewUser: Yes",
                                 "Upload (Zmodem) C:\\IN\\NEW.ZIP",
                                 "",
                             }));
  // Telegard reads the new-user mark while it looks for the name line.
  box_.write("LOGS/TG.LOG", crlf({
                                "Login 2400 bps",
                                "New User",
                                "-- +++ath --",  // not a caller: its mark is dropped
                                "Login 9600 bps",
                                "-- `0ABob Brown` --",
                                "Carrier Lost",
                                "",
                            }));
  write_logs_tev({log_def("C:\\LOGS\\EZY.LOG", kLogEzyCom), log_def("C:\\LOGS\\TG.LOG", kLogTelegard)});
  read_logs();
  EXPECT_EQ(stat(kUserInfoFile), user_bytes("Old Timer", 0, 0, 0) + user_bytes("Jane Roe", 1, 1, 0) +
                                     user_bytes("Bob Brown", 0, 0, 1));
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Old Timer", 9600) + call_bytes("Jane Roe", 2400) +
                                     call_bytes("Bob Brown", 9600));
}

TEST_F(LogReaderTest, ResumesAfterTheLastCompleteLine) {
  // The BBS is in the middle of a login line when the first run opens the
  // log.  Blank lines before the first line do not count for its sum.
  const std::string part1 = crlf({"", "  ", "----- RemoteAccess 2.02 log", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""});
  box_.write("LOGS/RA.LOG", part1 + "+ 10:05:00 Bob Smi");
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();
  EXPECT_EQ(stored(1).first_line_crc(), Crc32::crc32_upper("----- RemoteAccess 2.02 log"));
  EXPECT_EQ(stored(1).resume_position(), part1.size());
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));

  // The line is finished and the log grows.
  const std::string part2 = "th on-line at 9600 baud\r\n+ 10:06:00 Download [Zmodem] D:\\FILES\\Y.ZIP\r\n\r\n";
  box_.write("LOGS/RA.LOG", part1 + "+ 10:05:00 Bob Smi" + part2);
  read_logs();
  EXPECT_EQ(stored(1).resume_position(), part1.size() + 18 + part2.size());
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400) +
                                    xfer_bytes("Bob Smith", "Y.ZIP", 3, 0, 9600));
  // Not a new log: the daily files go on.
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Ann Able", 2400) + call_bytes("Bob Smith", 9600));

  // Nothing new: nothing appended.
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Ann Able", 2400) + call_bytes("Bob Smith", 9600));
  EXPECT_EQ(stat(kUserInfoFile).size(), 2 * TEV_UserInfo::kSize);
}

TEST_F(LogReaderTest, LinesWrittenWhileTheLogIsReadWaitForTheNextRun) {
  // The BBS is in the middle of a login line when the log is opened, and
  // finishes it and writes more while the log is being read.
  const std::string complete = crlf({"RA log", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                     "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""});
  box_.write("LOGS/RA.LOG", complete + "+ 11:00:00 Bea Bo");
  TEV_LogDef rec = log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess);
  LogReader reader;
  ASSERT_EQ(reader.open_logfile(rec), 1);
  {
    std::ofstream more(box_.host("LOGS/RA.LOG"), std::ios::binary | std::ios::app);
    more << "ld on-line at 9600 baud\r\n+ 11:01:00 Download [Zmodem] D:\\FILES\\Y.ZIP\r\n\r\n";
  }
  EXPECT_EQ(reader.resume_log(rec), 1);
  EXPECT_EQ(rec.resume_position(), complete.size());
  std::vector<std::string> files;
  while (!reader.end_of_log)
    if (reader.parse_log_line() == kEventDownload) files.push_back(reader.file_name);
  reader.log.close();
  EXPECT_EQ(files, std::vector<std::string>{"X.ZIP"});

  // The next run takes the rest, and nothing twice.
  write_logs_tev({rec});
  read_logs();
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Bea Bold", "Y.ZIP", 3, 0, 9600));
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Bea Bold", 9600));
  EXPECT_EQ(stored(1).resume_position(), box_.read("LOGS/RA.LOG").size());
}

TEST_F(LogReaderTest, AStatisticsFileThatCannotBeWrittenUndoesTheWholeLog) {
  // A write that fails is reported; nothing of the log stays recorded in
  // any file and its position stays, so the next run records it all, once.
  box_.write("LOGS/RA.LOG", crlf({"RA", "+ 10:00:00 Ann Able on-line at 2400 baud", "+ 10:00:30 DOS shell",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""}));
  for (const char* full : {kXferUpdFile, kDoorInfoFile}) {
    SCOPED_TRACE(full);
    for (const char* name : {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile, kDoorInfoFile})
      std::filesystem::remove(box_.host(std::string("TEV/") + name));
    std::error_code ec;
    std::filesystem::create_symlink("/dev/full", box_.host(std::string("TEV/") + full), ec);
    if (ec) GTEST_SKIP() << "no /dev/full";
    write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
    reset_run_error_count();
    read_logs();
    EXPECT_TRUE(logged("! [READ_LOGS] Unable to write 'C:\\TEV\\" + std::string(full) + "' - (" +
                       dos::err_text(dos::Err::no_space) + ")"));
    EXPECT_TRUE(logged("! [READ_LOGS] 'C:\\LOGS\\RA.LOG' not recorded; the next run reads it again"));
    EXPECT_EQ(run_error_count(), 2);
    for (const char* name : {kXferBulFile, kCallInfoFile, kUserInfoFile})
      EXPECT_EQ(stat(name), "") << name;
    EXPECT_EQ(stored(1).resume_position(), 0u);
    EXPECT_FALSE(box_.exists("TEV/READLOGS.TEV"));

    std::filesystem::remove(box_.host(std::string("TEV/") + full));
    read_logs();
    EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
    EXPECT_EQ(stat(kXferBulFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
    EXPECT_EQ(stat(kCallInfoFile), call_bytes("Ann Able", 2400));
    EXPECT_EQ(stat(kDoorInfoFile), "+ 10:00:30 DOS shell\r\n");
    EXPECT_EQ(stored(1).resume_position(), box_.read("LOGS/RA.LOG").size());
  }
}

TEST_F(LogReaderTest, RecordsBeyondOneWrittenBlockStayInOrder) {
  // More transfers than one block of gathered records holds.
  std::vector<std::string> lines = {"RA", "+ 10:00:00 Ann Able on-line at 2400 baud"};
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    lines.push_back("+ 10:01:00 Download [Zmodem] D:\\FILES\\" + name);
    expected += xfer_bytes("Ann Able", name, 3, 0, 2400);
  }
  lines.push_back("");
  box_.write("LOGS/RA.LOG", crlf(lines));
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();
  EXPECT_EQ(stat(kXferUpdFile), expected);
  EXPECT_EQ(stat(kXferBulFile), expected);
}

TEST_F(LogReaderTest, EndPointOfALogAsItIsNow) {
  const std::string complete = "\r\n \tFirst line\r\nsecond\r\n";
  box_.write("LOGS/RA.LOG", complete + "half");
  std::uint32_t sum = 1, end = 1;
  ASSERT_TRUE(log_end_point("C:\\LOGS\\RA.LOG", sum, end));
  EXPECT_EQ(sum, Crc32::crc32_upper("First line"));
  EXPECT_EQ(end, complete.size());
  box_.write("LOGS/EMPTY.LOG", "");
  ASSERT_TRUE(log_end_point("C:\\LOGS\\EMPTY.LOG", sum, end));
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(end, 0u);
  EXPECT_FALSE(log_end_point("C:\\LOGS\\NONE.LOG", sum, end));
}

TEST_F(LogReaderTest, LinesThatBelongTogetherAreReadInOneRun) {
  // A Lora login is two lines; the second is not finished at the first run.
  const std::string connect = "+ 10:00 Connect 28800\r\n";
  box_.write("LOGS/LORA.LOG", "+ Lora log\r\n" + connect + "+ 10:00 LORA  John Doe is cal");
  write_logs_tev({log_def("C:\\LOGS\\LORA.LOG", kLogLora)});
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), "");
  EXPECT_EQ(stored(1).resume_position(), 12u);  // the Connect line waits

  box_.write("LOGS/LORA.LOG", "+ Lora log\r\n" + connect + "+ 10:00 LORA  John Doe is calling\r\n+ DL-Z C:\\F\\A.ZIP\r\n\r\n");
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("John Doe", 28800));
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("John Doe", "A.ZIP", 3, 0, 28800));
}

TEST_F(LogReaderTest, ALogThatStartsAnewIsReadFromItsStart) {
  box_.write("LOGS/RA.LOG", crlf({"RA day 1", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""}));
  box_.write("LOGS/FD.LOG", crlf({"FD day 1", "  Sent D:\\FILES\\M.ZIP; 1 cps"}));
  write_logs_tev({log_def("C:\\LOGS\\FD.LOG", kLogFrontDoor), log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();
  ASSERT_EQ(stat(kXferBulFile).size(), TEV_XferInfo::kSize);

  // A new mailer log alone leaves the daily BBS statistics alone.
  box_.write("LOGS/FD.LOG", crlf({"FD day 2", "  Sent D:\\FILES\\N.ZIP; 1 cps"}));
  read_logs();
  EXPECT_EQ(stat(kXferBulFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("", "M.ZIP", 3, 1, 0) + xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400) +
                                    xfer_bytes("", "N.ZIP", 3, 1, 0));

  // The BBS began a new log: the daily files start afresh, the others go
  // on, and the new log is read from its start.
  box_.write("LOGS/RA.LOG", crlf({"RA day 2", "+ 09:00:00 Bea Bold on-line at 9600 baud",
                                  "+ 09:01:00 Download [Zmodem] D:\\FILES\\Y.ZIP", ""}));
  read_logs();
  EXPECT_EQ(stat(kXferBulFile), xfer_bytes("Bea Bold", "Y.ZIP", 3, 0, 9600));
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Bea Bold", 9600));
  EXPECT_EQ(stat(kUserInfoFile), user_bytes("Ann Able", 0, 0, 0) + user_bytes("Bea Bold", 0, 0, 0));
  EXPECT_EQ(stat(kXferUpdFile).size(), 4 * TEV_XferInfo::kSize);
  EXPECT_EQ(stored(2).first_line_crc(), Crc32::crc32_upper("RA day 2"));

  // Same first line but shorter than where the last run stopped: replaced.
  box_.write("LOGS/RA.LOG", crlf({"RA day 2", "+ 09:30:00 Cy Cole on-line at 2400 baud", ""}));
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Cy Cole", 2400));
}

TEST_F(LogReaderTest, MailerAndReaderLogsFeedOnlyTheirFiles) {
  con::MemoryConsole mem;
  con::set_console(&mem);
  box_.write("LOGS/BINK.LOG", crlf({"+ 10:00 BINK Sent-Z C:\\FILES\\X.ZIP", "+ 10:01 BINK Sent C:\\OUT\\00010002.PKT",
                                    "+ 10:02 BINK John Doe on-line at 2400", "Upload [Z] C:\\X.ZIP"}));
  box_.write("LOGS/BW.LOG", crlf({"BWRA Bundled 5 messages  [12]", "NEW message in area 6", "DL-Z C:\\X.ZIP",
                                  "Door TOP"}));
  write_logs_tev({log_def("C:\\LOGS\\BINK.LOG", kLogBinkleyTerm), log_def("C:\\LOGS\\BW.LOG", kLogBlueWave)});
  LogReader reader;
  Screen screen;
  ScreenStatus status;
  reader.read_logs(cfg_, &screen, &status);
  con::set_console(nullptr);
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("", "X.ZIP", 3, 1, 0));
  EXPECT_EQ(stat(kMsgbInfoFile), msgb_bytes(4, 12) + msgb_bytes(5, 6));
  for (const char* name : {kXferBulFile, kCallInfoFile, kUserInfoFile, kDoorInfoFile}) EXPECT_EQ(stat(name), "") << name;
  EXPECT_EQ(status.option_text, "Reading logfiles");
  EXPECT_EQ(status.area_text, "C:\\LOGS\\BW.LOG");
}

TEST_F(LogReaderTest, RecordsThatAreOffBrokenOrMissing) {
  box_.write("LOGS/RA.LOG", crlf({"+ 10:00:00 Ann Able on-line at 2400 baud"}));
  write_logs_tev({
      log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess, false),        // not enabled
      log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess, true, true),   // deleted
      log_def("C:\\LOGS\\MISSING.LOG", kLogRemoteAccess),
      log_def("C:\\LOGS\\RA.LOG", 14),                             // no such kind
  });
  const std::string before = box_.read("TEV/LOGS.TEV");
  read_logs();
  EXPECT_EQ(box_.read("TEV/LOGS.TEV"), before);  // no record was touched
  EXPECT_EQ(stat(kCallInfoFile), "");
  // The restart pass and the reading pass each report the missing log.
  EXPECT_TRUE(logged("? [LOGS] Unable to open 'C:\\LOGS\\MISSING.LOG' - (No such file or directory)"));
  EXPECT_TRUE(logged("? [READ_LOGS] Unable to open 'C:\\LOGS\\MISSING.LOG' - (No such file or directory)"));
  EXPECT_TRUE(logged("! [READ_LOGS] Unknown log type 14 of 'C:\\LOGS\\RA.LOG', not read"));
  EXPECT_EQ(run_error_count(), 4);
  EXPECT_FALSE(logged("[WARNING] No logfiles enabled, some options may not run properly"));
}

TEST_F(LogReaderTest, NoEnabledLogIsAWarning) {
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess, false)});
  read_logs();
  EXPECT_TRUE(logged("[WARNING] No logfiles enabled, some options may not run properly"));
  EXPECT_TRUE(logged("[WARNING] Run TEVCFG to configure logs on System -> Logfiles menu"));
  EXPECT_EQ(run_error_count(), 0);
}

TEST_F(LogReaderTest, AStatisticsFileInUseIsNeverEmptied) {
  const std::string old = xfer_bytes("Old", "OLD.ZIP", 3, 0, 2400);
  box_.write("TEV/XUPDINFO.TEV", old);
  // A cut record at the end of a file is overwritten, so what follows stays
  // aligned.
  box_.write("TEV/XBULINFO.TEV", old + "junk");
  box_.write("LOGS/RA.LOG", crlf({"RA", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""}));
  // The first-line sum of the log is known, so this is no new log.
  TEV_LogDef rec = log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess);
  rec.set_first_line_crc(Crc32::crc32_upper("RA"));
  write_logs_tev({rec});

  dos::File holder;
  ASSERT_TRUE(holder.open(box_.host("TEV/XUPDINFO.TEV"), dos::Access::read, dos::Share::deny_write));
  read_logs();
  holder.close();
  // No log is read while one of its files cannot take its records.
  EXPECT_EQ(stat(kXferUpdFile), old);
  EXPECT_EQ(stat(kXferBulFile), old + "junk");
  EXPECT_EQ(stat(kCallInfoFile), "");
  EXPECT_TRUE(logged("! [READ_LOGS] Unable to open 'C:\\TEV\\XUPDINFO.TEV' - (" +
                     std::string(dos::err_text(dos::Err::sharing)) + ")"));
  EXPECT_EQ(run_error_count(), 2);
  EXPECT_EQ(stored(1).resume_position(), 0u);

  read_logs();
  const std::string added = xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400);
  EXPECT_EQ(stat(kXferUpdFile), old + added);
  EXPECT_EQ(stat(kXferBulFile), old + added);
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Ann Able", 2400));
}

TEST_F(LogReaderTest, AreasFoundByNameSkipDeletedAndNamelessRecords) {
  // Record 1 is deleted and record 2 has no name; both would match.
  std::string areas;
  for (auto [name, deleted] : {std::pair{"General", true}, std::pair{"", false}, std::pair{"General", false}}) {
    TEV_MsgAreaDef a;
    a.set_msg_area_name(name);
    a.set_msg_deleted(deleted ? 1 : 0);
    areas.append(reinterpret_cast<const char*>(a.data()), a.size());
  }
  box_.write("TEV/MSGAREA.TEV", areas);
  box_.write("LOGS/TG.LOG", crlf({"Login 2400 bps", "-- Reader --", "Read messages in general", "Message posted on General", ""}));
  write_logs_tev({log_def("C:\\LOGS\\TG.LOG", kLogTelegard)});
  read_logs();
  EXPECT_EQ(stat(kMsgbInfoFile), msgb_bytes(4, 3) + msgb_bytes(5, 3));
  EXPECT_EQ(box_.read("TEV/MSGAREA.TEV"), areas);
}

TEST_F(LogReaderTest, NoMessageAreasFileIsNotCreated) {
  box_.write("LOGS/EZY.LOG", crlf({"User: Ann at 2400 baud", "Message Posted in General"}));
  write_logs_tev({log_def("C:\\LOGS\\EZY.LOG", kLogEzyCom)});
  read_logs();
  EXPECT_EQ(stat(kMsgbInfoFile), "");
  EXPECT_FALSE(box_.exists("TEV/MSGAREA.TEV"));
}


// ---- kills and full disks during a large log read ----

// A large BBS log of many calls, a mailer log and an offline-reader log;
// the BBS log's last call is still open.
struct BigLogs {
  std::string ra, fd, bw;
};
BigLogs make_big_logs(int calls) {
  BigLogs logs;
  logs.ra = "----------  Mon 04 Mar 24, RemoteAccess 2.02\r\n";
  logs.fd = "----------  Tue 05 Mar 24, FrontDoor 2.26SW\r\n";
  logs.bw = "BlueWave log\r\n";
  const char* names[] = {"John Doe", "Darkstar2000", "Agent 007", "Mary Major", "Sysop"};
  for (int i = 0; i < calls; ++i) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60);
    const std::string name = names[i % 5];
    const std::string n = std::to_string(i);
    if (i > 0) logs.ra += "\r\n----------  Mon 04 Mar 24, RemoteAccess 2.02\r\n";
    logs.ra += std::string("+ ") + t + " " + name + " on-line at " + std::to_string(2400 * (1 + i % 12)) + " baud\r\n";
    if (i % 3 == 0) logs.ra += std::string("+ ") + t + " Download [Zmodem] D:\\FILES\\D" + n + ".ZIP\r\n";
    if (i % 4 == 1) logs.ra += std::string("+ ") + t + " Upload [Zmodem] D:\\IN\\U" + n + ".ZIP\r\n";
    if (i % 5 == 2) logs.ra += std::string(": ") + t + " Reading message area #" + std::to_string(i % 50) + "\r\n";
    if (i % 7 == 3) logs.ra += std::string("+ ") + t + " Message posted in area #" + std::to_string(i % 9) + "\r\n";
    if (i % 11 == 4) logs.ra += std::string("+ ") + t + " DOS shell " + n + "\r\n";
    if (i % 6 == 5) logs.ra += std::string("! ") + t + " Lost carrier\r\n";
    logs.ra += std::string("+ ") + t + " " + name + " off-line. Time used 9 mins\r\n";
    if (i % 2 == 0) logs.fd += std::string("* ") + t + "  Sent C:\\FILES\\M" + n + ".ZIP; 410 bytes, 900 cps\r\n";
    if (i % 3 == 0) logs.bw += "NEW message in area " + std::to_string(i % 20) + "\r\n";
  }
  return logs;
}

class LogReaderHarshTest : public LogReaderTest {
 protected:
  void write_logs(const BigLogs& logs) {
    box_.write("LOGS/RA.LOG", logs.ra);
    box_.write("LOGS/FD.LOG", logs.fd);
    box_.write("LOGS/BW.LOG", logs.bw);
  }
  void fresh_start() {
    for (const char* name :
         {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile, kDoorInfoFile, "READLOGS.TEV"})
      std::filesystem::remove(box_.host(std::string("TEV/") + name));
    write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess), log_def("C:\\LOGS\\FD.LOG", kLogFrontDoor),
                    log_def("C:\\LOGS\\BW.LOG", kLogBlueWave)});
  }
  // Everything the reading leaves for later runs.  The records of each
  // statistics file are compared as a set with repeats: runs that read the
  // logs in other pieces interleave the logs' records otherwise.
  std::map<std::string, std::string> outcome() const {
    std::map<std::string, std::string> out;
    const std::pair<const char*, std::size_t> files[] = {
        {kXferUpdFile, TEV_XferInfo::kSize}, {kXferBulFile, TEV_XferInfo::kSize}, {kCallInfoFile, TEV_CallInfo::kSize},
        {kUserInfoFile, TEV_UserInfo::kSize}, {kMsgbInfoFile, TEV_MsgbInfo::kSize}, {kDoorInfoFile, 0},
        {"LOGS.TEV", 1}, {"READLOGS.TEV", 1}};
    for (auto [name, size] : files) {
      if (!box_.exists(std::string("TEV/") + name)) {
        out[name] = "(none)";
        continue;
      }
      const std::string bytes = stat(name);
      std::vector<std::string> recs;
      if (size == 1) {
        recs.push_back(bytes);
      } else if (size == 0) {
        for (std::size_t b = 0, e; b < bytes.size(); b = e + 2)
          recs.push_back(bytes.substr(b, (e = std::min(bytes.find("\r\n", b), bytes.size())) - b));
      } else {
        EXPECT_EQ(bytes.size() % size, 0u) << name;
        for (std::size_t b = 0; b + size <= bytes.size(); b += size) recs.push_back(bytes.substr(b, size));
      }
      std::sort(recs.begin(), recs.end());
      std::string joined;
      for (const std::string& r : recs) joined += r + '\x01';
      out[name] = joined;
    }
    return out;
  }
  static std::string held_text(const std::string& bytes) {
    LogReader::State st;
    if (!LogReader::decode_state(bytes, st)) return "(not a state)";
    std::string out = "phase " + std::to_string(st.phase);
    for (const LogReader::HeldCall& h : st.held)
      out += " | " + std::to_string(h.record) + " " + h.log_name + " " + std::to_string(h.resume_position) + " " +
             h.call.user.user_name() + " prev '" + h.call.previous_line + "' speed " + std::to_string(h.call.speed);
    return out;
  }
  // read_logs in a child process; `prepare` runs in the child first.
  // Returns the child's wait status.
  template <class F>
  int read_logs_in_child(F prepare, int kill_after_us = -1) {
    return testing_support::run_in_child(
        [&] {
          prepare();
          LogReader reader;
          reader.read_logs(cfg_);
        },
        kill_after_us);
  }
  // Readings killed at random moments within `bound_us`.  A reading that
  // ended before its kill shows the bound was too long for what is left to
  // read (a slow first timing, a stage read to its end): the bound becomes
  // the time that reading took, so the kills that follow still land.
  struct Killer {
    std::mt19937& rng;
    long bound_us;
    int killed = 0;
    template <class F>
    void round(F read_in_child) {
      const int delay = static_cast<int>(rng() % static_cast<unsigned>(bound_us + 1));
      const auto t0 = std::chrono::steady_clock::now();
      const int status = read_in_child(delay);
      if (WIFSIGNALED(status)) {
        ++killed;
        return;
      }
      const long took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
      bound_us = std::max(1L, std::min(bound_us, took));
    }
  };
  static int setting(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
  }
};

TEST_F(LogReaderHarshTest, KillsDuringTheReadCountEveryEventOnce) {
  const BigLogs logs = make_big_logs(setting("TEV_LOG_KILL_CALLS", 6000));
  write_logs(logs);
  fresh_start();
  const auto t0 = std::chrono::steady_clock::now();
  read_logs();
  const long full_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  const auto reference = outcome();
  const std::string reference_state = stat("READLOGS.TEV");
  ASSERT_GT(reference.at(kXferUpdFile).size(), 1000u);
  ASSERT_NE(reference.at("READLOGS.TEV"), "(none)");  // the last call is held

  // The logs grow in pieces (the last piece cut inside a line); a reading
  // of each stage is killed at random moments, then one runs to its end.
  fresh_start();
  const int stages = 6;
  const int kills = setting("TEV_LOG_KILL_ROUNDS", 8);
  const unsigned seed = static_cast<unsigned>(setting("TEV_LOG_KILL_SEED", 20240305));
  std::mt19937 rng(seed);
  Killer killer{rng, full_us / stages * 2 + 2000};
  for (int stage = 1; stage <= stages; ++stage) {
    BigLogs part;
    auto cut = [&](const std::string& whole) {
      std::size_t end = whole.size() * stage / stages;
      if (stage < stages) end = std::min(whole.size(), end + rng() % 40);
      return whole.substr(0, end);
    };
    part.ra = cut(logs.ra);
    part.fd = cut(logs.fd);
    part.bw = cut(logs.bw);
    write_logs(part);
    killer.bound_us = full_us / stages * 2 + 2000;
    for (int k = 0; k < kills; ++k) killer.round([&](int delay) { return read_logs_in_child([] {}, delay); });
    ASSERT_EQ(read_logs_in_child([] {}), 0);
  }
  const int killed = killer.killed;
  EXPECT_GT(killed, 0) << "seed " << seed;
  read_logs();
  const auto after = outcome();
  for (const auto& [name, bytes] : reference)
    EXPECT_TRUE(after.at(name) == bytes) << name << " differs, seed " << seed << ", " << killed << " kills";
  EXPECT_EQ(held_text(stat("READLOGS.TEV")), held_text(reference_state));
}

TEST_F(LogReaderHarshTest, KillsWhileABbsLogStartsAnewCountEveryEventOnce) {
  // Two BBS logs: the first grows, the second is begun anew, so the daily
  // files are reset once and then take the calls of both.  Readings killed
  // at random moments end as one clean reading does.
  const BigLogs day1 = make_big_logs(1500), day2 = make_big_logs(2500);
  const std::string grown = day1.ra + day2.ra.substr(day2.ra.find("\r\n") + 2);
  const std::string anew = "----------  Tue 05 Mar 24, RemoteAccess 2.02 (node 2)\r\n" + day2.ra;
  auto start = [&] {
    fresh_start();
    write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess), log_def("C:\\LOGS\\RA2.LOG", kLogRemoteAccess)});
    box_.write("LOGS/RA.LOG", day1.ra);
    box_.write("LOGS/RA2.LOG", day1.ra);
    read_logs();
    box_.write("LOGS/RA.LOG", grown);
    box_.write("LOGS/RA2.LOG", anew);
  };
  start();
  const auto t0 = std::chrono::steady_clock::now();
  read_logs();
  const long full_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  const auto reference = outcome();
  ASSERT_NE(reference.at(kCallInfoFile), "(none)");

  start();
  const unsigned seed = static_cast<unsigned>(setting("TEV_LOG_KILL_SEED", 20240305));
  std::mt19937 rng(seed);
  // Within the time of one reading: once a reading gets to its end, the
  // rest have nothing left to read.
  Killer killer{rng, full_us};
  for (int k = 0; k < setting("TEV_LOG_KILL_ROUNDS", 8) * 2; ++k)
    killer.round([&](int delay) { return read_logs_in_child([] {}, delay); });
  ASSERT_EQ(read_logs_in_child([] {}), 0);
  const int killed = killer.killed;
  EXPECT_GT(killed, 0) << "seed " << seed;
  const auto after = outcome();
  for (const auto& [name, bytes] : reference)
    EXPECT_TRUE(after.at(name) == bytes) << name << " differs, seed " << seed << ", " << killed << " kills";
}

TEST_F(LogReaderHarshTest, AFullDiskDuringTheReadCountsEveryEventOnce) {
  const BigLogs logs = make_big_logs(3000);
  write_logs(logs);
  fresh_start();
  read_logs();
  const auto reference = outcome();
  const std::size_t biggest = stat(kXferUpdFile).size();

  fresh_start();
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    // A file may grow to no more than this; a write beyond it fails as on
    // a full disk.
    const rlim_t limit = round == 0 ? 1 : static_cast<rlim_t>(biggest * round / 6 + rng() % 1000);
    const int status = read_logs_in_child([limit] {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = limit;
      setrlimit(RLIMIT_FSIZE, &lim);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "limit " << limit;
    EXPECT_LE(stat(kXferUpdFile).size(), limit);
  }
  read_logs();
  const auto after = outcome();
  for (const auto& [name, bytes] : reference) EXPECT_TRUE(after.at(name) == bytes) << name << " differs";
}

// A large log read straight on is read ahead by a thread of its own and
// its records are handed to the disk by another while the reading goes on.
// What it leaves is what readings of small pieces leave, none of which is
// long enough for either thread.
TEST_F(LogReaderHarshTest, ALargeLogReadAtOnceGivesWhatSmallReadingsGive) {
  const BigLogs logs = make_big_logs(setting("TEV_LOG_LARGE_CALLS", 45000));
  fresh_start();
  write_logs(logs);
  read_logs();
  const auto reference = outcome();
  std::size_t records = 0;
  for (const char* name : {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile, kDoorInfoFile})
    records += stat(name).size();
  // Enough for the blocks to reach their largest size and for the records
  // to be handed to the disk during the reading.
  ASSERT_GT(logs.ra.size(), 4u << 20);
  ASSERT_GT(records, 5u << 20);

  fresh_start();
  const std::size_t step = 240 * 1024;
  for (std::size_t end = step;; end += step) {
    BigLogs part;
    part.ra = logs.ra.substr(0, std::min(end, logs.ra.size()));
    part.fd = logs.fd.substr(0, std::min(end * logs.fd.size() / logs.ra.size(), logs.fd.size()));
    part.bw = logs.bw.substr(0, std::min(end * logs.bw.size() / logs.ra.size(), logs.bw.size()));
    write_logs(part);
    read_logs();
    if (end >= logs.ra.size()) break;
  }
  write_logs(logs);
  read_logs();
  const auto after = outcome();
  for (const auto& [name, bytes] : reference) EXPECT_TRUE(after.at(name) == bytes) << name << " differs";
}

TEST_F(LogReaderHarshTest, ALogReadInTwoPiecesGivesWhatOneReadingGives) {
  // Each kind's lines that belong together, cut anywhere: the first run
  // sees the log up to the cut, the next one all of it.
  struct Kind {
    unsigned kind;
    std::vector<std::string> lines;
  };
  const Kind kinds[] = {
      {kLogRemoteAccess,
       {"RA", "+ 10:00:00 Ann Able on-line at 2400 baud", "Exit to DOS at 10:01", "", "a", "b", "c", "d",
        "! 10:02:00 Lost carrier", "Following message has attached files", "A.ZIP", "End of file attaches",
        "+ 10:03:00 Upload [Z] D:\\IN\\U.ZIP", "", "+ 11:00:00 Bo Bell on-line at 9600 baud",
        "+ 11:01:00 Download [Z] D:\\F\\D.ZIP", ""}},
      {kLogLora,
       {"Lora", "+ 10:00 Connect 28800", "+ 10:00 LORA  John Doe is calling", "+ DL-Z C:\\F\\A.ZIP",
        "+ 10:05 Lost Carrier", "", "+ 11:00 Connect 9600", "+ 11:00 LORA  Ann Lee is calling", "+ UL-Z C:\\F\\B.ZIP",
        ""}},
      {kLogMaximus,
       {"Max", "+ 10:00 MAX Caller at 14400 bps", "+ 10:00 MAX  Quick Reader calling", "UL-Z C:\\FILES\\M.TXT",
        "Msg to Sysop", "UL-Z C:\\FILES\\REAL.ZIP", "DL-Z C:\\FILES\\GET.ZIP", "", "+ 11:00 MAX Caller at 2400 bps",
        "+ 11:00 MAX  Bea Bold calling", "Caller dropped carrier", ""}},
      {kLogTelegard,
       {"TG", "Login 2400 bps", "New User", "-- `0ABob Brown` --", "Upload X.ZIP from", "Carrier Lost", "",
        "Login 9600 bps", "-- Cy Cole --", "Door TOP", ""}},
      {kLogEzyCom,
       {"Ezy", "User: Jane Roe at 2400 baud, NewUser: Yes", "Upload (Z) C:\\IN\\NEW.ZIP", "", "User: Old Timer at 9600 baud",
        "Call Terminated abnormally", ""}},
  };
  for (const Kind& k : kinds) {
    const std::string whole = crlf(k.lines);
    auto setup = [&] {
      for (const char* name : {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile, kDoorInfoFile,
                               "READLOGS.TEV"})
        std::filesystem::remove(box_.host(std::string("TEV/") + name));
      write_logs_tev({log_def("C:\\LOGS\\K.LOG", k.kind)});
    };
    setup();
    box_.write("LOGS/K.LOG", whole);
    read_logs();
    const auto reference = outcome();
    ASSERT_NE(reference.at(kUserInfoFile), "(none)");
    // A cut inside a line reads as a cut at its start; one of each is
    // enough.
    std::vector<std::size_t> cuts;
    for (std::size_t b = 0; b < whole.size(); b = whole.find('\n', b) + 1) cuts.insert(cuts.end(), {b, b + 2});
    for (std::size_t cut : cuts) {
      SCOPED_TRACE("kind " + std::to_string(k.kind) + ", cut at " + std::to_string(cut));
      setup();
      box_.write("LOGS/K.LOG", whole.substr(0, cut));
      read_logs();
      box_.write("LOGS/K.LOG", whole);
      read_logs();
      const auto after = outcome();
      for (const auto& [name, bytes] : reference) EXPECT_TRUE(after.at(name) == bytes) << name << " differs";
    }
  }
}

TEST_F(LogReaderHarshTest, WhatAKilledRunLeftIsPutRight) {
  // A run killed while it appended: the files are cut back to the lengths
  // before that log, its position stays, and the next run reads it again.
  box_.write("LOGS/RA.LOG", crlf({"RA", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""}));
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  const std::string old = xfer_bytes("Old", "OLD.ZIP", 3, 0, 2400);
  box_.write("TEV/XUPDINFO.TEV", old);
  LogReader::State st;
  st.phase = LogReader::State::kReading;
  st.record = 1;
  st.log_name = "C:\\LOGS\\RA.LOG";
  st.lengths[LogReader::kSinkXupd] = static_cast<std::int64_t>(old.size());
  box_.write("TEV/READLOGS.TEV", LogReader::encode_state(st));
  box_.write("TEV/XUPDINFO.TEV", old + "half a rec");
  box_.write("TEV/USERINFO.TEV", "junk of the killed run");
  read_logs();
  EXPECT_EQ(stat(kXferUpdFile), old + xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
  EXPECT_EQ(stat(kUserInfoFile), user_bytes("Ann Able", 0, 0, 0));
  EXPECT_FALSE(box_.exists("TEV/READLOGS.TEV"));

  // Killed after the records were complete, before the position was
  // stored: it is stored, and nothing is read twice.
  const TEV_LogDef done = stored(1);
  TEV_LogDef before = done;
  before.set_resume_position(0);
  before.set_first_line_crc(0);
  write_logs_tev({before});
  st = LogReader::State{};
  st.phase = LogReader::State::kStoring;
  st.record = 1;
  st.log_name = "C:\\LOGS\\RA.LOG";
  st.new_crc = done.first_line_crc();
  st.new_position = done.resume_position();
  box_.write("TEV/READLOGS.TEV", LogReader::encode_state(st));
  read_logs();
  EXPECT_EQ(stat(kXferUpdFile), old + xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
  EXPECT_EQ(stored(1).resume_position(), done.resume_position());

  // A state file that was not written by the reader stops the reading.
  box_.write("TEV/READLOGS.TEV", "TEVRLOG1 garbage");
  reset_run_error_count();
  read_logs();
  EXPECT_TRUE(logged("! [READ_LOGS] 'C:\\TEV\\READLOGS.TEV' is damaged; the logs are not read"));
  EXPECT_EQ(run_error_count(), 1);
}

TEST_F(LogReaderHarshTest, WhatAKilledRunLeftIsPutRightOnlyOnce) {
  // A killed run left a position to store.  The next run stores it but
  // reads no log (the log is missing); the sysop then sets the log to be
  // read from its start.  The run after that reads it all: the old state
  // is not applied a second time.
  const std::string text = crlf({"RA", "+ 10:00:00 Ann Able on-line at 2400 baud", ""});
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  LogReader::State st;
  st.phase = LogReader::State::kStoring;
  st.record = 1;
  st.log_name = "C:\\LOGS\\RA.LOG";
  st.new_crc = Crc32::crc32_upper("RA");
  st.new_position = static_cast<std::uint32_t>(text.size());
  box_.write("TEV/READLOGS.TEV", LogReader::encode_state(st));
  read_logs();
  EXPECT_EQ(stored(1).resume_position(), text.size());
  EXPECT_FALSE(box_.exists("TEV/READLOGS.TEV"));

  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  box_.write("LOGS/RA.LOG", text);
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Ann Able", 2400));
}

TEST_F(LogReaderHarshTest, AHeldCallOfALogThatStartsAnewIsRecordedOutsideTheDailyFiles) {
  box_.write("LOGS/RA.LOG", crlf({"RA day 1", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP"}));
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();
  EXPECT_EQ(stat(kUserInfoFile), "");
  box_.write("LOGS/RA.LOG", crlf({"RA day 2", "+ 09:00:00 Bea Bold on-line at 9600 baud", ""}));
  read_logs();
  EXPECT_EQ(stat(kUserInfoFile), user_bytes("Ann Able", 0, 0, 0) + user_bytes("Bea Bold", 0, 0, 0));
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
  // Yesterday's call is not one of today's.
  EXPECT_EQ(stat(kXferBulFile), "");
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Bea Bold", 9600));
  EXPECT_FALSE(box_.exists("TEV/READLOGS.TEV"));

  // A log moved on without the held call (its position set elsewhere):
  // the call is recorded as it stands, in every file.
  box_.write("LOGS/RA.LOG", crlf({"RA day 2", "+ 09:00:00 Bea Bold on-line at 9600 baud", "",
                                  "+ 11:00:00 Cy Cole on-line at 2400 baud"}));
  read_logs();
  box_.write("LOGS/RA.LOG", box_.read("LOGS/RA.LOG") + crlf({"+ 12:00:00 Dee Dunn on-line at 2400 baud", ""}));
  TEV_LogDef moved = stored(1);
  moved.set_resume_position(static_cast<std::uint32_t>(box_.read("LOGS/RA.LOG").size()));
  write_logs_tev({moved});
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Bea Bold", 9600) + call_bytes("Cy Cole", 2400));
}

TEST_F(LogReaderTest, DailyFilesAreResetOnceForALogThatStartsAnew) {
  // Two BBS logs; the second starts anew, so the daily files are reset,
  // then the first records a call into them and the second fails to be
  // recorded.  The run that reads the second again must not reset the
  // daily files once more: the first log's call would be gone from them.
  box_.write("LOGS/A.LOG", crlf({"A", "+ 08:00:00 Ann Able on-line at 2400 baud", ""}));
  box_.write("LOGS/B.LOG", crlf({"B day 1", "+ 08:30:00 Bea Bold on-line at 9600 baud", ""}));
  write_logs_tev({log_def("C:\\LOGS\\A.LOG", kLogRemoteAccess), log_def("C:\\LOGS\\B.LOG", kLogRemoteAccess)});
  read_logs();
  ASSERT_EQ(stat(kCallInfoFile), call_bytes("Ann Able", 2400) + call_bytes("Bea Bold", 9600));

  box_.write("LOGS/A.LOG", box_.read("LOGS/A.LOG") + crlf({"+ 10:00:00 Cy Cole on-line at 2400 baud", ""}));
  box_.write("LOGS/B.LOG", crlf({"B day 2", "+ 09:00:00 Dee Dunn on-line at 9600 baud", "+ 09:00:30 DOS shell", ""}));
  std::filesystem::remove(box_.host("TEV/DOORINFO.TEV"));
  std::error_code ec;
  std::filesystem::create_symlink("/dev/full", box_.host("TEV/DOORINFO.TEV"), ec);
  if (ec) GTEST_SKIP() << "no /dev/full";
  read_logs();
  EXPECT_TRUE(logged("! [READ_LOGS] 'C:\\LOGS\\B.LOG' not recorded; the next run reads it again"));
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Cy Cole", 2400));

  std::filesystem::remove(box_.host("TEV/DOORINFO.TEV"));
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Cy Cole", 2400) + call_bytes("Dee Dunn", 9600));
  EXPECT_EQ(stat(kUserInfoFile), user_bytes("Ann Able", 0, 0, 0) + user_bytes("Bea Bold", 0, 0, 0) +
                                     user_bytes("Cy Cole", 0, 0, 0) + user_bytes("Dee Dunn", 0, 0, 0));
  EXPECT_EQ(stat(kDoorInfoFile), "+ 09:00:30 DOS shell\r\n");
  EXPECT_EQ(stored(2).first_line_crc(), Crc32::crc32_upper("B day 2"));
  EXPECT_EQ(stored(2).resume_position(), box_.read("LOGS/B.LOG").size());
}

TEST_F(LogReaderHarshTest, AHeldCallOfALogNoLongerListedIsRecordedOnce) {
  // A call held for a log whose record was then deleted would wait for
  // good; it is recorded as it stands.  A disabled log keeps its call.
  const struct {
    bool deleted, enabled, recorded;
  } cases[] = {{true, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted ? "deleted" : "disabled");
    fresh_start();
    box_.write("LOGS/RA.LOG", crlf({"RA", "+ 10:00:00 Ann Able on-line at 2400 baud",
                                    "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP"}));
    box_.write("LOGS/FD.LOG", crlf({"FD", "  Sent D:\\FILES\\M.ZIP; 1 cps"}));
    write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess), log_def("C:\\LOGS\\FD.LOG", kLogFrontDoor)});
    read_logs();
    ASSERT_EQ(stat(kUserInfoFile), "");
    ASSERT_TRUE(box_.exists("TEV/READLOGS.TEV"));

    TEV_LogDef ra = stored(1);
    ra.set_deleted(c.deleted);
    ra.set_enabled(c.enabled ? 1 : 0);
    write_logs_tev({ra, stored(2)});
    read_logs();
    read_logs();
    EXPECT_EQ(stat(kUserInfoFile), c.recorded ? user_bytes("Ann Able", 0, 0, 0) : "");
    EXPECT_EQ(stat(kCallInfoFile), c.recorded ? call_bytes("Ann Able", 2400) : "");
    EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("", "M.ZIP", 3, 1, 0) +
                                      (c.recorded ? xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400) : ""));
    EXPECT_EQ(box_.exists("TEV/READLOGS.TEV"), !c.recorded);
  }

  // A record whose log is renamed only in its case names the same log: the
  // call goes on there and is recorded once, whole.
  fresh_start();
  box_.write("LOGS/RA.LOG", crlf({"RA", "+ 10:00:00 Ann Able on-line at 2400 baud"}));
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();
  ASSERT_TRUE(box_.exists("TEV/READLOGS.TEV"));
  TEV_LogDef renamed = stored(1);
  renamed.set_file_name("c:\\logs\\ra.log");
  write_logs_tev({renamed});
  box_.write("LOGS/RA.LOG", box_.read("LOGS/RA.LOG") + crlf({"+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", ""}));
  read_logs();
  EXPECT_EQ(stat(kUserInfoFile), user_bytes("Ann Able", 0, 0, 0));
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Ann Able", "X.ZIP", 3, 0, 2400));
  EXPECT_FALSE(box_.exists("TEV/READLOGS.TEV"));
}

TEST_F(LogReaderTest, StateFileRoundTrip) {
  LogReader::State st;
  st.phase = LogReader::State::kReading;
  st.record = 3;
  st.log_name = "C:\\LOGS\\RA.LOG";
  for (int i = 0; i < LogReader::kSinkCount; ++i) st.lengths[i] = 1000 * i + 7;
  LogReader::HeldCall h;
  h.record = 3;
  h.log_name = st.log_name;
  h.first_line_crc = 0xDEADBEEF;
  h.resume_position = 4242;
  h.call.user.set_user_name("Ann Able");
  h.call.records[LogReader::kSinkDoors] = "line\r\n";
  h.call.speed = 9600;
  h.call.previous_line = "prev";
  h.call.ezy_pending_new_user = true;
  st.held.push_back(h);
  const std::string bytes = LogReader::encode_state(st);
  LogReader::State back;
  ASSERT_TRUE(LogReader::decode_state(bytes, back));
  EXPECT_EQ(LogReader::encode_state(back), bytes);
  EXPECT_EQ(back.held.at(0).call.previous_line, "prev");
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) EXPECT_FALSE(LogReader::decode_state(bytes.substr(0, cut), back));
  std::string flipped = bytes;
  flipped[20] ^= 1;
  EXPECT_FALSE(LogReader::decode_state(flipped, back));
}

TEST_F(LogReaderTest, ACallerWhoseNameEndsInDigitsKeepsTheCall) {
  box_.write("LOGS/RA.LOG", crlf({"RA", "+ 10:00:00 Darkstar2000 on-line at 2400 baud",
                                  "+ 10:01:00 Download [Zmodem] D:\\FILES\\X.ZIP", "",
                                  "+ 11:00:00 Agent 007 on-line at 9600 baud", ""}));
  write_logs_tev({log_def("C:\\LOGS\\RA.LOG", kLogRemoteAccess)});
  read_logs();
  EXPECT_EQ(stat(kCallInfoFile), call_bytes("Darkstar2000", 2400) + call_bytes("Agent 007", 9600));
  EXPECT_EQ(stat(kXferUpdFile), xfer_bytes("Darkstar2000", "X.ZIP", 3, 0, 2400));
}

}  // namespace
