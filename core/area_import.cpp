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

}  // namespace

int update_file_areas(Config& cfg) {
  auto info = std::make_unique<BBSInfo>(cfg);
  if (!info->open_file_areas()) return 0;
  if (!cfg.open_config_file(kFileAreas)) {
    log_line("! [IMPORT] Unable to open '%s'", cfg.path());
    return 0;
  }
  const std::string target = cfg.path();

  // Every area starts from the template, so that nothing the reader does not
  // set comes from the area before.
  TEV_FileAreaDef tmpl;
  if (cfg.read_config_record(kFileAreas, 0)) tmpl = cfg.file_area();
  tmpl.set_deleted(false);
  std::vector<TEV_FileAreaDef> areas;
  for (;;) {
    TEV_FileAreaDef w = tmpl;
    if (!info->read_file_area(w)) break;
    areas.push_back(std::move(w));
  }
  const bool failed = info->file_read_failed();
  const std::uint16_t date = info->file_date(), time = info->file_time();
  const std::string source = info->file_source();
  info.reset();
  if (failed) {
    cfg.close_config_file(kFileAreas);
    return 0;
  }

  bool named = false;
  const std::vector<int> live = live_records(cfg, kFileAreas, [&] { return cfg.file_area().area_name(); }, named);
  if (areas.empty() && named) {
    // An empty source is taken for a damaged one: the areas stay as they are.
    cfg.close_config_file(kFileAreas);
    log_line("! [IMPORT] No file areas found in '%s', file areas left unchanged", source);
    return 0;
  }

  bool ok = true;
  for (std::size_t i = 0; ok && i < areas.size(); ++i) {
    const TEV_FileAreaDef& w = areas[i];
    if (i < live.size()) {
      ok = cfg.read_config_record(kFileAreas, live[i]) != 0;
      if (!ok) break;
      TEV_FileAreaDef& r = cfg.file_area();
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
      ok = cfg.write_config_record(kFileAreas, live[i]) != 0;
    } else {
      cfg.file_area() = w;
      ok = cfg.append_config_record(kFileAreas, 1) != 0;
    }
  }
  if (ok) ok = mark_deleted(cfg, kFileAreas, live, areas.size());
  cfg.close_config_file(kFileAreas);
  if (!ok) {
    log_line("! [IMPORT] Unable to write '%s'", target);
    return 0;
  }
  cfg.header.set_file_area_time(time);
  cfg.header.set_file_area_date(date);
  return 1;
}

int update_msg_areas(Config& cfg) {
  auto info = std::make_unique<BBSInfo>(cfg);
  if (!info->open_msg_areas()) return 0;
  if (!cfg.open_config_file(kMsgAreas)) {
    log_line("! [IMPORT] Unable to open '%s'", cfg.path());
    return 0;
  }
  const std::string target = cfg.path();

  std::vector<TEV_MsgAreaDef> areas;
  for (;;) {
    TEV_MsgAreaDef m;  // zeroed before every read
    if (!info->read_msg_area(m)) break;
    areas.push_back(std::move(m));
  }
  const bool failed = info->msg_read_failed();
  const std::uint16_t date = info->msg_date(), time = info->msg_time();
  const std::string source = info->msg_source();
  info.reset();
  if (failed) {
    cfg.close_config_file(kMsgAreas);
    return 0;
  }

  bool named = false;
  const std::vector<int> live = live_records(cfg, kMsgAreas, [&] { return cfg.msg_area().msg_area_name(); }, named);
  if (areas.empty() && named) {
    cfg.close_config_file(kMsgAreas);
    log_line("! [IMPORT] No message areas found in '%s', message areas left unchanged", source);
    return 0;
  }

  bool ok = true;
  for (std::size_t i = 0; ok && i < areas.size(); ++i) {
    const TEV_MsgAreaDef& m = areas[i];
    if (i < live.size()) {
      ok = cfg.read_config_record(kMsgAreas, live[i]) != 0;
      if (!ok) break;
      TEV_MsgAreaDef& r = cfg.msg_area();
      r.set_msg_area_name(m.msg_area_name());
      r.set_msg_path(m.msg_path());
      r.set_msg_level(m.msg_level());
      r.set_msg_base_type(m.msg_base_type());
      r.set_msg_board(m.msg_board());
      ok = cfg.write_config_record(kMsgAreas, live[i]) != 0;
    } else {
      cfg.msg_area() = m;
      ok = cfg.append_config_record(kMsgAreas, 1) != 0;
    }
  }
  if (ok) ok = mark_deleted(cfg, kMsgAreas, live, areas.size());
  if (ok && areas.size() <= live.size())
    // The count ends at the last record in use; what lies behind is deleted.
    cfg.set_count(kMsgAreas, areas.empty() ? 0 : live[areas.size() - 1]);
  cfg.close_config_file(kMsgAreas);
  if (!ok) {
    log_line("! [IMPORT] Unable to write '%s'", target);
    return 0;
  }
  cfg.header.set_msg_area_time(time);
  cfg.header.set_msg_area_date(date);
  return 1;
}

