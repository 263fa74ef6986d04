/*
 * Checks macro expansion in two stages. FakeMacros answers from a table inside the test, so the
 * first tests cover just how a line is split into @...@ fields, padded or cut, and how the output
 * column is counted. The CommonMacros fixture then runs the real lookup over a fixed clock and a
 * configuration it installs as the run configuration. In both stages expand() passes a line to
 * expand_macros and hands back the text for comparison.
 */
#include "templates/macros.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/dos_time.h"

namespace {

using namespace std::string_literals;

// A template object with fixed values that notes what it was asked.
class FakeMacros : public Macros {
 public:
  // Keys have to be upper case, because names arrive here already folded.
  std::map<std::string, std::string> values;
  std::vector<std::string> asked;
  std::vector<int> columns;  // output column seen by each lookup

  // Notes the name and the current column before answering, so a test can check both afterwards.
  // The undefined text is set first and stays when the table has no such name.
  void lookup(std::string_view name, std::string& value) override {
    asked.emplace_back(name);
    columns.push_back(output_column);
    value.assign(kUndefinedMacro);
    auto it = values.find(std::string(name));
    if (it != values.end()) value = it->second;
  }
};

std::string expand(Macros& m, std::string_view line) {
  // The leftover text shows that expansion replaces the output string instead of appending to it.
  std::string out = "stale text";
  m.expand_macros(line, out);
  return out;
}

struct Case {
  const char* what;
  // A std::string rather than a char pointer, so that a line can hold a NUL in its middle.
  std::string line;
  std::string expected;
};

TEST(ExpandMacros, FieldsWidthsAndAlignment) {
  FakeMacros m;
  m.values = {{"FIVE", "ABCDE"},
              {"FIFTEEN", "ABCDEFGHIJKLMNO"},
              {"TWELVE", "123456789012"},
              {"THREE", "abc"},
              {"FOUR", "abcd"},
              {"PADDED", "  abc\t "},
              {"AT", "x@FIVE@y"},
              {"LONG", std::string(12000, 'L')},
              {"DAYNUM", "5"},
              {"MONTHNUM", "3"}};
  // A field is as wide as the text between its two signs, name and marks together: FIVE and eight
  // marks make 12, so ABCDE gets 7 blanks. Centring THREE in 14 leaves 11 blanks, 5 in front and 6
  // behind; FIFTEEN in 12 loses 1 character in front and 2 behind.
  const std::vector<Case> cases = {
      {"no field: byte for byte", "plain\ttext \r\x01\xFF end", "plain\ttext \r\x01\xFF end"},
      {"name folded to upper case", "[@five@]", "[ABCDE]"},
      {"left, short value padded", "@FIVE<<<<<<<<@|", "ABCDE       |"},
      {"left, long value keeps its head", "@FIFTEEN<<<<<@|", "ABCDEFGHIJKL|"},
      {"right, short value padded in front", "@FIVE>>>>>@|", "    ABCDE|"},
      {"right, long value keeps its tail", "@TWELVE>>>@|", "456789012|"},
      {"centre, odd remainder goes right", "@THREE|||||||||@|", "     abc      |"},
      {"centre, even remainder", "@FOUR||||||||||@|", "     abcd     |"},
      {"centre trims blanks and tabs first", "@PADDED||||||||@|", "     abc      |"},
      {"centre of a longer value cuts both ends", "@FIFTEEN|||||@|", "BCDEFGHIJKLM|"},
      {"unaligned value of any length", "<@LONG@>", "<" + std::string(12000, 'L') + ">"},
      {"mark not last: name cut, value unaligned", "@FIVE>>x@|", "ABCDE|"},
      {"unknown macro", "@NOSUCH@", "[UNDEFINED]"},
      {"unknown macro aligned", "@NOSUCH<<<<<<<<<@|", "[UNDEFINED]    |"},
      {"empty name cut to width", "@<<<<@|", "[UND|"},
      {"two signs alone", "a@@b", "a[UNDEFINED]b"},
      {"fields back to back", "@DAYNUM@@MONTHNUM@", "53"},
      {"lone sign before a blank", "mail @ home", "mail @ home"},
      {"sign at the end of the line", "total@", "total@"},
      {"field without closing sign", "today @DATE is", "today @DATE is"},
      {"blank inside a field", "@FIVE X@", "@FIVE X@"},
      {"NUL stops a field", "@FIVE\0x@"s, "@FIVE\0x@"s},
      {"unclosed sign then a field", "@ @FIVE@", "@ ABCDE"},
      {"value with signs is not expanded again", "<@AT@>@FIVE@", "<x@FIVE@y>ABCDE"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(m, c.line), c.expected) << c.what;
}

TEST(ExpandMacros, NamesAsLookedUp) {
  FakeMacros m;
  expand(m, "@sysop@ @Date<<<@ @x|y>@ @\xE4q\xC4@ @@ @" + std::string(300, 'n') + "@");
  // The name ends at the first alignment mark, so x|y> is looked up as X. Letters outside ASCII
  // keep their bytes, an empty name is still asked for, and 300 characters arrive uncut.
  std::vector<std::string> expected = {"SYSOP", "DATE", "X", "\xE4Q\xC4", "", std::string(300, 'N')};
  EXPECT_EQ(m.asked, expected);
}

TEST(ExpandMacros, OutputColumn) {
  FakeMacros m;
  m.values = {{"A", "12345"}};
  // Stands for a column left by an earlier line; just the first lookup sees it, and the later ones
  // count from the start of this line: 7 after 12345ab, 13 after 12345ab12345c.
  m.output_column = 17;
  EXPECT_EQ(expand(m, "@A@ab@A@c@A<<<<<<<<@"), "12345ab12345c12345    ");
  // The first field sees the column the previous expansion left.
  EXPECT_EQ(m.columns, (std::vector<int>{17, 7, 13}));
  // The padding counts too: the last field starts at 13 and is 9 wide, which gives 22.
  EXPECT_EQ(m.output_column, 22);

  m.columns.clear();
  expand(m, "@A@");
  EXPECT_EQ(m.columns, std::vector<int>{22});
  // The column is that of the latest line alone, not a running sum of 22 and 5.
  EXPECT_EQ(m.output_column, 5);
}

// Common macros over a fixed clock and a run configuration.
class CommonMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::set_clock(&clock);
    cfg.body.set_sysop_name("Jane Sysop");
    cfg.body.set_sysop_alias("Captain");
    cfg.body.set_bbs_name("The Board");
    cfg.body.set_date_format(0);
    set_run_config(&cfg);
  }
  // The clock and the configuration are members of the fixture, so the global pointers to them
  // must be cleared before they are destroyed.
  void TearDown() override {
    set_run_config(nullptr);
    dos::set_clock(nullptr);
  }

  dos::FixedClock clock{dos::LocalTime{2024, 3, 5, 13, 5, 9}};
  Config cfg;
};

TEST_F(CommonMacros, Values) {
  Macros m;
  // In the last row the widths are 18, 12 and 17, so the nine characters of the board name get 4
  // blanks in front and 5 behind.
  const std::vector<Case> cases = {
      {"sysop", "@SYSOP@", "Jane Sysop"},
      {"sysop in lower case", "@sysop@", "Jane Sysop"},
      {"alias", "@ALIAS@", "Captain"},
      {"bbs name", "@BBSNAME@", "The Board"},
      {"product", "@PRODUCT_ID@", "TEV 3.20"},
      {"date in the configured format", "@DATE@", "03-05-24"},
      {"time, 24-hour clock", "@TIME@", "13:05:09"},
      {"day without leading zero", "@DAYNUM@", "5"},
      {"day name", "@DAYNAME@", "Tuesday"},
      {"month without leading zero", "@MONTHNUM@", "3"},
      {"month name", "@MONTHNAME@", "March"},
      {"year", "@YEAR@", "2024"},
      {"not a common macro", "@FILENAME@", "[UNDEFINED]"},
      {"a whole line", "@BBSNAME|||||||||||@ @DAYNAME<<<<<@ @SYSOP>>>>>>>>>>>>@",
       std::string(4, ' ') + "The Board" + std::string(5, ' ') + " Tuesday" + std::string(5, ' ') + " " +
           std::string(7, ' ') + "Jane Sysop"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(m, c.line), c.expected) << c.what;

  // The same object picks up the new format: the moment is fixed when the object is made, but the
  // format is not.
  cfg.body.set_date_format(13);
  EXPECT_EQ(expand(m, "@DATE@"), "05 Mar 2024");
}

TEST_F(CommonMacros, DatesShowWhenTheObjectWasMade) {
  Macros m;
  // Moving the clock must not change what m shows; an object made afterwards takes the new time.
  clock.set(dos::LocalTime{2025, 12, 31, 23, 59, 58});
  EXPECT_EQ(expand(m, "@DATE@ @TIME@ @DAYNUM@.@MONTHNUM@.@YEAR@ @DAYNAME@ @MONTHNAME@"),
            "03-05-24 13:05:09 5.3.2024 Tuesday March");
  Macros later;
  EXPECT_EQ(expand(later, "@DATE@ @TIME@"), "12-31-25 23:59:58");
}

TEST_F(CommonMacros, WithoutConfiguration) {
  // SetUp has installed a configuration, so it is withdrawn before the object is made. The
  // configured names then expand to nothing rather than to the undefined text.
  set_run_config(nullptr);
  Macros m;
  EXPECT_EQ(expand(m, "[@SYSOP@][@BBSNAME@] @PRODUCT_ID@"), "[][] TEV 3.20");
}

}  // namespace
