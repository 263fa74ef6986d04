// The configuration object: finding and opening the configuration files,
// loading CONFIG.TEV, and record access by number.
#include "core/config.h"

#include "core/bbsinfo.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/crc32.h"
#include "core/strutil.h"
#include "core/utility.h"
#include "platform/console.h"
#include "platform/env.h"

namespace {

// Indexed by kind, so the order has to match the kind numbers. Each row gives the file, the record
// size, whether an area set follows the record, and the place of the deleted mark. Number 6 has no
// file, which makes record_kind_info refuse it.
const RecordKindInfo kKinds[10] = {
    {"LISTS.TEV", TEV_ListDef::kSize, true, TEV_ListDef::kDeletedAt},
    {"ARCHIVES.TEV", TEV_ArchiveDef::kSize, false, TEV_ArchiveDef::kDeletedAt},
    {"ENFORCE.TEV", TEV_EnforceDef::kSize, false, TEV_EnforceDef::kDeletedAt},
    {"LOGS.TEV", TEV_LogDef::kSize, false, TEV_LogDef::kDeletedAt},
    {"FILEAREA.TEV", TEV_FileAreaDef::kSize, false, TEV_FileAreaDef::kDeletedAt},
    {"BULLETIN.TEV", TEV_BulletinDef::kSize, true, TEV_BulletinDef::kDeletedAt},
    {nullptr, 0, false, 0},
    {"USERMSGS.TEV", TEV_UserMsgDef::kSize, true, TEV_UserMsgDef::kDeletedAt},
    {"MSGAREA.TEV", TEV_MsgAreaDef::kSize, false, TEV_MsgAreaDef::kDeletedAt},
    {"MAINT.TEV", TEV_MaintDef::kSize, false, TEV_MaintDef::kDeletedAt},
};

const char* const kConfigFile = "CONFIG.TEV";

// The settings of the body that name a directory or a file.
bool is_path_field(std::string_view name) {
  // load_config refuses to shorten these texts, while other settings may be cut to fit.
  return name.ends_with("_path") || name == "log_file" || name == "okfile_name";
}

const char* bbs_type_display_name(int type) {
  const BbsTypeRow* row = BBSInfo::type_row(type);
  return row ? row->name : nullptr;
}

bool is_missing(dos::Err e) {
  // An unmapped drive counts as missing too. open_config_file creates a record file only after one
  // of these three errors.
  return e == dos::Err::not_found || e == dos::Err::path_not_found || e == dos::Err::drive_unmapped;
}

ConfigOpenError open_error_of(dos::Err e) {
  if (is_missing(e)) return ConfigOpenError::missing;
  // Kept apart from other errors because it means that another program holds the file.
  if (e == dos::Err::sharing) return ConfigOpenError::in_use;
  return ConfigOpenError::error;
}

// The TEV variable as a directory without its trailing backslash, or
// nullopt when it is unset or empty.
std::optional<std::string> tev_variable() {
  auto v = dos::getenv("TEV");
  if (!v || v->empty()) return std::nullopt;
  std::string dir = *v;
  if (dir.back() == '\\' || dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

const RecordKindInfo* record_kind_info(int kind) {
  // Also gives nullptr for kConfigMain, so a function that accepts CONFIG.TEV has to test for it
  // separately.
  if (kind < 0 || kind > 9 || !kKinds[kind].file) return nullptr;
  return &kKinds[kind];
}

Config::Config() {
  area_set_.clear();
  auto processor = dos::getenv("COMSPEC");
  // An empty COMSPEC is treated like an unset one.
  comspec_ = StrUtil::upper_ascii(processor && !processor->empty() ? *processor : std::string("COMMAND.COM"));
}

Config::~Config() = default;

std::string Config::config_dir() const {
  // Without TEV the result is empty, and the file names are then relative to the current
  // directory.
  auto dir = tev_variable();
  return dir ? *dir + "\\" : std::string();
}

dos::File* Config::handle(int kind) {
  if (kind != kConfigMain && !record_kind_info(kind)) return nullptr;
  // Slot 0 belongs to CONFIG.TEV and kind n to slot n + 1, so FILEAREA.TEV, kind 4, is in slot 5.
  // The object stays owned by Config.
  return &files_[static_cast<std::size_t>(kind + 1)];
}

bool Config::is_open(int kind) const {
  if (kind != kConfigMain && !record_kind_info(kind)) return false;
  return files_[static_cast<std::size_t>(kind + 1)].is_open();
}

void Config::close_config_file(int kind) {
  if (dos::File* f = handle(kind)) f->close();
}

int Config::count(int kind) const {
  // For file areas the template record is not counted.
  return record_kind_info(kind) ? counts_[static_cast<std::size_t>(kind)] : 0;
}

void Config::set_count(int kind, int n) {
  // Changes the number in memory only; the file keeps its length.
  if (record_kind_info(kind)) counts_[static_cast<std::size_t>(kind)] = n;
}

// There is one buffer per kind, so reading another record of that kind replaces what the reference
// shows. An unknown kind gets a spare record, which lets callers use the result without a test.
codec::Record& Config::record(int kind) {
  switch (kind) {
    case kLists: return list_;
    case kArchives: return archive_;
    case kEnforce: return enforce_;
    case kLogs: return log_;
    case kFileAreas: return file_area_;
    case kBulletins: return bulletin_;
    case kUserMsgs: return user_msg_;
    case kMsgAreas: return msg_area_;
    case kMaint: return maint_;
    default: return no_record_;
  }
}

// Called after each successful read, because the bytes on disk need not contain a closing NUL.
void Config::terminate_record_texts(int kind) {
  switch (kind) {
    case kLists: list_.terminate_texts(); break;
    case kArchives: archive_.terminate_texts(); break;
    case kEnforce: enforce_.terminate_texts(); break;
    case kLogs: log_.terminate_texts(); break;
    case kFileAreas: file_area_.terminate_texts(); break;
    case kBulletins: bulletin_.terminate_texts(); break;
    case kUserMsgs: user_msg_.terminate_texts(); break;
    case kMsgAreas: msg_area_.terminate_texts(); break;
    case kMaint: maint_.terminate_texts(); break;
    default: break;
  }
}

void Config::fill_default_record(int kind) {
  record(kind).clear();
  const RecordKindInfo* info = record_kind_info(kind);
  // The area set is a single buffer shared by the kinds that have one, so it is left alone for the
  // others.
  if (info && info->has_area_set) area_set_.clear();
  if (kind == kLists) {
    list_.set_age_days(TEV_ListDef::kDefaultAge);
    list_.set_file_line_template(TEV_ListDef::kDefaultTemplate);
  } else if (kind == kBulletins) {
    bulletin_.set_max_entries(TEV_BulletinDef::kDefaultMaxEntries);
  }
}

std::int64_t Config::record_offset(int kind, int n) const {
  const RecordKindInfo* info = record_kind_info(kind);
  std::int64_t size = static_cast<std::int64_t>(info->size());
  // File areas start with the template as record 0, so area 3 lies at 3 * size. The other kinds
  // count from 1, so record 3 lies at 2 * size. The kind must have been checked before, as info is
  // used without a test.
  return kind == kFileAreas ? n * size : (n - 1) * size;
}

int Config::open_config_file(int kind) {
  // Closing first lets the same kind be opened again without a share conflict with its own handle.
  close_config_file(kind);
  // Set in advance, so the early returns below report an error without further ado.
  open_error_ = ConfigOpenError::error;
  const RecordKindInfo* info = record_kind_info(kind);
  if (kind != kConfigMain && !info) return 0;

  // Naming a drive in TEV makes that drive and directory current, as the
  // programs did under DOS.
  auto dir = tev_variable();
  if (dir) Utility::change_to_dir(*dir);
  path_ = config_dir() + (info ? info->file : kConfigFile);

  dos::File& f = files_[static_cast<std::size_t>(kind + 1)];
  // Deny-write keeps a second program from opening the file for writing; its attempt ends as
  // in_use.
  bool ok = f.open(path_, dos::Access::read_write, dos::Share::deny_write, dos::Create::open_existing);
  if (!ok && kind != kConfigMain && is_missing(f.error())) {
    // A record file that does not exist is created; one that exists is never
    // truncated, whatever kept it from opening.
    ok = f.open(path_, dos::Access::read_write, dos::Share::deny_write, dos::Create::create_new);
    // create_new fails if the file has appeared since the first attempt, and it is then opened as
    // it is.
    if (!ok && f.error() == dos::Err::exists)
      ok = f.open(path_, dos::Access::read_write, dos::Share::deny_write, dos::Create::open_existing);
  }
  if (!ok) {
    open_error_ = open_error_of(f.error());
    return 0;
  }
  if (kind == kConfigMain) {
    open_error_ = ConfigOpenError::none;
    // CONFIG.TEV is only opened here; load_config reads and checks it.
    return 1;
  }

  std::int64_t length = f.size();
  if (length < 0) {
    f.close();
    return 0;
  }
  // Whole records only: with a size of 100, a file of 250 bytes has 2, and the cut rest is not
  // counted. A file shorter than one record counts as empty.
  std::int64_t quotient = length / static_cast<std::int64_t>(info->size());
  if (quotient == 0) {
    // An empty record file gets its default record (for FILEAREA.TEV the
    // template, so the area count stays 0).
    if (!append_config_record(kind, 0)) {
      f.close();
      counts_[static_cast<std::size_t>(kind)] = 0;
      return 0;
    }
  } else {
    // A FILEAREA.TEV of 5 records has the template and 4 areas.
    counts_[static_cast<std::size_t>(kind)] = static_cast<int>(kind == kFileAreas ? quotient - 1 : quotient);
  }
  open_error_ = ConfigOpenError::none;
  return 1;
}

// Reads from the handle that open_config_file left open. False means an unreadable header or
// another version, and the file is closed. True can still come with a load defect, which
// report_load_defect shows.
bool Config::load_config() {
  dos::File& f = files_[0];
  header.clear();
  body.clear();
  if (!f.is_open() || !f.seek(0) || !f.read_exact(header.data(), header.size()) ||
      header.version() != TEV_ConfigHeader::kVersion) {
    f.close();
    return false;
  }
  // A body cut short keeps zeros where the file ends.
  long got = 0;
  // A read may deliver less than asked for, so it is repeated until the body is full or nothing
  // more comes.
  while (got < static_cast<long>(body.size())) {
    long n = f.read(body.data() + got, body.size() - static_cast<std::size_t>(got));
    if (n <= 0) break;
    got += n;
  }
  load_defect_.clear();
  if (got < static_cast<long>(body.size())) {
    std::fill(body.bytes().begin() + got, body.bytes().end(), 0);
    load_defect_ = "its settings are cut short (" + std::to_string(got) + " of " + std::to_string(body.size()) +
                   " bytes)";
  }
  // A path without its closing NUL would be cut to fit and name another
  // directory or file than the one meant.
  for (const layout::Field& f : TEV_Config::kFields) {
    // The first defect is the one reported; in a body cut short the paths are not examined at all.
    if (!load_defect_.empty()) break;
    if (f.kind != layout::Kind::text || !is_path_field(f.name)) continue;
    const std::uint8_t* b = body.data() + f.offset;
    // No NUL within the width means the text is too long, as one byte is reserved for it: a field
    // of 64 bytes holds 63 characters.
    if (std::find(b, b + f.width, 0) == b + f.width)
      load_defect_ = std::string("the setting ") + f.name + " does not fit its " + std::to_string(f.width - 1) +
                     " characters";
  }
  // Has to come after the test above, since it puts in the very NULs whose absence is tested.
  body.terminate_all_texts();

  // Fix-ups of the loaded values; the checksum is taken after them so that a
  // configuration left unchanged compares equal at exit.
  std::string ext = body.continuation_chars();
  // Keeps what stands before the first semicolon: "ab;cd" becomes "ab".
  if (auto semi = ext.find(';'); semi != std::string::npos) body.set_continuation_chars(ext.substr(0, semi));
  if (body.date_sep_char() == 0) body.set_date_sep_char('-');
  checksum = Crc32::crc32_block(header.data(), header.size()) + Crc32::crc32_block(body.data(), body.size());

  set_bbs_type_display();
  return true;
}

void Config::set_bbs_type_display() {
  // A type without a row leaves the name shown so far.
  if (const char* name = bbs_type_display_name(body.bbs_type())) bbs_type_display_ = name;
}

void Config::report_old_version() {
  char line1[256];
  std::snprintf(line1, sizeof line1, "! '%s' is for an older version.  Aborting.", path_.c_str());
  const char* line2 = "Run 'TEVCFG -UPGRADE' to upgrade the configuration.";
  con::Console& c = con::console();
  c.clear();
  c.write_at(1, 3, 0x07, line1);
  c.write_at(1, 4, 0x07, line2);
  c.set_cursor(1, 5);
  c.set_cursor_shape(con::CursorShape::normal);
  c.refresh();
  // Without an interactive console the screen output may be seen by nobody, so the text goes to
  // standard output as well.
  if (!c.interactive()) {
    std::printf("\n\n%s\n%s\n", line1, line2);
    std::fflush(stdout);
  }
}

void Config::report_load_defect() {
  if (load_defect_.empty()) return;
  const std::string line1 = "! '" + path_ + "' cannot be used: " + load_defect_ + ".  Aborting.";
  const char* line2 = "Run TEVCFG to correct the configuration.";
  con::Console& c = con::console();
  c.clear();
  c.write_at(1, 3, 0x07, line1);
  c.write_at(1, 4, 0x07, line2);
  c.set_cursor(1, 5);
  c.set_cursor_shape(con::CursorShape::normal);
  c.refresh();
  if (!c.interactive()) {
    std::printf("\n\n%s\n%s\n", line1.c_str(), line2);
    std::fflush(stdout);
  }
}

int Config::read_config_record(int kind, int n) {
  const RecordKindInfo* info = record_kind_info(kind);
  // Record 0 exists for file areas alone, as their template.
  if (!info || n < 0 || (n == 0 && kind != kFileAreas)) return 0;
  dos::File& f = files_[static_cast<std::size_t>(kind + 1)];
  if (!f.is_open()) return 0;
  codec::Record& rec = record(kind);
  // The count is tested first, so nothing is read past the known records. The area set follows its
  // record directly and is read without another seek.
  bool ok = n <= counts_[static_cast<std::size_t>(kind)] && f.seek(record_offset(kind, n)) &&
            f.read_exact(rec.data(), rec.size()) &&
            (!info->has_area_set || f.read_exact(area_set_.data(), area_set_.size()));
  if (!ok) {
    // Nothing of a missing or cut record is handed on.
    rec.clear();
    if (info->has_area_set) area_set_.clear();
    return 0;
  }
  terminate_record_texts(kind);
  return 1;
}

int Config::write_config_record(int kind, int n) {
  const RecordKindInfo* info = record_kind_info(kind);
  if (!info || n < 0 || (n == 0 && kind != kFileAreas)) return 0;
  dos::File& f = files_[static_cast<std::size_t>(kind + 1)];
  // Records beyond the count are added with append_config_record, never by
  // writing past the end (which would leave a gap of zero records).
  if (!f.is_open() || n > counts_[static_cast<std::size_t>(kind)]) return 0;
  codec::Record& rec = record(kind);
  bool ok = f.seek(record_offset(kind, n)) && f.write(rec.data(), rec.size()) &&
            (!info->has_area_set || f.write(area_set_.data(), area_set_.size()));
  return ok ? 1 : 0;
}

// With keep 0 the new record gets the defaults; otherwise the record and area set now in memory
// are written.
int Config::append_config_record(int kind, int keep) {
  const RecordKindInfo* info = record_kind_info(kind);
  if (!info) return 0;
  dos::File& f = files_[static_cast<std::size_t>(kind + 1)];
  if (!f.is_open()) return 0;
  if (!keep) fill_default_record(kind);

  // The new record goes on the record boundary: a cut record at the end of
  // the file is overwritten, never continued.
  std::int64_t length = f.size();
  if (length < 0) return 0;
  std::int64_t size = static_cast<std::int64_t>(info->size());
  std::int64_t records = length / size;
  codec::Record& rec = record(kind);
  // With a size of 100 and a length of 250 the new record is written at 200.
  bool ok = f.seek(records * size) && f.write(rec.data(), rec.size()) &&
            (!info->has_area_set || f.write(area_set_.data(), area_set_.size()));
  if (!ok) {
    // Takes off whatever a failed write added beyond the old length.
    f.truncate(length);
    return 0;
  }
  // Taken from the file's length, not from the old count. For file areas the template makes the
  // new area's number equal to the records before it: after 5 records the new area is 5.
  counts_[static_cast<std::size_t>(kind)] = static_cast<int>(kind == kFileAreas ? records : records + 1);
  return 1;
}

int Config::area_selected(long n) const { return area_set_.test(n) ? 1 : 0; }

// Changes only the set in memory, the one last read with a list, bulletin or user message record.
// It reaches the file with write_config_record or an append that keeps the record.
void Config::toggle_area(long n) { area_set_.toggle(n); }
