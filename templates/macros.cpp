/*
 * Copies a template line and replaces its fields. Each field is cut into name and width, its value
 * is fetched through the virtual lookup(), aligned, passed to place_value() and appended. The
 * output column is updated after each piece, so that a lookup can lay out its value from the place
 * where it will stand.
 */
#include "templates/macros.h"

#include <algorithm>
#include <climits>
#include <new>

#include "core/config.h"
#include "core/version.h"
#include "core/records.h"

namespace {


// ASCII letters only; every other byte stays as it is.
char ascii_upper(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
}

bool is_mark(char c) { return c == '<' || c == '>' || c == '|'; }

int column_of(const std::string& out) {
  // Capped, since a string can be longer than an int can count.
  return static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
}

}  // namespace

Macros::Macros() {
  util.errors = 0;
  created.set_now();
}

const TEV_Config& Macros::config_body() {
  // Static, so that the reference returned stays valid when no configuration is installed.
  static const TEV_Config empty;
  Config* cfg = run_config();
  return cfg ? cfg->body : empty;
}

void Macros::expand_macros(std::string_view line, std::string& out) {
  out.clear();
  if (line.find('@') == std::string_view::npos) {
    out.assign(line);
    return;
  }
  try {
    std::string name;
    std::string value;
    std::size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      if (c != '@') {
        out += c;
        ++i;
        output_column = column_of(out);
        continue;
      }
      // The field runs to the next "@"; a NUL, a blank or the end of the
      // line first makes the "@" plain text.
      std::size_t end = i + 1;
      while (end < line.size() && line[end] != '@' && line[end] != ' ' && line[end] != '\0') ++end;
      if (end >= line.size() || line[end] != '@') {
        // Only the @ itself goes out and scanning resumes right behind it, so in "a@b @SYSOP@" the
        // second @ still opens a field.
        out += '@';
        ++i;
        output_column = column_of(out);
        continue;
      }
      std::string_view token = line.substr(i + 1, end - i - 1);
      i = end + 1;

      name.clear();
      for (char t : token) {
        if (is_mark(t)) break;
        name += ascii_upper(t);
      }
      value.clear();
      lookup(name, value);

      // The 2 kept free lets the centring below add the two @ signs to the width without overflow.
      int width = static_cast<int>(std::min<std::size_t>(token.size(), INT_MAX - 2));
      char last = token.empty() ? '\0' : token.back();
      if (last == '<') StrUtil::pad_right(value, width);
      else if (last == '>') StrUtil::pad_left(value, width);
      else if (last == '|') StrUtil::center_in(value, width + 2);
      place_value(value);
      out += value;
      output_column = column_of(out);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the line goes out as it stands.
    try {
      // Replaces whatever had been expanded so far, so no half-finished line is left.
      out.assign(line);
    } catch (const std::bad_alloc&) {
      out.clear();
    }
  }
}

void Macros::lookup(std::string_view name, std::string& value) {
  // Set before the names are compared: TEV_Headers::lookup() relies on this mark to know that its
  // own names are to be tried.
  value.assign(kUndefinedMacro);
  const TEV_Config& body = config_body();
  if (name == "SYSOP") value = body.sysop_name();
  else if (name == "ALIAS") value = body.sysop_alias();
  else if (name == "BBSNAME") value = body.bbs_name();
  else if (name == "PRODUCT_ID") value = std::string("TEV ") + kTevVersion;
  else if (name == "DATE") value = created.format_date(body.date_format());
  else if (name == "TIME") value = created.format_time(21);
  else if (name == "DAYNUM") value = std::to_string(created.day());
  else if (name == "DAYNAME") value = created.weekday_name();
  else if (name == "MONTHNUM") value = std::to_string(created.month());
  else if (name == "MONTHNAME") value = created.month_name();
  else if (name == "YEAR") value = std::to_string(created.year());
}
