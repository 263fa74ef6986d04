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
//
// What a log tells is counted exactly once.  The statistics files and the
// log's position move together: the records of one log are appended and
// put on the disk before its new position is stored, and a reading that
// fails part-way (a full disk, a failed write) cuts the files back to where
// they were and keeps the old position.  The state file READLOGS.TEV in the
// system directory, always replaced whole, tells the next run what a killed
// run left: the lengths the files had before the log it was reading (they
// are cut back to them), or a position that was due to be stored (it is
// stored).  A call still open when its log ends is held back whole and
// recorded once it ends: the state file keeps it, and the next run goes on
// with it where the log goes on (or records it as it stands when the log
// was started anew or moved on without it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/logparse.h"
#include "core/statfiles.h"
#include "core/records.h"
#include "core/utility.h"

class Config;
class Screen;
struct ScreenStatus;

// A statistics file that can hand what was written to it so far to the
// disk without waiting for it: the sync at the end of a log then finds
// little left to do, instead of writing everything while the run waits.
template <class File>
class WrittenAhead : public File {
 public:
  // Writes the gathered bytes and, with `hint`, hands them to the disk.
  // False when they could not be written (see flush()).
  bool write_ahead(bool hint = true);
  // The file's descriptor, -1 when it is closed.
  int fd() const { return this->file_.is_open() ? this->file_.fd() : -1; }
};

// Syncs files in a thread of its own while a large log is read: the
// journal then commits its records bit by bit as they are written, instead
// of all of them while the sync at the end of the log waits.  Only a help:
// that sync is what counts.  But a failure seen here may be one that sync
// is no longer told of, so it is handed on.
class BackgroundSync {
 public:
  BackgroundSync() = default;
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  ~BackgroundSync() {
    int failed = -1;
    dos::Err e;
    finish(failed, e);
  }
  // The files of `fds` (-1: none) are synced once more, after the sync
  // that runs now, if any; asking again meanwhile is one request.  The
  // first request starts the thread.  False when there is no thread.
  bool request(const std::vector<int>& fds);
  // Waits for the sync that runs and ends the thread.  False when a sync
  // failed since the thread started: `failed` is that file's index in
  // `fds` and `e` its error.
  bool finish(int& failed, dos::Err& e);

 private:
  void run();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> fds_;
  bool wanted_ = false, quit_ = false;
  int failed_ = -1;
  int failed_errno_ = 0;
};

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

  // The statistics files in the order of the lengths in the state file.
  enum Sink : int { kSinkXupd, kSinkXbul, kSinkCalls, kSinkUsers, kSinkMsgb, kSinkDoors, kSinkCount };

  // A call of a BBS log that has begun and not ended yet: what it has told
  // so far, kept back until it ends.
  struct OpenCall {
    TEV_UserInfo user;
    TEV_CallInfo info;
    std::string records[kSinkCount];  // bytes for XUPDINFO, XBULINFO, MSGBINFO and DOORINFO
    std::uint16_t speed = 0;
    std::string previous_line;
    bool ezy_pending_new_user = false;
  };
  // An open call held for the next run: the log's record and the position
  // (first-line sum and resume position) the call goes on from.
  struct HeldCall {
    int record = 0;
    std::string log_name;
    std::uint32_t first_line_crc = 0;
    std::uint32_t resume_position = 0;
    OpenCall call;
  };
  // READLOGS.TEV.
  struct State {
    enum Phase : std::uint8_t { kIdle = 0, kReading = 1, kStoring = 2 };
    Phase phase = kIdle;
    int record = 0;
    std::string log_name;
    std::int64_t lengths[kSinkCount] = {};  // kReading: the files before the log
    std::uint32_t old_crc = 0, old_position = 0;  // kStoring: the record before
    std::uint32_t new_crc = 0, new_position = 0;  // kStoring: the record to store
    std::vector<HeldCall> held;
  };
  static std::string encode_state(const State& s);
  static bool decode_state(std::string_view bytes, State& s);
  // Reads and decodes the state file at `path`; false when it cannot be
  // opened or is damaged.
  static bool read_state(const std::string& path, State& s);

 private:
  const std::vector<MsgAreaName>& msg_area_names() override;
  bool open_stat_files();
  void close_stat_files();
  StatSink& sink(int i);
  static const char* sink_name(int i);
  void add(int i, std::string_view bytes);
  // Writes what file `i` gathered and, with `hint`, hands it to the disk without waiting.
  bool write_ahead(int i, bool hint = true);
  void add_record(int i, const codec::Record& rec) {
    add(i, std::string_view(reinterpret_cast<const char*>(rec.data()), rec.size()));
  }
  void write_failed(const char* name, dos::Err e);
  void read_log_by_family(LogFamily family);
  void read_bbs_log();
  void end_call();
  void record_call(OpenCall& call, bool daily_too);

  // The state file: read at the start, each change written whole.
  std::string state_path() const { return system_dir_ + "READLOGS.TEV"; }
  bool load_state();
  bool write_state();
  bool recover();
  // Cuts the files back to the lengths begin_records noted.
  bool roll_back();
  // Notes the files' lengths in the state file before records are
  // appended for the log of `record` (0 for none); false when that failed.
  bool begin_records(int record, const std::string& name);
  // Everything appended is on the disk; false (and logged) when not.
  bool records_synced();
  void record_unlisted_calls(const std::vector<std::string>& listed);

  Utility util_;
  Config* cfg_ = nullptr;
  std::string system_dir_;

  WrittenAhead<StatFile> xupd_, xbul_, calls_, users_, msgb_;
  WrittenAhead<DoorInfoFile> doors_;
  bool write_error_ = false;  // a write of this log's records failed
  std::size_t added_ = 0;     // bytes added since the files were last written ahead
  BackgroundSync background_;  // runs from the first write-ahead to the syncs

  State state_;
  bool in_call_ = false;
  bool resume_call_ = false;  // the log goes on with a held call
  OpenCall call_;
  TEV_XferInfo xfer_;
  TEV_MsgbInfo msgb_rec_;
  std::string_view previous_line_;  // the call's line before (see current_line)
  std::string resumed_previous_;     // a held call's, kept while it is the line before

  std::vector<MsgAreaName> area_names_;
  bool areas_loaded_ = false;
  // The upper-cased texts of CARRIER.CTL, read at the first carrier loss.
  std::vector<std::string> carrier_texts_;
  bool carrier_loaded_ = false;
  bool carrier_listed_ = false;  // CARRIER.CTL could be opened
};
