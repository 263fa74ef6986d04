// The log reader: LOGS.TEV, the resume rule, the reading passes and the
// call state machine of BBS logs.
#include "batch/logreader.h"

#include <limits>

#include "core/config.h"
#include "core/crc32.h"
#include "core/screen.h"
#include "core/strutil.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

namespace {

// Characters of a first line taken for its sum, and of a CARRIER.CTL line.
constexpr std::size_t kFirstLineMax = 148;
constexpr std::size_t kCarrierLineMax = 98;

std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::uint32_t clamp_u32(std::int64_t v) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(v, 0),
                                                           std::numeric_limits<std::uint32_t>::max()));
}

// The sum of the first line that is not empty once its leading blanks and
// tabs are gone; an empty text's (0) when there is none.
std::uint32_t first_line_sum(LogText& text) {
  text.rewind();
  std::string line;
  while (text.read_piece(line, kFirstLineMax)) {
    StrUtil::strip_eol(line);
    StrUtil::trim_left(line);
    if (!line.empty()) break;
  }
  return Crc32::crc32_upper(line);
}

}  // namespace

bool log_end_point(std::string_view path, std::uint32_t& first_line_crc, std::uint32_t& resume_position) {
  LogText text;
  if (!text.open(path)) return false;
  first_line_crc = first_line_sum(text);
  text.start_at(0);
  resume_position = clamp_u32(text.limit());
  return true;
}

int LogReader::open_logfile(const TEV_LogDef& rec) {
  const std::string name = rec.file_name();
  if (!log.open(name)) {
    util_.logf(kLogMinimal, "? [LOGS] Unable to open '%s' - (%s)", name.c_str(), dos::err_text(log.error()));
    return 0;
  }
  kind = rec.kind();
  // Nothing of the previous log carries over: not its call's speed, not a
  // pending new user.
  reset_values();
  return 1;
}

int LogReader::resume_log(TEV_LogDef& rec) {
  const std::uint32_t sum = first_line_sum(log);

  int restarted = 0;
  std::int64_t start = 0;
  if (sum == rec.first_line_crc() && log.length() >= static_cast<std::int64_t>(rec.resume_position())) {
    start = rec.resume_position();
  } else {
    rec.set_first_line_crc(sum);
    restarted = 1;
  }
  // Reading stops at the end of the last complete line; the next run goes
  // on exactly there.
  log.start_at(start);
  end_of_log = false;
  rec.set_resume_position(clamp_u32(log.limit()));
  return restarted;
}

int LogReader::carrier_counts(std::string_view previous) {
  if (previous.empty()) return 0;
  // CARRIER.CTL is read once for each reading of the logs.
  if (!carrier_loaded_) {
    carrier_loaded_ = true;
    carrier_texts_.clear();
    dos::TextReader ctl;
    carrier_listed_ = ctl.open(system_dir_ + "CARRIER.CTL");
    std::string text;
    while (carrier_listed_ && ctl.read_piece(text, kCarrierLineMax + 1)) {
      StrUtil::strip_eol(text);
      if (!text.empty()) carrier_texts_.push_back(upper_text(text));
    }
  }
  if (!carrier_listed_) return 1;
  const std::string prev = upper_text(previous);
  for (const std::string& text : carrier_texts_)
    if (prev.find(text) != std::string::npos) return 0;
  return 1;
}

const std::vector<MsgAreaName>& LogReader::msg_area_names() {
  if (areas_loaded_) return area_names_;
  areas_loaded_ = true;
  area_names_.clear();
  // A missing MSGAREA.TEV has no areas; it is not made here.
  if (!cfg_ || !dos::exists(cfg_->config_dir() + "MSGAREA.TEV") || !cfg_->open_config_file(kMsgAreas))
    return area_names_;
  for (int n = 1; n <= cfg_->count(kMsgAreas); ++n) {
    if (!cfg_->read_config_record(kMsgAreas, n)) continue;
    const TEV_MsgAreaDef& a = cfg_->msg_area();
    std::string name = a.msg_area_name();
    if (a.deleted() || name.empty()) continue;
    area_names_.push_back({n, std::move(name)});
  }
  cfg_->close_config_file(kMsgAreas);
  return area_names_;
}

void LogReader::open_stat_files() {
  struct Entry {
    StatFile* file;
    const char* name;
    std::size_t size;
  };
  const Entry entries[] = {
      {&msgb_, kMsgbInfoFile, TEV_MsgbInfo::kSize},  {&users_, kUserInfoFile, TEV_UserInfo::kSize},
      {&xupd_, kXferUpdFile, TEV_XferInfo::kSize},   {&xbul_, kXferBulFile, TEV_XferInfo::kSize},
      {&calls_, kCallInfoFile, TEV_CallInfo::kSize},
  };
  std::string path = system_dir_ + kDoorInfoFile;
  if (!doors_.open(path))
    util_.logf(kLogMinimal, "! [READ_LOGS] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(doors_.error()));
  for (const Entry& e : entries) {
    path = system_dir_ + e.name;
    if (!e.file->open(path, e.size))
      util_.logf(kLogMinimal, "! [READ_LOGS] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(e.file->error()));
  }
}

void LogReader::close_stat_files() {
  // The last records are written here.
  if (doors_.is_open() && !doors_.close()) write_failed(kDoorInfoFile, doors_.error());
  struct Entry {
    StatFile* file;
    const char* name;
  };
  for (Entry e : {Entry{&msgb_, kMsgbInfoFile}, Entry{&users_, kUserInfoFile}, Entry{&xupd_, kXferUpdFile},
                  Entry{&xbul_, kXferBulFile}, Entry{&calls_, kCallInfoFile}})
    if (e.file->is_open() && !e.file->close()) write_failed(e.name, e.file->error());
}

void LogReader::write_failed(const char* name, dos::Err e) {
  util_.logf(kLogMinimal, "! [READ_LOGS] Unable to write '%s%s' - (%s)", system_dir_.c_str(), name, dos::err_text(e));
}

void LogReader::append(StatFile& file, const codec::Record& rec, const char* name) {
  // A file that did not open was reported then; its records are dropped.
  if (!file.is_open()) return;
  if (file.append(rec)) return;
  write_failed(name, file.error());
  file.close();
}

void LogReader::append_door(const std::string& line) {
  if (!doors_.is_open()) return;
  if (doors_.append_line(line)) return;
  write_failed(kDoorInfoFile, doors_.error());
  doors_.close();
}

void LogReader::read_log_by_family(LogFamily family) {
  if (family == kFamilyBbs) {
    read_bbs_log();
    return;
  }
  while (!end_of_log) {
    LogEvent ev = parse_log_line();
    if (family == kFamilyMailer && ev == kEventDownload) {
      xfer_.clear();
      xfer_.set_file_name(file_name);
      xfer_.set_kind(kStatDownload);
      xfer_.set_source(kFromMailerLog);
      xfer_.set_speed(0);
      append(xupd_, xfer_, kXferUpdFile);
    } else if (family == kFamilyReader && (ev == kEventAreaRead || ev == kEventMsgPosted)) {
      msgb_rec_.clear();
      msgb_rec_.set_kind(static_cast<std::int16_t>(ev));
      msgb_rec_.set_area(msg_area);
      append(msgb_, msgb_rec_, kMsgbInfoFile);
    }
  }
}

void LogReader::end_call() {
  append(users_, call_user_, kUserInfoFile);
  call_user_.clear();
  call_info_.set_speed(connect_speed);
  append(calls_, call_info_, kCallInfoFile);
  call_info_.clear();
  // The next call brings its own speed.
  connect_speed = 0;
}

void LogReader::read_bbs_log() {
  call_user_.clear();
  call_info_.clear();
  previous_line_.clear();
  bool in_call = false;
  while (!end_of_log) {
    LogEvent ev = parse_log_line();
    bool again = false;
    if (!in_call) {
      // Outside a call only a caller's login counts; it begins the call
      // and is its first event.
      if (ev != kEventLogin) continue;
      if (!is_caller_name()) {
        login_new_user = false;
        continue;
      }
      in_call = true;
      previous_line_.clear();
      if (kind == kLogEzyCom && current_line.find("NewUser:") != std::string::npos) {
        // The same line tells of the new user: it is parsed again inside
        // the call.
        ezy_pending_new_user = true;
        again = true;
      }
    }
    switch (ev) {
      case kEventCarrierLost:
        if (carrier_counts(previous_line_)) call_user_.set_dropped_carrier(1);
        break;
      case kEventUpload:
        call_user_.set_uploaded(1);
        [[fallthrough]];
      case kEventDownload:
        xfer_.clear();
        xfer_.set_user_name(call_user_.user_name());
        xfer_.set_file_name(file_name);
        xfer_.set_kind(static_cast<std::int16_t>(ev));
        xfer_.set_source(kFromBbsLog);
        xfer_.set_speed(connect_speed);
        append(xupd_, xfer_, kXferUpdFile);
        append(xbul_, xfer_, kXferBulFile);
        break;
      case kEventAreaRead:
      case kEventMsgPosted:
        msgb_rec_.clear();
        msgb_rec_.set_kind(static_cast<std::int16_t>(ev));
        msgb_rec_.set_area(msg_area);
        append(msgb_, msgb_rec_, kMsgbInfoFile);
        break;
      case kEventNewUser:
        call_user_.set_new_user(1);
        ezy_pending_new_user = false;
        break;
      case kEventLogin:
        StrUtil::trim_right(user_name);
        StrUtil::trim_left(user_name);
        call_user_.set_user_name(user_name);
        call_info_.set_user_name(user_name);
        if (login_new_user) call_user_.set_new_user(1);
        login_new_user = false;
        break;
      case kEventDoor:
        append_door(current_line);
        break;
      case kEventCallEnd:
        end_call();
        in_call = false;
        break;
      default:
        break;
    }
    // The next line is read into current_line afresh: what it held is
    // taken over, not copied.
    previous_line_.swap(current_line);
    if (again) step_back();
  }
  if (in_call) end_call();
}

void LogReader::read_logs(Config& cfg, Screen* screen, ScreenStatus* status) {
  cfg_ = &cfg;
  system_dir_ = stat_file_path(cfg.body, "");
  areas = this;
  areas_loaded_ = false;
  area_names_.clear();
  carrier_loaded_ = false;
  connect_speed = 0;
  msg_area = 0;

  if (!cfg.open_config_file(kLogs)) {
    util_.logf(kLogMinimal, "! [READ_LOGS] Unable to open '%s'", cfg.path().c_str());
    cfg_ = nullptr;
    return;
  }
  const int count = cfg.count(kLogs);

  // Restart pass: a BBS log that starts anew resets the daily statistics
  // before anything is appended.  Nothing is written back here.
  bool restarted = false;
  for (int n = 1; n <= count; ++n) {
    if (!cfg.read_config_record(kLogs, n)) continue;
    TEV_LogDef rec = cfg.log();
    if (rec.deleted() || !rec.enabled() || log_family(rec.kind()) != kFamilyBbs) continue;
    if (!open_logfile(rec)) continue;
    if (resume_log(rec)) restarted = true;
    log.close();
  }
  if (restarted)
    for (const char* name : {kXferBulFile, kCallInfoFile}) {
      std::string path = system_dir_ + name;
      dos::Err e = dos::remove_file(path);
      if (e != dos::Err::ok && e != dos::Err::not_found)
        util_.logf(kLogMinimal, "! [READ_LOGS] Unable to delete '%s' - (%s)", path.c_str(), dos::err_text(e));
    }

  open_stat_files();

  // Reading pass.
  int enabled = 0;
  for (int n = 1; n <= count; ++n) {
    if (!cfg.read_config_record(kLogs, n)) continue;
    TEV_LogDef rec = cfg.log();
    if (rec.deleted() || !rec.enabled()) continue;
    ++enabled;
    const std::string name = rec.file_name();
    const LogFamily family = log_family(rec.kind());
    if (family == kFamilyNone) {
      util_.logf(kLogMinimal, "! [READ_LOGS] Unknown log type %u of '%s', not read", static_cast<unsigned>(rec.kind()),
                 name.c_str());
      continue;
    }
    if (!open_logfile(rec)) {
      util_.logf(kLogMinimal, "? [READ_LOGS] Unable to open '%s' - (%s)", name.c_str(), dos::err_text(log.error()));
      continue;
    }
    if (screen) {
      ScreenStatus local;
      ScreenStatus& s = status ? *status : local;
      s.option_text = "Reading logfiles";
      s.area_text = name;
      screen->show_status(s);
    }
    resume_log(rec);
    cfg.log() = rec;
    // Where this log goes on is stored before any of its lines is read, so
    // a run that stops while reading never reads them twice.  When that
    // fails the log waits for the next run.
    if (!cfg.write_config_record(kLogs, n)) {
      util_.logf(kLogMinimal, "! [READ_LOGS] Unable to update '%sLOGS.TEV', '%s' not read", cfg.config_dir().c_str(),
                 name.c_str());
      log.close();
      continue;
    }
    read_log_by_family(family);
    log.close();
    if (hold_position >= 0 && hold_position < static_cast<std::int64_t>(rec.resume_position())) {
      // The last line waits for lines that are not in the log yet.
      TEV_LogDef held = rec;
      held.set_resume_position(clamp_u32(hold_position));
      cfg.log() = held;
      if (!cfg.write_config_record(kLogs, n))
        util_.logf(kLogMinimal, "! [READ_LOGS] Unable to update '%sLOGS.TEV' for '%s'", cfg.config_dir().c_str(),
                   name.c_str());
    }
  }
  cfg.close_config_file(kLogs);
  if (enabled == 0) {
    util_.write_log("[WARNING] No logfiles enabled, some options may not run properly", kLogMinimal);
    util_.write_log("[WARNING] Run TEVCFG to configure logs on System -> Logfiles menu", kLogMinimal);
  }
  close_stat_files();
  cfg_ = nullptr;
}
