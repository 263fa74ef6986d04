#include "templates/bulletin_templates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/strutil.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

const char* const kBeginMarkers[3] = {"<HEADER_BEGIN>", "<TEXT_BEGIN>", "<FOOTER_BEGIN>"};
const char* const kEndMarkers[3] = {"<HEADER_END>", "<TEXT_END>", "<FOOTER_END>"};
const char* const kExtensions[TEV_Bulletins::kFormats] = {".ASC", ".ANS", ".AVT", ".HTM"};
const std::uint8_t kFormatBits[TEV_Bulletins::kFormats] = {TEV_BulletinDef::kAscii, TEV_BulletinDef::kAnsi,
                                                           TEV_BulletinDef::kAvatar, TEV_BulletinDef::kHtml};

// ANSI colour codes by PC colour number.  A foreground without the bright
// bit resets bold first, so a dark colour after a bright one stays dark; a
// background takes the colour of its low three bits (there is no bright
// background in ANSI).
const char* const kAnsiForeground[16] = {"0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
                                         "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
const char* const kAnsiBackground[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool equals_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string thousands(double v) { return StrUtil::format_thousands(v); }

// Five decimals of the value taken to single precision.
std::string ratio(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.05f", static_cast<double>(static_cast<float>(v)));
  return buf;
}

DateTime zero_date() {
  DateTime d;
  const std::uint8_t zeros[DateTime::kSize] = {};
  d.from_bytes(zeros);
  return d;
}

// The bulletin macros.
enum class Macro {
  user_bdate, user_subdate, user_city, rank, areanum, bps, lowbps, highbps, username, useralias, filename,
  doorname, areaname, graph, filesize, filesizek, fdls, totalfiles, totalfsize, totalfsizek, totalfdls, avgfdls,
  areafiles, areasize, areasizek, areadls, posts, reads, msgs, totalposts, totalreads, totalmsgs, access,
  totalaccess, avgaccess, uls, ulsk, dls, dlsk, calls, uldl, uldlk, postcall, totaluls, totalulsk, totaldls,
  totaldlsk, totalcalls, totaluldl, totaluldlk, totalpostcall, avguls, avgulsk, avgdls, avgdlsk, avgposts,
  avgcalls, avguldl, avguldlk, avgpostcall, numxfer,
};

const std::unordered_map<std::string_view, Macro>& macro_table() {
  static const std::unordered_map<std::string_view, Macro> table = {
      {"USER_BDATE", Macro::user_bdate},   {"USER_SUBDATE", Macro::user_subdate},
      {"USER_CITY", Macro::user_city},     {"RANK", Macro::rank},
      {"AREANUM", Macro::areanum},         {"BPS", Macro::bps},
      {"LOWBPS", Macro::lowbps},           {"HIGHBPS", Macro::highbps},
      {"USERNAME", Macro::username},       {"USERALIAS", Macro::useralias},
      {"FILENAME", Macro::filename},       {"DOORNAME", Macro::doorname},
      {"AREANAME", Macro::areaname},       {"GRAPH", Macro::graph},
      {"FILESIZE", Macro::filesize},       {"FILESIZEK", Macro::filesizek},
      {"FDLS", Macro::fdls},               {"TOTALFILES", Macro::totalfiles},
      {"TOTALFSIZE", Macro::totalfsize},   {"TOTALFSIZEK", Macro::totalfsizek},
      {"TOTALFDLS", Macro::totalfdls},     {"AVGFDLS", Macro::avgfdls},
      {"AREAFILES", Macro::areafiles},     {"AREASIZE", Macro::areasize},
      {"AREASIZEK", Macro::areasizek},     {"AREADLS", Macro::areadls},
      {"POSTS", Macro::posts},             {"READS", Macro::reads},
      {"MSGS", Macro::msgs},               {"TOTALPOSTS", Macro::totalposts},
      {"TOTALREADS", Macro::totalreads},   {"TOTALMSGS", Macro::totalmsgs},
      {"ACCESS", Macro::access},           {"TOTALACCESS", Macro::totalaccess},
      {"AVGACCESS", Macro::avgaccess},     {"ULS", Macro::uls},
      {"ULSK", Macro::ulsk},               {"DLS", Macro::dls},
      {"DLSK", Macro::dlsk},               {"CALLS", Macro::calls},
      {"ULDL", Macro::uldl},               {"ULDLK", Macro::uldlk},
      {"POSTCALL", Macro::postcall},       {"TOTALULS", Macro::totaluls},
      {"TOTALULSK", Macro::totalulsk},     {"TOTALDLS", Macro::totaldls},
      {"TOTALDLSK", Macro::totaldlsk},     {"TOTALCALLS", Macro::totalcalls},
      {"TOTALULDL", Macro::totaluldl},     {"TOTALULDLK", Macro::totaluldlk},
      {"TOTALPOSTCALL", Macro::totalpostcall}, {"AVGULS", Macro::avguls},
      {"AVGULSK", Macro::avgulsk},         {"AVGDLS", Macro::avgdls},
      {"AVGDLSK", Macro::avgdlsk},         {"AVGPOSTS", Macro::avgposts},
      {"AVGCALLS", Macro::avgcalls},       {"AVGULDL", Macro::avguldl},
      {"AVGULDLK", Macro::avguldlk},       {"AVGPOSTCALL", Macro::avgpostcall},
      {"NUMXFER", Macro::numxfer},
  };
  return table;
}

}  // namespace

std::string_view bulletin_option_word(int type) {
  switch (type) {
    case kBulletinTopUploads:
    case kBulletinTopUploadKb:
    case kBulletinTopDownloads:
    case kBulletinTopDownloadKb:
    case kBulletinTopUlDlRatio:
    case kBulletinTopUlDlKbRatio:
    case kBulletinTopPosters:
    case kBulletinTopCallers:
    case kBulletinTopPostCallRatio: return "TOPUSERS";
    case kBulletinTopFiles: return "TOPFILE";
    case kBulletinFileAreas: return "FILEOVR";
    case kBulletinMsgAreas: return "MSGOVR";
    case kBulletinDoors: return "DOORS";
    case kBulletinDailyDownloads: return "DAILYDL";
    case kBulletinDailyUploads: return "DAILYUL";
    case kBulletinUserList: return "USERLIST";
    case kBulletinTodaysCalls: return "TODAYCALL";
    case kBulletinBirthdays: return "BDAYLIST";
    case kBulletinSubscriptions: return "SUBLIST";
    default: return "";
  }
}

bool is_bulletin_type(int type) { return !bulletin_option_word(type).empty(); }

TEV_Bulletins::TEV_Bulletins() {
  row.birth_date.set_now();
  row.subscription_date.set_now();
}

TEV_Bulletins::~TEV_Bulletins() {
  // Outputs still open at the end are dropped: the bulletin files stay as
  // they were.
  for (Output& o : outputs_) {
    if (!o.file.is_open()) continue;
    o.file.close();
    dos::remove_file(o.temp);
  }
}

void TEV_Bulletins::set_bulletin(const TEV_BulletinDef* def) {
  output_mode = kModeAscii;
  if (def) definition = *def;
  main_template_ = TemplateText{};
  html_template_ = TemplateText{};
}

void TEV_Bulletins::clear_row() {
  row = BulletinRow{};
  row.birth_date = zero_date();
  row.subscription_date = zero_date();
}

std::string TEV_Bulletins::output_name(int mode) const {
  if (mode < 0 || mode >= kFormats) return {};
  return definition.output_filename() + kExtensions[mode];
}

void TEV_Bulletins::open_outputs() {
  close_outputs();
  const std::uint8_t format = definition.format();
  for (int m = 0; m < kFormats; ++m) {
    if (!(format & kFormatBits[m])) continue;
    Output& o = outputs_[m];
    o = Output{};
    o.target = output_name(m);
    o.temp = dos::temp_beside(o.target, ".$$$");
    if (o.temp.empty()) continue;
    if (!o.file.open(o.temp, dos::Access::write, dos::Share::deny_all, dos::Create::create_truncate)) continue;
  }
}

void TEV_Bulletins::flush(Output& o) {
  if (o.pending.empty()) return;
  if (!o.failed && !o.file.write(o.pending)) {
    o.failed = true;
    o.err = o.file.error();
  }
  o.pending.clear();
}

void TEV_Bulletins::write_line(Output& o, std::string_view text) {
  o.pending.append(text);
  o.pending.append("\r\n");
  if (o.pending.size() >= kFlushAt) flush(o);
}

void TEV_Bulletins::close_outputs() {
  for (Output& o : outputs_) {
    if (!o.file.is_open()) continue;
    flush(o);
    if (!o.failed && !o.file.flush()) {
      o.failed = true;
      o.err = o.file.error();
    }
    o.file.close();
    if (!o.failed) {
      o.err = dos::replace_with_temp(o.temp, o.target);
      o.failed = o.err != dos::Err::ok;
    }
    if (o.failed) {
      dos::remove_file(o.temp);
      util.logf(kLogMinimal, "! [BULLETIN] Unable to write '%s' - (%s)", o.target.c_str(),
                dos::err_text(o.err == dos::Err::ok ? dos::Err::io : o.err));
    }
    o = Output{};
  }
}

const std::vector<std::string>* TEV_Bulletins::section_lines(TemplateText& t, const std::string& path, int section) {
  if (!t.loaded) {
    t.loaded = true;
    dos::TextReader in;
    if (!in.open(path, dos::Share::deny_write)) {
      util.logf(kLogMinimal, "! [MACRO_OBJ] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(in.error()));
      return nullptr;
    }
    t.readable = true;
    // Each section is looked for from the start of the file.
    std::vector<std::string> lines;
    std::string line;
    while (in.read_line(line)) {
      StrUtil::strip_eol(line);
      lines.push_back(line);
    }
    for (int s = 0; s < 3; ++s) {
      std::size_t i = 0;
      while (i < lines.size() && !equals_no_case(lines[i], kBeginMarkers[s])) ++i;
      if (i == lines.size()) continue;
      t.found[s] = true;
      for (++i; i < lines.size() && !equals_no_case(lines[i], kEndMarkers[s]); ++i) t.sections[s].push_back(lines[i]);
    }
  }
  if (!t.readable) return nullptr;
  return &t.sections[section];
}

void TEV_Bulletins::process_template(int section) {
  if (section < kHeaderSection || section > kFooterSection) {
    util.write_log("! [MACROS_OBJ] Invalid mode to process_template() method", kLogMinimal);
    return;
  }
  const std::vector<std::string>* lines = section_lines(main_template_, definition.template_file(), section);
  if (!lines) return;
  for (const std::string& line : *lines) {
    for (int m = kModeAscii; m <= kModeAvatar; ++m) {
      if (!outputs_[m].file.is_open()) continue;
      output_mode = m;
      expand_macros(line, line_out_);
      write_line(outputs_[m], line_out_);
    }
  }
  if (!outputs_[kModeHtml].file.is_open()) return;
  const std::vector<std::string>* html = section_lines(html_template_, definition.html_template_file(), section);
  if (!html) return;
  output_mode = kModeHtml;
  for (const std::string& line : *html) {
    expand_macros(line, line_out_);
    write_line(outputs_[kModeHtml], line_out_);
  }
}

void TEV_Bulletins::place_value(std::string& value) {
  if (output_mode != kModeHtml) return;
  if (value.find_first_of("&<>\"") == std::string::npos) return;
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  value.swap(out);
}

void TEV_Bulletins::lookup(std::string_view name, std::string& value) {
  value.assign(kUndefinedMacro);
  if (name == "CLS") {
    if (output_mode == kModeAnsi) value = "\x1b[2J";
    else if (output_mode == kModeAvatar) value = "\x0c";
    else value.clear();
    return;
  }
  if (name.size() == 2) {
    // A colour: background, foreground.  A digit outside 0-F gives no
    // colour at all.
    value.clear();
    const int bg = hex_digit(name[0]), fg = hex_digit(name[1]);
    if (bg < 0 || fg < 0) return;
    if (output_mode == kModeAnsi) {
      value = "\x1b[";
      value += kAnsiForeground[fg];
      value += kAnsiBackground[bg & 7];
    } else if (output_mode == kModeAvatar) {
      value += '\x16';
      value += '\x01';
      value += static_cast<char>(bg * 16 + fg);
    }
    return;
  }
  const auto& table = macro_table();
  const auto it = table.find(name);
  if (it == table.end()) {
    TEV_Headers::lookup(name, value);
    return;
  }
  const BulletinRow& r = row;
  const bool msg_overview = definition.type() == kBulletinMsgAreas;
  switch (it->second) {
    case Macro::user_bdate: value = r.birth_date.format_date(6); break;
    case Macro::user_subdate: value = r.subscription_date.format_date(6); break;
    case Macro::user_city: value = r.user_city; break;
    case Macro::rank: value = thousands(r.rank); break;
    case Macro::areanum: value = thousands(r.area_number); break;
    case Macro::bps: value = thousands(r.bps); break;
    case Macro::lowbps: value = thousands(r.low_bps); break;
    case Macro::highbps: value = thousands(r.high_bps); break;
    case Macro::username: value = r.user_name; break;
    case Macro::useralias: value = r.user_alias; break;
    case Macro::filename: value = r.file_name; break;
    case Macro::doorname: value = r.door_name; break;
    case Macro::areaname: value = r.area_name; break;
    case Macro::graph: value = r.graph; break;
    case Macro::filesize: value = thousands(r.file_size); break;
    case Macro::filesizek: value = thousands(r.file_size_k); break;
    case Macro::fdls: value = thousands(r.fdls); break;
    case Macro::totalfiles: value = thousands(r.total_files); break;
    case Macro::totalfsize: value = thousands(r.total_fsize); break;
    case Macro::totalfsizek: value = thousands(r.total_fsize_k); break;
    case Macro::totalfdls: value = thousands(r.total_fdls); break;
    case Macro::avgfdls: value = thousands(r.avg_fdls); break;
    case Macro::areafiles: value = thousands(r.area_files); break;
    case Macro::areasize: value = thousands(r.area_size); break;
    case Macro::areasizek: value = thousands(r.area_size_k); break;
    case Macro::areadls: value = thousands(r.area_dls); break;
    case Macro::posts: value = thousands(msg_overview ? r.msg_posts : r.posts); break;
    case Macro::reads:
      if (msg_overview) value = thousands(r.msg_reads);
      break;
    case Macro::msgs:
      if (msg_overview) value = thousands(r.msg_count);
      break;
    case Macro::totalposts: value = thousands(msg_overview ? r.msg_total_posts : r.total_posts); break;
    case Macro::totalreads:
      if (msg_overview) value = thousands(r.msg_total_reads);
      break;
    case Macro::totalmsgs:
      if (msg_overview) value = thousands(r.msg_total_count);
      break;
    case Macro::access: value = thousands(r.access); break;
    case Macro::totalaccess: value = thousands(r.total_access); break;
    case Macro::avgaccess: value = thousands(r.avg_access); break;
    case Macro::uls: value = thousands(r.uls); break;
    case Macro::ulsk: value = thousands(r.ulsk); break;
    case Macro::dls: value = thousands(r.dls); break;
    case Macro::dlsk: value = thousands(r.dlsk); break;
    case Macro::calls: value = thousands(r.calls); break;
    case Macro::uldl: value = ratio(r.uldl); break;
    case Macro::uldlk: value = ratio(r.uldlk); break;
    case Macro::postcall: value = ratio(r.postcall); break;
    case Macro::totaluls: value = thousands(r.total_uls); break;
    case Macro::totalulsk: value = thousands(r.total_ulsk); break;
    case Macro::totaldls: value = thousands(r.total_dls); break;
    case Macro::totaldlsk: value = thousands(r.total_dlsk); break;
    case Macro::totalcalls: value = thousands(r.total_calls); break;
    case Macro::totaluldl: value = ratio(r.total_uldl); break;
    case Macro::totaluldlk: value = ratio(r.total_uldlk); break;
    case Macro::totalpostcall: value = ratio(r.total_postcall); break;
    case Macro::avguls: value = thousands(r.avg_uls); break;
    case Macro::avgulsk: value = thousands(r.avg_ulsk); break;
    case Macro::avgdls: value = thousands(r.avg_dls); break;
    case Macro::avgdlsk: value = thousands(r.avg_dlsk); break;
    case Macro::avgposts: value = thousands(r.avg_posts); break;
    case Macro::avgcalls: value = thousands(r.avg_calls); break;
    case Macro::avguldl: value = ratio(r.avg_uldl); break;
    case Macro::avguldlk: value = ratio(r.avg_uldlk); break;
    case Macro::avgpostcall: value = ratio(r.avg_postcall); break;
    case Macro::numxfer: value = thousands(r.num_xfer); break;
  }
}
