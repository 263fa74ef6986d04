// The log reader: reads the BBS, mailer and offline-reader logs listed in
// LOGS.TEV, each from where the previous run stopped, into the statistics
// files of the system directory.
//
// Each LOGS.TEV record keeps, between runs, the sum of its log's first
// non-empty line and the position where the next run goes on: the end of
// the last complete line the log had when it was last opened.  A log whose
// first line changed, or that became shorter than that position, is read
// from its start; when it is a BBS log the daily statistics XBULINFO.TEV and
// CALLINFO.TEV are deleted first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/logparse.h"
#include "core/statfiles.h"
#include "core/records.h"
#include "core/utility.h"

class Config;
class Screen;
struct ScreenStatus;

// The first-line sum and the end of the last complete line of the log at
// `path` as it is now: what its LOGS.TEV record must hold for the next read
// to begin at the log's present end (the dated archives set it after they
// cut a log).  False when the log cannot be opened.
bool log_end_point(std::string_view path, std::uint32_t& first_line_crc, std::uint32_t& resume_position);

class LogReader : public LogParser, private MsgAreaSource {
 public:
  // Reads every enabled log of LOGS.TEV (deleted records are skipped).
  // `screen` and `status`, when given, show the log being read.  Failures
  // are logged.
  void read_logs(Config& cfg, Screen* screen = nullptr, ScreenStatus* status = nullptr);

  // Opens the log named by `rec` for shared reading and sets every parse
  // value to its state at an open.  1, or 0 after "? [LOGS] Unable to open
  // '%s' - (%s)".
  int open_logfile(const TEV_LogDef& rec);
  // Positions the open log and stores the new first-line sum and resume
  // position in `rec`; 1 when the log is new or starts anew, else 0.
  int resume_log(TEV_LogDef& rec);
  // 0 when a carrier loss after `previous` is excused by a text listed in
  // CARRIER.CTL of the system directory, else 1.
  int carrier_counts(std::string_view previous);

 private:
  const std::vector<MsgAreaName>& msg_area_names() override;
  void open_stat_files();
  void close_stat_files();
  void append(StatFile& file, const codec::Record& rec, const char* name);
  void append_door(const std::string& line);
  void write_failed(const char* name, dos::Err e);
  void read_log_by_family(LogFamily family);
  void read_bbs_log();
  void end_call();

  Utility util_;
  Config* cfg_ = nullptr;
  std::string system_dir_;

  StatFile xupd_, xbul_, calls_, users_, msgb_;
  DoorInfoFile doors_;

  TEV_UserInfo call_user_;
  TEV_CallInfo call_info_;
  TEV_XferInfo xfer_;
  TEV_MsgbInfo msgb_rec_;
  std::string previous_line_;

  std::vector<MsgAreaName> area_names_;
  bool areas_loaded_ = false;
  // The upper-cased texts of CARRIER.CTL, read at the first carrier loss.
  std::vector<std::string> carrier_texts_;
  bool carrier_loaded_ = false;
  bool carrier_listed_ = false;  // CARRIER.CTL could be opened
};
