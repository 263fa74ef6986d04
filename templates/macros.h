// The macro engine of the templates.
//
// A template line holds macro fields: a name between two "@" signs, such as
// "@SYSOP@" or "@FILENAME<<<<@".  expand_macros() copies the line and puts
// the value of each field in its place.  The value comes from lookup(), the
// one virtual operation of the template family: the base class answers the
// common macros (sysop, BBS, product, date and time) and each derived class
// answers the names of its own context.
//
// A field's width is the number of characters between its two "@" signs,
// marks included.  The last character of the field decides its alignment:
//   "<"  left-aligned: blanks behind, a longer value keeps its first W bytes;
//   ">"  right-aligned: blanks in front, a longer value keeps its last W bytes;
//   "|"  centred: the value is trimmed of blanks and tabs first;
//   anything else: the value goes in as it is, of any length.
// The name is the field cut at its first "|", "<" or ">" and upper-cased
// (ASCII a-z only), so "@sysop@" and "@SYSOP@" are the same macro.
//
// An "@" that is not closed by a second "@" before a blank or the end of the
// line is plain text.  A value is never expanded again: an "@" inside a
// value is copied as it stands.  The output grows as far as the line needs.
#pragma once

#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/strutil.h"
#include "core/utility.h"

class TEV_Config;

// The value of a macro that the lookup does not know.  Lookups that chain
// to another lookup test for exactly this text.
inline constexpr std::string_view kUndefinedMacro = "[UNDEFINED]";

class Macros {
 public:
  // Run-log error count 0, creation time now (dos::clock()).
  Macros();
  virtual ~Macros() = default;

  // Writes the expansion of `line` into `out` (which is replaced) and
  // keeps `output_column` at the length of the output written so far.
  void expand_macros(std::string_view line, std::string& out);

  // Given an upper-cased name without alignment marks, sets `value` to the
  // macro's value, or to "[UNDEFINED]" for a name it does not know.  This
  // base version answers the common macros: SYSOP, ALIAS, BBSNAME,
  // PRODUCT_ID, DATE, TIME, DAYNUM, DAYNAME, MONTHNUM, MONTHNAME, YEAR.  The
  // date and time macros show the creation time of the object.
  virtual void lookup(std::string_view name, std::string& value);

  // Called with each value once it is aligned, just before it goes into
  // the output (the template's own text never passes here).  The default
  // leaves it as it is; an output that needs its values escaped does that
  // here, after the width was counted.
  virtual void place_value(std::string& /*value*/) {}

  // The configuration body the macros read: that of the run configuration,
  // or an all-zero body when no configuration is installed.
  static const TEV_Config& config_body();

  static bool is_undefined(std::string_view value) { return value == kUndefinedMacro; }

  Utility util;       // run log of the derived classes
  StrUtil strutil;
  DateTime created;   // the moment the object was made
  // Length of the output line written so far by the running expansion.  A
  // macro at the very start of a line sees the column the previous
  // expansion left (or what the owner reset it to).
  int output_column = 0;
};
