/*
 * Turns the BBS's user file into an in-memory list, lets the message, enforcement and cleaning
 * steps work on that list, and writes back what they changed. process_users drives the run:
 * read_user fills list_ and format_ and writes the index, user_msgs and enforce post messages, and
 * update_user_file patches the changed records. The steps alter just the nodes in memory, while
 * read_security and read_city keep what the file held, and the difference decides what is written.
 * list_ and format_ are shared by the steps, so read_user has to come first. Posting reads an area
 * record, which is why each_record keeps the area file open around its callback.
 */
#include "users/users.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/config.h"
#include "core/crc32.h"
#include "core/statfiles.h"
#include "platform/dos_file.h"
#include "platform/replace.h"

namespace users {

namespace {

// A block that comes back with fewer records than this also marks the end of the user file in
// read_user.
constexpr std::size_t kBlockRecords = 256;  // records read at a time
constexpr const char* kIndexFile = "TMPUSERS.TEV";

// One row per message kind. Each posting text holds exactly one %s, filled with the user's name,
// so a new text must keep that form.
struct KindInfo {
  const char* word;
  const char* subject;
  const char* posting;  // log line when posting
  const char* tracking;  // tracking file, or null
};

// Indexed directly by the kind number, so the rows must stay in the order of UserMsgKind. The rows
// from kMsgBirthday on need a tracking name, because tracked_messages builds a path from it
// without a null check.
const KindInfo kKinds[] = {
    {"NEWUSER_MSG", "Newuser", "[USER_MSGS] Posting newuser message to '%s'", nullptr},
    {"UPLOADS_MSG", "Files uploaded", "[USER_MSGS] Posting upload 'thank you' message to '%s'", nullptr},
    {"CARRIER_MSG", "Improper logoff", "[USER_MSGS] Posting lost carrier message to '%s'", nullptr},
    {"BDAY_MSG", "Happy birthday!", "[USER_MSGS] Posting birthday message to '%s'", "BIRTHDAY.TEV"},
    {"SUBEXP_MSG", "Subscription expiration", "[USER_MSGS] Posting subscription message to '%s'", "SUBEXP.TEV"},
    {"CREDIT_MSG", "Low credit", "[USER_MSGS] Posting low credit message to '%s'", "CREDIT.TEV"},
};
// Upper bound for the type word of a message record: each_record rejects a type from 6 up, which
// keeps the lookups in kKinds inside the table. It must grow with the table.
constexpr int kKindCount = 6;

// Log tags indexed by rule type, in the order of EnforceKind.
const char* const kRuleTags[] = {"[ULS]",   "[DLS]",       "[POSTS]",      "[CALLS]",
                                 "[UL:DL]", "[ULKB:DLKB]", "[POST:CALL]", "[SUBSCRIPTION]"};
// Bounds the rule type in each_record, as kKindCount does for messages, and must equal the length
// of kRuleTags.
constexpr int kRuleCount = 8;

// The words for which the user file has to be read. Several of them start no step in
// process_users; for those the useful result is the index that read_user writes.
const char* const kUserWords[] = {"_MSG",    "ENFORCE",  "CLEAN",   "DAILYDL",   "DAILYUL",
                                  "USERLIST", "BDAYLIST", "SUBLIST", "TODAYCALL", "TOPUSERS"};

// These helpers test plain ASCII codes and do not depend on the locale. The parameter is unsigned
// so that bytes from 0x80 up compare as large values and count as neither space nor punctuation.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_ascii_punct(unsigned char c) {
  return c > 0x20 && c < 0x7F && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}
char ascii_up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ascii_down(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

DateTime today() {
  DateTime d;
  d.set_now();
  return d;
}

// Reads up to `count` whole records of `size` bytes at `pos` into `buf`;
// the number of whole records read.
std::size_t read_records(dos::File& f, std::int64_t pos, std::size_t size, std::size_t count, codec::Record& buf) {
  // The buffer is sized for the full request and zeroed, and it keeps that size after a short
  // read. Callers must therefore go by the returned count and not by buf.size().
  buf.bytes().assign(size * count, 0);
  if (!f.seek(pos)) return 0;
  std::size_t got = 0;
  // One read may deliver less than was asked for, so reading goes on until the buffer is full or a
  // read gives nothing or fails.
  while (got < buf.size()) {
    long n = f.read(buf.data() + got, buf.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The division drops an incomplete last record: 30 bytes of 14-byte records count as 2. Its
  // bytes are still in the buffer but are not counted.
  return got / size;
}

// A tracking file: its records read once, appended on the record boundary.
class TrackingFile {
 public:
  bool open(const std::string& path) {
    // A missing tracking file is created empty, so a first run starts with no remembered users and
    // is not an error.
    if (!file_.open(path, dos::Access::read_write, dos::Share::deny_none, dos::Create::open_or_create)) return false;
    const std::int64_t size = file_.size();
    count_ = size > 0 ? static_cast<std::size_t>(size) / TEV_Tracking::kSize : 0;
    codec::Record all;
    const std::size_t got = read_records(file_, 0, TEV_Tracking::kSize, count_, all);
    count_ = got;
    // The CRC is the first field of the record, so the start of the record is also the place of
    // the key.
    for (std::size_t i = 0; i < got; ++i) crcs_.insert(all.u32(i * TEV_Tracking::kSize));
    return true;
  }
  dos::Err error() const { return file_.error(); }
  bool has(std::uint32_t crc) const { return crcs_.count(crc) != 0; }
  // Writes at count_ whole records from the start, not at the end of the file. With a file of 30
  // bytes count_ is 2, so the new record goes to offset 28 and covers the 2 stray bytes.
  bool append(const TEV_Tracking& rec) {
    if (!file_.seek(static_cast<std::int64_t>(count_ * TEV_Tracking::kSize)) || !file_.write(rec.data(), rec.size()))
      return false;
    // The count moves on only after a successful write, so the next append reuses the place of a
    // failed one.
    ++count_;
    crcs_.insert(rec.name_crc());
    return true;
  }
  void close() { file_.close(); }

 private:
  dos::File file_;
  std::size_t count_ = 0;
  std::unordered_set<std::uint32_t> crcs_;
};

// Builds the record that remembers a message as sent. It stores the value the message was about,
// the date or the credit, so that prune_tracking can later tell whether that value has changed.
// The name is hashed in upper case, so a change of case in the user file does not make the user
// look new.
TEV_Tracking tracking_record(const UserNode& u, int kind) {
  TEV_Tracking t;
  t.set_name_crc(Crc32::crc32_upper(u.name));
  const DateTime* d = kind == kMsgBirthday ? &u.birth_date : kind == kMsgSubExpiry ? &u.subscription_date : nullptr;
  if (d) {
    t.set_day(static_cast<std::int16_t>(d->day()));
    t.set_month(static_cast<std::int16_t>(d->month()));
    t.set_year(static_cast<std::int16_t>(d->year()));
  }
  if (kind == kMsgLowCredit) t.set_credit(u.credit);
  t.set_drop(0);
  return t;
}

// Calls `use(n, record, type)` for every record of the record file `kind`
// that can be read, is neither deleted nor disabled and has a type below
// `types`; `get` gives the record read.  The others are logged or passed
// over.  MSGAREA.TEV is open meanwhile, for the posts.
template <class Get, class Use>
void each_record(Config& cfg, Utility& log, int kind, const char* tag, int types, Get get, Use use) {
  cfg.open_config_file(kind);
  cfg.open_config_file(kMsgAreas);
  const int count = cfg.count(kind);
  for (int n = 1; n <= count; ++n) {
    if (!cfg.read_config_record(kind, n)) {
      log.logf(kLogMinimal, "! %s Unable to read record #%d", tag, n);
      continue;
    }
    const auto rec = get();
    if (rec.deleted() || rec.enabled() == 0) continue;
    const int type = rec.type();
    if (type < 0 || type >= types) {
      log.logf(kLogMinimal, "! %s Record #%d has the unknown type %d, skipping", tag, n, type);
      continue;
    }
    use(n, rec, type);
  }
  cfg.close_config_file(kMsgAreas);
  cfg.close_config_file(kind);
}

}  // namespace

// Without a caller's status the object uses its own. own_status_ is declared after status_ and is
// not yet constructed at this point, which is fine because just its address is taken.
Users::Users(Config& cfg, Poster& poster, Utility& log, Screen* screen, ScreenStatus* status)
    : cfg_(cfg), poster_(poster), log_(log), screen_(screen), status_(status ? status : &own_status_) {}

std::string Users::user_path(const char* name) const { return cfg_.body.user_path() + name; }

void Users::show_record(int n) {
  char area[32];
  std::snprintf(area, sizeof area, "Record #%d", n);
  show(nullptr, area);
}

// A null option keeps the previous option text, so that show_record can change the area line
// alone. The status is updated even when there is no screen to draw it on.
void Users::show(const char* option, const std::string& area) {
  if (option) status_->option_text = option;
  status_->area_text = area;
  if (screen_) screen_->show_status(*status_);
}

// A letter is raised at the start and after a space or punctuation mark, and lowered elsewhere:
// "NEW YORK" becomes "New York" and "o'fallon" becomes "O'Fallon". Cleaning a cleaned city changes
// nothing, so such a user is not written again on the next run.
std::string Users::clean_city(std::string_view city) {
  std::string out(city);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 0) {
      out[i] = ascii_up(out[i]);
      continue;
    }
    // Looks at the byte before in the input. Digits and bytes from 0x80 up do not start a new
    // word, so a letter after one of them is lowered.
    const unsigned char prev = static_cast<unsigned char>(city[i - 1]);
    out[i] = (is_ascii_space(prev) || is_ascii_punct(prev)) ? ascii_up(out[i]) : ascii_down(out[i]);
  }
  return out;
}

// Runs the steps in a fixed order: messages are posted before enforcement changes any level, and
// the write-back comes last so that one pass over the file covers the results of both enforcement
// and cleaning.
void Users::process_users(const CommandLine& cmd) {
  bool selected = false;
  for (const char* w : kUserWords)
    if (Utility::option_selected(cmd, w, 0) != 0) {
      selected = true;
      break;
    }
  if (!selected) return;

  show("Processing user options", "Reading user file");
  bool opened = false;
  if (!read_user(&opened)) {
    // read_user has already logged the reason in both cases; this line is added when the files did
    // open and the failure came later, while the index was made.
    if (opened) log_.write_log("! [PROCESS_USERS] Unable to read user file", kLogMinimal);
    free_user_list();
    return;
  }

  if (Utility::option_selected(cmd, "_MSG", 0) != 0) {
    log_.write_log("Processing user messages", kLogMinimal);
    show("Processing user messages", "");
    user_msgs(cmd);
  }
  if (Utility::option_selected(cmd, "ENFORCE", 0) != 0) {
    log_.write_log("Processing enforcement records", kLogMinimal);
    show("Processing enforcement records", "");
    enforce();
  }
  // With words, cleaning is asked for by CLEAN alone; without, by the switch.
  const bool clean =
      cmd.empty() ? cfg_.body.clean_users() != 0 : Utility::option_selected(cmd, "CLEAN", 0) != 0;
  if (clean) {
    log_.write_log("Cleaning user records", kLogMinimal);
    show("Cleaning user records", "");
    clean_user_records();
  }
  bool any = false;
  // Checked here first so that the status line about updating appears only when there is something
  // to write.
  for (const UserEntry& e : list_)
    if (changed(e)) {
      any = true;
      break;
    }
  if (any) {
    show(nullptr, "Updating user file");
    if (!update_user_file())
      log_.write_log("! [PROCESS_USERS] Unable to open user file for update operations", kLogMinimal);
  }
  free_user_list();
}

// Opens the user file and its companion, if the format has one, then decodes block by block into
// list_ and collects the index records on the way. The list is emptied at the start and again if
// the index cannot be completed, so after a failure no later step works on a partial set of users.
bool Users::read_user(bool* opened) {
  // Cleared before anything can fail, so the early returns below report the files as not opened.
  if (opened) *opened = false;
  list_.clear();
  format_ = user_file_format(cfg_.body.bbs_type());
  if (!format_) {
    log_.logf(kLogMinimal, "? [USERS] Could not open '%s' - (%s)", user_path("USERS.BBS").c_str(),
              "no user file for this BBS type");
    return false;
  }

  // The files, read denying nothing.
  dos::File main, comp;
  const std::string main_path = user_path(format_->main_name);
  if (!main.open(main_path, dos::Access::read, dos::Share::deny_none)) {
    log_.logf(kLogMinimal, "? [USERS] Could not open '%s' - (%s)", main_path.c_str(), dos::err_text(main.error()));
    return false;
  }
  codec::Record alias_file;
  bool have_alias = false;
  if (format_->companion != Companion::none) {
    const std::string comp_path = user_path(format_->companion_name);
    if (!comp.open(comp_path, dos::Access::read, dos::Share::deny_none)) {
      log_.logf(kLogMinimal, "? [USERS] Could not open '%s' - (%s)", comp_path.c_str(), dos::err_text(comp.error()));
      return false;
    }
    if (format_->companion == Companion::alias_file) {
      // A user record names its alias by a 16-bit record number: nothing
      // past record 65535 can be asked for, however long the file.
      constexpr std::int64_t kAliasRecords = 65536;
      const std::int64_t n = std::min(comp.size() / static_cast<std::int64_t>(format_->companion_size), kAliasRecords);
      const std::size_t recs = n > 0 ? static_cast<std::size_t>(n) : 0;
      read_records(comp, 0, format_->companion_size, recs, alias_file);
      have_alias = true;
      comp.close();
    }
  }
  if (opened) *opened = true;

  // The index, written beside its place and put there when complete.
  const std::string index_path = cfg_.body.system_path() + kIndexFile;
  const std::string temp = dos::temp_beside(index_path, ".$$$");
  dos::File index;
  if (temp.empty() || !index.open(temp, dos::Access::write, dos::Share::deny_write, dos::Create::create_truncate)) {
    log_.logf(kLogMinimal, "! [USERS] Unable to create user index file '%s' - (%s)", index_path.c_str(),
              dos::err_text(temp.empty() ? dos::Err::not_found : index.error()));
    return false;
  }
  // Every write failure leaves through here. The caller's error code is taken before the close,
  // and the temporary file is closed before it is removed. A previous index in the final place
  // stays as it was.
  auto index_failed = [&](dos::Err e) {
    log_.logf(kLogMinimal, "! [USERS] Unable to write user index file '%s' - (%s)", index_path.c_str(),
              dos::err_text(e));
    index.close();
    dos::remove_file(temp);
    list_.clear();
    return false;
  };

  codec::Record block, comp_block;
  std::string out;
  std::int64_t pos = static_cast<std::int64_t>(format_->header);
  std::int64_t comp_pos = 0;
  std::uint32_t record = 0;
  // With a per-record companion, record n of the second file belongs to record n of the user file,
  // so both are read in step.
  const bool per_record = format_->companion == Companion::per_record;
  for (;;) {
    // With 600 users the blocks hold 256, 256 and 88 records, and the short third block ends the
    // loop. With exactly 512 the third read returns 0 and ends it here.
    const std::size_t got = read_records(main, pos, format_->main_size, kBlockRecords, block);
    if (got == 0) break;
    std::size_t comp_got = 0;
    if (per_record) comp_got = read_records(comp, comp_pos, format_->companion_size, got, comp_block);
    for (std::size_t i = 0; i < got; ++i, ++record) {
      RecordAt m{&block, i * format_->main_size};
      RecordAt c{};
      // If the companion file is shorter than the user file, the remaining users are decoded with
      // an empty companion reference, and the index i stays within what was read.
      if (per_record && i < comp_got) c = {&comp_block, i * format_->companion_size};
      UserEntry e;
      e.node = decode_user(*format_, m, c, have_alias ? &alias_file : nullptr);
      // The place counts through all blocks from 0 and includes excluded users, since
      // update_user_file computes the file offset from it.
      e.record = record;
      // These copies are the baseline for changed(), so they must be taken before a step touches
      // the node.
      e.read_security = e.node.security;
      e.read_city = e.node.city;
      // An excluded user is left out of the index but still enters the list below, so the later
      // steps see it.
      if (!e.node.excluded) {
        const TEV_TmpUsers rec = TEV_TmpUsers::from_node(e.node);
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
      }
      list_.push_back(std::move(e));
    }
    // Index records are gathered and written in larger pieces. The size is tested once per block,
    // so the buffer can grow somewhat past 64 KB.
    if (out.size() >= 64 * 1024) {
      if (!index.write(out)) return index_failed(index.error());
      out.clear();
    }
    pos += static_cast<std::int64_t>(got * format_->main_size);
    comp_pos += static_cast<std::int64_t>(got * format_->companion_size);
    if (got < kBlockRecords) break;
  }
  if (!out.empty() && !index.write(out)) return index_failed(index.error());
  // Flushed and closed before the replace, so that a write error shows up while the old index is
  // still in place.
  if (!index.flush()) return index_failed(index.error());
  index.close();
  if (dos::Err e = dos::replace_with_temp(temp, index_path); e != dos::Err::ok) {
    dos::remove_file(temp);
    log_.logf(kLogMinimal, "! [USERS] Unable to create user index file '%s' - (%s)", index_path.c_str(),
              dos::err_text(e));
    list_.clear();
    return false;
  }
  return true;
}

// Days to add count as a change only when there is a date to add them to; with no subscription
// date set they are ignored.
bool Users::changed(const UserEntry& e) const {
  return e.node.security != e.read_security || e.node.city != e.read_city ||
         (e.node.days_to_add != 0 && date_is_set(e.node.subscription_date));
}

// Patches single fields in place, and a user whose record moved is skipped. A read or write error
// stops the loop but still gives true, because false is kept for files that could not be opened.
// Users written before the stop stay written.
bool Users::update_user_file() {
  if (!format_) return true;
  bool any = false;
  for (const UserEntry& e : list_) any = any || changed(e);
  if (!any) return true;

  dos::File main, comp;
  const std::string main_path = user_path(format_->main_name);
  // Opened denying everyone, so no other program can change a record between the name check and
  // the write.
  if (!main.open(main_path, dos::Access::read_write, dos::Share::deny_all)) {
    log_.logf(kLogMinimal, "? [USERS] Could not open '%s' - (%s)", main_path.c_str(), dos::err_text(main.error()));
    return false;
  }
  const bool per_record = format_->companion == Companion::per_record;
  if (per_record) {
    const std::string comp_path = user_path(format_->companion_name);
    if (!comp.open(comp_path, dos::Access::read_write, dos::Share::deny_all)) {
      log_.logf(kLogMinimal, "? [USERS] Could not open '%s' - (%s)", comp_path.c_str(), dos::err_text(comp.error()));
      return false;
    }
  }

  codec::Record m(format_->main_size), c(format_->companion_size);
  for (UserEntry& e : list_) {
    if (!changed(e)) continue;
    UserChange what;
    what.security = e.node.security != e.read_security;
    what.city = e.node.city != e.read_city;
    what.subscription = e.node.days_to_add != 0 && date_is_set(e.node.subscription_date);
    // The header counts for the user file alone; the companion offset below has none. With
    // 1016-byte records and no header, record 2 starts at 2032.
    const std::int64_t pos = static_cast<std::int64_t>(format_->header) +
                             static_cast<std::int64_t>(e.record) * static_cast<std::int64_t>(format_->main_size);
    if (!main.seek(pos) || !main.read_exact(m.data(), m.size())) {
      log_.logf(kLogMinimal, "! [USERS] User file ends before record #%u, update stopped",
                static_cast<unsigned>(e.record + 1));
      break;
    }
    // Compares the name now at this place with the name read earlier. Without this check, a file
    // that was sorted in between would give one user's level to another.
    if (record_name(*format_, {&m, 0}) != e.node.name) {
      log_.logf(kLogMinimal, "! [USERS] Record #%u no longer holds '%s', user skipped",
                static_cast<unsigned>(e.record + 1), e.node.name.c_str());
      continue;
    }
    const std::int64_t comp_pos =
        static_cast<std::int64_t>(e.record) * static_cast<std::int64_t>(format_->companion_size);
    bool have_comp = false;
    if (per_record) have_comp = comp.seek(comp_pos) && comp.read_exact(c.data(), c.size());

    // The new date is worked out on a copy. If a write fails, the entry keeps its old date and its
    // days to add, so they are not added twice.
    UserNode node = e.node;
    if (what.subscription) node.subscription_date = add_days(node.subscription_date, node.days_to_add);
    std::vector<std::string> errors;
    const std::vector<Patch> patches =
        encode_changes(*format_, node, what, {&m, 0}, have_comp ? RecordAt{&c, 0} : RecordAt{}, errors);
    for (const std::string& line : errors) log_.write_log(line, kLogMinimal);
    bool ok = true;
    for (const Patch& p : patches) {
      dos::File& f = p.file == 0 ? main : comp;
      // A patch offset counts from the start of its record, so the record's own position in the
      // chosen file is added.
      const std::int64_t at = (p.file == 0 ? pos : comp_pos) + static_cast<std::int64_t>(p.offset);
      if (!f.seek(at) || !f.write(p.bytes)) {
        ok = false;
        log_.logf(kLogMinimal, "! [USERS] Unable to write '%s' - (%s)",
                  (p.file == 0 ? main_path : user_path(format_->companion_name)).c_str(), dos::err_text(f.error()));
        break;
      }
    }
    if (!ok) break;
    // What is in the file now is what the next write-back compares with.
    e.read_security = e.node.security;
    e.read_city = e.node.city;
    if (what.subscription) {
      e.node.subscription_date = node.subscription_date;
      // Clearing the days makes changed() false again, so a second write-back would not extend the
      // subscription once more.
      e.node.days_to_add = 0;
    }
  }
  main.flush();
  if (per_record) comp.flush();
  return true;
}

// Area numbers start at 1. The area file must already be open, which holds for calls made inside
// an each_record callback. A deleted or unreadable area is logged and gives false, and no message
// is handed to the poster.
bool Users::post(const char* tag, int area, const std::string& to, const std::string& from, const char* subject,
                 const std::string& text_path, const UserNode* user) {
  if (area < 1 || area > cfg_.count(kMsgAreas) || !cfg_.read_config_record(kMsgAreas, area) ||
      cfg_.msg_area().msg_deleted() != 0) {
    log_.logf(kLogMinimal, "! %s Message area #%d is not available, message to '%s' not posted", tag, area,
              to.c_str());
    return false;
  }
  PostRequest req;
  req.area = cfg_.msg_area();
  req.to = to;
  req.from = from;
  req.subject = subject;
  req.text_path = text_path;
  return poster_.post_msg(req, user);
}

void Users::user_msgs(const CommandLine& cmd) {
  show("Posting messages to users", "");
  const bool by_alias = cfg_.body.alias_system() != 0;
  // Kept in a member because tracked_messages uses it too, so it has to be set before the records
  // are processed.
  sender_ = by_alias ? cfg_.body.sysop_alias() : cfg_.body.sysop_name();

  const std::string info_path = cfg_.body.system_path() + kUserInfoFile;
  dos::File info;
  // If the call file cannot be opened the step ends here, before a message record is read, so the
  // tracked kinds do not run either.
  if (!info.open(info_path, dos::Access::read, dos::Share::deny_write)) {
    log_.logf(kLogMinimal, "! [USER_MSGS] Unable to open '%s' - (%s)", info_path.c_str(),
              dos::err_text(info.error()));
    return;
  }
  std::vector<TEV_UserInfo> calls;
  {
    // An incomplete record at the end fails read_exact and ends the list without an error.
    TEV_UserInfo rec;
    while (info.read_exact(rec.data(), rec.size())) calls.push_back(rec);
  }
  info.close();

  // Users by name and by alias, the first in file order.
  std::unordered_map<std::string, std::size_t> by_name;
  // emplace leaves an existing key alone. If a later user's alias equals an earlier user's name, a
  // call under that name is matched to the earlier user.
  for (std::size_t i = 0; i < list_.size(); ++i) {
    by_name.emplace(list_[i].node.name, i);
    by_name.emplace(list_[i].node.alias, i);
  }

  bool used_calls = false;
  auto one = [&](int n, const TEV_UserMsgDef& rec, int kind) {
    if (Utility::option_selected(cmd, kKinds[kind].word, 0) == 0) return;
    show_record(n);

    // The kinds from kMsgBirthday on depend on the user's data and not on a call, so they take
    // another path. Below this point kind is 0 to 2, which is what the kMissing table relies on.
    if (kind >= kMsgBirthday) {
      tracked_messages(rec, kind, n);
      return;
    }
    used_calls = true;
    for (const TEV_UserInfo& call : calls) {
      const std::string who = call.user_name();
      const bool flagged = kind == kMsgNewUser ? call.new_user() != 0
                           : kind == kMsgUploads ? call.uploaded() != 0
                                                 : call.dropped_carrier() != 0;
      if (!flagged) continue;
      // Someone who uploaded in three calls is thanked once. New user and lost carrier messages
      // have no such check and go out once for each flagged call.
      if (kind == kMsgUploads && thanked_.count(who)) continue;
      auto it = by_name.find(who);
      if (it == by_name.end()) {
        static const char* const kMissing[] = {
            "[USER_MSGS] '%s' is a newuser but not in user file, skipping",
            "[USER_MSGS] '%s' is an uploader but not in user file, skipping",
            "[USER_MSGS] '%s' dropped carrier but not in user file, skipping"};
        log_.logf(kLogExtensive, kMissing[kind], who.c_str());
        continue;
      }
      if (kind == kMsgUploads) thanked_.insert(who);
      const UserNode* user = &list_[it->second].node;
      log_.logf(kLogNormal, kKinds[kind].posting, who.c_str());
      post("[USER_MSGS]", rec.user_msg_area(), who, sender_, kKinds[kind].subject, rec.user_msg_name(), user);
      // An area of 0 or an empty text name means that no copy for the sysop is wanted. Testing it
      // here avoids the log line post would write for an unusable area.
      if (rec.sysop_msg_area() > 0 && !rec.sysop_msg_name().empty())
        post("[USER_MSGS]", rec.sysop_msg_area(), sender_, "TEV", kKinds[kind].subject, rec.sysop_msg_name(), user);
    }
  };
  each_record(cfg_, log_, kUserMsgs, "[USER_MSGS]", kKindCount, [&] { return cfg_.user_msg(); }, one);
  // The call records are used up once a message kind that reads them ran.
  if (used_calls) dos::remove_file(info_path);
}

// Posts to the users for whom a birthday, an expiry or a low credit is due now, unless the
// tracking file already holds their name. That file is what stops a second run on the same day
// from sending the message again.
void Users::tracked_messages(const TEV_UserMsgDef& rec, int kind, int n) {
  if (kind == kMsgLowCredit && format_ && !format_->has_credit()) {
    log_.logf(kLogMinimal, "! [USER_MSGS] Note - 'Low credit' messages are incompatible with %s, skipping",
              cfg_.bbs_type_name().c_str());
    return;
  }
  const std::string path = cfg_.body.system_path() + kKinds[kind].tracking;
  TrackingFile tf;
  if (!tf.open(path)) {
    log_.logf(kLogMinimal, "! [USER_MSGS] Unable to open '%s' - (%s), record #%d skipped", path.c_str(),
              dos::err_text(tf.error()), n);
    return;
  }
  const bool by_alias = cfg_.body.alias_system() != 0;
  // Taken once before the loop, so a run that passes midnight judges these users by one date.
  const DateTime now = today();
  for (const UserEntry& e : list_) {
    const UserNode& u = e.node;
    bool due = false;
    switch (kind) {
      case kMsgBirthday:
        due = date_is_set(u.birth_date) && u.birth_date.month() == now.month() && u.birth_date.day() == now.day();
        break;
      case kMsgSubExpiry:
        if (date_is_set(u.subscription_date)) {
          const std::int32_t d = now.days_between(u.subscription_date);
          // The day itself, a difference of 0, is not due. With days() at 7, differences from 1 to
          // 7 are.
          due = d >= 1 && d <= rec.days();
        }
        break;
      default:
        // With a minimum of 5, a credit of 3 is due and a credit of 5 is not. A credit of 0 is due
        // only if the record asks for messages at zero.
        due = u.credit < rec.minimum_credits() && (rec.post_for_zero() != 0 || u.credit != 0);
        break;
    }
    if (!due) continue;
    // The key is made from the real name even when the message goes to the alias, so switching the
    // alias setting does not send the messages again.
    const TEV_Tracking t = tracking_record(u, kind);
    if (tf.has(t.name_crc())) continue;
    const std::string& to = by_alias ? u.alias : u.name;
    log_.logf(kLogNormal, kKinds[kind].posting, u.name.c_str());
    const bool sent = post("[USER_MSGS]", rec.user_msg_area(), to, sender_, kKinds[kind].subject,
                           rec.user_msg_name(), &u);
    // Remembered only once it reached the base, so a failed post is tried
    // again on the next run; the sysop's copy goes with the message that
    // was posted, so it too is sent once.
    if (!sent) continue;
    if (rec.sysop_msg_area() > 0 && !rec.sysop_msg_name().empty())
      post("[USER_MSGS]", rec.sysop_msg_area(), sender_, "TEV", kKinds[kind].subject, rec.sysop_msg_name(), &u);
    if (!tf.append(t))
      log_.logf(kLogMinimal, "! [USER_MSGS] Unable to write '%s' - (%s)", path.c_str(), dos::err_text(tf.error()));
  }
  // Closed first, because prune_tracking reopens the file by its path and may replace it.
  tf.close();
  prune_tracking(kind, path);
}

// Removes records whose reason has passed, so that the user can get a message again. It runs after
// the posts, so a dropped record takes effect on the next run.
void Users::prune_tracking(int kind, const std::string& path) {
  std::unordered_map<std::uint32_t, const UserNode*> by_crc;
  // The map points into list_, which must not grow or shrink while the map is in use.
  for (const UserEntry& e : list_) by_crc.emplace(Crc32::crc32_upper(e.node.name), &e.node);
  const DateTime now = today();

  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_none)) return;
  const std::int64_t size = f.size();
  codec::Record all;
  const std::size_t n =
      read_records(f, 0, TEV_Tracking::kSize, size > 0 ? static_cast<std::size_t>(size) / TEV_Tracking::kSize : 0, all);
  f.close();

  std::string kept;
  // A file that does not end on a record boundary is rewritten even if no record is dropped: 30
  // bytes give 2 records or 28 bytes, and the rest is left out.
  bool dropped = static_cast<std::int64_t>(n * TEV_Tracking::kSize) != size;
  for (std::size_t i = 0; i < n; ++i) {
    TEV_Tracking t;
    std::copy(all.data() + i * TEV_Tracking::kSize, all.data() + (i + 1) * TEV_Tracking::kSize, t.data());
    auto it = by_crc.find(t.name_crc());
    const UserNode* u = it == by_crc.end() ? nullptr : it->second;
    bool drop = false;
    switch (kind) {
      case kMsgBirthday:
        // A birthday record is valid for its own day, so next year's birthday is not blocked by
        // it.
        drop = t.day() != now.day() || t.month() != now.month();
        break;
      case kMsgSubExpiry:
        // Kept while the user's date is the one the message was about. A renewed subscription has
        // another date, so its own expiry can be announced.
        drop = !u || t.day() != u->subscription_date.day() || t.month() != u->subscription_date.month() ||
               t.year() != u->subscription_date.year();
        break;
      default:
        // Dropped when the credit has risen above the noted one. After a message at 3, a fall to 2
        // keeps the record; a rise to 4 drops it, and with a minimum of 5 the next run posts
        // again.
        drop = !u || u->credit > t.credit();
        break;
    }
    if (drop)
      dropped = true;
    else
      kept.append(reinterpret_cast<const char*>(t.data()), t.size());
  }
  if (!dropped) return;

  // Written in the same directory as the tracking files and moved over the old one when complete.
  // Until then a failure leaves the old file in place.
  const std::string temp = cfg_.body.system_path() + "TMPTRACK.TEV";
  dos::File out;
  if (!out.open(temp, dos::Access::write, dos::Share::deny_all, dos::Create::create_truncate) ||
      !out.write(kept) || !out.flush()) {
    log_.logf(kLogMinimal, "! [USER_MSGS] Unable to write '%s' - (%s)", temp.c_str(), dos::err_text(out.error()));
    out.close();
    dos::remove_file(temp);
    return;
  }
  out.close();
  if (dos::Err e = dos::replace_with_temp(temp, path); e != dos::Err::ok) {
    log_.logf(kLogMinimal, "! [USER_MSGS] Unable to replace '%s' - (%s)", path.c_str(), dos::err_text(e));
    dos::remove_file(temp);
  }
}

// Applies the rules in record order, each to the whole list. A new level is visible to the rules
// that follow, so a user can climb twice in one run: from 10 to 20 by one rule and from 20 to 30
// by the next, with a notice for each.
void Users::enforce() {
  show("Processing enforcement options", "");
  const DateTime now = today();
  const bool by_alias = cfg_.body.alias_system() != 0;
  const std::string sender = by_alias ? cfg_.body.sysop_alias() : cfg_.body.sysop_name();
  auto one = [&](int n, const TEV_EnforceDef& rule, int type) {
    // The posts count is missing in some user file formats. Both rule types that read it are
    // skipped there, since a comparison would work on a number the file does not hold.
    if ((type == kRulePosts || type == kRulePostCallRatio) && format_ && !format_->has_posts()) {
      if (format_->type == kBbsLora299)
        log_.write_log("! [ENFORCE] Note - 'Posts' and 'Post:Call' options are incompatible with LoraBBS 3.00, skipping",
                       kLogMinimal);
      else
        log_.logf(kLogMinimal, "! [ENFORCE] Note - 'Posts' and 'Post:Call' options are incompatible with %s, skipping",
                  cfg_.bbs_type_name().c_str());
      return;
    }
    show_record(n);

    const std::uint16_t from_level = rule.current_level();
    for (UserEntry& e : list_) {
      UserNode& u = e.node;
      if (u.security != from_level) continue;
      bool hit = false;
      const int cmp = rule.comparison();
      switch (type) {
        case kRuleUploads:
        case kRuleDownloads:
        case kRulePosts:
        case kRuleCalls: {
          const std::int32_t v = type == kRuleUploads     ? u.uploads
                                 : type == kRuleDownloads ? u.downloads
                                 : type == kRulePosts     ? u.posts
                                                          : u.calls;
          // Comparison 0 means more than and 1 means less than. An equal count does not hit, nor
          // does any other comparison value.
          hit = (cmp == 0 && v > rule.how_many()) || (cmp == 1 && v < rule.how_many());
          break;
        }
        case kRuleFileRatio:
        case kRuleKbRatio:
        case kRulePostCallRatio: {
          const std::int32_t top = type == kRuleFileRatio ? u.uploads : type == kRuleKbRatio ? u.upload_kb : u.posts;
          const std::int32_t bottom =
              type == kRuleFileRatio ? u.downloads : type == kRuleKbRatio ? u.download_kb : u.calls;
          // A zero on the right side of the rule or of the user's counts would divide by zero, so
          // the user is passed over.
          if (rule.ratio_right() == 0 || bottom == 0) break;
          const float ur = static_cast<float>(top) / static_cast<float>(bottom);
          const float rr = static_cast<float>(rule.ratio_left()) / static_cast<float>(rule.ratio_right());
          // 30 uploads to 10 downloads give 3.0, which is above a rule of 2:1 and hits with
          // comparison 0. A ratio of 0 does not hit, so a user without uploads is not caught by a
          // less-than rule.
          hit = ur > 0 && ((cmp == 0 && ur > rr) || (cmp == 1 && ur < rr));
          break;
        }
        default:
          // An unset subscription date never hits.
          if (date_is_set(u.subscription_date) && u.subscription_date.year() > 1900 &&
              now.days_between(u.subscription_date) > 0) {
            hit = true;
            // Only noted here; update_user_file adds the days to the date. A second subscription
            // rule that hits in the same run replaces the number and does not add to it.
            u.days_to_add = rule.days_forward();
          }
          break;
      }
      if (!hit) continue;
      // Set before the notices, because they are posted with this node and should show the new
      // level. The change stands even if a notice cannot be posted.
      u.security = rule.next_level();
      log_.logf(kLogNormal, "%s Level changed from %d to %d for '%s'", kRuleTags[type], from_level,
                static_cast<int>(rule.next_level()), u.name.c_str());
      if (!rule.user_msg_name().empty())
        post("[ENFORCE]", rule.user_msg_area(), by_alias ? u.alias : u.name, sender, "Security level change",
             rule.user_msg_name(), &u);
      if (!rule.sysop_msg_name().empty())
        post("[ENFORCE]", rule.sysop_msg_area(), cfg_.body.sysop_name(), "TEV", "Security level change",
             rule.sysop_msg_name(), &u);
    }
  };
  each_record(cfg_, log_, kEnforce, "[ENFORCE]", kRuleCount, [&] { return cfg_.enforce(); }, one);
}

// Goes over the whole list, but a city that comes out the same does not count as changed and
// causes no write.
void Users::clean_user_records() {
  for (UserEntry& e : list_) e.node.city = clean_city(e.node.city);
}

}  // namespace users
