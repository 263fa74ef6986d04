/*
 * Checks the handling of option words and the drawing of the help pages. The word tests run tables
 * of inputs through the base-word cut, the check for wrong words and the file-area test, with
 * command lines built by a small helper. The page tests draw into an in-memory console and read
 * the characters and colours back, so the option table is compared with what a user would see on
 * the three pages.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/help.h"
#include "platform/console.h"

namespace {

// The argument array borrows the characters of `words`, so the strings have to outlive the
// constructor call. A program name fills the first slot, as in a real argument list.
CommandLine make_cmd(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"TEV"};
  for (const auto& w : words) argv.push_back(w.c_str());
  return CommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(OptionBaseWord, StripsPrefixDigitsAndList) {
  // The cuts run in a fixed order. "-/Sort[2]" loses "[2]", then the '-', then the '/', and is
  // upper-cased to "SORT". "SORT-5" keeps only the "5" behind its '-', and the cut at the first
  // digit leaves nothing. "SORT]" keeps its bracket because only '[' cuts.
  const std::pair<const char*, const char*> cases[] = {
      {"sort[1-5]", "SORT"},     {"/SORT", "SORT"},         {"-backup", "BACKUP"},   {"OKFILE100", "OKFILE"},
      {"-/Sort[2]", "SORT"},     {"/-SORT", "SORT"},        {"-?", "?"},             {"SORT-5", ""},
      {"SORT]", "SORT]"},        {"daily_maint", "DAILY_MAINT"}, {"", ""},         {"OKFILE100[1]", "OKFILE"},
  };
  for (const auto& [word, base] : cases) EXPECT_EQ(option_base_word(word), base) << word;
}

TEST(CheckWords, ListsTheWordsThatAreNoOptions) {
  struct Case {
    std::vector<std::string> words;
    const char* incorrect;
  };
  // The comparison is made on the base word and must match whole: "lists2" passes as LISTS, while
  // "SORTS" fails although it contains SORT. The report shows the word as typed, so "bogus" stays
  // in lower case.
  const Case cases[] = {
      {{}, ""},
      {{"sort[1-5]", "/SORT"}, ""},
      {{"OKFILE100"}, ""},
      {{"SORTS"}, "'SORTS'"},
      {{"SORT", "-?"}, "'-?'"},
      {{"X", "ADOPT", "lists2"}, "'X'"},
      {{"bogus", "ADOPT", "y"}, "'bogus' 'y'"},
      {{"SORT]"}, "'SORT]'"},
      {{"BBSDL"}, "'BBSDL'"},  // the row is BBSDLS; only tasks test the shorter word
      {{"_MSG"}, "'_MSG'"},
      {{"WEEKLY_MAINT", "INTERVAL_MAINT", "CARRIER_MSG"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(incorrect_parameters(make_cmd(c.words)), c.incorrect);
}

TEST(FileAreaWork, DueForNoWordsOrAFileAreaWord) {
  struct Case {
    std::vector<std::string> words;
    bool due;
  };
  // One matching word makes the work due, whatever stands beside it, and the match is by
  // containment: "OKFILE100" counts because OKFILE is in it. ARCHIVES and SWITCH are valid
  // options, yet they leave the file areas alone.
  const Case cases[] = {
      {{}, true},
      {{"TOPFILE"}, true},  // row 21, the last file-area word
      {{"BDAYLIST"}, false},
      {{"ARCHIVES", "SWITCH"}, false},
      {{"USERLIST", "-sort[3]"}, true},
      {{"FILEOVR"}, false},  // row 22 is no longer a file-area word
      {{"OKFILE100"}, true},
      {{"MAILERDLS"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(file_area_work_due(make_cmd(c.words)), c.due) << ::testing::PrintToString(c.words);
}

TEST(OptionTable, EveryWordOnceOnItsHelpPage) {
  // Read the words back from the drawn pages.
  con::MemoryConsole con;
  std::map<std::string, int> shown;
  for (int page = 1; page <= 3; ++page) {
    draw_help_page(con, page);
    for (int row = 7; row <= con::kRows; ++row) {
      // The word column is 14 cells wide and padded with blanks; the help text starts in column
      // 15.
      std::string word = con.row_text(row, 1, 14);
      while (!word.empty() && word.back() == ' ') word.pop_back();
      // Skips blank rows and the key prompt, whose first 14 cells would otherwise be taken for an
      // option word.
      if (word.empty() || word.starts_with("Press")) continue;
      // The page shows a placeholder for the number that follows this word; the table holds the
      // bare word.
      if (word == "OKFILExxxxx") word = "OKFILE";
      // Tested before the word is stored, since the map would silently merge a word drawn twice.
      EXPECT_EQ(shown.count(word), 0u) << word;
      shown[word] = page;
    }
  }
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kOptionCount));
  for (const OptionRow& row : option_table()) {
    // A word that was never drawn gets page 0 from the map lookup, which cannot match a page from
    // 1 to 3.
    EXPECT_EQ(shown[row.word], row.page) << row.word;
    EXPECT_LE(std::string(row.word).size(), 24u);
  }
}

TEST(HelpPages, LayoutOfEachPage) {
  con::MemoryConsole con;
  draw_help_page(con, 1);
  EXPECT_EQ(con.row_text(1, 1, 53), "TEV 3.20 \xF9 Timed Event Valet \xF9 Help screen (Page 1/3)");
  // cell() takes the column first and then the row, while row_text() takes the row first.
  EXPECT_EQ(con.cell(1, 1).attr, 14);
  EXPECT_EQ(con.cell(1, 2).attr, 3);
  EXPECT_EQ(con.row_text(4, 1, 44), "Usage: TEV <options> to use selected options");
  EXPECT_EQ(con.row_text(5, 1, 39), "       TEV to use options in CONFIG.TEV");
  // The word column of 14 and the 42 characters of help text make 56, so 24 blanks fill the row to
  // 80.
  EXPECT_EQ(con.row_text(7), std::string("ADOPT         Adopt missing files into the file listings") + std::string(24, ' '));
  EXPECT_EQ(con.cell(1, 7).attr, 15);
  EXPECT_EQ(con.cell(15, 7).attr, 7);
  EXPECT_EQ(con.row_text(23), std::string(80, ' '));
  EXPECT_EQ(con.row_text(24, 1, 27), "Press any key for Page 2...");

  draw_help_page(con, 2);
  // Page 1 had its prompt on this row. A blank row here shows that drawing a page wipes what the
  // one before it left.
  EXPECT_EQ(con.row_text(24), std::string(80, ' '));
  EXPECT_EQ(con.row_text(25, 1, 27), "Press any key for Page 3...");

  draw_help_page(con, 3);
  EXPECT_EQ(con.row_text(18, 1, 14), "OKFILExxxxx   ");
  EXPECT_EQ(con.row_text(18, 15, 49), "Create list of directories with security <= xxxxx");
  EXPECT_EQ(con.row_text(19, 1, 7), "RESTORE");
  for (int row = 20; row <= con::kRows; ++row) EXPECT_EQ(con.row_text(row), std::string(80, ' ')) << row;
}

TEST(HelpPages, WaitForKeysOnlyWhenSomeoneCanPress) {
  con::MemoryConsole con;
  // Two keys serve three pages: one is read before page 2, one before page 3, and none after the
  // last page.
  con.push_text("ab");
  std::ostringstream out;
  show_help_screens(con, out);
  EXPECT_EQ(con.keys_left(), 0u);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(con.row_text(1).find("Page 3/3"), std::string::npos);

  con::MemoryConsole headless;
  headless.set_interactive(false);
  std::ostringstream printed;
  show_help_screens(headless, printed);
  const std::string text = printed.str();
  // The console cell holds the byte F9 for the dot; printed text carries it as the Unicode
  // character U+2219.
  EXPECT_NE(text.find("TEV 3.20 \u2219 Timed Event Valet \u2219 Help screen (Page 1/3)\n"), std::string::npos);
  EXPECT_NE(text.find("Page 2/3"), std::string::npos);
  EXPECT_NE(text.find("Press any key for Page 3...\n"), std::string::npos);
  EXPECT_EQ(text.find(" \n"), std::string::npos);  // trailing blanks trimmed
}

}  // namespace
