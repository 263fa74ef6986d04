/*
 * Checks the text routines with tables of inputs and expected results. Routines that edit a string
 * in place share one case type and one runner, and those that need a width are first wrapped into
 * callables taking the string alone. The overlay and counted-copy tests work on raw bytes with
 * marker characters around the field, so that a write or read outside it shows in the compared
 * text. The number tests pair values with their printed or parsed form, chosen around rounding,
 * sign and range limits.
 */
#include "core/strutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

using Edit = std::function<void(std::string&)>;

// The edit may be a static method of StrUtil or a lambda with a bound width; std::function holds
// either.
struct EditCase {
  const char* what;
  Edit edit;
  std::string in, out;
};

// Edits a copy, so the untouched input can still be printed when the comparison fails.
void run(const EditCase& c) {
  std::string s = c.in;
  c.edit(s);
  EXPECT_EQ(s, c.out) << c.what << " of '" << c.in << "'";
}

// These three bind the width, which turns a two-argument routine into an Edit for the tables.
Edit pad_right(int w) { return [w](std::string& s) { StrUtil::pad_right(s, w); }; }
Edit pad_left(int w) { return [w](std::string& s) { StrUtil::pad_left(s, w); }; }
Edit center_in(int w) { return [w](std::string& s) { StrUtil::center_in(s, w); }; }

TEST(StrUtilTest, PaddingGivesExactWidths) {
  // Longer, shorter, equal and empty texts, then widths of 0 and below, which must leave the text
  // alone.
  const EditCase cases[] = {
      {"pad_right 4", pad_right(4), "abcdef", "abcd"},
      {"pad_right 8", pad_right(8), "abc", "abc     "},
      {"pad_right 3", pad_right(3), "abc", "abc"},
      {"pad_right 0", pad_right(0), "abcdef", "abcdef"},
      {"pad_right -3", pad_right(-3), "ab", "ab"},
      {"pad_right of empty", pad_right(2), "", "  "},
      {"pad_left 4", pad_left(4), "abcdef", "cdef"},
      {"pad_left 6", pad_left(6), "abc", "   abc"},
      {"pad_left 0", pad_left(0), "abcdef", "abcdef"},
      {"pad_left -1", pad_left(-1), "abc", "abc"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(StrUtilTest, TrimsBackslashesLineEndsAndUnderscores) {
  // Only one backslash goes even when two end the path, and a CR is not a blank to trim_right. In
  // "a\nb\r" the LF cut already removes the CR.
  const EditCase cases[] = {
      {"trim_left", StrUtil::trim_left, " \t ab c \t", "ab c \t"},
      {"trim_right", StrUtil::trim_right, " \t ab c \t", " \t ab c"},
      {"trim_left blanks only", StrUtil::trim_left, " \t\t ", ""},
      {"trim_right blanks only", StrUtil::trim_right, " \t\t ", ""},
      {"trim_right keeps CR", StrUtil::trim_right, "ab\r", "ab\r"},
      {"add_backslash", StrUtil::add_backslash, "C:\\BBS", "C:\\BBS\\"},
      {"add_backslash present", StrUtil::add_backslash, "C:\\BBS\\", "C:\\BBS\\"},
      {"add_backslash empty", StrUtil::add_backslash, "", "\\"},
      {"strip_backslash", StrUtil::strip_backslash, "C:\\BBS\\", "C:\\BBS"},
      {"strip_backslash two", StrUtil::strip_backslash, "C:\\BBS\\\\", "C:\\BBS\\"},
      {"strip_backslash none", StrUtil::strip_backslash, "C:\\BBS", "C:\\BBS"},
      {"strip_backslash empty", StrUtil::strip_backslash, "", ""},
      {"strip_eol CR LF", StrUtil::strip_eol, "abc\r\n", "abc"},
      {"strip_eol LF", StrUtil::strip_eol, "abc\ndef", "abc"},
      {"strip_eol lone CR", StrUtil::strip_eol, "ab\rcd", "ab"},
      {"strip_eol LF before CR", StrUtil::strip_eol, "a\nb\r", "a"},
      {"strip_eol nothing", StrUtil::strip_eol, "abc", "abc"},
      {"spaces_to_underscores", StrUtil::spaces_to_underscores, " a b  c", "_a_b__c"},
      {"underscores_to_spaces", StrUtil::underscores_to_spaces, "_a_b__c", " a b  c"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(StrUtilTest, CentringTrimsThenSplitsTheBlanks) {
  // Three bytes in 78 columns leave 75 blanks, 37 in front and the odd one behind. center_in takes
  // 2 off its width, so 10 means 8 columns and five bytes get 1 and 2 blanks. At the smallest int
  // both pads do nothing and only the trimming shows.
  const EditCase cases[] = {
      {"78", StrUtil::center_in_78, "abc", std::string(37, ' ') + "abc" + std::string(38, ' ')},
      {"78 trims first", StrUtil::center_in_78, " \tabc\t ", std::string(37, ' ') + "abc" + std::string(38, ' ')},
      {"38", StrUtil::center_in_38, "ab", std::string(18, ' ') + "ab" + std::string(18, ' ')},
      {"width 10", center_in(10), "abcdef", " abcdef "},
      {"width 10, odd", center_in(10), "abcde", " abcde  "},
      {"fills exactly", center_in(10), "abcdefgh", "abcdefgh"},
      // 12 bytes in 8 columns: half = -2, so two bytes go in front and the
      // tail is cut at 8.
      {"too long", center_in(10), "abcdefghijkl", "cdefghij"},
      {"13 bytes in 8", center_in(10), "abcdefghijklm", "cdefghij"},
      {"empty", center_in(6), "", "    "},
      {"absurd width", center_in(std::numeric_limits<int>::min()), " abc", "abc"},
  };
  for (const EditCase& c : cases) run(c);
}

TEST(StrUtilTest, OverlayStaysInsideItsField) {
  std::uint8_t field[8];
  // Dots mark the bytes that an overlay left as they were.
  auto fill = [&] { std::fill(std::begin(field), std::end(field), '.'); };
  // Takes the whole array by its size, so a stray NUL would show up in the comparison instead of
  // ending the text.
  auto text = [&] { return std::string(reinterpret_cast<const char*>(field), sizeof field); };

  fill();
  // The field is bytes 2 to 5, with two guard bytes on either side.
  StrUtil::overlay_text("abc", field + 2, 4);
  EXPECT_EQ(text(), "..abc...");  // no NUL behind the text
  fill();
  StrUtil::overlay_text("abcdefgh", field + 2, 4);
  EXPECT_EQ(text(), "..abcd..");
  fill();
  // The explicit length carries the NUL and "cd" into the source; a plain literal would end at the
  // NUL before the routine saw it.
  StrUtil::overlay_text(std::string("ab\0cd", 5), field, 8);
  EXPECT_EQ(text(), "ab......");

  std::string line = "0123456789";
  // Three bytes remain from position 7, fewer than both the width 5 and the six source bytes.
  StrUtil::overlay_text("ABCDEF", line, 7, 5);
  EXPECT_EQ(line, "0123456ABC");  // cut at the end of the line too
  StrUtil::overlay_text("xy", line, 1, 5);
  EXPECT_EQ(line, "0xy3456ABC");
  // Position 10 equals the length of the line, so there is nothing to overwrite.
  StrUtil::overlay_text("zz", line, 10, 5);
  EXPECT_EQ(line, "0xy3456ABC");
}

TEST(StrUtilTest, CopyCountedClampsToTheField) {
  // Neither array in this test ends in a NUL, so only count and width bound the read.
  const char bytes[] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
  struct Case {
    int count;
    std::size_t width;
    std::string out;
  } cases[] = {
      {0, 8, ""},   {-4, 8, ""},  {2, 8, "ab"},   {3, 8, "ab"},  // the NUL is copied, the text reads "ab"
      {8, 8, "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(StrUtil::copy_counted(bytes, c.count, c.width), c.out) << c.count;

  // The two X bytes behind the name would appear if the count were not obeyed.
  const char name[] = {'J', 'o', 'h', 'n', ' ', 'D', 'o', 'e', 'X', 'X'};
  EXPECT_EQ(StrUtil::copy_counted(name, 8, 10), "John Doe");
  EXPECT_EQ(StrUtil::copy_counted(name, 255, 4), "John");  // a bad length byte
  EXPECT_EQ(StrUtil::copy_counted(name, 4, 0), "");
}

TEST(StrUtilTest, ThousandsGroupsAndRoundsHalvesAwayFromZero) {
  // 1600 / 1024 is 1.5625 and goes up to 2, 1500 / 1024 is about 1.46 and goes down to 1. 999.5
  // gains a digit by rounding and with it a comma.
  struct Case {
    double v;
    const char* out;
  } reals[] = {
      {0, "0"},           {999, "999"},         {1000, "1,000"},    {1234, "1,234"},
      {100000, "100,000"}, {1234567, "1,234,567"}, {1600 / 1024.0, "2"}, {1500 / 1024.0, "1"},
      {0.5, "1"},         {1.5, "2"},           {2.5, "3"},         {999.5, "1,000"},
      {0.49, "0"},        {-2.5, "-3"},         {-1234, "-1,234"},  {-123, "-123"},
      {-0.4, "0"},        {1e15, "1,000,000,000,000,000"},
  };
  for (const Case& c : reals) EXPECT_EQ(StrUtil::format_thousands(c.v), c.out) << c.v;

  // Integer arguments choose the template, which never passes through double, so the 64-bit limits
  // keep every digit.
  EXPECT_EQ(StrUtil::format_thousands(0), "0");
  EXPECT_EQ(StrUtil::format_thousands(123), "123");
  EXPECT_EQ(StrUtil::format_thousands(-1000), "-1,000");
  EXPECT_EQ(StrUtil::format_thousands(std::uint16_t{65535}), "65,535");
  EXPECT_EQ(StrUtil::format_thousands(std::uint32_t{4294967295u}), "4,294,967,295");
  EXPECT_EQ(StrUtil::format_thousands(std::numeric_limits<std::int64_t>::max()), "9,223,372,036,854,775,807");
  // This value has no positive counterpart in its own type; the magnitude 2^63 comes from an
  // unsigned subtraction.
  EXPECT_EQ(StrUtil::format_thousands(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  EXPECT_EQ(StrUtil::format_thousands(std::numeric_limits<std::uint64_t>::max()), "18,446,744,073,709,551,615");
}

TEST(StrUtilTest, DigitsValueSkipsEverythingButDigits) {
  // The minus of "  -12" is skipped like any other byte, giving 12. The 21-digit text would
  // overflow 64 bits if reading went on past the limit. The last literal is split because "\034"
  // would be read as one octal escape.
  struct Case {
    std::string in;
    std::int32_t out;
  } cases[] = {
      {"1,234 bytes", 1234},
      {"no digits", 0},
      {"", 0},
      {"  -12", 12},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"123456789012345678901", 2147483647},
      {std::string("12\0" "34", 5), 12},
  };
  for (const Case& c : cases) EXPECT_EQ(StrUtil::digits_value(c.in), c.out) << c.in;
}

}  // namespace
