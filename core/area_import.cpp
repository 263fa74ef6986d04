// Import of the BBS's file and message areas into the record files, and the
// area-change step of a batch run.
#include "core/area_import.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bbsinfo.h"
#include "core/config.h"
#include "core/utility.h"

namespace {

void log_line(const char* fmt, const std::string& a) {
  char line[300];
  std::snprintf(line, sizeof line, fmt, a.c_str());
  Utility log;
  log.write_log(line, kLogMinimal);
}

// Record numbers 1..count whose deleted word is clear; `named` tells
// whether one of them holds an area name.
template <class Name>
std::vector<int> live_records(Config& cfg, int kind, Name name_of, bool& named) {
  std::vector<int> live;
  named = false;
  for (int n = 1; n <= cfg.count(kind); ++n) {
    if (!cfg.read_config_record(kind, n)) continue;
    const codec::Record& rec = cfg.record(kind);
    if (rec.i16(record_kind_info(kind)->deleted_at) != 0) continue;
    live.push_back(n);
    if (!name_of().empty()) named = true;
  }
  return live;
}

// Marks every live record from position `from` of `live` on as deleted.
bool mark_deleted(Config& cfg, int kind, const std::vector<int>& live, std::size_t from) {
  const std::size_t at = record_kind_info(kind)->deleted_at;
  for (std::size_t j = from; j < live.size(); ++j) {
    if (!cfg.read_config_record(kind, live[j])) return false;
    cfg.record(kind).set_i16(at, 1);
    if (!cfg.write_config_record(kind, live[j])) return false;
  }
  return true;
}

// What differs between the file-area and the message-area import.
struct FileAreaImport {
  using Def = TEV_FileAreaDef;
  static constexpr int kind = kFileAreas;
  static constexpr const char* kNoneFound = "! [IMPORT] No file areas found in '%s', file areas left unchanged";
  static int open(BBSInfo& info) { return info.open_file_areas(); }
  static int read(BBSInfo& info, Def& d) { return info.read_file_area(d); }
  static bool failed(const BBSInfo& info) { return info.file_read_failed(); }
  static std::uint16_t date(const BBSInfo& info) { return info.file_date(); }
  static std::uint16_t time(const BBSInfo& info) { return info.file_time(); }
  static const std::string& source(const BBSInfo& info) { return info.file_source(); }
  static Def& current(Config& cfg) { return cfg.file_area(); }
  static std::string name(const Def& d) { return d.area_name(); }
  // Every area starts from the template, so that nothing the reader does not
  // set comes from the area before.
  static Def blank(Config& cfg) {
    Def tmpl;
    if (cfg.read_config_record(kind, 0)) tmpl = cfg.file_area();
    tmpl.set_deleted(false);
    return tmpl;
  }
  // The imported fields over an existing record; its task switches stay.
  static void take(Def& r, const Def& w) {
    r.set_area_name(w.area_name());
    r.set_download_path(w.download_path());
    r.set_list_file(w.list_file());
    r.set_access_level(w.access_level());
    const std::uint16_t bits = TEV_FileAreaDef::kFlagCdrom | TEV_FileAreaDef::kFlagImported;
    r.set_area_flags(static_cast<std::uint16_t>((r.area_flags() & ~bits) | (w.area_flags() & bits)));
    r.set_storage_type(w.storage_type());
    r.set_bbs_area(w.bbs_area());
    r.set_lora_tag_crc(w.lora_tag_crc());
    r.set_lora_tag(w.lora_tag());
  }
  // FILEAREA.TEV keeps its count (record 0 is the template).
  static constexpr bool kCountEndsAtLastArea = false;
  static void stamp(Config& cfg, std::uint16_t date, std::uint16_t time) {
    cfg.header.set_file_area_time(time);
    cfg.header.set_file_area_date(date);
  }
};

struct MsgAreaImport {
  using Def = TEV_MsgAreaDef;
  static constexpr int kind = kMsgAreas;
  static constexpr const char* kNoneFound = "! [IMPORT] No message areas found in '%s', message areas left unchanged";
  static int open(BBSInfo& info) { return info.open_msg_areas(); }
  static int read(BBSInfo& info, Def& d) { return info.read_msg_area(d); }
  static bool failed(const BBSInfo& info) { return info.msg_read_failed(); }
  static std::uint16_t date(const BBSInfo& info) { return info.msg_date(); }
  static std::uint16_t time(const BBSInfo& info) { return info.msg_time(); }
  static const std::string& source(const BBSInfo& info) { return info.msg_source(); }
  static Def& current(Config& cfg) { return cfg.msg_area(); }
  static std::string name(const Def& d) { return d.msg_area_name(); }
  static Def blank(Config&) { return Def(); }  // zeroed before every read
  static void take(Def& r, const Def& m) {
    r.set_msg_area_name(m.msg_area_name());
    r.set_msg_path(m.msg_path());
    r.set_msg_level(m.msg_level());
    r.set_msg_base_type(m.msg_base_type());
    r.set_msg_board(m.msg_board());
  }
  // The count ends at the last record in use; what lies behind is deleted.
  static constexpr bool kCountEndsAtLastArea = true;
  static void stamp(Config& cfg, std::uint16_t date, std::uint16_t time) {
    cfg.header.set_msg_area_time(time);
    cfg.header.set_msg_area_date(date);
  }
};

// Reads every area of the BBS's source first, so a damaged source changes
// nothing; then overwrites the live records in order, appends the rest and
// marks the live records left over as deleted.
template <class Kind>
int import_areas(Config& cfg) {
  constexpr int kind = Kind::kind;
  auto info = std::make_unique<BBSInfo>(cfg);
  if (!Kind::open(*info)) return 0;
  if (!cfg.open_config_file(kind)) {
    log_line("! [IMPORT] Unable to open '%s'", cfg.path());
    return 0;
  }
  const std::string target = cfg.path();

  const typename Kind::Def blank = Kind::blank(cfg);
  std::vector<typename Kind::Def> areas;
  for (;;) {
    typename Kind::Def w = blank;
    if (!Kind::read(*info, w)) break;
    areas.push_back(std::move(w));
  }
  const bool failed = Kind::failed(*info);
  const std::uint16_t date = Kind::date(*info), time = Kind::time(*info);
  const std::string source = Kind::source(*info);
  info.reset();
  if (failed) {
    cfg.close_config_file(kind);
    return 0;
  }

  bool named = false;
  const std::vector<int> live = live_records(cfg, kind, [&] { return Kind::name(Kind::current(cfg)); }, named);
  if (areas.empty() && named) {
    // An empty source is taken for a damaged one: the areas stay as they are.
    cfg.close_config_file(kind);
    log_line(Kind::kNoneFound, source);
    return 0;
  }

  bool ok = true;
  for (std::size_t i = 0; ok && i < areas.size(); ++i) {
    if (i < live.size()) {
      ok = cfg.read_config_record(kind, live[i]) != 0;
      if (!ok) break;
      Kind::take(Kind::current(cfg), areas[i]);
      ok = cfg.write_config_record(kind, live[i]) != 0;
    } else {
      Kind::current(cfg) = areas[i];
      ok = cfg.append_config_record(kind, 1) != 0;
    }
  }
  if (ok) ok = mark_deleted(cfg, kind, live, areas.size());
  if (Kind::kCountEndsAtLastArea && ok && areas.size() <= live.size())
    cfg.set_count(kind, areas.empty() ? 0 : live[areas.size() - 1]);
  cfg.close_config_file(kind);
  if (!ok) {
    log_line("! [IMPORT] Unable to write '%s'", target);
    return 0;
  }
  Kind::stamp(cfg, date, time);
  return 1;
}

}  // namespace

int update_file_areas(Config& cfg) { return import_areas<FileAreaImport>(cfg); }
int update_msg_areas(Config& cfg) { return import_areas<MsgAreaImport>(cfg); }
