// Global changes of one file-area field, copied settings and the tracking
// marks of TRACKING.TEV.
#include <gtest/gtest.h>

#include <map>

#include "core/bbs_types.h"
#include "core/crc32.h"
#include "editor/screens_fixture.h"

namespace ed_test {
namespace {

class GlobalChangesTest : public ScreensTest {
 protected:
  void SetUp() override { add_file_areas(8); }
  void set_area(int r, const std::function<void(TEV_FileAreaDef&)>& change) {
    cfg.open_config_file(kFileAreas);
    cfg.read_config_record(kFileAreas, r);
    change(cfg.file_area());
    cfg.write_config_record(kFileAreas, r);
    cfg.close_config_file(kFileAreas);
  }
  void change(int item, std::initializer_list<con::Key> keys) {
    run_keys(keys, [&] { ed::choose_global_change(*editor, item); });
    EXPECT_FALSE(cfg.is_open(kFileAreas));
  }
  // Keys that choose position n in a list box.
  static std::vector<con::Key> position(int n) {
    std::vector<con::Key> keys(static_cast<std::size_t>(n - 1), k::down);
    keys.push_back(k::enter);
    return keys;
  }
  void push(const std::vector<con::Key>& keys) {
    for (con::Key key : keys) screen.push_key(key);
  }
  std::vector<int> words(std::size_t off) {
    std::vector<int> w;
    for (int r = 1; r <= 8; ++r) w.push_back(area_word(r, off));
    return w;
  }
};

TEST_F(GlobalChangesTest, RangeOfAreasGetsTheValue) {
  // Storage type FILES.BBS (seventh label) in areas 2 to 4.
  push(position(2));
  push(position(4));
  push(position(7));
  change(1, {ch('y')});
  EXPECT_EQ(words(127), (std::vector<int>{0, 2, 2, 2, 0, 0, 0, 0}));
  // Days old 30 in areas 6 to 8.
  push(position(6));
  push(position(8));
  change(9, {ch('3'), ch('0'), k::enter, k::enter});
  EXPECT_EQ(words(129), (std::vector<int>{0, 0, 0, 0, 0, 30, 30, 30}));
  // Move old files in areas 1 to 2: only the move bit changes.
  set_area(1, [](TEV_FileAreaDef& a) { a.set_area_flags(TEV_FileAreaDef::kFlagCdrom | TEV_FileAreaDef::kFlagImported); });
  push(position(1));
  push(position(2));
  change(8, {k::enter, ch('y')});
  EXPECT_EQ(area_word(1, 139), 0x07);
  EXPECT_EQ(area_word(2, 139), 0x04);
  // A destination area from "New destination".
  push(position(3));
  push(position(3));
  push(position(5));
  change(11, {ch('y')});
  EXPECT_EQ(words(131), (std::vector<int>{0, 0, 5, 0, 0, 0, 0, 0}));
}

TEST_F(GlobalChangesTest, NothingChangesWithoutARangeOrAValue) {
  const std::string before = file("FILEAREA.TEV");
  // Begin above end: the question comes, nothing changes.
  push(position(5));
  push(position(3));
  change(9, {ch('7'), k::enter, ch('y')});
  // Esc at "Begin area": "End area" and the value are still asked, then
  // nothing.
  push(position(3));
  change(9, {k::esc, ch('7'), k::enter});
  // Esc in the choice lists and in "Turn option On or Off".
  for (int item : {1, 3, 5, 19, 33, 8, 10, 20, 21, 25, 26}) {
    push(position(1));
    push(position(2));
    change(item, {k::esc});
  }
  // Esc in "New destination".
  push(position(1));
  push(position(2));
  change(31, {k::esc});
  // No at the question.
  push(position(1));
  push(position(8));
  change(9, {ch('9'), k::enter, ch('n')});
  EXPECT_EQ(file("FILEAREA.TEV"), before);
}

TEST_F(GlobalChangesTest, MarkedOptionFollowsTheMarks) {
  for (int r : {1, 3, 7}) set_area(r, [](TEV_FileAreaDef& a) { a.set_do_sort(1); });
  // Deleted areas are not written.
  set_area(5, [](TEV_FileAreaDef& a) {
    a.set_do_sort(1);
    a.set_deleted(true);
  });
  // Area 7 is pre-marked; Enter on its row unmarks it.
  push(position(7));
  change(4, {k::esc, ch('y')});
  EXPECT_EQ(words(149), (std::vector<int>{1, 0, 1, 0, 1, 0, 0, 0}));
  // Marking area 2 and answering Esc at the question (which writes).
  push(position(2));
  change(4, {k::esc, k::esc});
  EXPECT_EQ(words(149), (std::vector<int>{1, 1, 1, 0, 1, 0, 0, 0}));
  // The CD flag is a bit of its own.
  set_area(4, [](TEV_FileAreaDef& a) { a.set_area_flags(TEV_FileAreaDef::kFlagOldMoves); });
  push(position(4));
  change(2, {k::esc, ch('y')});
  EXPECT_EQ(area_word(4, 139), TEV_FileAreaDef::kFlagOldMoves | TEV_FileAreaDef::kFlagCdrom);
}

TEST_F(GlobalChangesTest, CopiedSettings) {
  set_area(1, [](TEV_FileAreaDef& a) {
    a.set_area_flags(TEV_FileAreaDef::kFlagOldMoves);
    a.set_days_old(60);
    a.set_old_dest_area(4);
    a.set_do_sort(1);
    a.set_do_comptxt(1);
    a.set_comptxt_type(6);
    a.set_storage_type(kFdbFilesBbs);
    a.set_use_upload_date(1);
    a.set_cd_list_format(3);
  });
  set_area(3, [](TEV_FileAreaDef& a) {
    a.set_area_flags(TEV_FileAreaDef::kFlagCdrom | TEV_FileAreaDef::kFlagImported);
    a.set_storage_type(kFdbEzycom);
  });
  push(position(3));
  run_keys({k::esc}, [&] { ed::copy_area_settings(*editor, 1); });
  const std::string from = stored_record("FILEAREA.TEV", 653, 1);
  const std::string to = stored_record("FILEAREA.TEV", 653, 3);
  EXPECT_EQ(to.substr(149, 44), from.substr(149, 44));
  EXPECT_EQ(word(to, 129), 60);
  EXPECT_EQ(word(to, 131), 4);
  EXPECT_EQ(word(to, 139), TEV_FileAreaDef::kFlagCdrom | TEV_FileAreaDef::kFlagImported | TEV_FileAreaDef::kFlagOldMoves);
  EXPECT_EQ(text(to, 0), "Area 3");
  EXPECT_EQ(word(to, 127), kFdbEzycom);
  EXPECT_EQ(word(to, 193), 0);
  EXPECT_EQ(word(to, 137), 0);
  EXPECT_EQ(text(to, 195), "C:\\FILES\\A3\\");
  // The unmarked areas are as they were.
  EXPECT_EQ(area_word(2, 149), 0);
}

TEST_F(GlobalChangesTest, FromTheFileAreaEditor) {
  // F3 on area 2 copies to area 5 through the editor's open file; F2 opens
  // the menu, where Esc returns.
  set_area(2, [](TEV_FileAreaDef& a) { a.set_do_adopt(1); });
  screen.push_keys({k::right, k::right, k::f3});
  push(position(5));
  screen.push_keys({k::esc, k::f2, k::esc, k::esc});
  ed::file_area_manager(*editor);
  EXPECT_EQ(screen.keys_left(), 0u);
  EXPECT_EQ(area_word(5, 153), 1);
  EXPECT_FALSE(cfg.is_open(kFileAreas));
}

TEST_F(GlobalChangesTest, MenuOfTheThirtyThreeFields) {
  set_area(2, [](TEV_FileAreaDef& a) { a.set_do_rearc(1); });
  set_area(3, [](TEV_FileAreaDef& a) { a.set_do_rearc(1); });
  // Right from item 1 is item 18, Rearchive: area 2 unmarked, area 3 kept.
  screen.push_keys({k::right, k::enter});
  push(position(2));
  screen.push_keys({k::esc, ch('y')});
  screen.push_keys({k::f1});
  EXPECT_THROW(ed::global_changes_menu(*editor), con::OutOfKeys);
  cfg.close_config_file(kFileAreas);
  EXPECT_EQ(words(163), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(shows("Global changes"));
  EXPECT_TRUE(shows("Storage type"));
  EXPECT_TRUE(shows("\xC0" "New Area"));
  EXPECT_EQ(row(25), "Reachive files");
}

// TRACKING.TEV read back: key -> flags, in file order.
std::vector<std::pair<std::uint32_t, int>> tracking_records(const std::string& bytes) {
  std::vector<std::pair<std::uint32_t, int>> out;
  for (std::size_t at = 0; at + 10 <= bytes.size(); at += 10) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])); };
    const std::uint32_t key = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    const std::uint32_t number = b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
    EXPECT_EQ(number, at / 10 + 1);
    out.push_back({key, static_cast<int>(b(8))});
  }
  return out;
}

class TrackingTest : public GlobalChangesTest {
 protected:
  void SetUp() override {
    GlobalChangesTest::SetUp();
    for (const char* n : {"ONE.ZIP", "TWO.ARJ", "THREE.TXT"}) box.write(std::string("FILES/A2/") + n, "x");
  }
  // Options toggled by their position 2-6 in the "Tracking" box, then the
  // areas marked in "Areas to change".
  void marks(bool unmark, std::initializer_list<int> options, std::initializer_list<int> areas) {
    for (int o : options) {
      for (int i = 2; i < o; ++i) screen.push_key(k::down);
      screen.push_key(k::enter);
      for (int i = 2; i < o; ++i) screen.push_key(k::up);
    }
    screen.push_key(k::esc);
    for (int a : areas) {
      push(position(a));
      screen.push_key(k::home);
    }
    if (options.size()) screen.push_key(k::esc);
    ed::mark_tracking_areas(*editor, unmark);
    EXPECT_EQ(screen.keys_left(), 0u);
  }
  static std::uint32_t key_of(const std::string& path) { return Crc32::crc32_upper(path); }
};

TEST_F(TrackingTest, MarksAndUnmarksTheFilesOfMarkedAreas) {
  marks(false, {2, 6}, {2});  // Comments and Rearchive
  auto recs = tracking_records(file("TRACKING.TEV"));
  ASSERT_EQ(recs.size(), 3u);
  std::map<std::uint32_t, int> flags(recs.begin(), recs.end());
  for (const char* n : {"ONE.ZIP", "TWO.ARJ", "THREE.TXT"})
    EXPECT_EQ(flags[key_of(std::string("C:\\FILES\\A2\\") + n)], 0x18) << n;
  // Unmark Comments: Rearchive stays; other bits of a record stay.
  std::string bytes = file("TRACKING.TEV");
  bytes[8] = static_cast<char>(bytes[8] | 0x01);
  box.write("TEV/TRACKING.TEV", bytes);
  marks(true, {2}, {2});
  recs = tracking_records(file("TRACKING.TEV"));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].second, 0x11);
  EXPECT_EQ(recs[1].second, 0x10);
  EXPECT_EQ(recs[2].second, 0x10);
  // Virus Scan, Import DIZ, Export DIZ: the other bits.
  marks(false, {3, 4, 5}, {2});
  EXPECT_EQ(tracking_records(file("TRACKING.TEV"))[1].second, 0x17);
}

TEST_F(TrackingTest, NoOptionOrNoAreaChangesNothing) {
  marks(false, {}, {});
  EXPECT_FALSE(box.exists("TEV/TRACKING.TEV"));
  marks(false, {2}, {});
  EXPECT_EQ(file("TRACKING.TEV"), "");
  // An area without files adds nothing.
  marks(false, {2}, {4});
  EXPECT_EQ(file("TRACKING.TEV"), "");
}

TEST_F(TrackingTest, ProBoardDirectoryListsAreFollowed) {
  cfg.body.set_bbs_type(kBbsProBoard);
  box.mkdir("FILES/EXTRA");
  box.write("FILES/EXTRA/FOUR.LZH", "x");
  box.write("FILES/FA_3.CTL", "C:\\FILES\\A2\r\nC:\\FILES\\EXTRA\r\n");
  set_area(3, [](TEV_FileAreaDef& a) { a.set_download_path("C:\\FILES\\FA_3.CTL"); });
  marks(false, {2}, {3});
  auto recs = tracking_records(file("TRACKING.TEV"));
  ASSERT_EQ(recs.size(), 4u);
  std::map<std::uint32_t, int> flags(recs.begin(), recs.end());
  EXPECT_EQ(flags[key_of("C:\\FILES\\EXTRA\\FOUR.LZH")], 0x08);
  EXPECT_EQ(flags[key_of("C:\\FILES\\A2\\ONE.ZIP")], 0x08);
}

TEST_F(TrackingTest, TrackingFileThatCannotBeMade) {
  cfg.body.set_system_path("C:\\MISSING\\");
  cfg.area_set().set(2, true);
  EXPECT_FALSE(ed::apply_tracking_marks(*editor, 0x08, true));
  EXPECT_EQ(row(25), "!! Unable to create tracking file !!");
  EXPECT_FALSE(box.exists("MISSING"));
}

}  // namespace
}  // namespace ed_test
