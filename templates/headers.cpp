/*
 * Expands the macros of list headers and file lines and lays out descriptions as indented blocks.
 * TEV_Headers::lookup() asks the common macros first and tries the area names only where the
 * undefined mark is left. TEV_Allfiles::lookup() answers from the loaded entry alone and hands
 * DESC and DESCDL to format_description(). That method starts from output_column, which the macro
 * engine updates while it writes the line, so set_file() has to run before each file line is
 * expanded.
 */
#include "templates/headers.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_break(char c) { return c == '\r' || c == '\n'; }

// Whether a description keeps its own line breaks: it holds a line of 20 or
// more characters without white space (a row of dashes), line-drawing
// characters or an empty line, or every line already fits the wrap width.
bool shown_as_typed(std::string_view d, std::size_t wrap_width) {
  // Only lines closed by a break are tested here. A long word after the last break does not count,
  // so it can still be wrapped.
  std::size_t start = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (!is_break(d[i])) continue;
    std::string_view ln = d.substr(start, i - start);
    if (ln.size() >= 20 && std::none_of(ln.begin(), ln.end(), [](char c) { return is_space(static_cast<unsigned char>(c)); }))
      return true;
    start = i + 1;
  }
  for (char c : d) {
    // Where char is signed these bytes are negative, so the range test needs the unsigned value.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 176 && u <= 223) return true;
  }
  // "\n\r" finds the empty line between two CR LF pairs.
  if (d.find("\n\n") != std::string_view::npos || d.find("\n\r") != std::string_view::npos) return true;
  std::size_t longest = 0, len = 0;
  for (char c : d) {
    if (is_break(c)) {
      longest = std::max(longest, len);
      len = 0;
    } else {
      ++len;
    }
  }
  // The last line has no break behind it and is measured here.
  longest = std::max(longest, len);
  return longest <= wrap_width;
}

// Hours are not reduced to days: 66666 seconds give 18:31:06, and 100 hours or more simply take
// more digits.
std::string hms(std::int64_t t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(t / 3600),
                static_cast<long long>((t / 60) % 60), static_cast<long long>(t % 60));
  return buf;
}

// " --- D/L time:  @2400: 02:13:20    @14.4k: ..." for a file of `size` bytes.
std::string download_times(std::int32_t size) {
  // Widened before the multiplication, since a large size times 8 does not fit in 32 bits. Seconds
  // are cut, not rounded: 2400000 bytes are 19200000 bits, at 14400 a second 1333, shown as
  // 00:22:13.
  std::int64_t bits = static_cast<std::int64_t>(std::max<std::int32_t>(size, 0)) * 8;
  return " --- D/L time:  @2400: " + hms(bits / 2400) + "    @14.4k: " + hms(bits / 14400) +
         "    @28.8k: " + hms(bits / 28800) + "    @64k: " + hms(bits / 64000);
}

}  // namespace

// ---- TEV_Headers ----

TEV_Headers::TEV_Headers(const TEV_FileAreaDef* area_record, const HeaderTotals* area_totals) {
  if (area_record) area = *area_record;
  if (area_totals) totals = *area_totals;
}

void TEV_Headers::lookup(std::string_view name, std::string& value) {
  Macros::lookup(name, value);
  // A name that neither lookup knows keeps the mark and shows up in the output as "[UNDEFINED]".
  if (!is_undefined(value)) return;
  if (name == "AREANAME") value = area.area_name();
  else if (name == "AREANUM") value = StrUtil::format_thousands(totals.area_number);
  else if (name == "FILES") value = StrUtil::format_thousands(totals.area_files);
  else if (name == "BYTES") value = StrUtil::format_thousands(totals.area_bytes);
  else if (name == "BYTESK") value = StrUtil::format_thousands(totals.area_bytes / 1024.0);
  else if (name == "DLS") value = StrUtil::format_thousands(totals.area_downloads);
  else if (name == "TOTALFILES") value = StrUtil::format_thousands(totals.total_files);
  else if (name == "TOTALBYTES") value = StrUtil::format_thousands(totals.total_bytes);
  else if (name == "TOTALBYTESK") value = StrUtil::format_thousands(totals.total_bytes / 1024.0);
  else if (name == "TOTALDLS") value = StrUtil::format_thousands(totals.total_downloads);
  else if (name == "TOPFILE") value = totals.top_name;
  else if (name == "TOPDLS") value = StrUtil::format_thousands(totals.top_downloads);
  else if (name == "TOPSIZE") value = StrUtil::format_thousands(totals.top_size);
  else if (name == "TOPSIZEK") value = StrUtil::format_thousands(totals.top_size / 1024.0);
}

// ---- TEV_Allfiles ----

void TEV_Allfiles::set_file(const FileLineContext& file_entry) {
  entry = file_entry;
  // The last expansion left the length of its whole output here, and a line that starts with DESC
  // would take that as its indent.
  output_column = 0;
}

void TEV_Allfiles::lookup(std::string_view name, std::string& value) {
  // Set first, so that an unknown name and a counter of width 0 both leave the mark.
  value.assign(kUndefinedMacro);
  const TEV_Config& body = config_body();
  if (name == "FILENAME") {
    value = entry.name;
  } else if (name == "DATE") {
    value = entry.file_date.format_date(body.date_format());
  } else if (name == "DLS") {
    int width = body.dl_counter_width();
    if (width == 0) return;
    std::string digits = std::to_string(entry.downloads);
    // The sign is tested before the cast, as a negative width would become a huge one. With width
    // 3, 7 becomes 007 and 1234 stays whole.
    if (width > 0 && digits.size() < static_cast<std::size_t>(width))
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    // A frame character left at 0 frames nothing (it would end the text).
    value.clear();
    if (body.counter_open() != '\0') value += body.counter_open();
    value += digits;
    if (body.counter_close() != '\0') value += body.counter_close();
  } else if (name == "SIZE") {
    value = StrUtil::format_thousands(entry.size);
  } else if (name == "SIZEK") {
    // Whole-number division drops the rest: 2400000 bytes show as 2,343k.
    value = StrUtil::format_thousands(entry.size / 1024) + "k";
  } else if (name == "DESC") {
    value.clear();
    format_description(value, false);
  } else if (name == "DESCDL") {
    value.clear();
    format_description(value, true);
  }
}

void TEV_Allfiles::format_description(std::string& value, bool with_times) {
  int col = output_column;
  // Column 70 still leaves 9 characters a line. Beyond it the further lines go back to column 40
  // with 39 characters, while the first one stays where the template put it.
  if (col > 70) {
    col = 40;
    output_column = 40;
  }
  if (col < 0) col = 0;
  const std::size_t wrap = static_cast<std::size_t>(79 - col);
  std::string_view text = entry.description;
  const bool typed = shown_as_typed(text, wrap);
  const std::size_t width = typed ? 80 : wrap;
  // Has to live as long as the loop below, because text is later pointed at it.
  const std::string times = with_times ? download_times(entry.size) : std::string();
  const std::string indent(static_cast<std::size_t>(col), ' ');

  if (text.starts_with("/tb")) text.remove_prefix(3);
  // Nothing to show means no download times either, even for DESCDL.
  if (text.empty()) return;
  bool times_pending = with_times;

  std::string line;
  std::vector<std::size_t> origin;  // position in `text` of each byte of `line`
  std::vector<bool> was_break;      // the byte is a line break turned into a blank
  std::size_t p = 0;
  while (p < text.size()) {
    line.clear();
    origin.clear();
    was_break.clear();
    while (line.size() < width && p < text.size()) {
      char c = text[p];
      if (c == '\r' && p + 1 < text.size() && text[p + 1] == '\n') {
        ++p;  // CR LF: the LF stands for both
        continue;
      }
      if (is_break(c)) {
        ++p;
        // The break is already consumed, so two in a row give an empty line, and one at the very
        // end adds none.
        if (typed) break;
        origin.push_back(p - 1);
        was_break.push_back(true);
        line += ' ';
        continue;
      }
      origin.push_back(p);
      was_break.push_back(false);
      line += c;
      ++p;
    }
    if (!typed) {
      // A full line in front of the middle of a word: break at the nearest
      // blank among the last 19 characters (not the first), else cut the
      // word with a hyphen.
      if (line.size() == width && p < text.size() && text[p] != ' ' && !is_break(text[p])) {
        // With width 40 the indexes 39 down to 21 are tried. Index 0 is left out because the next
        // line starts at the blank found: a blank there would send p back to where this line
        // began, and the loop would never end.
        std::size_t lowest = width > 19 ? width - 19 : 1;
        std::size_t k = line.size();
        bool found = false;
        while (k > lowest) {
          --k;
          if (line[k] == ' ' && !was_break[k]) {
            found = true;
            break;
          }
        }
        if (found) {
          line.resize(k + 1);
          // The next line begins with this blank, which uses up one place of its width and is then
          // trimmed off.
          p = origin[k];
        } else {
          // The hyphen comes on top of the width, so a cut line is one character longer.
          line += '-';
        }
      }
      StrUtil::trim_left(line);
      StrUtil::trim_right(line);
    }
    value += line;
    value += '\n';
    if (p < text.size()) {
      value += indent;
    } else if (times_pending) {
      // Cleared so that the times are added once. The same loop then lays them out under the rules
      // chosen for the description.
      times_pending = false;
      value += indent;
      text = times;
      p = 0;
    }
  }
}
