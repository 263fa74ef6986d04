/*
 * Fills bulletin templates with the values of a row and writes the result in up to four formats at
 * once: ASCII, ANSI, Avatar and HTML. A template is read once, cut into header, text and footer,
 * and each line is compiled per format into fixed text and row macros, so that a further row costs
 * only the filling in. The usual order is set_bulletin(), open_outputs(), then setting row and
 * calling process_template() as often as needed, and close_outputs(), which puts the finished
 * temporary files in place of the targets. output_mode is shared state: lookup(), place_value()
 * and emit() all act on the format it names.
 */
#include "templates/bulletin_templates.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/strutil.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace {

// Finished lines gather in Output::pending up to this size before they are written. end_line()
// tests it after a whole line, so a block may run over by part of a line.
constexpr std::size_t kFlushAt = 64 * 1024;

// Both marker tables are indexed by section number, in the order header, text, footer, and have to
// stay in step with TemplateText::sections.
const char* const kBeginMarkers[3] = {"<HEADER_BEGIN>", "<TEXT_BEGIN>", "<FOOTER_BEGIN>"};
const char* const kEndMarkers[3] = {"<HEADER_END>", "<TEXT_END>", "<FOOTER_END>"};
// Indexed by output mode, as is kFormatBits below: the entry at one index must mean the same
// format in both tables.
const char* const kExtensions[TEV_Bulletins::kFormats] = {".ASC", ".ANS", ".AVT", ".HTM"};
const std::uint8_t kFormatBits[TEV_Bulletins::kFormats] = {TEV_BulletinDef::kAscii, TEV_BulletinDef::kAnsi,
                                                           TEV_BulletinDef::kAvatar, TEV_BulletinDef::kHtml};

// ANSI colour codes by PC colour number.  A foreground without the bright
// bit resets bold first, so a dark colour after a bright one stays dark; a
// background takes the colour of its low three bits (there is no bright
// background in ANSI).
const char* const kAnsiForeground[16] = {"0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
                                         "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
// A foreground entry ends in ";" and a background entry in "m", so the two joined behind ESC [
// make one sequence. For the macro 1F, foreground 15 gives "1;37;" and background 1 gives "44m":
// ESC[1;37;44m.
const char* const kAnsiBackground[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};

// The -1 is how lookup() learns that a two-character name is not a colour.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Folds only a-z, whatever the locale; bytes above 127 must match exactly.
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

// format_thousands: to the nearest whole number (halves away from zero), a
// comma between groups of three digits.  Whole numbers of up to 15 digits
// are grouped here without the C library's floating-point printing.
void thousands(double v, std::string& out) {
  // Written as a negated "less than" so that a NaN, which fails every comparison, also takes the
  // library path and never reaches the integer cast below.
  if (!(std::fabs(v) < 1e15)) {
    out = StrUtil::format_thousands(v);
    return;
  }
  // Example: -1234567.5 rounds to -1234568, and the digits are stored lowest first. Read back from
  // the top, a comma follows the digits at index 6 and 3, which gives "-1,234,568". A value such
  // as -0.4 becomes the integer 0 and so loses its sign.
  const std::int64_t n = static_cast<std::int64_t>(std::round(v));
  std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
  char digits[24];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  out.clear();
  if (n < 0) out += '-';
  for (int i = len - 1; i >= 0; --i) {
    out += digits[i];
    if (i > 0 && i % 3 == 0) out += ',';
  }
}

// Five decimals of the value taken to single precision ("%.05f").  A single
// precision value times 100000 is exact in double precision, so rounding
// that product to a whole number (ties to even, as printf rounds the exact
// value) gives printf's digits without its floating-point printing.
void ratio(double v, std::string& out) {
  const double f = static_cast<double>(static_cast<float>(v));
  const double scaled = f * 100000.0;
  // Beyond this bound the product might not fit the 64-bit integer. NaN and infinity come this way
  // too, since the comparison is negated.
  if (!(std::fabs(scaled) < 9e18)) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.05f", f);
    out = buf;
    return;
  }
  // Example: 0.25 becomes 25000, the loop pads it to the six digits 025000, and the point goes in
  // before the last five: "0.25000".
  auto n = static_cast<std::uint64_t>(std::nearbyint(std::fabs(scaled)));
  char digits[32];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n || len < 6);  // at least one digit before the point
  out.clear();
  // The sign is taken from the value and not from the rounded number, so a tiny negative value
  // prints as "-0.00000", as printf does.
  if (std::signbit(f)) out += '-';
  for (int i = len - 1; i >= 0; --i) {
    out += digits[i];
    if (i == 5) out += '.';
  }
}

DateTime zero_date() {
  DateTime d;
  const std::uint8_t zeros[DateTime::kSize] = {};
  d.from_bytes(zeros);
  return d;
}

// The bulletin macros.
enum class Macro {
  // The numeric values are used as indexes into row_values_ and row_value_stamp_ and are stored in
  // Piece::macro, where a negative number means fixed text. A new macro needs an entry here before
  // count_, a name in macro_table() and a case in row_lookup().
  user_bdate, user_subdate, user_city, rank, areanum, bps, lowbps, highbps, username, useralias, filename,
  doorname, areaname, graph, filesize, filesizek, fdls, totalfiles, totalfsize, totalfsizek, totalfdls, avgfdls,
  areafiles, areasize, areasizek, areadls, posts, reads, msgs, totalposts, totalreads, totalmsgs, access,
  totalaccess, avgaccess, uls, ulsk, dls, dlsk, calls, uldl, uldlk, postcall, totaluls, totalulsk, totaldls,
  totaldlsk, totalcalls, totaluldl, totaluldlk, totalpostcall, avguls, avgulsk, avgdls, avgdlsk, avgposts,
  avgcalls, avguldl, avguldlk, avgpostcall, numxfer,
  count_  // number of macros
};

// These characters do two jobs inside a field: the first one ends the macro name, and one in last
// place selects the alignment.
bool is_mark(char c) { return c == '<' || c == '>' || c == '|'; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// With no alignment mark the value is left at its own length, neither padded nor cut. Centring is
// given width + 2, the length of the field with both its "@" signs.
void align_value(std::string& value, int width, char align) {
  if (align == '<') StrUtil::pad_right(value, width);
  else if (align == '>') StrUtil::pad_left(value, width);
  else if (align == '|') StrUtil::center_in(value, width + 2);
}

const std::unordered_map<std::string_view, Macro>& macro_table() {
  // Built on the first call and then shared. The string_view keys point at string literals, which
  // live as long as the program.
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

// The nine top-user types share one word, so a word cannot be turned back into a type. The empty
// default doubles as the test in is_bulletin_type(): a new type is not recognised until it has a
// word here.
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
    // close_outputs() leaves no file open, so what is open here belongs to a bulletin that was
    // never finished.
    if (!o.file.is_open()) continue;
    o.file.close();
    dos::remove_file(o.temp);
  }
}

// A null def keeps the current definition. In both cases the loaded templates are forgotten, so
// the next process_template() reads the files again and expands their fixed macros afresh.
void TEV_Bulletins::set_bulletin(const TEV_BulletinDef* def) {
  output_mode = kModeAscii;
  if (def) definition = *def;
  main_template_ = TemplateText{};
  html_template_ = TemplateText{};
}

// Unlike a new object, whose two dates start at the current time, a cleared row gets dates made
// from zero bytes. Changing the row does not advance row_stamp_; process_template() and
// expand_compiled() do that.
void TEV_Bulletins::clear_row() {
  row = BulletinRow{};
  row.birth_date = zero_date();
  row.subscription_date = zero_date();
}

std::string TEV_Bulletins::output_name(int mode) const {
  if (mode < 0 || mode >= kFormats) return {};
  return definition.output_filename() + kExtensions[mode];
}

// Outputs left from an earlier bulletin are finished first, since their slots are reused. The
// later steps go by is_open(), so a format whose temporary could not be opened is passed over
// while the others are written.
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

// After the first failure nothing more is written, but pending is still emptied so that it cannot
// grow for the rest of the run. The first error is kept for the message in close_outputs().
void TEV_Bulletins::flush(Output& o) {
  if (o.pending.empty()) return;
  if (!o.failed && !o.file.write(o.pending)) {
    o.failed = true;
    o.err = o.file.error();
  }
  o.pending.clear();
}

// The line end is spelled out because these outputs go through File, which is handed the bytes as
// they are, and not through TextWriter.
void TEV_Bulletins::end_line(Output& o) {
  o.pending.append("\r\n");
  if (o.pending.size() >= kFlushAt) flush(o);
}

// The target is touched only after the last block, the file flush and the close. If a step reports
// failure, the temporary is removed and the error logged, and the other formats carry on by
// themselves.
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
      // A failure for which the file gives no error code is logged as an I/O error, so the message
      // never reads as success.
      util.logf(kLogMinimal, "! [BULLETIN] Unable to write '%s' - (%s)", o.target.c_str(),
                dos::err_text(o.err == dos::Err::ok ? dos::Err::io : o.err));
    }
    // Resetting the slot makes a second call, or the destructor, pass over it.
    o = Output{};
  }
}

// Loads the template on first use and compiles the wanted section for the modes asked for, each
// once. The result points into t, so it holds only until set_bulletin() replaces the templates.
// Null means the template could not be read.
const std::array<std::vector<TEV_Bulletins::CompiledLine>, TEV_Bulletins::kFormats>* TEV_Bulletins::section_lines(
    TemplateText& t, const std::string& path, int section, int first_mode, int last_mode) {
  if (!t.loaded) {
    // Set before the file is tried: an unreadable template is logged once, and later calls return
    // null by way of readable without trying again.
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
    // Since each search starts at the top, the sections may stand in any order. A missing begin
    // marker leaves its section empty, a missing end marker lets it run to the end of the file,
    // and of repeated begin markers only the first counts.
    for (int s = 0; s < 3; ++s) {
      std::size_t i = 0;
      while (i < lines.size() && !equals_no_case(lines[i], kBeginMarkers[s])) ++i;
      if (i == lines.size()) continue;
      for (++i; i < lines.size() && !equals_no_case(lines[i], kEndMarkers[s]); ++i) t.sections[s].push_back(lines[i]);
    }
  }
  if (!t.readable) return nullptr;
  auto& compiled = t.compiled[section];
  for (int m = first_mode; m <= last_mode; ++m) {
    // Lines already compiled are used again for every later row. Macros outside the row table
    // therefore keep the value they had when the section was first used.
    if (!compiled[m].empty() || t.sections[section].empty()) continue;
    for (const std::string& line : t.sections[section]) compiled[m].push_back(compile(line, m));
  }
  return &compiled;
}

// Cuts a line into fixed text and row macros. "Hi @USERNAME<<@!" becomes the text "Hi ", the macro
// username with width 10 and alignment '<', and the text "!". Everything that does not come from
// the row is expanded here, which is why the result is valid for one mode only.
TEV_Bulletins::CompiledLine TEV_Bulletins::compile(std::string_view line, int mode) {
  const int saved_mode = output_mode;
  // lookup() and place_value() read the mode from this member, so it is switched for the length of
  // the call and put back at the end.
  output_mode = mode;
  CompiledLine pieces;
  std::string text, name, value;
  const auto& table = macro_table();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c != '@') {
      text += c;
      ++i;
      continue;
    }
    // As expand_macros(): the field runs to the next "@"; a NUL, a blank
    // or the end of the line first makes the "@" plain text.
    std::size_t end = i + 1;
    while (end < line.size() && line[end] != '@' && line[end] != ' ' && line[end] != '\0') ++end;
    // Only the "@" itself becomes text and the scan resumes right behind it, so in "a @ @RANK@"
    // the second "@" still opens a field.
    if (end >= line.size() || line[end] != '@') {
      text += '@';
      ++i;
      continue;
    }
    // The whole token counts for the width, marks included: "RANK>>>" has the name RANK, width 7
    // and alignment '>'.
    const std::string_view token = line.substr(i + 1, end - i - 1);
    i = end + 1;
    name.clear();
    for (char t : token) {
      if (is_mark(t)) break;
      name += ascii_upper(t);
    }
    // The limit leaves room for the width + 2 in align_value() without overflowing int.
    const int width = static_cast<int>(std::min<std::size_t>(token.size(), INT_MAX - 2));
    const char last = token.empty() ? '\0' : token.back();
    const char align = is_mark(last) ? last : '\0';
    // CLS and two-character colour names depend on the mode alone, so they skip the table and are
    // expanded below, in line with the order in which lookup() tests names.
    const auto it = name == "CLS" || name.size() == 2 ? table.end() : table.find(name);
    if (it != table.end()) {
      if (!text.empty()) pieces.push_back({std::move(text), -1, 0, 0});
      // A moved-from string has no specified content, so it is emptied before more text is
      // collected.
      text.clear();
      pieces.push_back({{}, static_cast<int>(it->second), width, align});
      continue;
    }
    // The same on every row: expanded now.
    value.clear();
    lookup(name, value);
    align_value(value, width, align);
    // Escaping comes after alignment so that the width counts visible characters: "&" takes one
    // column, not the five of "&amp;".
    place_value(value);
    text += value;
  }
  // A line without any output still gets one empty piece, so a compiled line is never empty.
  if (!text.empty() || pieces.empty()) pieces.push_back({std::move(text), -1, 0, 0});
  output_mode = saved_mode;
  return pieces;
}

// Returns a reference, either straight into row for plain texts or into the cache for formatted
// values. A number is formatted at most once per row_stamp_ and then serves all formats, which is
// why the callers of emit() advance the stamp first.
const std::string& TEV_Bulletins::row_value(int macro) {
  if (row_values_.empty()) {
    row_values_.resize(static_cast<std::size_t>(Macro::count_));
    row_value_stamp_.assign(static_cast<std::size_t>(Macro::count_), 0);
  }
  // The row's texts as they stand.
  switch (static_cast<Macro>(macro)) {
    case Macro::user_city: return row.user_city;
    case Macro::username: return row.user_name;
    case Macro::useralias: return row.user_alias;
    case Macro::filename: return row.file_name;
    case Macro::doorname: return row.door_name;
    case Macro::areaname: return row.area_name;
    case Macro::graph: return row.graph;
    default: break;
  }
  const auto m = static_cast<std::size_t>(macro);
  if (row_value_stamp_[m] != row_stamp_) {
    row_lookup(macro, row_values_[m]);
    row_value_stamp_[m] = row_stamp_;
  }
  return row_values_[m];
}

// Appends one compiled line to out. Values that need no escaping and no centring are padded or cut
// directly in out; the rest go through a scratch copy and must give the same result as
// align_value() followed by place_value().
void TEV_Bulletins::emit(const CompiledLine& line, std::string& out) {
  const std::size_t start = out.size();
  for (const Piece& p : line) {
    if (p.macro < 0) {
      out += p.text;
      continue;
    }
    const std::string& value = row_value(p.macro);
    const bool plain = output_mode != kModeHtml || value.find_first_of("&<>\"") == std::string::npos;
    const std::size_t width = static_cast<std::size_t>(p.width);
    if (plain && p.align == '\0') {
      out += value;
      continue;
    }
    // The two paddings straight into the line (as pad_right / pad_left).
    if (plain && p.align == '<') {
      // Too long a value loses its end: at width 4, "Anna Lee" becomes "Anna".
      out.append(value, 0, std::min(width, value.size()));
      if (value.size() < width) out.append(width - value.size(), ' ');
      continue;
    }
    if (plain && p.align == '>') {
      if (value.size() < width) out.append(width - value.size(), ' ');
      // Here a long value loses its front instead: at width 3, "1,234" becomes "234".
      out.append(value, value.size() > width ? value.size() - width : 0, std::string::npos);
      continue;
    }
    // Worked on in a copy, because value refers to the row or to the cache that other formats
    // still read.
    piece_ = value;
    align_value(piece_, p.width, p.align);
    place_value(piece_);
    out += piece_;
  }
  // Measured from start because out may already hold earlier lines. The count is in bytes and
  // includes colour codes and HTML entities.
  output_column = static_cast<int>(std::min<std::size_t>(out.size() - start, INT_MAX));
}

// Expands a single line outside any template. The new stamp makes row values current, and out is
// replaced, not added to. Compiling copies all that is needed before out is cleared, so line may
// even be a view into out.
void TEV_Bulletins::expand_compiled(std::string_view line, int mode, std::string& out) {
  ++row_stamp_;
  const CompiledLine compiled = compile(line, mode);
  const int saved_mode = output_mode;
  output_mode = mode;
  out.clear();
  emit(compiled, out);
  output_mode = saved_mode;
}

// Writes one section, filled from the current row, to every open output. It is called once for
// each header or footer and again for each row of the text; the section number is checked because
// it indexes the template arrays.
void TEV_Bulletins::process_template(int section) {
  if (section < kHeaderSection || section > kFooterSection) {
    util.write_log("! [MACROS_OBJ] Invalid mode to process_template() method", kLogMinimal);
    return;
  }
  // The row may have changed since the last section.
  ++row_stamp_;
  const auto* lines = section_lines(main_template_, definition.template_file(), section, kModeAscii, kModeAvatar);
  if (!lines) return;
  for (int m = kModeAscii; m <= kModeAvatar; ++m) {
    if (!outputs_[m].file.is_open()) continue;
    // Tells emit() which format's escaping applies. Unlike compile(), this method does not restore
    // the earlier mode.
    output_mode = m;
    for (const CompiledLine& line : (*lines)[m]) {
      emit(line, outputs_[m].pending);
      end_line(outputs_[m]);
    }
  }
  // The HTML template is a file of its own and is read only when an HTML output is open.
  if (!outputs_[kModeHtml].file.is_open()) return;
  const auto* html = section_lines(html_template_, definition.html_template_file(), section, kModeHtml, kModeHtml);
  if (!html) return;
  output_mode = kModeHtml;
  for (const CompiledLine& line : (*html)[kModeHtml]) {
    emit(line, outputs_[kModeHtml].pending);
    end_line(outputs_[kModeHtml]);
  }
}

// Escapes a value for HTML and leaves it alone in the other modes. Only values pass through here,
// never the template's own text, so markup in the template survives. One pass over the input means
// an "&" that was just written is not escaped again: "a<b" becomes "a&lt;b".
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

// Names are tried in a fixed order: CLS, two-character colours, the row table, then the base
// class. value starts as the undefined-macro text.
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
      // Background in the high four bits, foreground in the low four: the macro 1F gives the byte
      // 0x1F. In ASCII and HTML a colour macro leaves nothing behind.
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
  row_lookup(static_cast<int>(it->second), value);
}

// Formats one row macro afresh, without the cache. Counts and sizes go through thousands(), ratios
// through ratio(). The plain texts are handled here as well because lookup() comes this way
// directly, while row_value() answers them itself.
void TEV_Bulletins::row_lookup(int macro, std::string& value) {
  const BulletinRow& r = row;
  const bool msg_overview = definition.type() == kBulletinMsgAreas;
  switch (static_cast<Macro>(macro)) {
    case Macro::user_bdate: value = r.birth_date.format_date(6); break;
    case Macro::user_subdate: value = r.subscription_date.format_date(6); break;
    case Macro::user_city: value = r.user_city; break;
    case Macro::rank: thousands(r.rank, value); break;
    case Macro::areanum: thousands(r.area_number, value); break;
    case Macro::bps: thousands(r.bps, value); break;
    case Macro::lowbps: thousands(r.low_bps, value); break;
    case Macro::highbps: thousands(r.high_bps, value); break;
    case Macro::username: value = r.user_name; break;
    case Macro::useralias: value = r.user_alias; break;
    case Macro::filename: value = r.file_name; break;
    case Macro::doorname: value = r.door_name; break;
    case Macro::areaname: value = r.area_name; break;
    case Macro::graph: value = r.graph; break;
    case Macro::filesize: thousands(r.file_size, value); break;
    case Macro::filesizek: thousands(r.file_size_k, value); break;
    case Macro::fdls: thousands(r.fdls, value); break;
    case Macro::totalfiles: thousands(r.total_files, value); break;
    case Macro::totalfsize: thousands(r.total_fsize, value); break;
    case Macro::totalfsizek: thousands(r.total_fsize_k, value); break;
    case Macro::totalfdls: thousands(r.total_fdls, value); break;
    case Macro::avgfdls: thousands(r.avg_fdls, value); break;
    case Macro::areafiles: thousands(r.area_files, value); break;
    case Macro::areasize: thousands(r.area_size, value); break;
    case Macro::areasizek: thousands(r.area_size_k, value); break;
    case Macro::areadls: thousands(r.area_dls, value); break;
    // The same name serves two kinds of bulletin: for message areas it reads the msg_ fields of
    // the row, otherwise the user's own count.
    case Macro::posts: thousands(msg_overview ? r.msg_posts : r.posts, value); break;
    // Reads and message counts exist only for message areas; in another bulletin the macro shows
    // the undefined-macro text and not a misleading 0.
    case Macro::reads:
      if (msg_overview) thousands(r.msg_reads, value);
      else value.assign(kUndefinedMacro);
      break;
    case Macro::msgs:
      if (msg_overview) thousands(r.msg_count, value);
      else value.assign(kUndefinedMacro);
      break;
    case Macro::totalposts: thousands(msg_overview ? r.msg_total_posts : r.total_posts, value); break;
    case Macro::totalreads:
      if (msg_overview) thousands(r.msg_total_reads, value);
      else value.assign(kUndefinedMacro);
      break;
    case Macro::totalmsgs:
      if (msg_overview) thousands(r.msg_total_count, value);
      else value.assign(kUndefinedMacro);
      break;
    case Macro::access: thousands(r.access, value); break;
    case Macro::totalaccess: thousands(r.total_access, value); break;
    case Macro::avgaccess: thousands(r.avg_access, value); break;
    case Macro::uls: thousands(r.uls, value); break;
    case Macro::ulsk: thousands(r.ulsk, value); break;
    case Macro::dls: thousands(r.dls, value); break;
    case Macro::dlsk: thousands(r.dlsk, value); break;
    case Macro::calls: thousands(r.calls, value); break;
    case Macro::uldl: ratio(r.uldl, value); break;
    case Macro::uldlk: ratio(r.uldlk, value); break;
    case Macro::postcall: ratio(r.postcall, value); break;
    case Macro::totaluls: thousands(r.total_uls, value); break;
    case Macro::totalulsk: thousands(r.total_ulsk, value); break;
    case Macro::totaldls: thousands(r.total_dls, value); break;
    case Macro::totaldlsk: thousands(r.total_dlsk, value); break;
    case Macro::totalcalls: thousands(r.total_calls, value); break;
    case Macro::totaluldl: ratio(r.total_uldl, value); break;
    case Macro::totaluldlk: ratio(r.total_uldlk, value); break;
    case Macro::totalpostcall: ratio(r.total_postcall, value); break;
    case Macro::avguls: thousands(r.avg_uls, value); break;
    case Macro::avgulsk: thousands(r.avg_ulsk, value); break;
    case Macro::avgdls: thousands(r.avg_dls, value); break;
    case Macro::avgdlsk: thousands(r.avg_dlsk, value); break;
    case Macro::avgposts: thousands(r.avg_posts, value); break;
    case Macro::avgcalls: thousands(r.avg_calls, value); break;
    case Macro::avguldl: ratio(r.avg_uldl, value); break;
    case Macro::avguldlk: ratio(r.avg_uldlk, value); break;
    case Macro::avgpostcall: ratio(r.avg_postcall, value); break;
    case Macro::numxfer: thousands(r.num_xfer, value); break;
    case Macro::count_: value.assign(kUndefinedMacro); break;
  }
}
