// The log reader: LOGS.TEV, the resume rule, the reading passes and the
// call state machine of BBS logs.
#include "batch/logreader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/config.h"
#include "core/crc32.h"
#include "core/screen.h"
#include "core/strutil.h"
#include "platform/dos_file.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace {

// Characters of a first line taken for its sum, and of a CARRIER.CTL line.
constexpr std::size_t kFirstLineMax = 148;
constexpr std::size_t kCarrierLineMax = 98;
// Bytes added to the statistics files after which what they hold is handed
// to the disk while reading goes on.
constexpr std::size_t kWriteAheadBytes = 4u << 20;

std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// DOS names one file in any case: a log renamed only in its case in
// LOGS.TEV is the same log.
bool same_log(std::string_view a, std::string_view b) { return upper_text(a) == upper_text(b); }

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

// ---- the statistics files ----

StatSink& LogReader::sink(int i) {
  switch (i) {
    case kSinkXupd: return xupd_;
    case kSinkXbul: return xbul_;
    case kSinkCalls: return calls_;
    case kSinkUsers: return users_;
    case kSinkMsgb: return msgb_;
    default: return doors_;
  }
}

const char* LogReader::sink_name(int i) {
  static const char* const kNames[kSinkCount] = {kXferUpdFile,  kXferBulFile,  kCallInfoFile,
                                                 kUserInfoFile, kMsgbInfoFile, kDoorInfoFile};
  return i >= 0 && i < kSinkCount ? kNames[i] : "";
}

bool LogReader::open_stat_files() {
  bool all = true;
  auto report = [&](const char* name, dos::Err e) {
    util_.logf(kLogMinimal, "! [READ_LOGS] Unable to open '%s%s' - (%s)", system_dir_.c_str(), name, dos::err_text(e));
    all = false;
  };
  if (!doors_.open(system_dir_ + kDoorInfoFile)) report(kDoorInfoFile, doors_.error());
  const std::pair<int, std::size_t> files[] = {{kSinkMsgb, TEV_MsgbInfo::kSize}, {kSinkUsers, TEV_UserInfo::kSize},
                                               {kSinkXupd, TEV_XferInfo::kSize}, {kSinkXbul, TEV_XferInfo::kSize},
                                               {kSinkCalls, TEV_CallInfo::kSize}};
  for (auto [i, size] : files) {
    StatFile& file = static_cast<StatFile&>(sink(i));
    if (!file.open(system_dir_ + sink_name(i), size)) report(sink_name(i), file.error());
  }
  return all;
}

void LogReader::close_stat_files() {
  // Everything was written and synced at the end of each log.
  int failed = -1;
  dos::Err e;
  background_.finish(failed, e);
  for (int i = 0; i < kSinkCount; ++i) sink(i).close();
}

void LogReader::write_failed(const char* name, dos::Err e) {
  util_.logf(kLogMinimal, "! [READ_LOGS] Unable to write '%s%s' - (%s)", system_dir_.c_str(), name, dos::err_text(e));
}

template <class File>
bool WrittenAhead<File>::write_ahead(bool hint) {
  if (!this->flush()) return false;
  // Only a hint: the sync at the end of the log is what counts.
  if (hint && this->file_.is_open()) (void)::sync_file_range(this->file_.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool BackgroundSync::request(const std::vector<int>& fds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fds_ = fds;
    wanted_ = true;
  }
  if (!thread_.joinable()) {
    quit_ = false;
    try {
      thread_ = std::thread(&BackgroundSync::run, this);
    } catch (const std::system_error&) {
      // No thread: the sync at the end does it all.
      wanted_ = false;
      return false;
    }
  }
  wake_.notify_one();
  return true;
}

void BackgroundSync::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || quit_; });
    // What is still asked for at the end the last sync does.
    if (quit_) return;
    wanted_ = false;
    const std::vector<int> fds = fds_;
    lock.unlock();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Devices take no sync, as for the sync at the end.
      if (fds[i] < 0 || ::fdatasync(fds[i]) == 0 || errno == EINVAL || errno == EROFS) continue;
      const int e = errno;
      std::lock_guard<std::mutex> failed(mutex_);
      if (failed_ < 0) {
        failed_ = static_cast<int>(i);
        failed_errno_ = e;
      }
    }
    lock.lock();
  }
}

bool BackgroundSync::finish(int& failed, dos::Err& e) {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  wanted_ = false;
  failed = failed_;
  e = failed_ < 0 ? dos::Err::ok : dos::err_from_errno(failed_errno_);
  failed_ = -1;
  return failed < 0;
}

bool LogReader::write_ahead(int i, bool hint) {
  return i == kSinkDoors ? doors_.write_ahead(hint)
                         : static_cast<WrittenAhead<StatFile>&>(sink(i)).write_ahead(hint);
}

void LogReader::add(int i, std::string_view bytes) {
  if (write_error_) return;
  StatSink& s = sink(i);
  bool ok = i == kSinkDoors ? doors_.append_bytes(bytes) : static_cast<StatFile&>(s).append_bytes(bytes);
  if (ok && (added_ += bytes.size()) >= kWriteAheadBytes) {
    // A large log: its records go to the disk while the rest is read,
    // handed there by the background sync, which also does the disk's
    // work for it, or else by a hint.
    added_ = 0;
    for (int k = 0; ok && k < kSinkCount; ++k) {
      if (!sink(k).is_open()) continue;
      ok = write_ahead(k, false);
      if (!ok) i = k;
    }
    if (ok && !background_.request({xupd_.fd(), xbul_.fd(), calls_.fd(), users_.fd(), msgb_.fd(), doors_.fd()}))
      for (int k = 0; k < kSinkCount; ++k)
        if (sink(k).is_open()) write_ahead(k, true);
  }
  if (ok) return;
  // The whole reading of this log is undone; the next run reads it again.
  write_failed(sink_name(i), sink(i).error());
  write_error_ = true;
}

// ---- reading ----

void LogReader::read_log_by_family(LogFamily family) {
  if (family == kFamilyBbs) {
    read_bbs_log();
    return;
  }
  while (!end_of_log && !write_error_) {
    LogEvent ev = parse_log_line();
    if (family == kFamilyMailer && ev == kEventDownload) {
      xfer_.clear();
      xfer_.set_file_name(file_name);
      xfer_.set_kind(kStatDownload);
      xfer_.set_source(kFromMailerLog);
      xfer_.set_speed(0);
      add_record(kSinkXupd, xfer_);
    } else if (family == kFamilyReader && (ev == kEventAreaRead || ev == kEventMsgPosted)) {
      msgb_rec_.clear();
      msgb_rec_.set_kind(static_cast<std::int16_t>(ev));
      msgb_rec_.set_area(msg_area);
      add_record(kSinkMsgb, msgb_rec_);
    }
  }
}

// What a call told goes to the files now: its transfers, message areas and
// doors, then its caller and call records (XBULINFO.TEV and CALLINFO.TEV,
// the daily files, only when `daily_too`).
void LogReader::record_call(OpenCall& call, bool daily_too) {
  for (int i : {kSinkXupd, kSinkXbul, kSinkMsgb, kSinkDoors})
    if (!call.records[i].empty() && (daily_too || i != kSinkXbul)) add(i, call.records[i]);
  add_record(kSinkUsers, call.user);
  call.info.set_speed(call.speed);
  if (daily_too) add_record(kSinkCalls, call.info);
  // Cleared in place: the next call reuses the buffers.
  call.user.clear();
  call.info.clear();
  for (std::string& r : call.records) r.clear();
  call.speed = 0;
  call.previous_line.clear();
  call.ezy_pending_new_user = false;
}

void LogReader::end_call() {
  call_.speed = connect_speed;
  record_call(call_, true);
  // The next call brings its own speed.
  connect_speed = 0;
}

void LogReader::read_bbs_log() {
  if (resume_call_) {
    // The log goes on inside the call that was open when the last run
    // reached its end.
    in_call_ = true;
    connect_speed = call_.speed;
    resumed_previous_ = call_.previous_line;
    previous_line_ = resumed_previous_;
    ezy_pending_new_user = call_.ezy_pending_new_user;
  } else {
    in_call_ = false;
    call_ = OpenCall{};
    previous_line_ = {};
  }
  while (!end_of_log && !write_error_) {
    LogEvent ev = parse_log_line();
    // The end of the log (or a line that waits for the rest of its lines)
    // is no line of the call: the previous line stays what it was.
    if (ev == kEventNone && end_of_log) break;
    bool again = false;
    if (!in_call_) {
      // Outside a call only a caller's login counts; it begins the call
      // and is its first event.
      if (ev != kEventLogin) continue;
      if (!is_caller_name()) {
        login_new_user = false;
        continue;
      }
      in_call_ = true;
      previous_line_ = {};
      if (kind == kLogEzyCom && current_line.find("NewUser:") != std::string::npos) {
        // The same line tells of the new user: it is parsed again inside
        // the call.
        ezy_pending_new_user = true;
        again = true;
      }
    }
    switch (ev) {
      case kEventCarrierLost:
        if (carrier_counts(previous_line_)) call_.user.set_dropped_carrier(1);
        break;
      case kEventUpload:
        call_.user.set_uploaded(1);
        [[fallthrough]];
      case kEventDownload: {
        xfer_.clear();
        // The call's user name as set_user_name would store it: the field
        // up to its first NUL.
        {
          const std::uint8_t* name = call_.user.data() + TEV_UserInfo::Off::user_name;
          constexpr std::size_t kMost = std::min<std::size_t>(TEV_XferInfo::Width::user_name - 1,
                                                              TEV_UserInfo::Width::user_name);
          const void* nul = std::memchr(name, 0, kMost);
          const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - name) : kMost;
          std::copy(name, name + n, xfer_.data() + TEV_XferInfo::Off::user_name);
        }
        xfer_.set_file_name(file_name);
        xfer_.set_kind(static_cast<std::int16_t>(ev));
        xfer_.set_source(kFromBbsLog);
        xfer_.set_speed(connect_speed);
        const std::string_view bytes(reinterpret_cast<const char*>(xfer_.data()), xfer_.size());
        call_.records[kSinkXupd].append(bytes);
        call_.records[kSinkXbul].append(bytes);
        break;
      }
      case kEventAreaRead:
      case kEventMsgPosted:
        msgb_rec_.clear();
        msgb_rec_.set_kind(static_cast<std::int16_t>(ev));
        msgb_rec_.set_area(msg_area);
        call_.records[kSinkMsgb].append(reinterpret_cast<const char*>(msgb_rec_.data()), msgb_rec_.size());
        break;
      case kEventNewUser:
        call_.user.set_new_user(1);
        ezy_pending_new_user = false;
        break;
      case kEventLogin:
        StrUtil::trim_right(user_name);
        StrUtil::trim_left(user_name);
        call_.user.set_user_name(user_name);
        call_.info.set_user_name(user_name);
        if (login_new_user) call_.user.set_new_user(1);
        login_new_user = false;
        break;
      case kEventDoor:
        call_.records[kSinkDoors] += current_line;
        call_.records[kSinkDoors] += "\r\n";
        break;
      case kEventCallEnd:
        end_call();
        in_call_ = false;
        break;
      default:
        break;
    }
    // The line stays where it is while the next one is parsed.
    previous_line_ = current_line;
    if (again) step_back();
  }
  if (in_call_) {
    // Not ended yet: kept back whole for the run that sees its end.
    call_.speed = connect_speed;
    call_.previous_line = previous_line_;
    call_.ezy_pending_new_user = ezy_pending_new_user;
  }
}

// ---- the state file ----

namespace {

constexpr std::string_view kStateMagic = "TEVRLOG1";
// Longest text kept in the state file (a log line, a name, a call's bytes).
constexpr std::uint32_t kStateTextMax = 64u << 20;

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}
void put_text(std::string& out, std::string_view s) {
  put32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

struct Reader {
  std::string_view in;
  bool ok = true;
  bool take(std::size_t n, std::string_view& out) {
    if (!ok || in.size() < n) return ok = false;
    out = in.substr(0, n);
    in.remove_prefix(n);
    return true;
  }
  std::uint64_t num(int bytes) {
    std::string_view b;
    if (!take(static_cast<std::size_t>(bytes), b)) return 0;
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    return v;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(num(4)); }
  std::string text() {
    const std::uint32_t n = u32();
    std::string_view b;
    if (n > kStateTextMax || !take(n, b)) return ok = false, std::string();
    return std::string(b);
  }
  void record(codec::Record& r) {
    std::string_view b;
    if (take(r.size(), b)) std::copy(b.begin(), b.end(), r.bytes().begin());
  }
};

}  // namespace

std::string LogReader::encode_state(const State& state) {
  // An idle state is only its held calls: it reads the same however the
  // run got there.
  State idle;
  if (state.phase == State::kIdle) idle.held = state.held;
  const State& s = state.phase == State::kIdle ? idle : state;
  std::string out(kStateMagic);
  out += static_cast<char>(s.phase);
  put32(out, static_cast<std::uint32_t>(s.record));
  put_text(out, s.log_name);
  for (std::int64_t l : s.lengths) put64(out, l);
  for (std::uint32_t v : {s.old_crc, s.old_position, s.new_crc, s.new_position}) put32(out, v);
  put32(out, static_cast<std::uint32_t>(s.held.size()));
  for (const HeldCall& h : s.held) {
    put32(out, static_cast<std::uint32_t>(h.record));
    put_text(out, h.log_name);
    put32(out, h.first_line_crc);
    put32(out, h.resume_position);
    out.append(reinterpret_cast<const char*>(h.call.user.data()), h.call.user.size());
    out.append(reinterpret_cast<const char*>(h.call.info.data()), h.call.info.size());
    for (const std::string& r : h.call.records) put_text(out, r);
    put32(out, h.call.speed);
    put_text(out, h.call.previous_line);
    out += static_cast<char>(h.call.ezy_pending_new_user ? 1 : 0);
  }
  put32(out, static_cast<std::uint32_t>(Crc32::crc32_block(reinterpret_cast<const std::uint8_t*>(out.data()),
                                                          out.size())));
  return out;
}

bool LogReader::decode_state(std::string_view bytes, State& s) {
  s = State{};
  if (bytes.size() < kStateMagic.size() + 4 || bytes.substr(0, kStateMagic.size()) != kStateMagic) return false;
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  Reader tail{bytes.substr(bytes.size() - 4)};
  if (tail.u32() != static_cast<std::uint32_t>(Crc32::crc32_block(
                        reinterpret_cast<const std::uint8_t*>(body.data()), body.size())))
    return false;
  Reader r{body.substr(kStateMagic.size())};
  const auto phase = static_cast<std::uint8_t>(r.num(1));
  if (phase > State::kStoring) return false;
  s.phase = static_cast<State::Phase>(phase);
  s.record = static_cast<int>(r.u32());
  s.log_name = r.text();
  for (std::int64_t& l : s.lengths) l = static_cast<std::int64_t>(r.num(8));
  s.old_crc = r.u32();
  s.old_position = r.u32();
  s.new_crc = r.u32();
  s.new_position = r.u32();
  const std::uint32_t held = r.u32();
  for (std::uint32_t i = 0; r.ok && i < held; ++i) {
    HeldCall h;
    h.record = static_cast<int>(r.u32());
    h.log_name = r.text();
    h.first_line_crc = r.u32();
    h.resume_position = r.u32();
    r.record(h.call.user);
    r.record(h.call.info);
    for (std::string& rec : h.call.records) rec = r.text();
    h.call.speed = static_cast<std::uint16_t>(r.u32());
    h.call.previous_line = r.text();
    h.call.ezy_pending_new_user = r.num(1) != 0;
    s.held.push_back(std::move(h));
  }
  return r.ok && r.in.empty();
}

bool LogReader::read_state(const std::string& path, State& s) {
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_write)) return false;
  std::string bytes;
  char buf[65536];
  for (long n; (n = f.read(buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
  return decode_state(bytes, s);
}

bool LogReader::load_state() {
  state_ = State{};
  const std::string path = state_path();
  if (!dos::exists(path)) return true;
  if (read_state(path, state_)) return true;
  // It is only ever replaced whole, so this is no half-written state.
  util_.logf(kLogMinimal, "! [READ_LOGS] '%s' is damaged; the logs are not read", path.c_str());
  return false;
}

bool LogReader::write_state() {
  const std::string path = state_path();
  if (state_.phase == State::kIdle && state_.held.empty()) {
    dos::Err e = dos::remove_file(path);
    return e == dos::Err::ok || e == dos::Err::not_found;
  }
  const std::string bytes = encode_state(state_);
  const std::string temp = dos::temp_beside(path, ".$$$");
  dos::File f;
  bool ok = !temp.empty() && f.open(temp, dos::Access::write, dos::Share::deny_all, dos::Create::create_truncate) &&
            f.write(bytes);
  dos::Err e = ok ? dos::Err::ok : (f.error() == dos::Err::ok ? dos::Err::io : f.error());
  f.close();
  if (ok) {
    e = dos::replace_with_temp(temp, path);
    ok = e == dos::Err::ok;
  }
  if (!ok) {
    if (!temp.empty()) dos::remove_file(temp);
    util_.logf(kLogMinimal, "! [READ_LOGS] Unable to write '%s' - (%s)", path.c_str(), dos::err_text(e));
  }
  return ok;
}

// Puts right what a run killed while reading a log left.  False when that
// cannot be done; no log may then be read.
bool LogReader::recover() {
  if (state_.phase == State::kReading) {
    // The records of the log being read are taken away again.
    for (int i = 0; i < kSinkCount; ++i) {
      const std::string path = system_dir_ + sink_name(i);
      dos::File f;
      if (!f.open(path, dos::Access::read_write, dos::Share::deny_write, dos::Create::open_existing)) {
        if (f.error() == dos::Err::not_found) continue;
        util_.logf(kLogMinimal, "! [READ_LOGS] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(f.error()));
        return false;
      }
      const std::int64_t size = f.size();
      if (size > state_.lengths[i] && !f.truncate(state_.lengths[i])) {
        util_.logf(kLogMinimal, "! [READ_LOGS] Unable to write '%s' - (%s)", path.c_str(), dos::err_text(f.error()));
        return false;
      }
    }
  } else if (state_.phase == State::kStoring) {
    // The records are complete; the position that goes with them is stored
    // unless the record was changed since.  The record is looked for by
    // its log, in case the records were renumbered meanwhile.
    const int count = cfg_->count(kLogs);
    for (int k = 0; k < count; ++k) {
      const int n = (state_.record - 1 + k) % count + 1;
      if (!cfg_->read_config_record(kLogs, n)) continue;
      TEV_LogDef rec = cfg_->log();
      if (!same_log(rec.file_name(), state_.log_name) || rec.first_line_crc() != state_.old_crc ||
          rec.resume_position() != state_.old_position)
        continue;
      rec.set_first_line_crc(state_.new_crc);
      rec.set_resume_position(state_.new_position);
      cfg_->log() = rec;
      if (!cfg_->write_config_record(kLogs, n)) {
        util_.logf(kLogMinimal, "! [READ_LOGS] Unable to update '%sLOGS.TEV'", cfg_->config_dir().c_str());
        return false;
      }
      break;
    }
  }
  if (state_.phase == State::kIdle) return true;
  // Done once: the state that asked for it goes, or a later run that reads
  // no log before it would cut or store by it again.
  state_.phase = State::kIdle;
  return write_state();
}

bool LogReader::begin_records(int record, const std::string& name) {
  bool measured = true;
  for (int i = 0; i < kSinkCount; ++i)
    if ((state_.lengths[i] = sink(i).length()) < 0) measured = false;
  state_.phase = State::kReading;
  state_.record = record;
  state_.log_name = name;
  if (measured && write_state()) return true;
  state_.phase = State::kIdle;
  return false;
}

bool LogReader::records_synced() {
  // The background syncs end first: nothing else touches the files then.
  int failed = -1;
  dos::Err e;
  if (!background_.finish(failed, e) && !write_error_) {
    write_failed(sink_name(failed), e);
    return false;
  }
  if (write_error_) return false;
  // Every file is handed to the disk before the first sync waits, so the
  // six are written at the same time rather than one after another.
  for (int i = 0; i < kSinkCount; ++i)
    if (sink(i).is_open() && !write_ahead(i)) {
      write_failed(sink_name(i), sink(i).error());
      return false;
    }
  for (int i = 0; i < kSinkCount; ++i)
    if (!sink(i).sync()) {
      write_failed(sink_name(i), sink(i).error());
      return false;
    }
  return true;
}

// A held call waits for the rest of its log.  When LOGS.TEV no longer
// names that log (its record was deleted), the rest never comes: the call
// is recorded as it stands, once, instead of being kept for good.  A log
// that is only disabled keeps its call.
void LogReader::record_unlisted_calls(const std::vector<std::string>& listed) {
  auto unlisted = [&](const HeldCall& h) {
    return std::none_of(listed.begin(), listed.end(), [&](const std::string& l) { return same_log(l, h.log_name); });
  };
  if (std::none_of(state_.held.begin(), state_.held.end(), unlisted)) return;
  const std::vector<HeldCall> held_before = state_.held;
  if (!begin_records(0, "")) return;
  for (auto it = state_.held.begin(); it != state_.held.end();) {
    if (!unlisted(*it)) {
      ++it;
      continue;
    }
    record_call(it->call, true);
    it = state_.held.erase(it);
  }
  bool ok = records_synced();
  state_.phase = State::kIdle;
  if (ok) ok = write_state();
  if (ok) return;
  state_.held = held_before;
  // Cut back, they stay held for the next run; not cut back, the state
  // file tells the next run to do it.
  if (roll_back()) write_state();
}

bool LogReader::roll_back() {
  bool ok = true;
  for (int i = 0; i < kSinkCount; ++i)
    if (sink(i).is_open() && !sink(i).cut_to(state_.lengths[i])) ok = false;
  write_error_ = false;
  return ok;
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
  write_error_ = false;

  if (!cfg.open_config_file(kLogs)) {
    util_.logf(kLogMinimal, "! [READ_LOGS] Unable to open '%s'", cfg.path().c_str());
    cfg_ = nullptr;
    return;
  }
  const int count = cfg.count(kLogs);
  // What a killed run left is put right before anything else, and that it
  // was put right is on the disk before anything else is done: a state
  // left behind would be applied again by a later run.
  const bool state_ok = load_state() && recover();
  bool usable = state_ok;

  // Restart pass: a BBS log that starts anew resets the daily statistics
  // before anything is appended.
  std::vector<std::pair<int, TEV_LogDef>> anew;
  for (int n = 1; usable && n <= count; ++n) {
    if (!cfg.read_config_record(kLogs, n)) continue;
    TEV_LogDef rec = cfg.log();
    if (rec.deleted() || !rec.enabled() || log_family(rec.kind()) != kFamilyBbs) continue;
    if (!open_logfile(rec)) continue;
    if (resume_log(rec)) anew.emplace_back(n, rec);
    log.close();
  }
  bool reset = true;
  if (!anew.empty())
    for (const char* name : {kXferBulFile, kCallInfoFile}) {
      std::string path = system_dir_ + name;
      dos::Err e = dos::remove_file(path);
      if (e != dos::Err::ok && e != dos::Err::not_found) {
        util_.logf(kLogMinimal, "! [READ_LOGS] Unable to delete '%s' - (%s)", path.c_str(), dos::err_text(e));
        reset = false;
      }
    }
  // Once the daily files were reset, each log that caused it is marked as
  // begun (its new first-line sum, read from its start), so that a run that
  // does not get to record it does not reset them once more and lose what
  // other logs recorded into them meanwhile.
  for (auto& [n, rec] : anew) {
    if (!reset) break;
    rec.set_resume_position(0);
    cfg.log() = rec;
    if (!cfg.write_config_record(kLogs, n)) {
      util_.logf(kLogMinimal, "! [READ_LOGS] Unable to update '%sLOGS.TEV' for '%s'", cfg.config_dir().c_str(),
                 rec.file_name().c_str());
      usable = false;
    }
  }

  // Records that could not all be kept are not taken from any log: the
  // logs wait for a run that can record them.
  if (usable && !open_stat_files()) {
    util_.write_log("! [READ_LOGS] The logs are not read; the next run reads them", kLogMinimal);
    usable = false;
  }

  // Reading pass.
  int enabled = 0;
  bool stored_all = true;  // every position due was stored in LOGS.TEV
  std::vector<std::string> listed;  // the logs LOGS.TEV names
  bool all_listed = true;           // every record could be read
  for (int n = 1; n <= count; ++n) {
    if (!cfg.read_config_record(kLogs, n)) {
      all_listed = false;
      continue;
    }
    TEV_LogDef rec = cfg.log();
    if (!rec.deleted()) listed.push_back(rec.file_name());
    if (rec.deleted() || !rec.enabled()) continue;
    ++enabled;
    if (!usable) continue;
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
    const TEV_LogDef old = rec;
    const bool started_anew = resume_log(rec) != 0;

    // The files as they are before this log: what a failure, or the next
    // run after a kill, cuts them back to.
    const std::vector<HeldCall> held_before = state_.held;
    if (!begin_records(n, name)) {
      util_.logf(kLogMinimal, "! [READ_LOGS] '%s' not read; the next run reads it", name.c_str());
      log.close();
      continue;
    }

    // A call held back by the last run goes on where the log goes on; when
    // the log started anew or moved on without it, it is recorded as it
    // stands (not in the daily files of a log read from its start).
    resume_call_ = false;
    const bool from_start = started_anew || old.resume_position() == 0;
    for (auto it = state_.held.begin(); it != state_.held.end(); ++it) {
      if (!same_log(it->log_name, name)) continue;
      if (family == kFamilyBbs && !from_start && old.first_line_crc() == it->first_line_crc &&
          old.resume_position() == it->resume_position) {
        call_ = it->call;
        resume_call_ = true;
      } else {
        record_call(it->call, !from_start);
      }
      state_.held.erase(it);
      break;
    }
    in_call_ = false;
    read_log_by_family(family);
    resume_call_ = false;
    log.close();
    if (hold_position >= 0 && hold_position < static_cast<std::int64_t>(rec.resume_position()))
      // The last line waits for lines that are not in the log yet.
      rec.set_resume_position(clamp_u32(hold_position));
    if (in_call_) state_.held.push_back({n, name, rec.first_line_crc(), rec.resume_position(), call_});
    in_call_ = false;
    call_ = OpenCall{};

    bool ok = records_synced();
    if (ok) {
      state_.phase = State::kStoring;
      state_.old_crc = old.first_line_crc();
      state_.old_position = old.resume_position();
      state_.new_crc = rec.first_line_crc();
      state_.new_position = rec.resume_position();
      ok = write_state();
    }
    if (!ok) {
      // Nothing of this log stays recorded, and its position stays.
      state_.held = held_before;
      util_.logf(kLogMinimal, "! [READ_LOGS] '%s' not recorded; the next run reads it again", name.c_str());
      if (roll_back()) {
        state_.phase = State::kIdle;
        write_state();
        continue;
      }
      // The files could not be cut back: the state file still tells the
      // next run to do it, and nothing more may be appended before.
      stored_all = false;
      usable = false;
      continue;
    }
    cfg.log() = rec;
    if (!cfg.write_config_record(kLogs, n)) {
      // The state file holds the position; the next run stores it.  No
      // other log may be read before that.
      util_.logf(kLogMinimal, "! [READ_LOGS] Unable to update '%sLOGS.TEV' for '%s'", cfg.config_dir().c_str(),
                 name.c_str());
      stored_all = false;
      usable = false;
    }
  }
  cfg.close_config_file(kLogs);
  if (usable && all_listed) record_unlisted_calls(listed);
  if (enabled == 0) {
    util_.write_log("[WARNING] No logfiles enabled, some options may not run properly", kLogMinimal);
    util_.write_log("[WARNING] Run TEVCFG to configure logs on System -> Logfiles menu", kLogMinimal);
  }
  close_stat_files();
  // The positions stored in LOGS.TEV reach the disk before the state file
  // lets go of them; otherwise the next run stores them again.
  if (state_ok && stored_all && state_.phase != State::kIdle &&
      dos::sync_to_disk(cfg.config_dir() + record_kind_info(kLogs)->file) == dos::Err::ok) {
    state_.phase = State::kIdle;
    write_state();
  }
  cfg_ = nullptr;
}
