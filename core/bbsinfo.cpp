// Area definitions of the sixteen BBS types, read one area per call.
#include "core/bbsinfo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/config.h"
#include "core/crc32.h"
#include "core/strutil.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"

namespace {

struct SourceDef {
  const char* file;
  int record_size;    // 0: a Maximus control file
  const char* second;  // Ezycom's FILEPATH.EZY
  int second_size;
};

const SourceDef* file_source_of(int type) {
  static const SourceDef ra2{"FILES.RA", 168, nullptr, 0};
  static const SourceDef sbbs{"FLSEARCH.BBS", 253, nullptr, 0};
  static const SourceDef qbbs{"FILECFG.DAT", 234, nullptr, 0};
  static const SourceDef ra1{"FILES.RA", 126, nullptr, 0};
  static const SourceDef concord{"FAREAS.DAT", 391, nullptr, 0};
  static const SourceDef pb{"FILECFG.PRO", 266, nullptr, 0};
  static const SourceDef lora240{"SYSFILE.DAT", 640, nullptr, 0};
  static const SourceDef max{"FILEAREA.CTL", 0, nullptr, 0};
  static const SourceDef lora299{"FILE.DAT", 738, nullptr, 0};
  static const SourceDef ezy{"FILES.EZY", 128, "FILEPATH.EZY", 256};
  static const SourceDef tg{"FAREAS.DAT", 411, nullptr, 0};
  switch (type) {
    case 0: case 3: return &ra2;
    case 1: return &sbbs;
    case 2: case 5: case 6: return &qbbs;
    case 4: return &ra1;
    case 8: return &concord;
    case 9: return &pb;
    case 10: return &lora240;
    case 11: case 12: return &max;
    case 13: return &lora299;
    case 15: return &ezy;
    case 16: case 17: return &tg;
    default: return nullptr;
  }
}

const SourceDef* msg_source_of(int type) {
  static const SourceDef ra2{"MESSAGES.RA", 224, nullptr, 0};
  static const SourceDef sbbs{"BOARDS.BBS", 70, nullptr, 0};
  static const SourceDef qbbs{"MSGCFG.DAT", 148, nullptr, 0};
  static const SourceDef ra1{"MESSAGES.RA", 128, nullptr, 0};
  static const SourceDef concord{"MAREAS.DAT", 344, nullptr, 0};
  static const SourceDef pb{"MESSAGES.PB", 500, nullptr, 0};
  static const SourceDef lora240{"SYSMSG.DAT", 512, nullptr, 0};
  static const SourceDef max{"MSGAREA.CTL", 0, nullptr, 0};
  static const SourceDef lora299{"MSG.DAT", 755, nullptr, 0};
  static const SourceDef ezy{"MESSAGES.EZY", 272, nullptr, 0};
  static const SourceDef tg{"MAREAS.DAT", 380, nullptr, 0};
  switch (type) {
    case 0: case 3: return &ra2;
    case 1: return &sbbs;
    case 2: case 5: case 6: return &qbbs;
    case 4: return &ra1;
    case 8: return &concord;
    case 9: return &pb;
    case 10: return &lora240;
    case 11: case 12: return &max;
    case 13: return &lora299;
    case 15: return &ezy;
    case 16: case 17: return &tg;
    default: return nullptr;
  }
}

// Concord keeps its record sizes in CONFIG.DAT; the records must at least
// hold every field read from them.
constexpr std::size_t kConcordSizeAt[2] = {14, 16};  // file areas, message areas
constexpr int kConcordMinSize[2] = {352, 193};

// Message-base types.
constexpr std::int16_t kHudson = 0, kJam = 1, kGoldBase = 2, kSquish = 3, kDotMsg = 4, kEzycom = 5, kNoBase = 10;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Paths from the BBS's files are DOS paths: a '/' is a DOS separator, so it
// never turns a path into a host path.
std::string dos_separators(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The path without its leading backslashes, behind the BBS directory.
std::string under_dir(const std::string& dir, std::string path) {
  while (!path.empty() && path[0] == '\\') path.erase(0, 1);
  return dir + path;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// S(o): a length-prefixed string of at most `cap` characters; the length
// byte is clamped to the field and to the record, and a NUL among the
// characters ends the text.
std::string pas(const codec::Record& r, std::size_t off, std::size_t cap) {
  std::string s = r.pas(off, cap);
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}
// Z(o): a NUL-terminated string in a field of `width` bytes.
std::string cz(const codec::Record& r, std::size_t off, std::size_t width) { return r.str(off, width); }

std::string text_of_format(const char* fmt, const std::string& a, const std::string& b = {}) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

void remove_if_there(const std::string& path) {
  if (!path.empty() && dos::exists(path)) dos::remove_file(path);
}

// A key that tells two names of one file apart from two files.
std::string file_identity(const std::string& path) {
  std::string host = dos::host_path(path);
  std::error_code ec;
  std::filesystem::path canon = std::filesystem::weakly_canonical(host, ec);
  return ec ? host : canon.string();
}

}  // namespace

BBSInfo::BBSInfo(Config& cfg) : cfg_(cfg) {}

BBSInfo::~BBSInfo() {
  close_source(file_);
  close_source(msg_);
}

// ---------------------------------------------------------------------------
// Opening and closing

int BBSInfo::open_file_areas() { return open_source(file_, true); }
int BBSInfo::open_msg_areas() { return open_source(msg_, false); }
void BBSInfo::close_file_areas() { close_source(file_); }
void BBSInfo::close_msg_areas() { close_source(msg_); }

void BBSInfo::close_source(Source& src) {
  src.main.close();
  src.second.close();
  src.text.close();
  remove_if_there(src.temp_path);
  src.temp_path.clear();
  src.open = false;
}

int BBSInfo::open_source(Source& src, bool file_areas) {
  close_source(src);
  src.date = src.time = 0;
  src.areas_read = 0;
  src.failed = false;
  src.maximus = false;
  src.record_size = src.second_size = 0;

  // The configuration may have been loaded after this object was made.
  bbs_type_ = cfg_.body.bbs_type();
  bbs_path_ = cfg_.body.bbs_path();
  if (!bbs_path_.empty()) StrUtil::add_backslash(bbs_path_);

  const SourceDef* def = file_areas ? file_source_of(bbs_type_) : msg_source_of(bbs_type_);
  if (!def) {
    char line[96];
    std::snprintf(line, sizeof line, "! [IMPORT] No area definitions for BBS type %d", bbs_type_);
    log_.write_log(line, kLogMinimal);
    return 0;
  }
  src.path = bbs_path_ + def->file;
  src.record_size = def->record_size;
  src.second_size = def->second_size;

  if (bbs_type_ == 8) {
    const int which = file_areas ? 0 : 1;
    const std::string cfg_dat = bbs_path_ + "CONFIG.DAT";
    dos::File c;
    if (c.open(cfg_dat, dos::Access::read, dos::Share::deny_none)) {
      std::uint8_t word[2] = {0, 0};
      int size = 0;
      if (c.seek(static_cast<std::int64_t>(kConcordSizeAt[which])) && c.read_exact(word, 2))
        size = word[0] | (word[1] << 8);
      c.close();
      if (size < kConcordMinSize[which] || size > kMaxRecordSize) {
        char line[160];
        std::snprintf(line, sizeof line, "! [IMPORT] Bad record size %d in '%s'", size, cfg_dat.c_str());
        log_.write_log(line, kLogMinimal);
        return 0;
      }
      src.record_size = size;
    }
  }

  if (def->record_size == 0) {
    if (!open_maximus(src, src.path)) return 0;
  } else {
    if (!src.main.open(src.path, dos::Access::read, dos::Share::deny_none)) {
      log_.write_log(text_of_format("! Unable to open '%s' - (%s)", src.path, dos::err_text(src.main.error())),
                     kLogMinimal);
      return 0;
    }
    if (file_areas && def->second) {
      const std::string second = bbs_path_ + def->second;
      if (!src.second.open(second, dos::Access::read, dos::Share::deny_none)) {
        log_.write_log(text_of_format("! Unable to open '%s' - (%s)", second, dos::err_text(src.second.error())),
                       kLogMinimal);
        src.main.close();
        return 0;
      }
    }
  }
  // The date and time of the BBS's own file (for Maximus the control file,
  // not the expanded copy).
  dos::get_file_time(src.path, src.date, src.time);
  src.open = true;
  return 1;
}

bool BBSInfo::open_maximus(Source& src, std::string_view control_file) {
  src.maximus = true;
  const std::string temp = cfg_.body.work_path() + "MAXTMP.TEV";
  dos::TextWriter out;
  if (!out.open(temp, false)) {
    log_.write_log(text_of_format("! Unable to open '%s' - (%s)", temp, dos::err_text(out.error())), kLogMinimal);
    return false;
  }
  src.temp_path = temp;
  const bool expanded = expand_includes(out, control_file);
  const bool written = out.close();
  if (expanded && !written)
    log_.write_log(text_of_format("! [IMPORT] Unable to write '%s'", temp), kLogMinimal);
  if (!expanded || !written || !src.text.open(temp)) {
    if (expanded && written)
      log_.write_log(text_of_format("! Unable to open '%s' - (%s)", temp, dos::err_text(src.text.error())),
                     kLogMinimal);
    close_source(src);
    return false;
  }
  return true;
}

bool BBSInfo::expand_includes(dos::TextWriter& out, std::string_view path) {
  std::vector<std::string> stack;
  bbs_path_ = cfg_.body.bbs_path();
  if (!bbs_path_.empty()) StrUtil::add_backslash(bbs_path_);
  return expand(out, std::string(path), 0, stack);
}

bool BBSInfo::expand(dos::TextWriter& out, const std::string& path, int depth, std::vector<std::string>& stack) {
  if (depth > kMaxIncludeDepth) {
    log_.write_log(text_of_format("! [IMPORT] INCLUDE files nested too deeply at '%s'", path), kLogMinimal);
    return false;
  }
  const std::string id = file_identity(path);
  if (std::find(stack.begin(), stack.end(), id) != stack.end()) {
    log_.write_log(text_of_format("! [IMPORT] '%s' is included within itself", path), kLogMinimal);
    return false;
  }
  dos::TextReader in;
  if (!in.open(path)) {
    log_.write_log(text_of_format("! Unable to open '%s' - (%s)", path, dos::err_text(in.error())), kLogMinimal);
    return false;
  }
  stack.push_back(id);
  std::string line;
  while (in.read_line(line)) {
    std::string t = line;
    StrUtil::strip_eol(t);
    StrUtil::trim_left(t);
    const std::size_t sep = t.find_first_of(" \t");
    if (upper(t.substr(0, sep)) == "INCLUDE") {
      // INCLUDE without a file name is dropped.
      if (sep == std::string::npos) continue;
      std::string name = t.substr(sep + 1);
      StrUtil::trim_left(name);
      StrUtil::trim_right(name);
      if (name.empty()) continue;
      name = dos_separators(name);
      std::string target = name;
      if (!dos::has_drive(name) && !bbs_path_.empty()) {
        // A name without a drive is looked for in the BBS directory first.
        const std::string under = under_dir(bbs_path_, name);
        if (dos::exists(under) || !dos::exists(name)) target = under;
      }
      if (!expand(out, target, depth + 1, stack)) return false;
      continue;
    }
    if (!out.write_line(line)) return false;
  }
  stack.pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// Reading

int BBSInfo::next_record(Source& src, codec::Record& rec) {
  std::size_t got = 0;
  while (got < rec.size()) {
    long n = src.main.read(rec.data() + got, rec.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return 0;
  return got == rec.size() ? 1 : -1;
}

bool BBSInfo::stop(Source& src, const std::string& line) {
  log_.write_log(line, kLogMinimal);
  src.failed = true;
  return false;
}

bool BBSInfo::next_section(Source& src, std::string_view start, std::string_view end,
                           std::vector<std::pair<std::string, std::string>>& lines) {
  lines.clear();
  std::string line;
  for (;;) {
    if (!src.text.read_line(line)) return false;
    StrUtil::strip_eol(line);
    const std::string up = upper(line);
    if (contains(up, start) && !contains(up, end)) break;
  }
  while (src.text.read_line(line)) {
    StrUtil::strip_eol(line);
    if (contains(upper(line), end)) break;
    StrUtil::trim_left(line);
    // The key ends at the first blank or tab; a line without one holds no
    // value and is passed over.
    const std::size_t sep = line.find_first_of(" \t");
    if (sep == std::string::npos) continue;
    std::string value = line.substr(sep + 1);
    StrUtil::trim_left(value);
    StrUtil::trim_right(value);
    lines.emplace_back(upper(line.substr(0, sep)), std::move(value));
  }
  return true;
}

std::optional<int> BBSInfo::parse_access_level(std::string_view name) {
  static const std::pair<const char*, int> kLevels[] = {
      {"TWIT", -2},  {"DISGRACE", 0}, {"LIMITED", 1}, {"NORMAL", 2},     {"WORTHY", 3}, {"PRIVIL", 4},
      {"FAVORED", 5}, {"EXTRA", 6},   {"CLERK", 7},   {"ASSTSYSOP", 8}, {"SYSOP", 10}, {"HIDDEN", 11},
  };
  const std::string key = upper(std::string(name));
  std::optional<int> level;
  for (const auto& [text, value] : kLevels)
    if (key == text) level = value;
  return level;
}

int BBSInfo::read_file_area(TEV_FileAreaDef& a) {
  Source& src = file_;
  if (!src.open || src.failed) return 0;
  ++src.areas_read;
  a.set_lora_tag_crc(0);
  a.set_lora_tag("");
  a.set_bbs_area(0);
  if (src.maximus) {
    std::vector<std::pair<std::string, std::string>> lines;
    if (!next_section(src, "FILEAREA ", "END FILEAREA", lines)) return 0;
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    maximus_file_area(a, lines);
  } else {
    codec::Record rec(static_cast<std::size_t>(src.record_size));
    const int got = next_record(src, rec);
    if (got == 0) return 0;
    if (got < 0) return stop(src, text_of_format("! [IMPORT] Last record of '%s' is cut short", src.path));
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    convert_file_record(a, rec);
  }
  finish_file_area(a);
  return 1;
}

int BBSInfo::read_msg_area(TEV_MsgAreaDef& m) {
  Source& src = msg_;
  if (!src.open || src.failed) return 0;
  ++src.areas_read;
  m.set_msg_base_type(kNoBase);
  if (src.maximus) {
    std::vector<std::pair<std::string, std::string>> lines;
    if (!next_section(src, "MSGAREA ", "END MSGAREA", lines)) return 0;
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    maximus_msg_area(m, lines);
  } else {
    codec::Record rec(static_cast<std::size_t>(src.record_size));
    const int got = next_record(src, rec);
    if (got == 0) return 0;
    if (got < 0) return stop(src, text_of_format("! [IMPORT] Last record of '%s' is cut short", src.path));
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    convert_msg_record(m, rec);
  }
  finish_msg_area(m);
  return 1;
}

// ---------------------------------------------------------------------------
// File-area records

namespace {

// Flag bits of a file area that the import sets.
constexpr std::uint16_t kCd = TEV_FileAreaDef::kFlagCdrom;
constexpr std::uint16_t kSecond = TEV_FileAreaDef::kFlagImported;

}  // namespace

void BBSInfo::convert_file_record(TEV_FileAreaDef& a, const codec::Record& r) {
  std::uint16_t flags = static_cast<std::uint16_t>(a.area_flags() & ~(kCd | kSecond));
  std::int16_t storage = 2;
  concord_default_list_ = false;
  switch (bbs_type_) {
    case 0:
    case 3:
      a.set_area_name(pas(r, 4, 40));
      a.set_download_path(pas(r, 46, 40));
      a.set_access_level(r.u16(138));
      if (r.u8(91) != 0) flags |= kSecond;
      if (r.u8(45) & 0x08) flags |= kCd;
      storage = 0;
      if (bbs_type_ == 3) a.set_bbs_area(r.i16(0));
      break;
    case 1:
      a.set_area_name(pas(r, 0, 40));
      a.set_download_path(pas(r, 61, 40));
      a.set_list_file(pas(r, 155, 40));
      a.set_access_level(r.i16(141));
      break;
    case 2:
    case 5:
    case 6:
      a.set_area_name(pas(r, 0, 40));
      a.set_download_path(pas(r, 67, 40));
      a.set_list_file(pas(r, 134, 40));
      a.set_access_level(r.u16(210));
      break;
    case 4: {
      a.set_area_name(pas(r, 0, 30));
      a.set_download_path(pas(r, 32, 40));
      char list[96];
      std::snprintf(list, sizeof list, "%sFILES.%d", cfg_.body.cdrom_path().c_str(), file_.areas_read);
      a.set_list_file(list);
      a.set_access_level(r.u16(114));
      break;
    }
    case 8: {
      const std::uint16_t attr = r.u16(4);
      a.set_area_name(pas(r, 8, 40));
      a.set_download_path(pas(r, 160, 40));
      a.set_access_level(r.u16(122));
      if (r.u8(144) != 0) flags |= kSecond;
      if (attr & 0x40) flags |= kCd;
      if (attr & 0x200) {
        a.set_list_file(pas(r, 311, 40));
        concord_default_list_ = a.list_file().empty();
      } else {
        storage = 1;
        a.set_list_file(pas(r, 228, 82));
      }
      break;
    }
    case 9:
      a.set_area_name(cz(r, 0, 40));
      a.set_download_path(cz(r, 160, 80));
      a.set_list_file(cz(r, 80, 80));
      a.set_access_level(r.u16(240));
      if (r.u8(246) == 1) flags |= kCd;
      break;
    case 10:
      a.set_area_name(cz(r, 0, 40));
      a.set_download_path(cz(r, 112, 39));
      a.set_list_file(cz(r, 152, 40));
      a.set_access_level(r.u8(205));
      if (r.u8(533) & 0x01) flags |= kCd;
      break;
    case 13: {
      a.set_area_name(cz(r, 2, 40));
      a.set_download_path(cz(r, 177, 39));
      a.set_list_file(cz(r, 610, 40));
      a.set_access_level(r.u16(146));
      if (r.u8(433) != 0) flags |= kCd;
      storage = r.u8(608) == 1 ? 2 : 3;
      const std::string tag = cz(r, 130, 16);
      a.set_lora_tag(tag);
      a.set_lora_tag_crc(Crc32::crc32_upper_raw(a.lora_tag()));
      break;
    }
    case 15:
      a.set_area_name(pas(r, 0, 40));
      a.set_access_level(r.i16(43));
      flags |= read_ezycom_paths(a, r);
      storage = 4;
      break;
    case 16:
    case 17:
      a.set_area_name(pas(r, 0, 40));
      a.set_download_path(pas(r, 59, 45));
      a.set_list_file(pas(r, 328, 82) + pas(r, 41, 17));
      a.set_access_level(65535);
      if (r.u8(105) & 0x08) flags |= kCd;
      storage = bbs_type_ == 16 ? 5 : 6;
      break;
    default:
      break;
  }
  a.set_area_flags(flags);
  a.set_storage_type(storage);
}

std::uint16_t BBSInfo::read_ezycom_paths(TEV_FileAreaDef& a, const codec::Record& r) {
  a.set_download_path("");
  a.set_list_file("");
  const std::uint16_t n = r.u16(41);
  if (n == 0) return 0;  // an unused area names no path record
  codec::Record p(static_cast<std::size_t>(file_.second_size));
  const std::int64_t at = static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(p.size());
  if (!file_.second.seek(at) || !file_.second.read_exact(p.data(), p.size())) {
    char line[200];
    std::snprintf(line, sizeof line, "! [IMPORT] No record %u in '%sFILEPATH.EZY' for area %d", n, bbs_path_.c_str(),
                  file_.areas_read);
    log_.write_log(line, kLogMinimal);
    return 0;
  }
  a.set_download_path(pas(p, 0, 60));
  a.set_list_file(pas(p, 61, 73));
  std::uint16_t flags = 0;
  if (p.u8(145) & 0x01) flags |= kCd;
  if (p.u8(135) != 0) flags |= kSecond;
  return flags;
}

void BBSInfo::maximus_file_area(TEV_FileAreaDef& a, const std::vector<std::pair<std::string, std::string>>& lines) {
  std::uint16_t flags = static_cast<std::uint16_t>(a.area_flags() & ~(kCd | kSecond));
  std::optional<std::string> unknown_level;
  concord_default_list_ = false;
  for (const auto& [key, value] : lines) {
    if (contains(key, "TYPE")) {
      if (contains(upper(value), "CD")) flags |= kCd;
    } else if (contains(key, "ACS")) {
      if (auto level = parse_access_level(value)) {
        a.set_access_level(*level);
      } else {
        a.set_access_level(kHiddenLevel);
        unknown_level = value;
      }
    } else if (contains(key, "DESC")) {
      a.set_area_name(value);
    } else if (contains(key, "DOWNLOAD")) {
      a.set_download_path(value);
    } else if (contains(key, "FILELIST")) {
      a.set_list_file(value);
    }
  }
  a.set_area_flags(flags);
  a.set_storage_type(2);
  if (unknown_level)
    log_.write_log(text_of_format("[IMPORT] Unknown access level '%s' of file area '%s', set to HIDDEN",
                                  *unknown_level, a.area_name()),
                   kLogMinimal);
}

void BBSInfo::finish_file_area(TEV_FileAreaDef& a) {
  if (a.bbs_area() == 0) a.set_bbs_area(static_cast<std::int16_t>(file_.areas_read));

  std::string name = a.area_name();
  StrUtil::strip_eol(name);
  StrUtil::trim_right(name);
  a.set_area_name(name);

  std::string path = dos_separators(a.download_path());
  if (!path.empty()) {
    StrUtil::strip_backslash(path);
    path = upper(path);
    if (!path.empty() && !dos::has_drive(path) && !bbs_path_.empty()) {
      // A path without a drive is taken in the BBS directory, unless only
      // the path as given exists.
      const std::string under = under_dir(bbs_path_, path);
      if (dos::exists(under) || !dos::exists(path)) path = under;
    }
    // "\" alone names no directory: the path stays empty.
    if (!path.empty()) {
      const std::size_t room = TEV_FileAreaDef::Width::download_path - 2;
      if (path.size() > room) path.resize(room);
      StrUtil::add_backslash(path);
    }
  }
  a.set_download_path(path);
  a.set_list_file(dos_separators(a.list_file()));

  if (concord_default_list_ && a.list_file().empty() && !path.empty()) a.set_list_file(path + "FILES.BBS");
  concord_default_list_ = false;
}

// ---------------------------------------------------------------------------
// Message-area records

namespace {

std::int16_t concord_base(std::uint8_t v) {
  switch (v) {
    case 0: return kHudson;
    case 1: return kJam;
    case 2: return kDotMsg;
    case 3: return kSquish;
    default: return kNoBase;
  }
}
std::int16_t proboard_base(std::uint8_t v) {
  switch (v) {
    case 0: return kHudson;
    case 1: return kSquish;
    case 2: return kDotMsg;
    case 3: return kJam;
    default: return kNoBase;
  }
}
std::int16_t lora299_base(std::uint16_t v) {
  switch (v) {
    case 0: return kJam;
    case 1: return kSquish;
    case 3: return kDotMsg;
    case 5: return kHudson;
    case 6: return kGoldBase;
    default: return kNoBase;
  }
}
std::int16_t telegard_base(std::uint8_t v) {
  switch (v) {
    case 1: return kJam;
    case 2: return kSquish;
    default: return kNoBase;
  }
}

}  // namespace

void BBSInfo::convert_msg_record(TEV_MsgAreaDef& m, const codec::Record& r) {
  switch (bbs_type_) {
    case 0:
    case 3:
      m.set_msg_area_name(pas(r, 4, 40));
      m.set_msg_path(pas(r, 145, 60));
      m.set_msg_level(r.i16(52));
      m.set_msg_base_type((r.u8(47) & 0x80) ? kJam : kHudson);
      if (bbs_type_ == 3) m.set_msg_board(r.i16(0));
      break;
    case 1:
      m.set_msg_area_name(pas(r, 0, 40));
      m.set_msg_level(r.i16(47));
      m.set_msg_base_type(kHudson);
      break;
    case 2:
    case 5:
    case 6:
      m.set_msg_area_name(pas(r, 0, 40));
      m.set_msg_level(r.i16(112));
      m.set_msg_base_type(bbs_type_ == 6 ? kGoldBase : kHudson);
      break;
    case 4:
      m.set_msg_area_name(pas(r, 0, 40));
      m.set_msg_level(r.i16(48));
      m.set_msg_base_type(kHudson);
      break;
    case 8:
      m.set_msg_area_name(pas(r, 89, 40));
      m.set_msg_path(pas(r, 9, 79));
      m.set_msg_level(r.i16(191));
      m.set_msg_base_type(concord_base(r.u8(8)));
      if (m.msg_base_type() == kHudson && r.u8(183) > 0) m.set_msg_board(r.u8(183));
      break;
    case 9:
      m.set_msg_area_name(cz(r, 4, 40));
      m.set_msg_path(cz(r, 88, 82));
      m.set_msg_level(r.i16(170));
      m.set_msg_base_type(proboard_base(r.u8(87)));
      if (m.msg_base_type() == kHudson) {
        m.set_msg_board(r.i16(0));
        if (r.i16(2) > 0) m.set_msg_board(r.i16(2));
      }
      break;
    case 10: {
      m.set_msg_area_name(cz(r, 0, 72));
      m.set_msg_path(cz(r, 72, 96));
      m.set_msg_level(r.u8(206));
      std::int16_t base = (r.u8(168) & 0x40) ? kSquish : kDotMsg;
      if (r.u8(205) != 0) base = kHudson;
      if (r.u16(483) != 0) base = kGoldBase;
      m.set_msg_base_type(base);
      if (base == kHudson) m.set_msg_board(r.u8(205));
      if (base == kGoldBase) m.set_msg_board(r.i16(483));
      break;
    }
    case 13:
      m.set_msg_area_name(cz(r, 2, 40));
      m.set_msg_path(cz(r, 169, 128));
      m.set_msg_level(r.i16(146));
      m.set_msg_base_type(lora299_base(r.u16(167)));
      if (m.msg_base_type() == kHudson || m.msg_base_type() == kGoldBase) m.set_msg_board(r.i16(297));
      break;
    case 15:
      m.set_msg_area_name(pas(r, 0, 130));
      m.set_msg_level(r.i16(131));
      m.set_msg_base_type(kEzycom);
      break;
    case 16:
    case 17:
      m.set_msg_area_name(pas(r, 0, 40));
      m.set_msg_path(pas(r, 41, 40) + pas(r, 82, 187));
      m.set_msg_level(static_cast<std::int16_t>(0xFFFF));
      m.set_msg_base_type(telegard_base(r.u8(270)));
      break;
    default:
      break;
  }
}

void BBSInfo::maximus_msg_area(TEV_MsgAreaDef& m, const std::vector<std::pair<std::string, std::string>>& lines) {
  std::optional<std::string> unknown_level;
  for (const auto& [key, value] : lines) {
    if (contains(key, "STYLE")) {
      const std::string style = upper(value);
      if (contains(style, "SQUISH")) m.set_msg_base_type(kSquish);
      if (contains(style, "*.MSG")) m.set_msg_base_type(kDotMsg);
    } else if (contains(key, "ACS")) {
      if (auto level = parse_access_level(value)) {
        m.set_msg_level(static_cast<std::int16_t>(*level));
      } else {
        m.set_msg_level(kHiddenLevel);
        unknown_level = value;
      }
    } else if (contains(key, "DESC")) {
      m.set_msg_area_name(value);
    } else if (contains(key, "PATH")) {
      m.set_msg_path(value);
    }
  }
  if (unknown_level)
    log_.write_log(text_of_format("[IMPORT] Unknown access level '%s' of message area '%s', set to HIDDEN",
                                  *unknown_level, m.msg_area_name().substr(0, 35)),
                   kLogMinimal);
}

void BBSInfo::finish_msg_area(TEV_MsgAreaDef& m) {
  std::string name = m.msg_area_name();
  if (name.size() > 35) name.resize(35);
  StrUtil::strip_eol(name);
  StrUtil::trim_right(name);
  m.set_msg_area_name(name);

  if (m.msg_board() <= 0) m.set_msg_board(static_cast<std::int16_t>(msg_.areas_read));

  std::string path = upper(dos_separators(m.msg_path()));
  StrUtil::strip_backslash(path);
  if (!path.empty()) {
    const std::int16_t base = m.msg_base_type();
    const char* ext = base == kSquish ? ".SQD" : base == kJam ? ".JHR" : "";
    if (!dos::has_drive(path) && !bbs_path_.empty()) {
      // A path without a drive is taken in the BBS directory when the base
      // is found there; otherwise it stays as it was.
      const std::string under = under_dir(bbs_path_, path);
      if (dos::exists(under + ext)) path = under;
    }
    if (base == kDotMsg) {
      const std::size_t room = TEV_MsgAreaDef::Width::msg_path - 2;
      if (path.size() > room) path.resize(room);
      StrUtil::add_backslash(path);
    }
  }
  m.set_msg_path(path);
}

// ---------------------------------------------------------------------------
// Change tests

bool BBSInfo::file_areas_changed() {
  if (!open_file_areas()) return false;
  const bool changed = file_.date != cfg_.header.file_area_date() || file_.time != cfg_.header.file_area_time();
  close_file_areas();
  return changed;
}

bool BBSInfo::msg_areas_changed() {
  if (!open_msg_areas()) return false;
  const bool changed = msg_.date != cfg_.header.msg_area_date() || msg_.time != cfg_.header.msg_area_time();
  close_msg_areas();
  return changed;
}
