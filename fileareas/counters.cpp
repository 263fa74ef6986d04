// IMPORTBBS, EXPORTBBS and the download counters.
#include "fileareas/counters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/config.h"
#include "core/statfiles.h"
#include "core/strutil.h"
#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

// Puts the area copy's storage type and listing name back, and releases
// whatever an interrupted exchange left open or loaded.  On the normal way
// out the files are already closed and the list freed.
class ExchangeGuard {
 public:
  explicit ExchangeGuard(FileArea& fa)
      : fa_(fa), type_(fa.area.storage_type()), list_file_(fa.area.list_file()) {}
  ~ExchangeGuard() {
    for (FdbFile* f : {&fa_.filesbbs_file, &fa_.main_file, &fa_.index_file, &fa_.text_file})
      fdb::close_file(fa_, *f, true);
    fa_.free_entries();
    restore();
  }
  ExchangeGuard(const ExchangeGuard&) = delete;
  ExchangeGuard& operator=(const ExchangeGuard&) = delete;

  std::int16_t own_type() const { return type_; }
  // Switches the copy to the FILES.BBS side.
  void to_listing(const std::string& listing) {
    fa_.area.set_storage_type(kFdbFilesBbs);
    fa_.area.set_list_file(listing);
  }
  // Back to the area's own database.
  void restore() {
    fa_.area.set_storage_type(type_);
    fa_.area.set_list_file(list_file_);
  }

 private:
  FileArea& fa_;
  std::int16_t type_;
  std::string list_file_;
};

// Every LF not already behind a CR becomes CR LF.
std::string lf_to_crlf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

void replace_char(std::string& s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
}

// A description read from FILES.BBS (lines ended by LF) in the own form of
// storage type `type`.
void import_entry(FileEntry& e, int type) {
  switch (type) {
    case kFdbRemoteAccess:
    case kFdbLora:
      e.last_dl_date = e.upload_date = e.file_date;
      try {
        e.description = lf_to_crlf(e.description);
      } catch (const std::bad_alloc&) {
        // The description stays as it was.
      }
      break;
    case kFdbConcord:
      // The one date of a Concord record is the upload date.
      e.upload_date = e.file_date;
      replace_char(e.description, '\n', ' ');
      break;
    case kFdbEzycom:
      e.upload_date = e.file_date;
      replace_char(e.description, '\n', '\r');
      break;
    case kFdbTelegard302:
    case kFdbTelegard309:
      e.bbs_attr = 12;
      e.last_dl_date = e.upload_date = e.file_date;
      break;
    default:
      break;
  }
  if (e.name.empty()) {
    std::size_t cut = e.description.find_first_of("\r\n");
    if (cut != std::string::npos) e.description.resize(cut);
  }
}

// CR LF becomes LF (the line break FILES.BBS is read with), any other CR a
// blank.  Turning the CR of a CR LF into a blank would add one trailing blank
// to every line on each import and export.
void crlf_to_lf(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') out += s[i];
    else if (i + 1 == s.size() || s[i + 1] != '\n') out += ' ';
  }
  s = std::move(out);
}

// A description of storage type `type` in the FILES.BBS form.
void export_entry(FileEntry& e, int type) {
  switch (type) {
    case kFdbRemoteAccess:
    case kFdbLora:
      crlf_to_lf(e.description);
      break;
    case kFdbConcord:
    case kFdbEzycom:
      replace_char(e.description, '\r', '\n');
      break;
    case kFdbTelegard309:
      // Its lines end in CR; a line of FILES.BBS ends in LF.
      replace_char(e.description, '\r', '\n');
      break;
    default:
      break;
  }
}

// A file name as a download is matched by: upper case, without blanks around
// it and without a trailing dot ("readme. " and "README" are one name).
std::string match_name(std::string_view name) {
  std::size_t end = name.find('\0');
  if (end != std::string_view::npos) name = name.substr(0, end);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::string exchange_listing(const FileArea& fa) {
  std::string dir = fa.area.download_path();
  if (!dir.empty()) StrUtil::add_backslash(dir);
  return dir + "FILES.BBS";
}

bool importbbs(FileArea& fa) {
  if (fa.area.storage_type() == kFdbFilesBbs) return false;
  ExchangeGuard guard(fa);
  const std::string listing = exchange_listing(fa);
  // A missing listing is no listing to import; it is never created.
  if (!dos::exists(listing) || dos::is_directory(listing)) return false;

  guard.to_listing(listing);
  if (!fa.open_area(kOpenRead)) return false;
  const std::int16_t read = fa.read_area();
  fa.close_area();
  if (read != fdb::kReadComplete) return false;
  for (FileEntry* e = fa.head; e; e = e->next) import_entry(*e, guard.own_type());

  guard.restore();
  bool written = false;
  if (fa.open_area(kOpenRewrite)) {
    fa.write_area();
    fa.close_area();
    fa.util.write_log("[IMPORTBBS] Importing FILES.BBS to FDB", kLogNormal);
    written = true;
  }
  fa.free_entries();
  return written;
}

bool exportbbs(FileArea& fa) {
  if (fa.area.area_flags() & TEV_FileAreaDef::kFlagCdrom) {
    fa.util.write_log("! [EXPORTBBS] This option not for use on CD areas", kLogMinimal);
    return false;
  }
  if (fa.area.storage_type() == kFdbFilesBbs) return false;
  ExchangeGuard guard(fa);
  if (!fa.open_area(kOpenRead)) return false;
  const std::int16_t read = fa.read_area();
  fa.close_area();
  if (read != fdb::kReadComplete) return false;
  for (FileEntry* e = fa.head; e; e = e->next) export_entry(*e, guard.own_type());

  guard.to_listing(exchange_listing(fa));
  bool written = false;
  if (fa.open_area(kOpenRewrite)) {
    fa.util.write_log("[EXPORTBBS] Exporting FDB to FILES.BBS", kLogNormal);
    fa.write_area();
    fa.close_area();
    written = true;
  }
  fa.free_entries();
  guard.restore();
  return written;
}

namespace {

constexpr const char* kLedgerFile = "XUPDPOS.TEV";

std::string stats_path(const char* name) { return fdb::config_body().system_path() + name; }

// The first record of XUPDINFO.TEV in hex ("" when it has none).
std::string first_record_key() {
  dos::File in;
  if (!in.open(stats_path(kXferUpdFile), dos::Access::read, dos::Share::deny_none, dos::Create::open_existing))
    return {};
  TEV_XferInfo rec;
  if (!in.read_exact(rec.data(), rec.size())) return {};
  std::string key;
  char hex[3];
  for (std::size_t i = 0; i < rec.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02X", rec.data()[i]);
    key += hex;
  }
  return key;
}

std::uint32_t record_count() {
  dos::File in;
  if (!in.open(stats_path(kXferUpdFile), dos::Access::read, dos::Share::deny_none, dos::Create::open_existing))
    return 0;
  const std::int64_t size = in.size();
  return size > 0 ? static_cast<std::uint32_t>(size / static_cast<std::int64_t>(TEV_XferInfo::kSize)) : 0;
}

}  // namespace

void DownloadLedger::load() {
  if (loaded_) return;
  loaded_ = true;
  done_.clear();
  std::string text;
  if (!dos::read_text_file(stats_path(kLedgerFile), text)) return;
  // "<first record in hex> <records>", then "<area> <bbs> <mailer>" lines.
  std::size_t eol = text.find('\n');
  const std::string head = text.substr(0, eol);
  const std::size_t blank = head.find(' ');
  if (blank == std::string::npos || head.substr(0, blank) != first_record_key()) return;
  const unsigned long records = std::strtoul(head.c_str() + blank + 1, nullptr, 10);
  if (records > record_count()) return;  // not the file these positions were taken from
  while (eol != std::string::npos) {
    const std::size_t start = eol + 1;
    eol = text.find('\n', start);
    int area = 0;
    unsigned long bbs = 0, mailer = 0;
    if (std::sscanf(text.c_str() + start, "%d %lu %lu", &area, &bbs, &mailer) != 3 || area < 1) continue;
    done_[area] = {static_cast<std::uint32_t>(std::min(bbs, records)),
                   static_cast<std::uint32_t>(std::min(mailer, records))};
  }
}

std::uint32_t DownloadLedger::counted(int area, int source) {
  load();
  auto it = done_.find(area);
  if (it == done_.end()) return 0;
  return source == kFromMailerLog ? it->second.mailer : it->second.bbs;
}

void DownloadLedger::set_counted(int area, bool bbs, bool mailer, std::uint32_t records) {
  pending_[area] = {bbs, mailer, records};
}

void DownloadLedger::finish_area(int area, bool written) {
  auto it = pending_.find(area);
  if (it == pending_.end()) return;
  const Pending p = it->second;
  pending_.erase(it);
  if (!written) return;
  load();
  Done& d = done_[area];
  if (p.bbs) d.bbs = p.records;
  if (p.mailer) d.mailer = p.records;
}

void DownloadLedger::settle(Config& cfg) {
  load();
  const std::uint32_t records = record_count();
  bool waiting = false;
  for (int n = 1; n <= cfg.count(kFileAreas) && !waiting; ++n) {
    if (!cfg.read_config_record(kFileAreas, n)) continue;
    const TEV_FileAreaDef& a = cfg.file_area();
    if (a.deleted() || a.area_name().empty() || a.download_path().empty()) continue;
    if ((a.do_bbsdl() && counted(n, kFromBbsLog) < records) ||
        (a.do_mailerdl() && counted(n, kFromMailerLog) < records))
      waiting = true;
  }
  if (!waiting) {
    dos::remove_file(stats_path(kLedgerFile));
    dos::remove_file(stats_path(kXferUpdFile));
  } else {
    std::string text = first_record_key() + " " + std::to_string(records) + "\r\n";
    for (const auto& [area, d] : done_)
      if (d.bbs || d.mailer)
        text += std::to_string(area) + " " + std::to_string(d.bbs) + " " + std::to_string(d.mailer) + "\r\n";
    if (!dos::write_text_file_atomic(stats_path(kLedgerFile), text)) {
      Utility util;
      util.logf(kLogMinimal, "? [UPDATE] Unable to write '%s'", stats_path(kLedgerFile).c_str());
    }
  }
  loaded_ = false;
  done_.clear();
  pending_.clear();
}

CounterUpdate update_counters(FileArea& fa, DownloadLedger* ledger) {
  CounterUpdate result;
  dos::File in;
  if (!in.open(fdb::config_body().system_path() + kXferUpdFile, dos::Access::read, dos::Share::deny_write,
               dos::Create::open_existing))
    return result;
  result.stats_used = true;

  const bool bbs = fa.area.do_bbsdl() != 0, mailer = fa.area.do_mailerdl() != 0;
  const std::uint32_t bbs_from = ledger ? ledger->counted(fa.area_number, kFromBbsLog) : 0;
  const std::uint32_t mailer_from = ledger ? ledger->counted(fa.area_number, kFromMailerLog) : 0;
  TEV_XferInfo rec;
  std::uint32_t index = 0;
  for (;; ++index) {
    rec.clear();
    if (!in.read_exact(rec.data(), rec.size())) break;
    const std::int16_t source = rec.source();
    if (rec.kind() != kStatDownload) continue;
    if (!(mailer && source == kFromMailerLog && index >= mailer_from) &&
        !(bbs && source == kFromBbsLog && index >= bbs_from))
      continue;
    const std::string name = match_name(rec.file_name());
    if (name.empty()) continue;
    for (FileEntry* e = fa.head; e; e = e->next) {
      if (e->is_removed() || !e->is_plain() || match_name(e->name) != name) continue;
      fa.util.logf(kLogNormal, "[UPDATE] Updating counter for '%s'", e->name.c_str());
      if (e->downloads < 0xFFFF) ++e->downloads;
      e->last_dl_date.set_now();
      ++result.counted;
      break;
    }
  }
  if (ledger) ledger->set_counted(fa.area_number, bbs, mailer, index);
  return result;
}
