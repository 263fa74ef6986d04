// The File Manager: the descriptor table of the file-area fields, the
// global options and the file-area editor with its record 0.
#include <gtest/gtest.h>

#include <set>

#include "core/bbs_types.h"
#include "core/layout.h"
#include "core/utility2.h"
#include "editor/file_area_fields.h"
#include "editor/screens_fixture.h"

namespace ed_test {
namespace {

using ed::AreaFieldKind;
using ed::GlobalMode;

TEST(AreaFieldTable, MatchesTheRecordLayout) {
  // Item -> offset (and flag bit) of the file-area record as the BBS tools
  // store it.
  struct Expect {
    int item;
    std::size_t offset;
    std::uint16_t bit;
  };
  const Expect expect[] = {{1, 127, 0},  {2, 139, 1},  {3, 137, 0},  {4, 149, 0},  {5, 135, 0},  {6, 151, 0},
                           {7, 157, 0},  {8, 139, 4},  {9, 129, 0},  {10, 193, 0}, {11, 131, 0}, {12, 153, 0},
                           {13, 155, 0}, {14, 177, 0}, {15, 179, 0}, {16, 159, 0}, {17, 161, 0}, {18, 163, 0},
                           {19, 133, 0}, {20, 141, 0}, {21, 143, 0}, {22, 165, 0}, {23, 167, 0}, {24, 169, 0},
                           {25, 183, 0}, {26, 181, 0}, {27, 171, 0}, {28, 173, 0}, {29, 175, 0}, {30, 185, 0},
                           {31, 187, 0}, {32, 189, 0}, {33, 191, 0}};
  ASSERT_EQ(ed::area_fields().size(), std::size(expect));
  std::set<std::size_t> copied_bytes;
  for (const Expect& x : expect) {
    const ed::AreaField* f = ed::area_field(x.item);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->item, x.item);
    const layout::Field* lf = layout::find(TEV_FileAreaDef::kFields, f->name);
    ASSERT_NE(lf, nullptr) << f->name;
    EXPECT_EQ(lf->offset, x.offset) << f->name;
    EXPECT_EQ(lf->width, 2u) << f->name;
    EXPECT_TRUE(lf->kind == layout::Kind::i16 || lf->kind == layout::Kind::u16) << f->name;
    EXPECT_EQ(ed::area_field_offset(*f), x.offset);
    EXPECT_EQ(f->bit, x.bit) << f->name;
    EXPECT_EQ(f->kind == AreaFieldKind::flag, x.bit != 0);
    if (f->copied && !f->bit) copied_bytes.insert({x.offset, x.offset + 1});
  }
  // Copied: days old, both destinations, the rearchive format, the sort
  // order, force, honor AV and the 44 bytes 149-192 (UL Date at 193 not).
  std::set<std::size_t> want = {129, 130, 131, 132, 133, 134, 135, 136, 141, 142, 143, 144};
  for (std::size_t b = 149; b < 193; ++b) want.insert(b);
  EXPECT_EQ(copied_bytes, want);
  EXPECT_TRUE(ed::area_field(8)->copied);   // the move bit
  EXPECT_FALSE(ed::area_field(2)->copied);  // the CD bit
  EXPECT_EQ(ed::area_field(0), nullptr);
  EXPECT_EQ(ed::area_field(34), nullptr);
}

TEST(AreaFieldTable, FlagFieldsChangeOnlyTheirBit) {
  TEV_FileAreaDef a;
  a.set_area_flags(0xFFF0 | TEV_FileAreaDef::kFlagImported);
  ed::set_area_field(a, *ed::area_field(8), 1);
  ed::set_area_field(a, *ed::area_field(2), 1);
  EXPECT_EQ(a.area_flags(), 0xFFF0 | 0x07);
  ed::set_area_field(a, *ed::area_field(2), 0);
  EXPECT_EQ(a.area_flags(), 0xFFF0 | 0x06);
  EXPECT_EQ(ed::area_field_value(a, *ed::area_field(8)), 1);
  EXPECT_EQ(ed::area_field_value(a, *ed::area_field(2)), 0);
}

class FileManagerTest : public ScreensTest {
 protected:
  void SetUp() override {
    add_file_areas(3);
    ASSERT_TRUE(cfg.open_config_file(kFileAreas));
    cfg.read_config_record(kFileAreas, 0);
    cfg.file_area().set_area_name("DEFAULTS FOR NEW AREAS");
    cfg.write_config_record(kFileAreas, 0);
    cfg.close_config_file(kFileAreas);
  }
  // Runs the file-area editor: the keys, then Esc.
  void areas(std::initializer_list<con::Key> keys) {
    screen.push_keys(keys);
    screen.push_key(k::esc);
    ed::file_area_manager(*editor);
    EXPECT_EQ(screen.keys_left(), 0u);
    EXPECT_FALSE(cfg.is_open(kFileAreas));
  }
  // Leaves the editor on a screen to look at (the keys run out).
  void look(std::initializer_list<con::Key> keys) {
    screen.push_keys(keys);
    EXPECT_THROW(ed::file_area_manager(*editor), con::OutOfKeys);
    cfg.close_config_file(kFileAreas);
  }
  // The items of record r as the editor shows them.
  std::vector<std::string> items_of(int r) {
    cfg.open_config_file(kFileAreas);
    cfg.read_config_record(kFileAreas, r);
    cfg.close_config_file(kFileAreas);
    return ed::file_area_items(*editor);
  }
  void set_area(int r, const std::function<void(TEV_FileAreaDef&)>& change) {
    cfg.open_config_file(kFileAreas);
    cfg.read_config_record(kFileAreas, r);
    change(cfg.file_area());
    cfg.write_config_record(kFileAreas, r);
    cfg.close_config_file(kFileAreas);
  }
};

TEST_F(FileManagerTest, BrowsingWrapsAndIncludesTheDefaults) {
  look({});
  EXPECT_TRUE(shows("Record    : 0/3"));
  EXPECT_TRUE(shows("Areaname  : DEFAULTS FOR NEW AREAS"));
  EXPECT_EQ(row(25), "File Area Manager - F2 Global changes; F3 Copy Settings; F4 Goto Area");
  look({k::left});
  EXPECT_TRUE(shows("Record    : 3/3"));
  EXPECT_TRUE(shows("Areaname  : Area 3"));
  look({k::end, k::right});
  EXPECT_TRUE(shows("Record    : 0/3"));
  look({k::end, k::left, k::home, k::right, k::right});
  EXPECT_TRUE(shows("Areaname  : Area 2"));
  // F4: a chosen area is shown; Esc keeps the current one.
  look({k::right, k::f4, k::down, k::down, k::enter});
  EXPECT_TRUE(shows("Areaname  : Area 3"));
  look({k::right, k::f4, k::down, k::esc});
  EXPECT_TRUE(shows("Areaname  : Area 1"));
}

TEST_F(FileManagerTest, FieldsShowNotApplicableByType) {
  set_area(1, [](TEV_FileAreaDef& a) {
    a.set_storage_type(kFdbFilesBbs);
    a.set_area_flags(0);
    a.set_old_dest_area(2);
    a.set_do_nodesc(0);
  });
  auto items = items_of(1);
  ASSERT_EQ(items.size(), 33u);
  EXPECT_EQ(item(items, 1), "Storage   : FILES.BBS");
  EXPECT_EQ(item(items, 3), "\xC0" "Format   : n/a");
  EXPECT_EQ(item(items, 8), "\xC0" "Del/Move : Delete");
  EXPECT_EQ(item(items, 10), "\xC0" "UL Date  : n/a");
  EXPECT_EQ(item(items, 11), "\xC0" "New Area : n/a");
  EXPECT_EQ(item(items, 31), "\xC0" "New Area : n/a");
  set_area(1, [](TEV_FileAreaDef& a) {
    a.set_area_flags(TEV_FileAreaDef::kFlagCdrom | TEV_FileAreaDef::kFlagOldMoves);
    a.set_cd_list_format(2);
    a.set_do_nodesc(1);
    a.set_nodesc_dest_area(3);
  });
  items = items_of(1);
  EXPECT_EQ(item(items, 2), "CD Area   : Yes");
  EXPECT_EQ(item(items, 3), ed::item_text("\xC0" "Format   : ", Utility2::cd_list_format_text(2)));
  EXPECT_EQ(item(items, 8), "\xC0" "Del/Move : Move");
  EXPECT_EQ(item(items, 11), "\xC0" "New Area : 2");
  EXPECT_EQ(item(items, 31), "\xC0" "New Area : 3");
  set_area(1, [](TEV_FileAreaDef& a) { a.set_storage_type(kFdbEzycom); a.set_use_upload_date(1); });
  EXPECT_EQ(item(items_of(1), 10), "\xC0" "UL Date  : Yes");
}

TEST_F(FileManagerTest, EditingWritesTheRecordAfterTheQuestion) {
  const std::string before = stored_record("FILEAREA.TEV", 653, 1);
  // No change: no question (the keys would be left over otherwise).
  areas({k::right, k::enter, k::down, k::esc});
  EXPECT_EQ(stored_record("FILEAREA.TEV", 653, 1), before);
  // Sort on, answered No: nothing stored, and the box shows the stored value.
  areas({k::right, k::enter, k::down, k::down, k::down, k::enter, k::esc, ch('n')});
  EXPECT_EQ(stored_record("FILEAREA.TEV", 653, 1), before);
  // Yes, and Esc at the question, both write.
  areas({k::right, k::enter, k::down, k::down, k::down, k::enter, k::esc, ch('y')});
  EXPECT_EQ(area_word(1, 149), 1);
  areas({k::right, k::enter, k::down, k::down, k::down, k::enter, k::esc, k::esc});
  EXPECT_EQ(area_word(1, 149), 0);
  // Days old, typed in place (item 9).
  areas({k::right, k::right, k::enter, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down,
         k::enter, k::end, k::backspace, k::backspace, k::backspace, ch('4'), ch('5'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(area_word(2, 129), 45);
  // The record 0 is edited like any area.
  areas({k::enter, k::right, k::enter, k::esc, ch('y')});  // Adopt (item 12)
  EXPECT_EQ(area_word(0, 153), 1);
  // Only the record edited changed, and the file kept its size.
  EXPECT_EQ(file_size("FILEAREA.TEV"), 4u * 653u);
  EXPECT_EQ(stored_record("FILEAREA.TEV", 653, 3).substr(0, 6), "Area 3");
}

TEST_F(FileManagerTest, DestinationAndUploadDateItems) {
  set_area(1, [](TEV_FileAreaDef& a) {
    a.set_storage_type(kFdbFilesBbs);
    a.set_area_flags(TEV_FileAreaDef::kFlagImported);
  });
  // New Area does nothing on Delete.
  areas({k::right, k::enter, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down,
         k::down, k::enter, k::esc});
  EXPECT_EQ(area_word(1, 131), 0);
  // Move, then position 3 in "Destination"; the other flag bits stay.
  areas({k::right, k::enter, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::enter, k::down, k::down,
         k::down, k::enter, k::down, k::down, k::enter, k::esc, ch('y')});
  EXPECT_EQ(area_word(1, 131), 3);
  EXPECT_EQ(area_word(1, 139), TEV_FileAreaDef::kFlagImported | TEV_FileAreaDef::kFlagOldMoves);
  // UL Date shows n/a for FILES.BBS, but Enter still toggles it, and the
  // save question comes.
  areas({k::right, k::enter, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::enter,
         k::esc, ch('y')});
  EXPECT_EQ(area_word(1, 193), 1);
  // The CD format is chosen only with the CD flag set.
  areas({k::right, k::enter, k::down, k::down, k::enter, k::esc});
  EXPECT_EQ(area_word(1, 137), 0);
  areas({k::right, k::enter, k::down, k::enter, k::down, k::enter, k::enter, k::esc, ch('y')});
  EXPECT_EQ(area_word(1, 139) & TEV_FileAreaDef::kFlagCdrom, TEV_FileAreaDef::kFlagCdrom);
  EXPECT_EQ(area_word(1, 137), 2);  // "<filename> <description>", the first label
}

TEST_F(FileManagerTest, FileAreasMenuOpensItsScreens) {
  run_keys({k::enter, k::esc, k::down, k::enter, k::esc, k::f1, k::esc}, [&] { ed::edit_file_areas_menu(*editor); });
  EXPECT_EQ(row(25), "Area dependant settings");
}

class GlobalOptionsTest : public ScreensTest {
 protected:
  void options(std::initializer_list<con::Key> keys) {
    run_keys(keys, [&] {
      screen.push_key(k::esc);
      ed::edit_global_options(*editor);
    });
  }
  void go(int item, std::initializer_list<con::Key> then) {
    for (int i = 2; i < item; ++i) screen.push_key(k::down);
    screen.push_key(k::enter);
    options(then);
  }
};

TEST_F(GlobalOptionsTest, ValuesAreShownAndEdited) {
  TEV_Config& b = cfg.body;
  b.set_continuation_column(0);
  b.set_multiline_desc(1);
  b.set_max_desc_length(45);
  auto items = ed::global_options_items(*editor);
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(item(items, 5), "Ext. Offset       : 1");
  EXPECT_EQ(b.continuation_column(), 1);
  EXPECT_EQ(item(items, 12), "\xC0 Max Single Line : n/a");
  // Max Single Line cannot be edited while Mult. Desc Lines is on.
  go(12, {});
  EXPECT_EQ(b.max_desc_length(), 45);
  go(11, {});
  EXPECT_EQ(b.multiline_desc(), 0);
  go(12, {k::end, k::backspace, ch('0'), k::enter});
  EXPECT_EQ(b.max_desc_length(), 40);
  // Texts keep lower case; numbers are checked.
  go(2, {k::end, ch(' '), ch('x'), k::enter});
  EXPECT_EQ(std::string(b.missing_desc_text()).back(), 'x');
  go(8, {k::end, k::backspace, k::backspace, ch('1'), ch('1'), k::enter, k::del, k::enter});
  EXPECT_EQ(b.dl_counter_width(), 1);
  go(17, {});
  EXPECT_EQ(b.shorten_filenames(), 1);
}

TEST_F(GlobalOptionsTest, CounterBrackets) {
  TEV_Config& b = cfg.body;
  b.set_counter_open('[');
  b.set_counter_close(']');
  go(6, {ch('<'), k::enter});
  EXPECT_EQ(b.counter_open(), '<');
  // An emptied bracket keeps the character it had.
  go(7, {k::del, k::enter});
  EXPECT_EQ(b.counter_close(), ']');
  go(7, {ch('x'), k::esc});
  EXPECT_EQ(b.counter_close(), ']');
  EXPECT_EQ(item(ed::global_options_items(*editor), 6), "Left Bracket      : <");
}

}  // namespace
}  // namespace ed_test
