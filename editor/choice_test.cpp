// Choice lists and the on-line help read from TEVDOC.IDX and TEV.DOC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/choice.h"
#include "editor/editor_fixture.h"

namespace ed_test {
namespace {

using ed::ChoiceId;

// The field editor draws on the fixture's screen, so the tests can feed keys and inspect cells
// through the same object.
class ChoiceTest : public EditorTest {
 protected:
  ed::FieldEditor ui{screen};

  // Returns the field as pick() left it, so start should differ from the code under the highlight
  // when a test wants to prove that nothing was stored. The check on leftover keys catches a menu
  // that closed too early.
  std::int16_t choose(ChoiceId id, std::int16_t start, std::initializer_list<con::Key> keys) {
    screen.push_keys(keys);
    std::int16_t v = start;
    ed::pick(ui, id, v);
    EXPECT_EQ(screen.keys_left(), 0u);
    return v;
  }
};

TEST_F(ChoiceTest, ListsStoreTheirCodes) {
  struct Case {
    ChoiceId id;
    std::vector<con::Key> keys;
    std::int16_t code;
  };
  // The codes follow from the grid. bbs_type has 16 labels in two columns of 8, so Right goes from
  // item 1 to item 9, code 5. Up from item 1 wraps to the last label: 17 there, and 73 in
  // bulletin_type, where the blank 20th cell is passed over. Right and Up in bulletin_type go to
  // item 11 and back to item 10, code 20.
  const Case cases[] = {
      {ChoiceId::swapping, {k::enter}, 255},
      {ChoiceId::swapping, {k::down, k::down, k::enter}, 0},
      {ChoiceId::log_level, {k::enter}, -1},
      {ChoiceId::bbs_type, {k::right, k::enter}, 5},  // Concord -> QuickBBS 2.85/Classic
      {ChoiceId::bbs_type, {k::up, k::enter}, 17},
      {ChoiceId::mailer_type, {k::down, k::down, k::down, k::enter}, 1},
      {ChoiceId::storage_type, {k::up, k::enter}, 2},
      {ChoiceId::list_format, {k::enter}, 2},
      {ChoiceId::privilege, {k::enter}, -2},
      {ChoiceId::bulletin_type, {k::up, k::enter}, 73},
      {ChoiceId::bulletin_type, {k::right, k::up, k::enter}, 20},
  };
  for (const Case& c : cases) {
    for (con::Key key : c.keys) screen.push_key(key);
    // None of the expected codes is 99, so a pick that stored nothing would show up.
    std::int16_t v = 99;
    EXPECT_TRUE(ed::pick(ui, c.id, v));
    EXPECT_EQ(v, c.code) << static_cast<int>(c.id);
  }
}

// Each start value must survive. logfile_type has 21 labels in two columns of 11, so ten Downs
// reach item 11 and Right reaches cell 22, past the last label.
TEST_F(ChoiceTest, EscAndBlankCellsChangeNothing) {
  EXPECT_EQ(choose(ChoiceId::date_format, 3, {k::down, k::esc}), 3);
  // D'Bridge is item 11; Right lands on the blank 22nd cell.
  EXPECT_EQ(choose(ChoiceId::logfile_type, 5, {k::down, k::down, k::down, k::down, k::down, k::down, k::down,
                                               k::down, k::down, k::down, k::right, k::enter}),
            5);
  // Most Downloaded Files is item 10; Right lands on the blank 20th cell.
  EXPECT_EQ(choose(ChoiceId::bulletin_type, 6,
                   {k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::right,
                    k::enter}),
            6);
  screen.push_key(k::esc);
  EXPECT_EQ(ed::pick_on_off(ui), -1);
}

TEST_F(ChoiceTest, FirstLabelHighlightedStatusKeptScreenRestored) {
  ui.show_status_line("Type of BBS software you are running");
  // Taken after the status text is set, so the comparison also covers row 25. bbs_type has no
  // status text of its own that would replace it.
  auto before = screen.save();
  std::int16_t v = 12;
  screen.push_keys({k::esc});
  ed::pick(ui, ChoiceId::bbs_type, v);
  EXPECT_EQ(screen.save(), before);
  EXPECT_EQ(v, 12);
  screen.push_keys({k::down});
  // Running out of keys throws from inside the menu, past the code that restores the screen. The
  // list stays visible and its cells can be checked.
  EXPECT_THROW(ed::pick(ui, ChoiceId::bbs_type, v), con::OutOfKeys);
  // Concord (item 1) was highlighted first, then Down moved to item 2.
  EXPECT_EQ(row(25), "Type of BBS software you are running");
  // The list sits at column 15, row 7. Item 2 is expected two columns in and two rows down, at
  // column 17, row 9.
  EXPECT_EQ(screen.cell(17, 9).attr, 0x71);
  EXPECT_EQ(row(9, 17, 20), "EzyCom 1.20/1.48g");
}

TEST_F(ChoiceTest, ListsOfRecordTypesShowTheirStatus) {
  screen.push_keys({k::down, k::enter});
  EXPECT_EQ(ed::run_choice(ui, ed::choice_list(ChoiceId::maintenance_type)), 1);
  // The text is still there after the menu has closed, because run_choice shows it before the
  // screen is saved.
  EXPECT_EQ(row(25), "Type of maintenance");
  screen.push_keys({k::down, k::enter});
  EXPECT_EQ(ed::pick_on_off(ui), 0);
  screen.push_keys({k::enter});
  // Enter reports item 1, which is more than the zero labels given, so it counts as no choice.
  EXPECT_EQ(ed::pick_from_list(ui, {}), std::nullopt) << "Enter with no labels";
  screen.push_keys({k::down, k::enter});
  EXPECT_EQ(ed::pick_from_list(ui, {"Level A", "Level B"}), 2);
}

// ---- on-line help ----

class HelpTest : public EditorTest {
 protected:
  // TEV.DOC with sections of the given lines, and an index of `entries`
  // offsets (the rest missing).
  void write_help(const std::vector<std::vector<std::string>>& sections, int entries = 20) {
    std::string doc, idx;
    std::vector<std::uint32_t> offsets;
    for (const auto& s : sections) {
      // The offset is noted before the section's lines are added, so it points at the first of
      // them.
      offsets.push_back(static_cast<std::uint32_t>(doc.size()));
      for (const auto& l : s) doc += l + "\r\n";
      doc += "=====\r\n";  // the line that reaches the next section is never shown
    }
    while (offsets.size() < 20) offsets.push_back(static_cast<std::uint32_t>(doc.size()));
    // Writes the offsets low byte first. A smaller entries value cuts the index short: 2 entries
    // make a file of 8 bytes.
    for (int i = 0; i < entries; ++i)
      for (int b = 0; b < 4; ++b) idx += static_cast<char>((offsets[static_cast<std::size_t>(i)] >> (8 * b)) & 0xFF);
    box.write("TEV/TEV.DOC", doc);
    box.write("TEV/TEVDOC.IDX", idx);
  }
  // The directory needs its trailing backslash, since help_lines appends the file names directly
  // to it.
  std::vector<std::string> lines(int topic) { return ed::help_lines("C:\\TEV\\", topic); }
  // Must match the closing lines of help_lines exactly, including the leading spaces.
  static std::vector<std::string> with_end(std::vector<std::string> v) {
    v.emplace_back("");
    v.emplace_back("                            [END OF SECTION]");
    return v;
  }
};

TEST_F(HelpTest, SectionsOfTopics) {
  write_help({{"Main menu"}, {"System one", "System two"}, {"Paths"}});
  EXPECT_EQ(lines(0), with_end({"Main menu"}));
  EXPECT_EQ(lines(11), with_end({"System one", "System two"}));
  EXPECT_EQ(lines(12), with_end({"Paths"}));
  // Both help files exist here, so the empty result comes from the topic alone, and not even the
  // closing lines appear.
  EXPECT_EQ(lines(9), std::vector<std::string>{}) << "Shell has no help";
  EXPECT_EQ(lines(10), std::vector<std::string>{}) << "Exit has no help";
  EXPECT_EQ(ed::help_section_of_topic(24), 9);
  EXPECT_EQ(ed::help_section_of_topic(32), 12);
  EXPECT_EQ(ed::help_section_of_topic(8), 18);
}

TEST_F(HelpTest, PageHeadersLongLinesAndCuts) {
  write_help({{"first", "TEV manual     Page 3", "dropped with the header", "\f", "also dropped", std::string(80, 'w'),
               std::string(100, 'v'), "last"}});
  // The page line and the form feed each take the following line with them. The 80 w's are read
  // whole and cut to 72, losing 8. The 100 v's exceed the 98 read at once: the first part is cut
  // to 72 and the remaining two form their own line.
  EXPECT_EQ(lines(0), with_end({"first", std::string(72, 'w'), std::string(72, 'v'), "vv", "last"}));
}

TEST_F(HelpTest, DamagedIndexes) {
  // A short index: the missing offsets read as the end of TEV.DOC.
  write_help({{"zero"}, {"one"}, {"two", "more"}}, 2);
  // Offset 2 is missing, so section 1 runs to the end of the text. The separator after "one" is
  // then an ordinary line, and only the final one is dropped.
  EXPECT_EQ(lines(11), with_end({"one", "=====", "two", "more"}));
  // The start itself is missing and reads as the text size, which leaves just the closing lines.
  EXPECT_EQ(lines(12), with_end({}));
  // Offsets out of order: the section runs to the end.
  std::string idx(80, '\0');
  // "zero" with its line ending takes 6 bytes. The next offset is 0, less than 6, so the end
  // becomes the text size.
  idx[0] = 6;  // section 0 starts at "one"
  box.write("TEV/TEV.DOC", "zero\r\none\r\n=====\r\n");
  box.write("TEV/TEVDOC.IDX", idx);
  EXPECT_EQ(lines(0), with_end({"one"}));
  // A start beyond the end of TEV.DOC.
  idx[4] = 100;
  // Section 1 now starts at 100 in a text of 18 bytes. Resetting the first offset has no bearing
  // on topic 11.
  idx[0] = 0;
  box.write("TEV/TEVDOC.IDX", idx);
  EXPECT_EQ(lines(11), with_end({}));
  // Missing files show nothing.
  std::filesystem::remove(box.host("TEV/TEV.DOC"));
  // The index is still in place; one missing file of the two is enough for an empty result.
  EXPECT_EQ(lines(0), std::vector<std::string>{});
}

TEST_F(HelpTest, TheHelpBox) {
  write_help({{"Help for the main menu"}});
  ed::FieldEditor ui{screen};
  auto before = screen.save();
  screen.push_keys({k::esc});
  ed::show_help_topic(ui, "C:\\TEV\\", 0);
  EXPECT_EQ(screen.save(), before);
  screen.push_keys({k::down});
  // The exception skips the restore, so the open box can be examined below.
  EXPECT_THROW(ed::show_help_topic(ui, "C:\\TEV\\", 0), con::OutOfKeys);
  EXPECT_EQ(row(6, 4, 20), "\xC9\xCDTEV On-Line Help\xCD\xCD");
  EXPECT_EQ(row(7, 6, 30), "Help for the main menu");
}

}  // namespace
}  // namespace ed_test
