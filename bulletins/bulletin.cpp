/*
 * Turns the bulletin records of the configuration into report files: user rankings, lists,
 * transfers, calls, files, areas and doors. process_bulletins loads one record at a time and build
 * hands it to the builder for its type. A builder gathers its input, clears the shared template
 * row, opens the outputs, and then fills that row before each header, text or footer section is
 * processed, so values left in the row carry on to later sections. The message and door builders
 * also add the logged events to lasting counter files; process_bulletins removes the event files
 * at the end of the run.
 */
#include "bulletins/bulletin.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <unordered_map>

#include "core/bbs_types.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/screen.h"
#include "core/statfiles.h"
#include "core/strutil.h"
#include "fileareas/fdb_lora.h"
#include "messages/msgs.h"
#include "platform/codec.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace {

constexpr const char* kUserIndexFile = "TMPUSERS.TEV";

// Base names of the system's own files (*.TEV, *.CTL): a data filename may
// name none of them.
const char* const kSystemNames[] = {
    "CONFIG",   "LISTS",    "ARCHIVES", "ENFORCE",  "LOGS",     "FILEAREA", "BULLETIN", "USERMSGS",
    "MSGAREA",  "MAINT",    "XUPDINFO", "XBULINFO", "CALLINFO", "USERINFO", "MSGBINFO", "DOORINFO",
    "TMPUSERS", "BIRTHDAY", "SUBEXP",   "CREDIT",   "TRACKING", "TMPTRACK", "ERRORS",   "TMPDIR",
    "TMPARC",   "MAXTMP",   "SEMAPHOR", "CARRIER",  "NOADOPT",  "NOREARC",  "LOCKED",   "ZIPTEXT",
    "NOPOST",   "REPLACE",  "TRASH",    "ADD",      "SWITCH",   "ACCESS",   "NEWCFG",
};

// The name part of a path: no drive, directory or extension.
std::string name_part(std::string_view path) {
  // The directory is cut off before the dot is looked for, so a dot in a directory name does no
  // harm: "C:\BBS.NEW\TOP10.ANS" gives "TOP10", and "C:\BBS.NEW\TOP10" gives the same.
  std::size_t start = path.find_last_of("\\/:");
  std::string_view name = start == std::string_view::npos ? path : path.substr(start + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// A divided by b, or a when b is 0.
double per(double a, double b) { return b != 0 ? a / b : a; }

// A whole file into memory.  False when it cannot be opened or read (`err`
// says why).
bool read_whole(const std::string& path, dos::Share share, std::string& out, dos::Err& err) {
  // Emptied first, so a failed open leaves an empty string. The counter files depend on this: a
  // missing one is then handled as a file without records.
  out.clear();
  dos::File f;
  if (!f.open(path, dos::Access::read, share, dos::Create::open_existing)) {
    err = f.error();
    return false;
  }
  // Read in one piece of the file's length, then whatever it grew by.
  const std::int64_t size = f.size();
  std::size_t have = 0;
  out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  for (;;) {
    // A full buffer is no sign of the end; only a read of 0 bytes is. A file of 800 bytes fills
    // its 800, the buffer grows to 66,336, the next read gives 0 and the string is cut back to
    // 800. This also gives a file of reported length 0 room for its first read.
    if (have == out.size()) out.resize(out.size() + 64 * 1024);
    const long n = f.read(out.data() + have, out.size() - have);
    if (n < 0) {
      // A failed read with no error set becomes an io error, so a caller that gets false does not
      // find ok in `err`.
      err = f.error() == dos::Err::ok ? dos::Err::io : f.error();
      out.clear();
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  err = dos::Err::ok;
  return true;
}

// Only this error lets a counter file start from zero. With another error the old counts may still
// be there, and going on would replace them.
bool is_missing(dos::Err e) { return e == dos::Err::not_found; }

// Writes `bytes` to `temp` and puts it in place of `target`.
dos::Err write_replacing(const std::string& temp, const std::string& target, std::string_view bytes) {
  // The target is left alone until the new content is completely written, flushed and closed under
  // the other name. If either the writing or the replacing fails, the temporary file is removed
  // and the error goes back to the caller, which decides whether the events may be dropped.
  dos::File f;
  if (!f.open(temp, dos::Access::write, dos::Share::deny_write, dos::Create::create_truncate)) return f.error();
  const bool ok = f.write(bytes) && f.flush();
  // The error is fetched before the file is closed and removed, so those calls have no part in
  // what is reported.
  const dos::Err err = ok ? dos::Err::ok : (f.error() == dos::Err::ok ? dos::Err::io : f.error());
  f.close();
  if (!ok) {
    dos::remove_file(temp);
    return err;
  }
  const dos::Err put = dos::replace_with_temp(temp, target);
  if (put != dos::Err::ok) dos::remove_file(temp);
  return put;
}

// Users of the index by whole name and by whole alias: the first record
// with either.
class UserFinder {
 public:
  // emplace leaves an existing key alone, which is what makes the first record win among
  // duplicates. Positions are stored, not pointers, so find must be given the same vector, in the
  // same order, as the constructor.
  explicit UserFinder(const std::vector<IndexUser>& users) {
    for (std::size_t i = 0; i < users.size(); ++i) {
      by_name_.emplace(users[i].name, i);
      by_alias_.emplace(users[i].alias, i);
    }
  }
  const IndexUser* find(const std::vector<IndexUser>& users, const std::string& who) const {
    // Users without an alias are all stored under the empty string; without this test an empty
    // name would find the first of them.
    if (who.empty()) return nullptr;
    std::size_t best = users.size();
    if (auto it = by_name_.find(who); it != by_name_.end()) best = it->second;
    // The lower position wins, whether it came from the name or the alias: if "Max" is the name of
    // record 7 and the alias of record 3, record 3 is returned.
    if (auto it = by_alias_.find(who); it != by_alias_.end()) best = std::min(best, it->second);
    return best < users.size() ? &users[best] : nullptr;
  }

 private:
  std::unordered_map<std::string, std::size_t> by_name_, by_alias_;
};

// One record of a door counter file.
struct DoorCount {
  // The CRC of the door's upper-case key identifies the record. On disk it takes the first four
  // bytes and the uses the next four.
  std::uint32_t crc = 0;
  std::uint32_t uses = 0;
};
// Both counter files hold pairs of 32-bit numbers: CRC and uses for a door, reads and posts for a
// message area. A door is found by its CRC, a message area by its position alone.
constexpr std::size_t kDoorCountSize = 8;
constexpr std::size_t kMsgCountSize = 8;

}  // namespace

std::vector<IndexUser> decode_user_index(std::string_view bytes) {
  using T = TEV_TmpUsers;
  std::vector<IndexUser> users;
  // The division drops an incomplete record at the end, so the loop reads whole records only.
  const std::size_t count = bytes.size() / T::kSize;
  users.reserve(count);
  const auto* base = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = base + i * T::kSize;
    IndexUser u;
    u.name = codec::cstr(p, T::kSize, T::Off::name, T::Width::name);
    u.alias = codec::cstr(p, T::kSize, T::Off::alias, T::Width::alias);
    u.city = codec::cstr(p, T::kSize, T::Off::city, T::Width::city);
    u.birth_date.from_bytes(p + T::Off::birth_date_bytes);
    u.subscription_date.from_bytes(p + T::Off::subscription_date_bytes);
    u.calls = codec::i32(p, T::kSize, T::Off::calls);
    u.posts = codec::i32(p, T::kSize, T::Off::posts);
    u.uploads = codec::i32(p, T::kSize, T::Off::uploads);
    u.downloads = codec::i32(p, T::kSize, T::Off::downloads);
    u.upload_kb = codec::i32(p, T::kSize, T::Off::upload_kb);
    u.download_kb = codec::i32(p, T::kSize, T::Off::download_kb);
    users.push_back(std::move(u));
  }
  return users;
}

// Makes a bar of 20 columns followed by the percentage. `share` is a fraction, not a percentage,
// and a started tenth counts as a whole step: 0.25 gives b = 2.5, which is above 0, 1 and 2, so
// three steps of two characters are drawn before "25.0%". A share of 0 draws none.
std::string percent_graph(float share) {
  const float b = 10.0f * share;
  int steps = 0;
  for (int k = 0; k <= 9; ++k)
    if (b > static_cast<float>(k)) ++steps;
  if (b >= 10.0f) ++steps;
  std::string bar;
  for (int i = 0; i < steps; ++i) bar += "\xDF\xDF";
  StrUtil::pad_right(bar, 20);
  char pct[64];
  std::snprintf(pct, sizeof pct, "%0.1f%% ", 100.0 * static_cast<double>(share));
  std::string percent = pct;
  StrUtil::pad_left(percent, 10);
  return bar + percent;
}

// Splits a line at its first blank into key and name: "lord_game  The Game" gives the key "LORD
// GAME" and the name "The Game". A line without a blank is all key and has an empty name. When
// false is returned `out` is unchanged, so the caller can reuse one entry for all lines.
bool parse_door_line(std::string_view line, DoorListEntry& out) {
  std::size_t cut = line.find_first_of("\r\n");
  if (cut != std::string_view::npos) line = line.substr(0, cut);
  if (line.empty() || line[0] == ';') return false;
  const std::size_t blank = line.find(' ');
  std::string key(line.substr(0, blank));
  // A line that begins with a blank has no key. It must be refused, because an empty key would be
  // found in any usage line and would take the uses of the doors listed after it.
  if (key.empty()) return false;
  std::string name;
  if (blank != std::string_view::npos) {
    name = line.substr(blank + 1);
    StrUtil::trim_left(name);
  }
  // A blank ends the key, so a key that contains blanks has to be written with underscores. They
  // are turned back before the CRC is taken, as the CRC and the search in the usage lines both
  // work on the final upper-case key.
  StrUtil::underscores_to_spaces(key);
  out.key = StrUtil::upper_ascii(key);
  out.name = std::move(name);
  out.crc = Crc32::crc32_upper(out.key);
  return true;
}

// Returns the end of a sentence for the log, or an empty string when the name can be used. The
// name becomes NAME.TEV, NAME.TMP and, for doors, NAME.CTL in the system directory, so it has to
// be a bare name of at most eight characters.
std::string data_filename_problem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.size() > 8) return "is longer than eight characters";
  for (char c : name) {
    // Made unsigned so that characters from 0x80 up do not turn negative where char is signed and
    // get refused as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == ' ' || c == '\\' || c == '/' || c == ':' || c == '.' || c == '*' || c == '?')
      return "holds a path, an extension or a wildcard";
  }
  // Compared without regard to case: "config" must be refused like "CONFIG", since the counters
  // would otherwise be written over CONFIG.TEV.
  const std::string up = StrUtil::upper_ascii(name);
  for (const char* s : kSystemNames)
    if (up == s) return "names one of the system's own files";
  return {};
}

// `counter` may be empty; msg_areas then counts the messages through a Msgs object of its own.
// `today` is the day that birthdays and subscription dates are compared with, so it stays fixed
// for the life of the object.
Bulletin::Bulletin(Config& cfg, const DateTime& today, MsgCounter counter)
    : cfg_(cfg), today_(today), count_msgs_(std::move(counter)) {
  templates_.created = today;
}

Bulletin::~Bulletin() = default;

// A name or alias that is not configured matches nobody. Without the empty tests, a blank sysop
// alias would make a sysop of each user who has no alias. The comparison is exact, including case,
// and uses the names that process_bulletins stored at its start.
bool Bulletin::is_sysop(const IndexUser& u) const {
  return (!sysop_.empty() && u.name == sysop_) || (!sysop_alias_.empty() && u.alias == sysop_alias_);
}

void Bulletin::process_bulletins(const CommandLine& cmd, Screen* screen, ScreenStatus* status) {
  // A LoraBBS area that cannot be opened only leaves its area out here.
  struct LoraNotFatal {
    // The initializer runs before the constructor body, so the old setting is saved before it is
    // changed. The destructor puts it back on each way out of the function, the early return
    // included.
    bool was = fdb::lora_open_fatal();
    LoraNotFatal() { fdb::set_lora_open_fatal(false); }
    ~LoraNotFatal() { fdb::set_lora_open_fatal(was); }
  } lora_not_fatal;
  // Set by msg_areas and doors while the records are built, and judged once after the loop.
  msg_counts_saved_ = msg_counts_failed_ = false;
  door_counts_saved_ = door_counts_failed_ = false;
  sysop_ = cfg_.body.sysop_name();
  sysop_alias_ = cfg_.body.sysop_alias();
  screen_ = screen;
  status_ = status;
  if (screen && status) {
    status->option_text = "Processing bulletins";
    screen->show_status(*status);
  }
  if (!cfg_.open_config_file(kBulletins)) {
    log_.logf(kLogMinimal, "! [BULLETIN] Unable to open '%s'", cfg_.path().c_str());
    return;
  }
  const int count = cfg_.count(kBulletins);
  for (int n = 1; n <= count; ++n) {
    // The previous bulletin's users are given back before the next record is built; clear alone
    // would keep the vector's memory. Each bulletin that needs the index reads it anew.
    users_.clear();
    users_.shrink_to_fit();
    index_.reset();
    index_size_ = 0;
    if (!cfg_.read_config_record(kBulletins, n)) {
      log_.logf(kLogMinimal, "! [BULLETIN] Error reading bulletin #%d", n);
      continue;
    }
    // Record and area set are taken over now because the builders go on to read file-area or
    // message-area records through the same cfg_.
    def_ = cfg_.bulletin();
    areas_ = cfg_.area_set();
    if (def_.deleted() || def_.enabled() == 0) continue;
    build(n, cmd);
  }
  screen_ = nullptr;
  status_ = nullptr;
  users_.clear();
  users_.shrink_to_fit();
  index_.reset();
  index_size_ = 0;
  cfg_.close_config_file(kBulletins);
  // Removed only after the last bulletin, since several message bulletins may each add the same
  // events to a data file of their own. One failed write keeps the events, even if other bulletins
  // saved theirs. The door file follows the same rule with its own two flags.
  if (msg_counts_saved_ && !msg_counts_failed_) dos::remove_file(stat_file_path(cfg_.body, kMsgbInfoFile));
  if (door_counts_saved_ && !door_counts_failed_) dos::remove_file(stat_file_path(cfg_.body, kDoorInfoFile));
}

// Rejects a record that cannot be built or was not chosen on the command line before anything
// large is read. The user builders run only when the index could be loaded, so they need no check
// of their own.
void Bulletin::build(int n, const CommandLine& cmd) {
  const int type = def_.type();
  if ((type == kBulletinTopPosters || type == kBulletinTopPostCallRatio) && cfg_.body.bbs_type() == kBbsLora299) {
    log_.write_log("! [BULLETIN] Top Posters and Post:Call bulletins not available for Lora 3.00 systems",
                   kLogMinimal);
    return;
  }
  if (def_.output_filename().empty()) {
    log_.logf(kLogMinimal, "! [BULLETIN] Bulletin filename not defined, skipping #%d", n);
    return;
  }
  if (def_.template_file().empty()) {
    log_.logf(kLogMinimal, "! [BULLETIN] Bulletin template file not defined, skipping #%d", n);
    return;
  }
  if (Utility::option_selected(cmd, bulletin_option_word(type), 0) == 0) return;

  // templates_ gets the address of the member def_, so def_ has to keep this record until the
  // builder is done.
  templates_.set_bulletin(&def_);
  include_sysop_ = (def_.format() & TEV_BulletinDef::kIncludeSysop) != 0;
  const std::string line = "Bulletin record #" + std::to_string(n) + " - '" + name_part(def_.output_filename()) + "'";
  if (screen_ && status_) {
    status_->area_text = line;
    screen_->show_status(*status_);
  }
  log_.write_log(line, kLogNormal);

  switch (type) {
    case kBulletinTopUploads:
    case kBulletinTopUploadKb:
    case kBulletinTopDownloads:
    case kBulletinTopDownloadKb:
    case kBulletinTopUlDlRatio:
    case kBulletinTopUlDlKbRatio:
    case kBulletinTopPosters:
    case kBulletinTopCallers:
    case kBulletinTopPostCallRatio:
      if (read_user_index()) top_users();
      break;
    case kBulletinDailyDownloads:
    case kBulletinDailyUploads:
      if (read_user_index()) daily_transfers();
      break;
    case kBulletinUserList:
    case kBulletinBirthdays:
    case kBulletinSubscriptions:
      // Lists go through the index once in file order, so the raw bytes are enough and no decoded
      // copy is made. The rankings, transfers and calls need the decoded users for sorting or for
      // lookups by name.
      if (read_user_index(false)) user_list();
      break;
    case kBulletinTodaysCalls:
      if (read_user_index()) todays_calls();
      break;
    case kBulletinTopFiles: top_files(cmd); break;
    case kBulletinFileAreas: file_areas(); break;
    case kBulletinMsgAreas: msg_areas(n); break;
    case kBulletinDoors: doors(n); break;
    default: break;  // no bulletin type: nothing is written
  }
}

// After success the users are in one place only: in users_ when `decode` is set, otherwise as raw
// records in index_ with index_size_ as their length. After a failure the caller must skip the
// bulletin.
bool Bulletin::read_user_index(bool decode) {
  const std::string path = stat_file_path(cfg_.body, kUserIndexFile);
  index_.reset();
  index_size_ = 0;
  try {
    dos::File f;
    if (!f.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) {
      log_.logf(kLogMinimal, "! [BULLETIN] Unable to open TEV user index '%s'", path.c_str());
      return false;
    }
    // The whole file in one block, read in one piece of its length (and
    // whatever it grew by since).
    std::size_t capacity = static_cast<std::size_t>(std::max<std::int64_t>(f.size(), 0)) + 64 * 1024;
    // Not filled with zeros, as only the bytes that were read are used. The 64 KB on top of the
    // file's length leave room for the read that returns 0: a file of 100,000 bytes gets a block
    // of 165,536 and needs no second one unless it grew.
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    std::size_t have = 0;
    for (;;) {
      if (have == capacity) {
        // Old and new block exist together during the copy. If the new one cannot be had, the
        // handler below gives up this bulletin and the run goes on.
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * 2);
        std::copy_n(block.get(), have, bigger.get());
        block = std::move(bigger);
        capacity *= 2;
      }
      const long n = f.read(block.get() + have, capacity - have);
      if (n < 0) {
        log_.logf(kLogMinimal, "! [BULLETIN] Unable to open TEV user index '%s'", path.c_str());
        return false;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    index_ = std::move(block);
    // Rounded down to whole records. user_list steps through the block by the record size and
    // relies on this to stay inside the data that was read.
    index_size_ = have - have % TEV_TmpUsers::kSize;
    if (decode) {
      // Raw and decoded users are both in memory during this call; the raw block is released right
      // after it.
      users_ = decode_user_index({reinterpret_cast<const char*>(index_.get()), index_size_});
      index_.reset();
      index_size_ = 0;
    }
  } catch (const std::bad_alloc&) {
    users_.clear();
    users_.shrink_to_fit();
    index_.reset();
    index_size_ = 0;
    log_.write_log("! [BULLETIN] Unable to allocate memory for TEV user index", kLogMinimal);
    return false;
  }
  return true;
}

// Totals and averages meant for the footer must be in the row before this is called.
void Bulletin::finish() {
  templates_.process_template(kFooterSection);
  templates_.close_outputs();
}

// Sets the fields of one user and leaves rank, graph, speed and totals as they are, so callers may
// set those before or after. A ratio with divisor 0 is the dividend itself: 10 uploads and no
// downloads give 10.
void Bulletin::fill_user(const IndexUser& u) {
  BulletinRow& r = templates_.row;
  r.user_name = u.name;
  r.user_alias = u.alias;
  r.user_city = u.city;
  r.birth_date = u.birth_date;
  r.subscription_date = u.subscription_date;
  r.uls = u.uploads;
  r.ulsk = u.upload_kb;
  r.dls = u.downloads;
  r.dlsk = u.download_kb;
  r.posts = u.posts;
  r.calls = u.calls;
  r.uldl = per(r.uls, r.dls);
  r.uldlk = per(r.ulsk, r.dlsk);
  r.postcall = per(r.posts, r.calls);
}

// The same row made from a raw index record, without an IndexUser in between. `p` must point at a
// complete record. A field added to one of the two versions belongs in the other too, or lists and
// rankings will differ.
void Bulletin::fill_user(const std::uint8_t* p) {
  using T = TEV_TmpUsers;
  BulletinRow& r = templates_.row;
  // A text field up to its NUL, within the field.
  auto text = [p](std::string& to, std::size_t off, std::size_t width) {
    const auto* at = reinterpret_cast<const char*>(p + off);
    to.assign(at, strnlen(at, width));
  };
  text(r.user_name, T::Off::name, T::Width::name);
  text(r.user_alias, T::Off::alias, T::Width::alias);
  text(r.user_city, T::Off::city, T::Width::city);
  r.birth_date.from_bytes(p + T::Off::birth_date_bytes);
  r.subscription_date.from_bytes(p + T::Off::subscription_date_bytes);
  r.uls = codec::i32(p, T::kSize, T::Off::uploads);
  r.ulsk = codec::i32(p, T::kSize, T::Off::upload_kb);
  r.dls = codec::i32(p, T::kSize, T::Off::downloads);
  r.dlsk = codec::i32(p, T::kSize, T::Off::download_kb);
  r.posts = codec::i32(p, T::kSize, T::Off::posts);
  r.calls = codec::i32(p, T::kSize, T::Off::calls);
  r.uldl = per(r.uls, r.dls);
  r.uldlk = per(r.ulsk, r.dlsk);
  r.postcall = per(r.posts, r.calls);
}

// ---- Top users (types 0-8) ----

void Bulletin::top_users() {
  const int type = def_.type();
  // The value each user is ranked by, in single precision; a divisor of 0
  // counts as 1.
  auto value = [type](const IndexUser& u) -> float {
    // Only the nine ranking types get here from build, so the default is the post to call ratio.
    switch (type) {
      case kBulletinTopUploads: return static_cast<float>(u.uploads);
      case kBulletinTopUploadKb: return static_cast<float>(u.upload_kb);
      case kBulletinTopDownloads: return static_cast<float>(u.downloads);
      case kBulletinTopDownloadKb: return static_cast<float>(u.download_kb);
      case kBulletinTopUlDlRatio: return static_cast<float>(per(u.uploads, u.downloads));
      case kBulletinTopUlDlKbRatio: return static_cast<float>(per(u.upload_kb, u.download_kb));
      case kBulletinTopPosters: return static_cast<float>(u.posts);
      case kBulletinTopCallers: return static_cast<float>(u.calls);
      default: return static_cast<float>(per(u.posts, u.calls));
    }
  };
  // The keys are computed once and positions are sorted instead of users. Single precision makes
  // ties of close large values: 16,777,217 and 16,777,216 become the same float, so those two
  // users stay in index order.
  std::vector<float> keys(users_.size());
  for (std::size_t i = 0; i < users_.size(); ++i) keys[i] = value(users_[i]);
  std::vector<std::size_t> order(users_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Larger values first; equal values keep the order of the index.
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });

  templates_.clear_row();
  BulletinRow& r = templates_.row;
  // The totals are completed before the header, because each row's share is a part of them. They
  // cover all users who may appear, not just those within the entry limit, and leave out the sysop
  // unless he is included.
  std::int64_t counted = 0;
  for (const IndexUser& u : users_) {
    if (!include_sysop_ && is_sysop(u)) continue;
    r.total_uls += u.uploads;
    r.total_ulsk += u.upload_kb;
    r.total_dls += u.downloads;
    r.total_dlsk += u.download_kb;
    r.total_posts += u.posts;
    r.total_calls += u.calls;
    ++counted;
  }
  // With a total of 0 as divisor the ratio keeps the value that clear_row gave it.
  if (r.total_dls > 0) r.total_uldl = r.total_uls / r.total_dls;
  if (r.total_dlsk > 0) r.total_uldlk = r.total_ulsk / r.total_dlsk;
  if (r.total_calls > 0) r.total_postcall = r.total_posts / r.total_calls;
  if (counted > 0) {
    const double u = static_cast<double>(counted);
    r.avg_uls = r.total_uls / u;
    r.avg_ulsk = r.total_ulsk / u;
    r.avg_dls = r.total_dls / u;
    r.avg_dlsk = r.total_dlsk / u;
    r.avg_posts = r.total_posts / u;
    r.avg_calls = r.total_calls / u;
    r.avg_uldl = r.total_uldl / u;
    r.avg_uldlk = r.total_uldlk / u;
    r.avg_postcall = r.total_postcall / u;
  }
  // No more rows than there are users to show: a limit of 10 with 4 counted users gives 4. A limit
  // of 0 or less gives no rows, but header and footer are still processed.
  const std::int64_t rows = def_.max_entries() <= 0 ? 0 : std::min<std::int64_t>(def_.max_entries(), counted);

  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  std::int64_t taken = 0;
  for (std::size_t i : order) {
    if (taken >= rows) break;
    const IndexUser& u = users_[i];
    // A sysop who is left out uses up neither a row nor a rank, so the next user moves up.
    if (!include_sysop_ && is_sysop(u)) continue;
    ++taken;
    ++r.rank;
    fill_user(u);
    // 30 uploads out of a total of 120 give 0.25. A total of 0 gives 0 instead of a division by
    // zero.
    auto share_of = [](double part, double total) { return total != 0 ? static_cast<float>(part / total) : 0.0f; };
    float s = 0;
    switch (type) {
      case kBulletinTopUploads: s = share_of(r.uls, r.total_uls); break;
      case kBulletinTopUploadKb: s = share_of(r.ulsk, r.total_ulsk); break;
      case kBulletinTopDownloads: s = share_of(r.dls, r.total_dls); break;
      case kBulletinTopDownloadKb: s = share_of(r.dlsk, r.total_dlsk); break;
      case kBulletinTopPosters: s = share_of(r.posts, r.total_posts); break;
      case kBulletinTopCallers: s = share_of(r.calls, r.total_calls); break;
      default: s = 0; break;  // the ratios have no share
    }
    r.graph = percent_graph(s);
    templates_.process_template(kTextSection);
  }
  finish();
}

// ---- Daily downloads and uploads (types 50, 60) ----

void Bulletin::daily_transfers() {
  // Read before the outputs are opened, so a failure here ends the bulletin without starting one.
  std::vector<TEV_XferInfo> transfers;
  if (!read_stat_records(stat_file_path(cfg_.body, kXferBulFile), transfers)) {
    log_.write_log("! [BULLETIN] Unable to open transfer info file", kLogMinimal);
    return;
  }
  const std::int16_t kind = def_.type() == kBulletinDailyDownloads ? kStatDownload : kStatUpload;
  const std::string sysop = cfg_.body.sysop_name();
  const std::string alias = cfg_.body.sysop_alias();
  const UserFinder finder(users_);

  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  // -1 means that no speed has been seen yet. Transfers with speed 0 are counted but left out of
  // both limits: 2400, 0 and 9600 give a low of 2400, a high of 9600 and a count of 3. If no
  // transfer had a speed, both limits become 0 after the loop.
  std::int64_t low = -1, high = -1, count = 0;
  for (const TEV_XferInfo& x : transfers) {
    const std::string who = x.user_name();
    // Tested on the name in the transfer record, since its user may be absent from the index.
    if (!include_sysop_ && ((!sysop.empty() && who == sysop) || (!alias.empty() && who == alias))) continue;
    if (who.empty() || x.kind() != kind) continue;
    ++count;
    const std::uint16_t speed = x.speed();
    if (speed != 0) {
      low = low < 0 ? speed : std::min<std::int64_t>(low, speed);
      high = std::max<std::int64_t>(high, speed);
    }
    if (const IndexUser* u = finder.find(users_, who)) {
      ++r.rank;
      r.user_name = u->name;
      r.user_alias = u->alias;
      r.user_city = u->city;
    } else {
      // Not in the index: the transfer's own name.
      r.user_name = who;
      r.user_alias = who;
      r.user_city.clear();
    }
    r.file_name = x.file_name();
    r.bps = speed;
    templates_.process_template(kTextSection);
  }
  // These values are known only after the last transfer, so the footer is the section that can
  // show them.
  r.low_bps = static_cast<std::int32_t>(std::max<std::int64_t>(low, 0));
  r.high_bps = static_cast<std::int32_t>(std::max<std::int64_t>(high, 0));
  r.num_xfer = static_cast<double>(count);
  finish();
}

// ---- User lists (types 70, 72, 73) ----

void Bulletin::user_list() {
  const int type = def_.type();
  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  // Straight from the bytes of the index, one record after the other.
  const std::string sysop = cfg_.body.sysop_name();
  const std::string alias = cfg_.body.sysop_alias();
  const std::uint8_t* base = index_.get();
  using T = TEV_TmpUsers;
  // A view into the index, limited to the field's width for text that fills it without a NUL.
  // Comparing views avoids making a string for each user.
  auto text = [](const std::uint8_t* p, std::size_t off, std::size_t width) {
    const auto* at = reinterpret_cast<const char*>(p + off);
    return std::string_view(at, strnlen(at, width));
  };
  DateTime date;
  for (std::size_t at = 0; at < index_size_; at += T::kSize) {
    const std::uint8_t* p = base + at;
    if (!include_sysop_ && ((!sysop.empty() && text(p, T::Off::name, T::Width::name) == sysop) ||
                            (!alias.empty() && text(p, T::Off::alias, T::Width::alias) == alias)))
      continue;
    if (type == kBulletinBirthdays) {
      // The year is ignored, so someone born on 29 February is listed only when today is 29
      // February.
      date.from_bytes(p + T::Off::birth_date_bytes);
      if (date.day() != today_.day() || date.month() != today_.month()) continue;
    }
    if (type == kBulletinSubscriptions) {
      date.from_bytes(p + T::Off::subscription_date_bytes);
      if (today_.days_between(date) != 0) continue;
    }
    // The rank is a running number of the users listed; those who were passed over leave no gap.
    ++r.rank;
    fill_user(p);
    templates_.process_template(kTextSection);
  }
  finish();
}

// ---- Today's callers (type 71) ----

void Bulletin::todays_calls() {
  const std::string path = stat_file_path(cfg_.body, kCallInfoFile);
  std::string bytes;
  dos::Err err;
  if (!read_whole(path, dos::Share::deny_write, bytes, err)) {
    log_.logf(kLogMinimal, "! [TODAYCALL] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(err));
    return;
  }
  const UserFinder finder(users_);
  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  TEV_CallInfo call;
  // The condition asks for a whole record, so an incomplete one at the end of the file is ignored.
  for (std::size_t at = 0; at + TEV_CallInfo::kSize <= bytes.size(); at += TEV_CallInfo::kSize) {
    std::copy_n(bytes.data() + at, TEV_CallInfo::kSize, reinterpret_cast<char*>(call.data()));
    const IndexUser* u = finder.find(users_, call.user_name());
    // A caller who is not in the index is left out, unlike in daily_transfers, where the name from
    // the record is shown instead.
    if (!u || (!include_sysop_ && is_sysop(*u))) continue;
    ++r.rank;
    r.bps = call.speed();
    fill_user(*u);
    templates_.process_template(kTextSection);
  }
  finish();
}

// ---- Most downloaded files (type 20) ----

void Bulletin::top_files(const CommandLine& cmd) {
  // Done before the outputs are opened, so a lack of memory ends the bulletin before its header.
  if (!keeper_.allocate()) {
    log_.write_log("! [TOPFILE] Unable to allocate sorting space", kLogMinimal);
    return;
  }
  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);

  // The rows are written after all areas have been read, when their records are no longer at hand,
  // so the names are kept by area number.
  std::map<int, std::string> area_names;
  const bool areas_open = cfg_.open_config_file(kFileAreas) != 0;
  if (!areas_open) log_.logf(kLogMinimal, "! [BULLETIN] Unable to open '%s'", cfg_.path().c_str());
  // If the areas cannot be opened the count is 0, and the bulletin consists of header and footer.
  const int count = areas_open ? cfg_.count(kFileAreas) : 0;
  for (int n = 1; n <= count; ++n) {
    if (!areas_.test(n)) continue;
    if (!cfg_.read_config_record(kFileAreas, n)) continue;
    const TEV_FileAreaDef& a = cfg_.file_area();
    if (a.deleted() || a.area_name().empty()) continue;
    if (Utility::option_selected(cmd, "TOPFILE", n) == 0) continue;
    area_names[n] = a.area_name();
    area_.select_area(static_cast<std::int16_t>(n));
    if (area_.open_area(kOpenRead) && area_.read_area() == 0) {
      for (const FileEntry* e = area_.head; e; e = e->next) {
        if (e->name.empty() || e->is_removed()) continue;
        // A negative size counts as 0, so it cannot lower the total.
        const std::int32_t size = std::max<std::int32_t>(e->size, 0);
        r.total_fdls += e->downloads;
        r.total_files += 1;
        r.total_fsize += size;
        // Twelve characters hold a name of eight, a dot and an extension of three. The area number
        // goes along so that the row can find its area name later.
        keeper_.insert({e->name.substr(0, 12), e->downloads, size, static_cast<std::int16_t>(n)});
      }
    }
    // Runs after a failed open or read too, so entries of one area are not left in the list for
    // the next.
    area_.close_area();
    area_.free_entries();
  }
  // The totals take in the files of all selected areas, not just the ones listed. They are set
  // after the header, so only the rows and the footer see them.
  r.total_fsize_k = r.total_fsize / 1024.0;
  if (r.total_files > 0) r.avg_fdls = r.total_fdls / r.total_files;

  const std::vector<TopFileEntry> top = keeper_.sorted();
  // The limit is tested before the cast, because a negative one would become a huge unsigned
  // number.
  const std::size_t rows =
      def_.max_entries() <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(def_.max_entries()), top.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const TopFileEntry& t = top[i];
    r.area_name = area_names[t.area];
    r.file_name = t.name;
    ++r.rank;
    r.fdls = t.key;
    r.file_size = t.size;
    r.file_size_k = t.size / 1024.0;
    templates_.process_template(kTextSection);
  }
  if (areas_open) cfg_.close_config_file(kFileAreas);
  keeper_.clear();
  finish();
}

// ---- File-area overview (type 21) ----

void Bulletin::file_areas() {
  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  const bool areas_open = cfg_.open_config_file(kFileAreas) != 0;
  if (!areas_open) log_.logf(kLogMinimal, "! [BULLETIN] Unable to open '%s'", cfg_.path().c_str());
  const int count = areas_open ? cfg_.count(kFileAreas) : 0;
  for (int n = 1; n <= count; ++n) {
    if (!areas_.test(n)) continue;
    if (!cfg_.read_config_record(kFileAreas, n)) continue;
    const TEV_FileAreaDef& a = cfg_.file_area();
    if (a.deleted() || a.area_name().empty()) continue;
    const std::string name = a.area_name();
    // Starts at zero so that values area_info does not store show as 0. The order is files, bytes,
    // downloads.
    double info[3] = {0, 0, 0};
    area_.area_info(static_cast<std::int16_t>(n), info);
    r.area_files = info[0];
    r.area_size = info[1];
    r.area_size_k = info[1] / 1024.0;
    r.area_dls = info[2];
    r.area_name = name;
    r.area_number = n;
    // The totals grow with each row, so a row sees the sum up to its own area and the footer sees
    // the sum of all.
    r.total_files += info[0];
    r.total_fsize += info[1];
    r.total_fdls += info[2];
    templates_.process_template(kTextSection);
  }
  r.total_fsize_k = r.total_fsize / 1024.0;
  if (areas_open) cfg_.close_config_file(kFileAreas);
  finish();
}

// ---- Message-base overview (type 30) ----

bool Bulletin::data_filename_usable(const std::string& data, int n) {
  if (data.empty()) {
    log_.logf(kLogMinimal, "! [BULLETIN] Data filename not defined, skipping bulletin #%d.  Run TEVCFG to correct.", n);
    return false;
  }
  if (std::string why = data_filename_problem(data); !why.empty()) {
    log_.logf(kLogMinimal, "! [BULLETIN] Data filename '%s' %s, skipping bulletin #%d", data.c_str(), why.c_str(), n);
    return false;
  }
  return true;
}

// Brings the counter file up to date first and writes the report afterwards from the same bytes in
// memory. The report therefore shows this run's events even if the counter file could not be
// written.
void Bulletin::msg_areas(int n) {
  const std::string data = def_.data_filename();
  if (!data_filename_usable(data, n)) return;
  if (!cfg_.open_config_file(kMsgAreas)) {
    log_.logf(kLogMinimal, "! [BULLETIN] Unable to open '%s'", cfg_.path().c_str());
    return;
  }
  const int count = cfg_.count(kMsgAreas);
  const std::string path = cfg_.body.system_path() + data + ".TEV";

  // The counters of every area so far: 8 bytes per message area, a new
  // area at zero, an area gone dropped.
  std::string counts;
  dos::Err err;
  if (!read_whole(path, dos::Share::deny_write, counts, err) && !is_missing(err)) {
    log_.logf(kLogMinimal, "! [BULLETIN] Unable to create '%s'", path.c_str());
    cfg_.close_config_file(kMsgAreas);
    return;
  }
  counts.resize(static_cast<std::size_t>(count) * kMsgCountSize, '\0');
  // Taken after the resize, which may move the bytes. `counts` must keep its size from here on.
  auto* bytes = reinterpret_cast<std::uint8_t*>(counts.data());

  std::vector<TEV_MsgbInfo> events;
  if (!read_stat_records(stat_file_path(cfg_.body, kMsgbInfoFile), events)) {
    log_.write_log("! [BULLETIN] Unable to open msgbase info file", kLogMinimal);
    cfg_.close_config_file(kMsgAreas);
    return;
  }
  for (const TEV_MsgbInfo& e : events) {
    const int area = e.area();
    // An event for an area number outside the configuration has no slot and is ignored. Area 3 has
    // its slot at byte 16: reads at 16, posts at 20.
    if (area < 1 || area > count) continue;
    const std::size_t at = static_cast<std::size_t>(area - 1) * kMsgCountSize;
    if (e.kind() == kStatAreaRead) codec::put_u32(bytes, counts.size(), at, codec::u32(bytes, counts.size(), at) + 1);
    else if (e.kind() == kStatMsgPosted)
      codec::put_u32(bytes, counts.size(), at + 4, codec::u32(bytes, counts.size(), at + 4) + 1);
  }
  // The temporary file is in the same directory as the data file and has the same base name. Only
  // a completed replacement marks the events as saved.
  if (dos::Err put = write_replacing(cfg_.body.system_path() + data + ".TMP", path, counts); put == dos::Err::ok) {
    msg_counts_saved_ = true;
  } else {
    // The events stay in MSGBINFO.TEV for the next run.
    msg_counts_failed_ = true;
    log_.logf(kLogMinimal, "! [BULLETIN] Unable to write '%s' - (%s)", path.c_str(), dos::err_text(put));
  }

  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  // Made at the first area that needs it and then used for the rest; not made at all when a
  // counter was passed to the constructor.
  std::unique_ptr<Msgs> msgs;
  for (int a = 1; a <= count; ++a) {
    if (!cfg_.read_config_record(kMsgAreas, a)) continue;
    const TEV_MsgAreaDef& m = cfg_.msg_area();
    if (m.msg_deleted() || !areas_.test(a) || m.msg_area_name().empty()) continue;
    // The slot follows from the area's number in the configuration, not from its place in the
    // report, so areas left out of the report do not shift the counts.
    const std::size_t at = static_cast<std::size_t>(a - 1) * kMsgCountSize;
    r.msg_reads = codec::i32(bytes, counts.size(), at);
    r.msg_posts = codec::i32(bytes, counts.size(), at + 4);
    std::int32_t held;
    if (count_msgs_) {
      held = count_msgs_(m);
    } else {
      if (!msgs) msgs = std::make_unique<Msgs>();
      held = msgs->msg_info(m);
    }
    // A base that cannot be read shows 0 and stays out of the total.
    r.msg_count = held < 0 ? 0 : held;
    if (held > 0) r.msg_total_count += held;
    r.area_number = a;
    r.area_name = m.msg_area_name();
    r.msg_total_posts += r.msg_posts;
    r.msg_total_reads += r.msg_reads;
    templates_.process_template(kTextSection);
  }
  cfg_.close_config_file(kMsgAreas);
  finish();
}

// ---- Most popular doors (type 40) ----

void Bulletin::doors(int n) {
  const std::string data = def_.data_filename();
  if (!data_filename_usable(data, n)) return;
  const std::string base = cfg_.body.system_path() + data;
  const std::string list_path = base + ".CTL";
  const std::string path = base + ".TEV";

  std::vector<DoorListEntry> list;
  {
    dos::TextReader in;
    if (!in.open(list_path, dos::Share::deny_write)) {
      log_.logf(kLogMinimal, "! [DOORS] Unable to open '%s'", list_path.c_str());
      return;
    }
    std::string line;
    DoorListEntry d;
    while (in.read_line(line))
      if (parse_door_line(line, d)) list.push_back(d);
  }
  std::vector<std::string> uses;
  {
    const std::string info_path = stat_file_path(cfg_.body, kDoorInfoFile);
    dos::TextReader in;
    if (!in.open(info_path, dos::Share::deny_write)) {
      log_.logf(kLogMinimal, "! [DOORS] Unable to open '%s'", info_path.c_str());
      return;
    }
    std::string line;
    while (in.read_line(line)) uses.push_back(StrUtil::upper_ascii(line));
  }
  std::string raw;
  dos::Err err;
  if (!read_whole(path, dos::Share::deny_write, raw, err) && !is_missing(err)) {
    log_.logf(kLogMinimal, "! [DOORS] Unable to create '%s'", path.c_str());
    return;
  }
  std::vector<DoorCount> records;
  const auto* rb = reinterpret_cast<const std::uint8_t*>(raw.data());
  for (std::size_t at = 0; at + kDoorCountSize <= raw.size(); at += kDoorCountSize)
    records.push_back({codec::u32(rb, raw.size(), at), codec::u32(rb, raw.size(), at + 4)});

  // Looks at the records as they are at the time of the call, including those just added, so two
  // list lines with the same key share one record.
  auto has_record = [&records](std::uint32_t crc) {
    return std::any_of(records.begin(), records.end(), [crc](const DoorCount& c) { return c.crc == crc; });
  };
  // Every listed door has a record; the records of doors no longer listed
  // are dropped.
  for (const DoorListEntry& d : list)
    if (!has_record(d.crc)) records.push_back({d.crc, 0});
  // A door taken off the list loses its count for good; if it is listed again later it starts at
  // 0.
  std::erase_if(records, [&list](const DoorCount& c) {
    return std::none_of(list.begin(), list.end(), [&c](const DoorListEntry& d) { return d.crc == c.crc; });
  });
  // This run's uses: each line counts for the first listed door whose key
  // it holds.
  for (const std::string& line : uses) {
    // The order of the list matters when one key contains another. With "LORD" before "LORD2", a
    // line that mentions LORD2 counts for LORD; with "LORD2" first, each gets its own uses.
    for (const DoorListEntry& d : list) {
      if (line.find(d.key) == std::string::npos) continue;
      auto it = std::find_if(records.begin(), records.end(), [&d](const DoorCount& c) { return c.crc == d.crc; });
      if (it != records.end()) ++it->uses;
      else records.push_back({d.crc, 1});
      break;
    }
  }
  // Doors with equal uses keep their order. The records are also stored in this order, so such
  // ties stand the same way at the start of the next run.
  std::stable_sort(records.begin(), records.end(), [](const DoorCount& a, const DoorCount& b) { return a.uses > b.uses; });

  std::string out(records.size() * kDoorCountSize, '\0');
  auto* ob = reinterpret_cast<std::uint8_t*>(out.data());
  for (std::size_t i = 0; i < records.size(); ++i) {
    codec::put_u32(ob, out.size(), i * kDoorCountSize, records[i].crc);
    codec::put_u32(ob, out.size(), i * kDoorCountSize + 4, records[i].uses);
  }
  if (dos::Err put = write_replacing(base + ".TMP", path, out); put == dos::Err::ok) {
    door_counts_saved_ = true;
  } else {
    // The uses stay in DOORINFO.TEV for the next run.
    door_counts_failed_ = true;
    log_.logf(kLogMinimal, "! [DOORS] Unable to write '%s' - (%s)", path.c_str(), dos::err_text(put));
  }

  templates_.clear_row();
  BulletinRow& r = templates_.row;
  templates_.open_outputs();
  templates_.process_template(kHeaderSection);
  // Summed up before the first row, because each row's share is a part of the whole: 50 of 200
  // uses give 0.25.
  for (const DoorCount& c : records) r.total_access += c.uses;
  for (const DoorCount& c : records) {
    ++r.rank;
    r.access = c.uses;
    // Emptied so that a name from the previous row cannot stay. The first list entry with the same
    // CRC then gives the name, as the file holds only the CRC.
    r.door_name.clear();
    for (const DoorListEntry& d : list)
      if (d.crc == c.crc) {
        r.door_name = d.name;
        break;
      }
    const float share = r.total_access != 0 ? static_cast<float>(r.access / r.total_access) : 0.0f;
    r.graph = percent_graph(share);
    templates_.process_template(kTextSection);
  }
  // The average is over all listed doors, including those with no uses. It is set after the rows,
  // for the footer, and is 0 for an empty list.
  r.avg_access = records.empty() ? 0 : r.total_access / static_cast<double>(records.size());
  finish();
}
