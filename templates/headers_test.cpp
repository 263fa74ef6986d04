/*
 * Checks the header and file-line macros by comparing whole expansions with exact strings. The
 * fixture installs a fixed clock and a configuration, so dates and counters come out the same on
 * each run. Header tests build a TEV_Headers from totals, while file-line tests load an entry into
 * one shared TEV_Allfiles. Layout tests go through desc_at(), which puts blanks before the macro
 * to choose the starting column and so the wrap width, 79 less that column.
 */
#include "templates/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "platform/dos_time.h"

namespace {

using namespace std::string_literals;

// One row of a table: what names the row in a failure message, line is the template or
// description, expected the exact output.
struct Case {
  const char* what;
  std::string line;
  std::string expected;
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The clock and the configuration are installed by address, so they are members that live through
// the whole test. lister is built before SetUp() installs the clock, which does no harm because it
// answers none of the macros that show the creation time.
class FileTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::set_clock(&clock);
    cfg.body.set_sysop_name("Jane Sysop");
    cfg.body.set_bbs_name("The Board");
    cfg.body.set_date_format(0);
    // With this width and the brackets below, a count of 7 shows as [007].
    cfg.body.set_dl_counter_width(3);
    cfg.body.set_counter_open('[');
    cfg.body.set_counter_close(']');
    set_run_config(&cfg);
  }
  void TearDown() override {
    // Taken back before the fixture and the members pointed to are destroyed.
    set_run_config(nullptr);
    dos::set_clock(nullptr);
  }

  // Taken by base reference, so one helper serves both template classes and the virtual lookup()
  // picks the names.
  std::string expand(Macros& m, std::string_view line) {
    std::string out;
    m.expand_macros(line, out);
    return out;
  }

  // One file line: the entry is loaded, then the template expanded.
  std::string file_line(const FileLineContext& f, std::string_view tpl) {
    // The same lister serves all calls of a test, so a column left by an earlier line would show
    // up in the next one.
    lister.set_file(f);
    return expand(lister, tpl);
  }
  // DESC or DESCDL of a description after `col` characters of template.
  std::string desc_at(int col, std::string_view description, bool times = false, std::int32_t size = 0) {
    FileLineContext f;
    f.description = std::string(description);
    f.size = size;
    // The blanks are plain text and move output_column to col before the macro is looked up. With
    // col 0 the macro sees the 0 from set_file().
    std::string out = file_line(f, blanks(col) + (times ? "@DESCDL@" : "@DESC@"));
    // The template blanks must come out untouched. They are then cut off, so expected strings
    // start with the description itself.
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(col)), blanks(col));
    return out.substr(static_cast<std::size_t>(col));
  }

  dos::FixedClock clock{dos::LocalTime{2024, 3, 5, 13, 5, 9}};
  Config cfg;
  TEV_Allfiles lister;
};

// ---- headers and footers ----

TEST_F(FileTemplates, HeaderMacrosOfAnArea) {
  TEV_FileAreaDef area;
  area.set_area_name("Utilities for DOS");
  HeaderTotals t;
  t.area_number = 1234;
  t.area_files = 321;
  // The sizes lie on both sides of a half: 1600 / 1024 is 1.56 and shows as 2, 1500 / 1024 is 1.46
  // and shows as 1.
  t.area_bytes = 1600;
  t.area_downloads = 4567.5;
  t.total_files = 12345;
  t.total_bytes = 1500;
  t.total_downloads = 99;
  t.top_name = "PKZ204G.EXE";
  t.top_downloads = 1000;
  t.top_size = 2400000;
  TEV_Headers h(&area, &t);

  // In the last row the field widths count name and marks: AREANUM>>> is 10 wide and puts 5 blanks
  // before "1,234", the AREANAME field is 20 wide and puts 3 behind the 17 letters.
  const std::vector<Case> cases = {
      {"area name", "@AREANAME@", "Utilities for DOS"},
      {"area number", "@AREANUM@", "1,234"},
      {"files", "@FILES@", "321"},
      {"bytes", "@BYTES@", "1,600"},
      {"kilobytes round up", "@BYTESK@", "2"},
      {"downloads rounded", "@DLS@", "4,568"},
      {"total files", "@TOTALFILES@", "12,345"},
      {"total bytes", "@TOTALBYTES@", "1,500"},
      {"total kilobytes round down", "@TOTALBYTESK@", "1"},
      {"total downloads", "@TOTALDLS@", "99"},
      {"top file", "@TOPFILE@", "PKZ204G.EXE"},
      {"top downloads", "@TOPDLS@", "1,000"},
      {"top size", "@TOPSIZE@", "2,400,000"},
      {"top size in kilobytes", "@TOPSIZEK@", "2,344"},
      {"common macros first", "@SYSOP@ of @bbsname@, @DATE@", "Jane Sysop of The Board, 03-05-24"},
      {"file-line macro unknown here", "@FILENAME@", "[UNDEFINED]"},
      {"a header line", "Area @AREANUM>>>@: @AREANAME" + std::string(12, '<') + "@|@FILES>>>@ files",
       "Area " + blanks(5) + "1,234: Utilities for DOS" + blanks(3) + "|" + blanks(5) + "321 files"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(h, c.line), c.expected) << c.what;
}

TEST_F(FileTemplates, HeaderWithoutRecords) {
  // Known names give zeros and empty texts here, not the undefined mark. The year comes from the
  // fixed clock.
  TEV_Headers empty;
  EXPECT_EQ(expand(empty, "[@AREANAME@] @AREANUM@ @BYTESK@ [@TOPFILE@] @YEAR@"), "[] 0 0 [] 2024");
  HeaderTotals t;
  t.top_name = "[None]";
  // Each pointer is optional on its own: without an area record the name stays empty while the
  // totals are still shown.
  TEV_Headers totals_only(nullptr, &t);
  EXPECT_EQ(expand(totals_only, "[@AREANAME@] @TOPFILE@"), "[] [None]");
}

// ---- file lines ----

TEST_F(FileTemplates, FileLineMacros) {
  FileLineContext f;
  f.name = "PKZ204G.EXE";
  // 2343.75 kilobytes: SIZEK cuts this to 2,343k, while TOPSIZEK in the header test rounds the
  // same size to 2,344.
  f.size = 2400000;
  f.downloads = 7;
  f.file_date.set_fields(1993, 2, 1, 0, 0, 0);
  f.description = "PKZIP archiver";

  // In the default template the fields before the description fill 39 characters, which is why the
  // wrapping tests below start at column 39.
  const std::vector<Case> cases = {
      {"name", "@FILENAME@", "PKZ204G.EXE"},
      {"file date", "@DATE@", "02-01-93"},
      {"size", "@SIZE@", "2,400,000"},
      {"size in k", "@SIZEK@", "2,343k"},
      {"counter padded and framed", "@DLS@", "[007]"},
      {"no common macros", "@SYSOP@ @TIME@", "[UNDEFINED] [UNDEFINED]"},
      {"the default template", TEV_ListDef::kDefaultTemplate,
       " PKZ204G.EXE  2,400,000 02-01-93 [007] PKZIP archiver\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_line(f, c.line), c.expected) << c.what;

  struct Num {
    std::int32_t size;
    std::uint16_t downloads;
    const char* sizek;
    const char* dls;
  };
  // 1023 bytes are cut to 0k and 1024 are the first to give 1k. 65535 is the highest count the
  // field holds and is not shortened to the counter width of 3.
  for (const Num& n : {Num{1536000, 1234, "1,500k", "[1234]"}, Num{1023, 0, "0k", "[000]"},
                       Num{1024, 65535, "1k", "[65535]"}}) {
    f.size = n.size;
    f.downloads = n.downloads;
    EXPECT_EQ(file_line(f, "@SIZEK@ @DLS@"), std::string(n.sizek) + " " + n.dls) << n.size;
  }
}

TEST_F(FileTemplates, DownloadCounterSettings) {
  FileLineContext f;
  f.downloads = 42;
  // Changed in place after SetUp(): the expected values rest on lookup() reading the installed
  // configuration again at each expansion.
  cfg.body.set_dl_counter_width(0);
  EXPECT_EQ(file_line(f, "@DLS@"), "[UNDEFINED]");
  cfg.body.set_dl_counter_width(5);
  cfg.body.set_counter_open('(');
  cfg.body.set_counter_close(')');
  EXPECT_EQ(file_line(f, "@DLS@"), "(00042)");
  cfg.body.set_counter_open('\0');
  cfg.body.set_counter_close('\0');
  // These angle brackets stand outside the @ signs, so they are plain text and not alignment
  // marks.
  EXPECT_EQ(file_line(f, "<@DLS@>"), "<00042>");
}

// The first line leaves the column at 28, the length of its whole output. Without the reset the
// second one would indent "two" by that much.
TEST_F(FileTemplates, SetFileResetsTheColumn) {
  FileLineContext f;
  f.name = "A.ZIP";
  f.description = "one\ntwo";
  // FILENAME<< is a field of 10, so the description starts at column 10.
  EXPECT_EQ(file_line(f, "@FILENAME<<@@DESC@"), "A.ZIP     one\n" + blanks(10) + "two\n");
  // A line that starts with DESC starts at column 0 again.
  EXPECT_EQ(file_line(f, "@DESC@"), "one\ntwo\n");
}

// ---- descriptions ----

// Ten words of nine letters, the last one ten: 100 characters.
const std::string kWords =
    "aaaaaaaa1 bbbbbbbb2 cccccccc3 dddddddd4 eeeeeeee5 ffffffff6 gggggggg7 hhhhhhhh8 iiiiiiii9 jjjjjjjj10";

TEST_F(FileTemplates, DescriptionAsTyped) {
  const std::string dashes(30, '-');
  // At column 10 the wrap width is 69, so each of these lines would fit anyway. The rows check how
  // breaks, the prefix and empty texts are handled.
  const std::vector<Case> cases = {
      {"short line", "Nice file", "Nice file\n"},
      {"trailing line end", "Nice file\r\n", "Nice file\n"},
      {"row of dashes keeps the breaks", "Title\r\n" + dashes + "\r\nSecond line of a description",
       "Title\n" + blanks(10) + dashes + "\n" + blanks(10) + "Second line of a description\n"},
      {"CR alone is a break", "one\rtwo", "one\n" + blanks(10) + "two\n"},
      {"every line fits", "one\ntwo\nthree", "one\n" + blanks(10) + "two\n" + blanks(10) + "three\n"},
      {"tb prefix dropped", "/tbHello", "Hello\n"},
      {"empty", "", ""},
      {"only the prefix", "/tb", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(desc_at(10, c.line), c.expected) << c.what;

  // At column 60 the wrap width is 19: these would wrap but for their form.
  const std::string long_line = "Line one has a \xB3 box character";
  // Each row has a line longer than 19 characters that must stay whole. The indent is also written
  // in front of an empty line, so that line holds 60 blanks.
  const std::vector<Case> at60 = {
      {"line-drawing character", long_line + "\nline two", long_line + "\n" + blanks(60) + "line two\n"},
      {"empty line", "This first line is far too long\n\nThird",
       "This first line is far too long\n" + blanks(60) + "\n" + blanks(60) + "Third\n"},
      {"long word ending a line", "short words here and there ok\n" + std::string(25, 'x') + "\n",
       "short words here and there ok\n" + blanks(60) + std::string(25, 'x') + "\n"},
  };
  for (const Case& c : at60) EXPECT_EQ(desc_at(60, c.line), c.expected) << c.what;
}

TEST_F(FileTemplates, DescriptionWrapped) {
  // At column 39 the width is 40. The last row wraps because its second line has 41 characters,
  // one too many to keep the breaks; the 60 A's are cut after 40 and the hyphen is added as
  // character 41.
  const std::vector<Case> at39 = {
      {"words broken at blanks", kWords,
       "aaaaaaaa1 bbbbbbbb2 cccccccc3 dddddddd4\n" + blanks(39) + "eeeeeeee5 ffffffff6 gggggggg7 hhhhhhhh8\n" +
           blanks(39) + "iiiiiiii9 jjjjjjjj10\n"},
      {"word longer than the width", std::string(60, 'A'),
       std::string(40, 'A') + "-\n" + blanks(39) + std::string(20, 'A') + "\n"},
      {"line breaks become blanks", "first part\nsecond part of a description that is long",
       "first part second part of a description\n" + blanks(39) + "that is long\n"},
  };
  for (const Case& c : at39) EXPECT_EQ(desc_at(39, c.line), c.expected) << c.what;

  // The last line has no line end, so its 25 x's do not keep the breaks; a
  // line break turned into a blank is no place to break a line.
  EXPECT_EQ(desc_at(60, "short words here and there ok\n" + std::string(25, 'x')),
            "short words here\n" + blanks(60) + "and there\n" + blanks(60) + "ok " + std::string(15, 'x') + "-\n" +
                blanks(60) + std::string(10, 'x') + "\n");
}

// Each limit is tested from both sides: how far back a blank is searched for, the last column that
// is kept, the range of line-drawing codes, and the 20 characters that make a row.
TEST_F(FileTemplates, DescriptionBoundaries) {
  const std::string a20(20, 'a'), b30(30, 'b'), x19(19, 'x'), x20(20, 'x');
  struct At {
    const char* what;
    int col;
    std::string description;
    std::string expected;
  };
  // At width 40 the search stops at index 21, where the first row has its blank. The second row
  // has it at index 20, so the word is cut instead. A tab stops a line from counting as a solid
  // row, yet it is no place to break a line.
  const std::vector<At> cases = {
      {"blank 19 back is found", 39, "a" + a20 + " " + b30, "a" + a20 + "\n" + blanks(39) + b30 + "\n"},
      {"blank 20 back is not", 39, a20 + " " + b30,
       a20 + " " + std::string(19, 'b') + "-\n" + blanks(39) + std::string(11, 'b') + "\n"},
      {"column 70 wraps at 9", 70, "twelve chars", "twelve\n" + blanks(70) + "chars\n"},
      {"column 71 goes back to 40", 71, "twelve chars", "twelve chars\n"},
      {"code 175 is ordinary", 60, "Line one has a \xAF char inside",
       "Line one has a \xAF\n" + blanks(60) + "char inside\n"},
      {"code 176 draws lines", 60, "Line one has a \xB0 char inside", "Line one has a \xB0 char inside\n"},
      {"code 223 draws lines", 60, "Line one has a \xDF char inside", "Line one has a \xDF char inside\n"},
      {"code 224 is ordinary", 60, "Line one has a \xE0 char inside",
       "Line one has a \xE0\n" + blanks(60) + "char inside\n"},
      {"20 characters without blanks keep the breaks", 60, x20 + "\nmore words in here",
       x20 + "\n" + blanks(60) + "more words in here\n"},
      {"19 do not; a full line before a break is no cut word", 60, x19 + "\nmore words in here now",
       x19 + "\n" + blanks(60) + "more words in here\n" + blanks(60) + "now\n"},
      {"a tab is white space", 60, std::string(10, 'x') + "\t" + std::string(10, 'x') + "\nend",
       std::string(10, 'x') + "\t" + std::string(8, 'x') + "-\n" + blanks(60) + "xx end\n"},
  };
  for (const At& c : cases) EXPECT_EQ(desc_at(c.col, c.description), c.expected) << c.what;
}

TEST_F(FileTemplates, DescriptionBeyondColumn70) {
  FileLineContext f;
  f.description = kWords;
  // The first output line goes on from column 75. The further ones are indented by 40 and wrapped
  // at 39.
  std::string out = file_line(f, blanks(75) + "@DESC@");
  EXPECT_EQ(out, blanks(75) + "aaaaaaaa1 bbbbbbbb2 cccccccc3 dddddddd4\n" + blanks(40) +
                     "eeeeeeee5 ffffffff6 gggggggg7\n" + blanks(40) + "hhhhhhhh8 iiiiiiii9 jjjjjjjj10\n");

  // Called directly, because expand_macros() sets output_column again once the value is written
  // and would hide the change to 40. The entry is still the one loaded above.
  lister.output_column = 75;
  std::string value;
  lister.format_description(value, false);
  EXPECT_EQ(lister.output_column, 40);
}

TEST_F(FileTemplates, DescriptionWithDownloadTimes) {
  const std::string times =
      " --- D/L time:  @2400: 02:13:20    @14.4k: 00:22:13    @28.8k: 00:11:06    @64k: 00:05:00";
  // 2400000 bytes are 19200000 bits, at 2400 a second 8000 seconds or 02:13:20. The times start on
  // a line of their own and are wrapped like the description, losing their leading blank.
  EXPECT_EQ(desc_at(39, kWords, true, 2400000),
            "aaaaaaaa1 bbbbbbbb2 cccccccc3 dddddddd4\n" + blanks(39) + "eeeeeeee5 ffffffff6 gggggggg7 hhhhhhhh8\n" +
                blanks(39) + "iiiiiiii9 jjjjjjjj10\n" + blanks(39) + "--- D/L time:  @2400: 02:13:20\n" +
                blanks(39) + "@14.4k: 00:22:13    @28.8k: 00:11:06\n" + blanks(39) + "@64k: 00:05:00\n");
  // As typed the times are cut at 80 columns.
  EXPECT_EQ(desc_at(10, "Short\n", true, 2400000),
            "Short\n" + blanks(10) + times.substr(0, 80) + "\n" + blanks(10) + times.substr(80) + "\n");
  EXPECT_NE(desc_at(10, "Big", true, 20000000).find("@2400: 18:31:06    @14.4k: 03:05:11"), std::string::npos);
  // An empty description gives no times, whatever the size.
  EXPECT_EQ(desc_at(10, "", true, 2400000), "");
  EXPECT_EQ(desc_at(10, "/tb", true, 2400000), "");
}

TEST_F(FileTemplates, NarrowWrapWidthEnds) {
  // Wrap width 11: words of every length, each output line within width + 1.
  std::string d;
  // Word lengths run from 1 to 17, so some fit the width of 11 and others have to be cut.
  for (int n = 1; n <= 30; ++n) d += std::string(static_cast<std::size_t>(n % 17 + 1), 'w') + " ";
  std::string out = desc_at(68, d);
  std::size_t start = 0, lines = 0;
  for (std::size_t nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', start)) {
    std::string ln = out.substr(start, nl - start);
    // desc_at() has already removed the template blanks from the first line; the others still
    // carry their indent of 68.
    if (lines > 0) ln = ln.substr(68);
    // 11 characters and the hyphen of a cut word.
    EXPECT_LE(ln.size(), 12u) << ln;
    start = nl + 1;
    ++lines;
  }
  // Holds only if the output ends in a line break with nothing behind it.
  EXPECT_EQ(start, out.size());
  // The text has 257 letters and a line takes at most 11 of them, so at least 24 lines must come
  // out.
  EXPECT_GT(lines, 20u);
}

}  // namespace
