// The widget layer: boxes, the menu loop, message boxes, the field editor
// and its field types, the number dialog and the status-line help.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/help_texts.h"
#include "editor/ui.h"

namespace ed_test {
namespace {

using ed::FieldEditor;
using ed::MenuSpec;

// Keys are queued before a widget is called, and the widget reads them until it returns, so a test
// checks the returned value, the screen cells or the status line afterwards. `ui` lives for one
// test: gtest builds a new fixture for the next one, but within a test field_type, insert_mode and
// monochrome carry over from call to call.
class UiTest : public EditorTest {
 protected:
  FieldEditor ui{screen};

  // A framed menu has a blank first and last item which the bar cannot reach, so its selection
  // starts at 2; an unframed one starts at 1. Tests that need those blanks or labels put in their
  // own items.
  MenuSpec menu(int count, bool framed) {
    MenuSpec m;
    m.row = 3;
    m.col = 5;
    m.width = 20;
    m.framed = framed;
    m.selected = framed ? 2 : 1;
    for (int i = 1; i <= count; ++i) m.items.push_back("Item " + std::to_string(i));
    return m;
  }
  // Edits `start` in a field at (10,5) of `max` with the field type set.
  std::string edit(int type, std::string_view start, int max, std::initializer_list<con::Key> keys) {
    // The type stays set after the call. The keys go behind whatever is already queued, so text
    // pushed beforehand is typed first and `keys` only has to close the field.
    ui.field_type = type;
    screen.push_keys(keys);
    return ui.edit_text_field(start, 10, 5, max);
  }
  void type_text(std::string_view s) { screen.push_text(s); }
};

TEST_F(UiTest, FramedBoxCellsAndColours) {
  // The box starts at column 5, row 3: border on row 3, items 1 to 4 on rows 4 to 7, bottom border
  // on row 8, shadow on row 9. Text begins two cells inside the left edge, at column 7.
  MenuSpec m = menu(4, true);
  m.title = "Main";
  m.label_width = 3;
  m.items = {" ", "Lab value", "Item 3", " "};
  ui.draw_menu_box(m.items, m.title, m.col, m.row, m.width, 1, 2, m.label_width);
  // Top border: corner, one rule, the title, the rest of the rule.
  EXPECT_EQ(screen.cell(5, 3), (con::Cell{201, 0x07}));
  EXPECT_EQ(screen.cell(6, 3), (con::Cell{205, 0x07}));
  EXPECT_EQ(screen.cell(7, 3), (con::Cell{'M', 0x1E}));
  // The width of 20 counts the text only, so the box covers columns 5 to 28 and the shadow falls
  // on 29 and 30.
  EXPECT_EQ(screen.cell(5 + 23, 3), (con::Cell{187, 0x07}));  // inner width + 4 cells
  // Item 2 highlighted: label part blue on light grey, value part cyan.
  EXPECT_EQ(screen.cell(7, 5), (con::Cell{'L', 0x71}));
  // With a label width of 3 the highlight covers "Lab" in columns 7 to 9. The blank in column 10
  // already belongs to the value part, and 'v' follows in column 11.
  EXPECT_EQ(screen.cell(11, 5), (con::Cell{'v', 0x03}));
  EXPECT_EQ(screen.cell(7, 6), (con::Cell{'I', 0x03}));
  EXPECT_EQ(screen.cell(5, 5), (con::Cell{186, 0x07}));
  // Shadow: two cells right of each row and the row under the box.
  EXPECT_EQ(screen.cell(29, 5).attr, 0x08);
  EXPECT_EQ(screen.cell(30, 5).attr, 0x08);
  EXPECT_EQ(screen.cell(5, 8), (con::Cell{200, 0x07}));
  EXPECT_EQ(screen.cell(6, 9).attr, 0x08);
  // The lower shadow starts one column in from the box, so the cell under the left corner keeps
  // its colour.
  EXPECT_EQ(screen.cell(5, 9).attr, 0x07);
  EXPECT_EQ(row(4, 7, 10), "");

  // Monochrome: black on light grey, the highlight light grey on black.
  ui.monochrome = true;
  // Drawn over the colour box at the same place, so the 0x08 left in column 29 has to change as
  // well.
  ui.draw_menu_box(m.items, m.title, m.col, m.row, m.width, 1, 2, m.label_width);
  EXPECT_EQ(screen.cell(7, 3).attr, 0x70);
  EXPECT_EQ(screen.cell(7, 5).attr, 0x07);
  EXPECT_EQ(screen.cell(10, 5).attr, 0x70);
  EXPECT_EQ(screen.cell(29, 5).attr, 0x70);
}

TEST_F(UiTest, BoxesAreClippedToTheScreen) {
  // Unclipped, the box would reach column 133 and run far below row 25. Row 20 is the border, so
  // row 25 shows item 5, and the last cell of the 80x25 screen must still hold its text.
  std::vector<std::string> items(30, std::string(120, 'x'));
  ui.draw_menu_box(items, std::string(200, 'T'), 70, 20, 60, 1, 1, 0);
  EXPECT_EQ(screen.cell(70, 20).ch, 201);
  EXPECT_EQ(screen.cell(80, 25).ch, 'x');
}

TEST_F(UiTest, MenuMovesAndWraps) {
  // `from` and `to` are item numbers counted from 1, running down each column before the next one
  // starts.
  struct Case {
    int count, cols;
    bool framed;
    int from;
    con::Key key;
    int to;
  };
  // In a framed menu of 13 the bar moves between 2 and 12, so Up from 2 goes to 12. With 15 items
  // in 3 columns each column holds 5: Right from 15, the fifth row of the last column, wraps to 5,
  // and Left from 1 wraps to 11. With a single column Right does nothing.
  const Case cases[] = {
      {13, 1, true, 2, k::up, 12},   {13, 1, true, 12, k::down, 2}, {13, 1, true, 5, k::right, 5},
      {15, 3, false, 15, k::right, 5}, {15, 3, false, 1, k::left, 11}, {15, 3, false, 7, k::down, 8},
      {16, 2, false, 1, k::right, 9},  {21, 2, false, 11, k::right, 22},
  };
  for (const Case& c : cases) {
    MenuSpec m = menu(c.count, c.framed);
    m.selected = c.from;
    screen.push_keys({c.key, k::enter});
    EXPECT_EQ(ui.run_menu(m, c.cols), ed::kMenuEnter);
    EXPECT_EQ(m.selected, c.to) << c.count << " items, from " << c.from;
  }
}

TEST_F(UiTest, MenuEscKeepsSelectionF1StoresIt) {
  MenuSpec m = menu(6, true);
  screen.push_keys({k::down, k::down, k::esc});
  EXPECT_EQ(ui.run_menu(m, 1), ed::kMenuEsc);
  // The bar stood on 4 when Esc came, but the caller's selection is left at its old value.
  EXPECT_EQ(m.selected, 2);
  screen.push_keys({k::down, k::f1});
  EXPECT_EQ(ui.run_menu(m, 1), ed::kMenuF1);
  // F1 hands back the item under the bar, so a caller can show its help and run the same menu
  // again without losing the place.
  EXPECT_EQ(m.selected, 3);
}

TEST_F(UiTest, LettersAreNeverTakenForExtendedKeys) {
  // 'H' and 'P' share their codes with the scan codes of Up and Down, ';'
  // with F1, 'S' with Del.
  MenuSpec m = menu(6, true);
  // Taken for Up, 'H' would wrap from 2 to 5, and ';' would end the menu with kMenuF1 before Enter
  // is read.
  screen.push_keys({ch('H'), ch('P'), ch(';'), k::enter});
  EXPECT_EQ(ui.run_menu(m, 1), ed::kMenuEnter);
  EXPECT_EQ(m.selected, 2);

  MenuSpec box = menu(3, false);
  // A letter comes back in upper case, Del as its own key, and Enter as the default letter passed
  // in the call.
  screen.push_keys({ch('s')});
  EXPECT_EQ(ui.show_message_box(box, 'Y', 1), ch('S'));
  screen.push_keys({k::del});
  EXPECT_EQ(ui.show_message_box(box, 'Y', 1), k::del);
  screen.push_keys({k::enter});
  EXPECT_EQ(ui.show_message_box(box, 'Y', 1), ch('Y'));

  EXPECT_EQ(edit(ed::kFieldPath, "AB", 10, {k::home, ch('S'), ch('G'), k::enter}), "SGAB");
}

TEST_F(UiTest, ConfirmBoxAnswers) {
  struct Case {
    con::Key key;
    int answer;
  };
  // Esc has its own answer, 27, so a caller can tell it from a plain no. Other keys count as no,
  // including ';', which shares its code with F1.
  const Case cases[] = {{ch('y'), 1}, {ch('Y'), 1}, {k::enter, 1}, {k::esc, 27}, {ch('n'), 0}, {k::f1, 0}, {ch(';'), 0}};
  for (const Case& c : cases) {
    screen.push_keys({c.key});
    EXPECT_EQ(ui.confirm_box(0), c.answer);
  }
  // The question is written on the status line, which is not part of what is put back when the box
  // closes.
  EXPECT_EQ(row(25), "Save changes?");
  // The box is gone again.
  EXPECT_EQ(row(11, 32, 20), "");
}

TEST_F(UiTest, OutOfKeysFailsInsteadOfHanging) {
  MenuSpec m = menu(4, true);
  // No key is queued. The scripted screen throws when it is asked for one, so a script without its
  // closing key ends the test with an error.
  EXPECT_THROW(ui.run_menu(m, 1), con::OutOfKeys);
}

TEST_F(UiTest, FieldEditing) {
  // `max` is the field width passed to the editor and `what` names the row in a failure message.
  struct Case {
    const char* what;
    int type;
    const char* start;
    int max;
    std::vector<con::Key> keys;
    const char* result;
  };
  auto text = [](std::string_view s) {
    std::vector<con::Key> v;
    for (char c : s) v.push_back(ch(c));
    return v;
  };
  // `a` is taken by value, so the list from text() can be extended and returned in one expression.
  auto join = [](std::vector<con::Key> a, std::initializer_list<con::Key> b) {
    a.insert(a.end(), b);
    return a;
  };
  // In the overwrite row the field is full, so End puts the cursor on the last cell and it stays
  // there: X gives ABX, then Y gives ABY. A number field returns its text as typed, in upper case,
  // hence 12AB and not 12. After a rejected number the text stays with the cursor at its start, so
  // three Del clear ABC before the 5.
  const Case cases[] = {
      {"free text keeps blanks and case", ed::kFieldText, "", 20, join(text("a b"), {k::enter}), "a b"},
      {"path: upper case, no blanks", ed::kFieldPath, "", 20, join(text("a b\\"), {k::enter}), "AB"},
      {"';' is never typed", ed::kFieldText, "", 20, join(text("a;b"), {k::enter}), "ab"},
      {"insert in front", ed::kFieldPath, "BC", 20, {ch('A'), k::enter}, "ABC"},
      {"end then type", ed::kFieldPath, "AB", 20, {k::end, ch('C'), k::enter}, "ABC"},
      {"del and backspace", ed::kFieldPath, "ABCD", 20, {k::right, k::del, k::end, k::backspace, k::enter}, "AC"},
      {"full field refuses inserts", ed::kFieldPath, "ABC", 3, {ch('X'), k::enter}, "ABC"},
      {"overwrite at the last cell again and again", ed::kFieldPath, "ABC", 3,
       {k::ins, k::end, ch('X'), ch('Y'), k::ins, k::enter}, "ABY"},
      {"max 41 holds 40", ed::kFieldPath, "", 41, join(text(std::string(45, 'Q')), {k::enter}),
       "QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ"},
      {"max 12 holds 12", ed::kFieldPath, "", 12, join(text(std::string(15, 'Q')), {k::enter}), "QQQQQQQQQQQQ"},
      {"a long start is cut to the field", ed::kFieldPath, "ABCDEFGHIJ", 4, {k::enter}, "ABCD"},
      {"Esc returns the start unchanged", ed::kFieldPath, "ABCDEFGHIJ", 4, {ch('X'), k::esc}, "ABCDEFGHIJ"},
      {"base name", ed::kFieldBaseName, "", 12, join(text("file.txt"), {k::enter}), "FILE"},
      {"base name in a dotted directory", ed::kFieldBaseName, "", 41, join(text("c:\\bbs.dir\\top.asc"), {k::enter}),
       "C:\\BBS.DIR\\TOP"},
      {"type 8 accepts 0", ed::kFieldNum0To99, "", 5, {ch('0'), k::enter}, "0"},
      {"type 4 reads 12ab as 12", ed::kFieldNum1To200, "", 5, join(text("12ab"), {k::enter}), "12AB"},
      {"Esc after an invalid number", ed::kFieldNum1To200, "7", 5, join(text("999"), {k::enter, k::esc}), "7"},
      {"rejected number edited on", ed::kFieldNum1To200, "", 5,
       join(text("ABC"), {k::enter, k::del, k::del, k::del, ch('5'), k::enter}), "5"},
  };
  for (const Case& c : cases) {
    // Ins changes the mode for later fields too, so each row starts again from insert mode.
    ui.insert_mode = true;
    ui.field_type = c.type;
    for (con::Key key : c.keys) screen.push_key(key);
    EXPECT_EQ(ui.edit_text_field(c.start, 10, 5, c.max), c.result) << c.what;
    // The field must close on exactly the last key; a key left over would be typed into the next
    // row's field.
    EXPECT_EQ(screen.keys_left(), 0u) << c.what;
  }
}

TEST_F(UiTest, FieldShowsFillCursorAndMask) {
  ui.field_type = ed::kFieldText;
  // There is no Enter: running out of keys stops the editor in the middle of its work, and the
  // screen can then be read as the user would see it.
  screen.push_keys({ch('a'), k::right});
  EXPECT_THROW(ui.edit_text_field("", 10, 5, 5, true), con::OutOfKeys);
  EXPECT_EQ(screen.cell(10, 5), (con::Cell{FieldEditor::kMask, 0x21}));
  EXPECT_EQ(screen.cell(11, 5), (con::Cell{FieldEditor::kFill, 0x21}));
  EXPECT_EQ(screen.cell(14, 5).ch, FieldEditor::kFill);
  // Five cells from column 10 end at 14, so column 15 must not carry the fill character.
  EXPECT_EQ(screen.cell(15, 5).ch, ' ');
  // Typing 'a' moves the cursor to 11 and Right to 12, so the cursor may pass the end of the text
  // inside the field.
  EXPECT_EQ(screen.cursor_col(), 12);
  EXPECT_EQ(screen.cursor_shape(), con::CursorShape::normal);
}

TEST_F(UiTest, OneCharacterFieldSwitchesToOverwrite) {
  // The single cell is already full and an insert would be refused; overwriting lets the new
  // character replace the old one.
  EXPECT_EQ(edit(ed::kFieldPath, "-", 1, {ch('x'), k::enter}), "X");
  EXPECT_FALSE(ui.insert_mode);
  // The switch outlasts the field: Z replaces A here, where insert mode would give ZAB.
  EXPECT_EQ(edit(ed::kFieldPath, "AB", 10, {ch('Z'), k::enter}), "ZB");
}

TEST_F(UiTest, NumberChecksShowTheirMessage) {
  struct Case {
    int type;
    const char* text;
    bool ok;
    const char* message;
  };
  // The number is read up to the first character that does not belong to it, so " 31x" passes as
  // 31 while ABC reads as 0 and falls below 1. The long row of nines stays at the largest int
  // instead of wrapping round into the range.
  const Case cases[] = {
      {ed::kFieldNum0To99, "100", false, "Must be between 1 and 99"},
      {ed::kFieldNum1To200, "ABC", false, "Must be between 1 and 200"},
      {ed::kFieldNum1To65534, "65534", true, ""},
      {ed::kFieldNum1To65534, "99999999999999", false, "Must be between 1 and 65534"},
      {ed::kFieldNum1To32765, "0", false, "Must be between 1 and 32765"},
      {ed::kFieldNum0To10, "-1", false, "Must be between 0 and 10"},
      {ed::kFieldNum1To31, " 31x", true, ""},
      {ed::kFieldNum0To32765, "32766", false, "Must be between 0 and 32765"},
  };
  for (const Case& c : cases) {
    // Cleared first, so the empty message of an accepted number proves that validate_field wrote
    // nothing.
    ui.show_status_line("");
    ui.field_type = c.type;
    std::string t = c.text;
    EXPECT_EQ(ui.validate_field(t), c.ok) << c.text;
    EXPECT_EQ(row(25), c.message) << c.text;
  }
}

TEST_F(UiTest, NumbersSaturate) {
  EXPECT_EQ(ed::read_number("  -12x"), -12);
  EXPECT_EQ(ed::read_number("+7"), 7);
  EXPECT_EQ(ed::read_number("abc"), 0);
  EXPECT_EQ(ed::read_number("99999999999999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is applied
  // only after the literal has its type.
  EXPECT_EQ(ed::read_number("-99999999999999999999"), -2147483647 - 1);
}

TEST_F(UiTest, DirectoryFields) {
  box.mkdir("BBS");
  box.write("FILE.TXT", "x");
  // An existing directory comes back with a backslash; empty stays empty.
  EXPECT_EQ(edit(ed::kFieldDirectory, "", 40, {k::enter}), "");
  // The path is queued ahead of the Enter that edit() adds.
  screen.push_text("C:\\BBS");
  EXPECT_EQ(edit(ed::kFieldDirectory, "", 40, {k::enter}), "C:\\BBS\\");
  EXPECT_EQ(edit(ed::kFieldDirectory, "C:\\BBS\\", 40, {k::enter}), "C:\\BBS\\");

  // A file is not a directory: the field stays open with the message.
  EXPECT_EQ(edit(ed::kFieldDirectory, "C:\\FILE.TXT", 40, {k::enter, k::esc}), "C:\\FILE.TXT");

  // A missing directory is created, with the ones above it, on Y or Esc.
  EXPECT_EQ(edit(ed::kFieldDirectory, "C:\\NEW\\SUB", 40, {k::enter, ch('y')}), "C:\\NEW\\SUB\\");
  EXPECT_TRUE(dos::is_directory("C:\\NEW\\SUB"));
  // Answering N still closes the field and returns the path with its backslash; only the directory
  // is not made.
  EXPECT_EQ(edit(ed::kFieldDirectory, "C:\\OTHER", 40, {k::enter, ch('n')}), "C:\\OTHER\\");
  EXPECT_FALSE(dos::exists("C:\\OTHER"));

  // A directory that cannot be made (under a file) is reported and the
  // field stays open.
  EXPECT_EQ(edit(ed::kFieldDirectory, "C:\\FILE.TXT\\SUB", 40, {k::enter, ch('y'), k::esc}), "C:\\FILE.TXT\\SUB");
  EXPECT_EQ(row(25), "Unable to create directory C:\\FILE.TXT\\SUB");

  // A path of 40 characters has no room for its backslash.
  std::string long_dir = "C:\\" + std::string(37, 'D');
  // "C:\" and 37 letters make 40 characters, which is all that a field of 41 holds, so the
  // backslash would be one too many.
  box.mkdir(std::string(37, 'D'));
  EXPECT_EQ(edit(ed::kFieldDirectory, long_dir, 41, {k::enter, k::esc}), long_dir);
  EXPECT_EQ(row(25), "Too long for this field");
}

TEST_F(UiTest, NumberDialog) {
  auto before = screen.save();
  screen.push_keys({ch('1'), ch('2'), k::enter});
  EXPECT_EQ(ui.ask_number(ed::kFieldNum0To32765), 12);
  // The dialog has to put back every cell it covered.
  EXPECT_EQ(screen.save(), before);
  screen.push_keys({k::enter});
  EXPECT_EQ(ui.ask_number(ed::kFieldNum0To32765), 0);
}

TEST_F(UiTest, StatusLineHelp) {
  EXPECT_EQ(ed::status_help_count(), 184u);
  ed::HelpContext ctx;
  ctx.bbs_type = 4;
  // The callback reads ctx by reference, so changing a member below is enough to alter the next
  // help line.
  ui.help_context = [&] { return ctx; };
  ui.show_help_line(8, 250);
  EXPECT_EQ(row(25), "Directory where FILES.nnn files are stored for CD-ROMs <RA 1.11>");
  ctx.bbs_type = 0;
  ui.show_help_line(8, 250);
  EXPECT_EQ(row(25), "Not applicable for your BBS type");
  ctx.list_type = 1;
  ui.show_help_line(15, 850);
  EXPECT_EQ(row(25), "Use upload date or actual file date?");
  ui.show_help_line(14, 850);
  EXPECT_EQ(row(25), "Maximum age (days) of a file to be included in this list");
  // No text: the status line stays; base -1 shows nothing.
  ui.show_help_line(99, 100);
  EXPECT_EQ(row(25), "Maximum age (days) of a file to be included in this list");
  // A base of -1 lets a screen keep a status line of its own, as the External Utilities menu does.
  ui.show_help_line(2, -1);
  EXPECT_EQ(row(25), "Maximum age (days) of a file to be included in this list");
  ui.show_help_line(12, 100);
  EXPECT_EQ(row(25), "Exit TEVCFG");
}

}  // namespace
}  // namespace ed_test
