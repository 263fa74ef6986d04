// List boxes, area boxes with their marks, the help box and the paged area
// windows over FILEAREA.TEV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/listbox.h"

namespace ed_test {
namespace {

using ed::AreasBox;
using ed::ListBox;
using ed::ListItem;

std::vector<ListItem> items_of(int n, const std::string& prefix = "Item ") {
  std::vector<ListItem> v;
  for (int i = 1; i <= n; ++i) v.push_back(ListItem{prefix + std::to_string(i), i});
  return v;
}

class ListBoxTest : public EditorTest {
 protected:
  ed::FieldEditor ui{screen};
  // Number shown in the first column of box row r (screen row 6 + r).
  int number_on_row(int r) { return std::stoi(screen.row_text(6 + r, 18, 6)); }
  // A FILEAREA.TEV of `n` areas named "Area <n>".
  void make_file_areas(int n) {
    create_config();
    ASSERT_TRUE(cfg.open_config_file(kFileAreas));
    for (int i = 1; i <= n; ++i) {
      cfg.append_config_record(kFileAreas, 0);
      cfg.file_area().set_area_name("Area " + std::to_string(i));
      cfg.write_config_record(kFileAreas, i);
    }
    cfg.close_config_file(kFileAreas);
  }
};

TEST_F(ListBoxTest, ShortListMoves) {
  auto items = items_of(3);
  ListBox b(ui);
  screen.push_keys({k::up, k::end, k::enter});
  EXPECT_EQ(b.run(items, "List", 50), 3);
  EXPECT_EQ(b.rows, 3);
  screen.push_keys({k::pgdn, ch(' ')});
  EXPECT_EQ(b.run(items, "List", 50), 3);
  screen.push_keys({k::up, k::enter});
  EXPECT_EQ(b.run(items, "List", 50), 1);
  screen.push_keys({k::down, k::esc});
  EXPECT_EQ(b.run(items, "List", 50), -1);
  // An empty list chooses nothing.
  std::vector<ListItem> none;
  screen.push_keys({k::enter});
  EXPECT_EQ(b.run(none, "List", 50), -1);
}

TEST_F(ListBoxTest, PagingFortyItems) {
  auto items = items_of(40);
  ListBox b(ui);
  screen.push_keys({k::pgdn});
  EXPECT_THROW(b.run(items, "List", 50), con::OutOfKeys);
  EXPECT_EQ(b.first, 16);
  EXPECT_EQ(b.last, 30);
  EXPECT_EQ(b.cursor, 1);
  EXPECT_EQ(number_on_row(1), 16);
  screen.push_keys({k::pgdn, k::pgdn, k::enter});
  EXPECT_EQ(b.run(items, "List", 50), 40);
  EXPECT_EQ(b.first, 26);
  EXPECT_EQ(b.cursor, 15);
  screen.push_keys({k::pgdn, k::pgdn, k::pgup, k::enter});
  EXPECT_EQ(b.run(items, "List", 50), 11);
  EXPECT_EQ(b.last, 25);
  screen.push_keys({k::end, k::down, k::up, k::home, k::up, k::enter});
  EXPECT_EQ(b.run(items, "List", 50), 1);
  // Scrolling with the cursor on the last row.
  screen.push_keys({k::end, k::home});
  for (int i = 0; i < 16; ++i) screen.push_key(k::down);
  screen.push_key(k::enter);
  EXPECT_EQ(b.run(items, "List", 50), 17);
  EXPECT_EQ(b.first, 3);
}

TEST_F(ListBoxTest, LineFormats) {
  struct Probe : ListBox {
    using ListBox::format_line;
    using ListBox::ListBox;
  } b(ui);
  EXPECT_EQ(b.format_line("Name", 12345), "   2345  Name" + std::string(32, ' '));
  EXPECT_EQ(b.format_line("", 7), "      7  [Unused]" + std::string(28, ' '));
  EXPECT_EQ(b.format_line(std::string(80, 'x'), 1).size(), 45u);
  // The help box shows lines as they are; the box is placed by its width.
  std::vector<ListItem> lines{{std::string(60, 'h'), 1}};
  ed::OnlineBox help(ui);
  EXPECT_THROW(help.run(lines, "Help", 71), con::OutOfKeys);
  EXPECT_EQ(help.left, 4);
  EXPECT_EQ(screen.row_text(7, 6, 60), std::string(60, 'h'));
}

TEST_F(ListBoxTest, TextsFromOutsideKeepTheirSemicolons) {
  std::vector<ListItem> items{{"Games; adventure", 1}, {"Utilities", 2}};
  ListBox b(ui);
  EXPECT_THROW(b.run(items, "Areas", 50), con::OutOfKeys);
  EXPECT_EQ(row(7, 26, 20), "Games; adventure");
  EXPECT_EQ(row(8, 26, 20), "Utilities");
}

TEST_F(ListBoxTest, TheBoxRestoresTheScreen) {
  screen.write_at(1, 10, 0x1F, "underneath");
  auto before = screen.save();
  auto items = items_of(5);
  ListBox b(ui);
  screen.push_keys({k::down, k::enter});
  EXPECT_EQ(b.run(items, "List", 50), 2);
  EXPECT_EQ(screen.save(), before);
}

TEST_F(ListBoxTest, AreaMarks) {
  AreaSet set;
  auto items = items_of(10);
  items[3].text.clear();  // area 4 is unused
  set.set(4, true);
  AreasBox b(ui, set);
  // Enter toggles and stays; the box only ends with Esc.
  screen.push_keys({k::down, k::enter, k::down, ch(' ')});
  EXPECT_THROW(b.run(items, "Select file areas", 50), con::OutOfKeys);
  EXPECT_TRUE(set.test(2));
  EXPECT_TRUE(set.test(3));
  EXPECT_FALSE(set.test(4));  // its mark went when its line was drawn
  EXPECT_EQ(static_cast<std::uint8_t>(screen.row_text(8)[b.left + 2]), 254);
  EXPECT_EQ(row(25), "F2 - Global ON; F3 - Global OFF; F4 Range of areas ON; F5 Range of areas OFF");
  screen.push_keys({k::esc});
  EXPECT_EQ(b.run(items, "Select file areas", 50), -1);

  // F2 and F3: every bit of the set.
  screen.push_keys({k::f2, k::esc});
  b.run(items, "Select file areas", 50);
  EXPECT_TRUE(set.test(8191));
  EXPECT_TRUE(set.test(0));
  screen.push_keys({k::f3, k::esc});
  b.run(items, "Select file areas", 50);
  EXPECT_TRUE(set.empty());
}

TEST_F(ListBoxTest, AreaRanges) {
  AreaSet set;
  auto items = items_of(10);
  AreasBox b(ui, set);
  struct Case {
    std::vector<con::Key> keys;
    std::vector<int> marked;
  };
  const Case cases[] = {
      // F4, start 2, end 5.
      {{k::f4, k::down, k::enter, k::down, k::down, k::down, k::down, k::enter, k::esc}, {2, 3, 4, 5}},
      // Start above end: nothing.
      {{k::f4, k::down, k::down, k::down, k::down, k::enter, k::down, k::down, k::enter, k::esc}, {}},
      // Esc at "Start area" still asks "End area", then nothing.
      {{k::f4, k::esc, k::enter, k::esc}, {}},
  };
  for (const Case& c : cases) {
    set.clear();
    for (con::Key key : c.keys) screen.push_key(key);
    b.run(items, "Areas", 50);
    for (int n = 0; n < 12; ++n) {
      bool want = std::find(c.marked.begin(), c.marked.end(), n) != c.marked.end();
      EXPECT_EQ(set.test(n), want) << n;
    }
    EXPECT_EQ(screen.keys_left(), 0u);
  }
  // F5 unmarks a range.
  set.clear();
  for (int n = 1; n <= 10; ++n) set.set(n, true);
  screen.push_keys({k::f5, k::down, k::enter, k::down, k::down, k::down, k::enter, k::esc});
  b.run(items, "Areas", 50);
  EXPECT_TRUE(set.test(1));
  EXPECT_FALSE(set.test(2));
  EXPECT_FALSE(set.test(4));
  EXPECT_TRUE(set.test(5));
}

TEST_F(ListBoxTest, PlainBoxesIgnoreAreaKeys) {
  AreaSet& set = cfg.area_set();
  auto items = items_of(5);
  ListBox b(ui);
  screen.push_keys({k::f2, k::f4, k::f5, k::enter});
  EXPECT_EQ(b.run(items, "Select file to edit", 50), 1);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(screen.keys_left(), 0u);
}

TEST_F(ListBoxTest, AreaWindowsPage) {
  make_file_areas(200);
  ed::RecordAreaWindow w(cfg, kFileAreas);
  w.load(1);
  ASSERT_EQ(w.items.size(), 51u);
  EXPECT_EQ(w.items.back().text, "Area 51");

  ListBox b(ui);
  screen.push_keys({k::end});
  EXPECT_THROW(b.run(w, "Area to jump to:", 50), con::OutOfKeys);
  EXPECT_EQ(b.first, 186);
  EXPECT_EQ(number_on_row(1), 186);
  EXPECT_EQ(row(7, 26, 10), "Area 186");
  EXPECT_EQ(row(21, 26, 10), "Area 200");

  screen.push_keys({k::end, k::up, k::enter});
  EXPECT_EQ(b.run(w, "Area to jump to:", 50), 199);
  // Closed: the window holds records 1-51 again.
  EXPECT_EQ(w.first(), 1);
  EXPECT_EQ(w.items.front().text, "Area 1");
  EXPECT_EQ(w.items.size(), 51u);

  // A start beyond the count starts at 1; a late start ends at the count.
  w.load(500);
  EXPECT_EQ(w.first(), 1);
  w.load(180);
  EXPECT_EQ(w.items.size(), 21u);
  EXPECT_EQ(w.items.front().id, 180);
}

TEST_F(ListBoxTest, AreaWindowKeepsTheCallersFileAndRecord) {
  make_file_areas(3);
  ASSERT_TRUE(cfg.open_config_file(kFileAreas));
  cfg.read_config_record(kFileAreas, 2);
  ed::RecordAreaWindow w(cfg, kFileAreas);
  w.load(1);
  EXPECT_TRUE(cfg.is_open(kFileAreas));
  EXPECT_EQ(cfg.file_area().area_name(), "Area 2");
  EXPECT_EQ(w.items.size(), 3u);
  cfg.close_config_file(kFileAreas);
  w.load(1);
  EXPECT_FALSE(cfg.is_open(kFileAreas));
}

TEST_F(ListBoxTest, RangeDialogsOverAPagedWindow) {
  make_file_areas(130);
  ed::RecordAreaWindow w(cfg, kFileAreas);
  w.load(1);
  AreasBox b(ui, cfg.area_set());
  // Scroll to area 120, then F4: the dialogs start at area 1.
  screen.push_keys({k::end, k::up, k::up, k::up, k::up, k::f4, k::down, k::enter, k::down, k::down, k::enter});
  EXPECT_THROW(b.run(w, "Select file areas", 50), con::OutOfKeys);
  EXPECT_TRUE(cfg.area_set().test(2));
  EXPECT_TRUE(cfg.area_set().test(3));
  EXPECT_FALSE(cfg.area_set().test(4));
  // The area box went on with its own page and its names.
  EXPECT_EQ(b.first, 116);
  EXPECT_EQ(row(7, 26, 10), "Area 116");
}

}  // namespace
}  // namespace ed_test
