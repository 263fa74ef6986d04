// External Utilities (archiver and scanner rows) and Edit Files.
#include <gtest/gtest.h>

#include "editor/screens_fixture.h"

namespace ed_test {
namespace {

class UtilitiesTest : public ScreensTest {};

TEST_F(UtilitiesTest, EntriesOpenTheirRows) {
  // Item 12 (third column, second row) is scanner row 1.
  screen.push_keys({k::right, k::right, k::down, k::enter});
  EXPECT_THROW(ed::edit_external_utilities(*editor), con::OutOfKeys);
  EXPECT_TRUE(shows("Virus scanner"));
  EXPECT_TRUE(shows("DOS virus scanner    :"));
  EXPECT_EQ(row(25), "DOS version of this virus scanner");
  // Item 7 is the ZIP archiver row.
  screen.push_keys({k::right, k::down, k::enter});
  EXPECT_THROW(ed::edit_external_utilities(*editor), con::OutOfKeys);
  EXPECT_TRUE(shows("Archivers"));
  auto items = ed::utility_entry_items(*editor, 7);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[1], ed::item_text("DOS Compressor       : ", cfg.body.archiver(6).dos().compressor()));
  EXPECT_EQ(items[7], ed::item_text("OS/2  Decompressor   : ", cfg.body.archiver(6).os2().decompressor()));
}

TEST_F(UtilitiesTest, FieldsAreEditedByType) {
  TEV_Config& b = cfg.body;
  // A program name holds 11 characters; a twelfth is not taken.
  screen.push_keys({k::enter, k::enter, k::end});
  for (int i = 0; i < 20; ++i) screen.push_key(k::backspace);
  screen.push_text("abcdefghijkl");
  screen.push_keys({k::enter, k::down, k::enter, k::end, ch(' '), ch('-'), ch('x'), k::enter, k::esc, k::esc});
  ed::edit_external_utilities(*editor);
  EXPECT_EQ(screen.keys_left(), 0u);
  EXPECT_EQ(b.archiver(0).dos().compressor(), "ABCDEFGHIJK");
  EXPECT_EQ(std::string(b.archiver(0).dos().add()).substr(std::string(b.archiver(0).dos().add()).size() - 3), " -x");
  // Scanner 5: the errorlevel is stored as plain decimal; the directory is
  // created on request and ends with a backslash.
  b.scanner(4).dos().set_errorlevel("1");
  for (con::Key key : {k::right, k::right, k::down, k::down, k::down, k::down, k::enter, k::down, k::down, k::down,
                       k::enter, k::del, ch('0'), ch('1'), ch('2'), k::enter, k::up, k::enter, ch('c'), ch(':'),
                       ch('\\'), ch('s'), ch('c'), ch('a'), ch('n'), k::enter, ch('y'), k::esc, k::esc})
    screen.push_key(key);
  ed::edit_external_utilities(*editor);
  EXPECT_EQ(screen.keys_left(), 0u);
  EXPECT_EQ(b.scanner(4).dos().errorlevel(), "12");
  EXPECT_EQ(b.scanner(4).dos().directory(), "C:\\SCAN\\");
  EXPECT_TRUE(box.exists("SCAN"));
  // Esc keeps the field.
  screen.push_keys({ch('9'), k::esc});
  ed::edit_utility_entry_field(*editor, 15, 5);
  EXPECT_EQ(b.scanner(4).dos().errorlevel(), "12");
}

class EditFilesTest : public ScreensTest {
 protected:
  void SetUp() override {
    add_records(kLists, 3, [&](int r) {
      TEV_ListDef& l = cfg.list();
      l.set_enabled(r != 3);
      l.set_main_header("C:\\LISTS\\HEAD.TXT");
      l.set_area_footer(r == 2 ? "TEV.HDR" : "C:\\LISTS\\FOOT" + std::to_string(r) + ".TXT");
    });
    add_records(kBulletins, 2, [&](int r) {
      TEV_BulletinDef& bl = cfg.bulletin();
      bl.set_enabled(1);
      bl.set_type(r == 1 ? 40 : 30);
      bl.set_data_filename(r == 1 ? "DOORS" : "MSGS");
    });
    add_records(kMaint, 1, [&](int) {
      cfg.maint().set_enabled(1);
      cfg.maint().set_maintenance_file("C:\\BBS\\NIGHT.BAT");
    });
    add_records(kUserMsgs, 1, [&](int) {
      cfg.user_msg().set_enabled(1);
      cfg.user_msg().set_user_msg_name("C:\\TEV\\NEWUSER.MSG");
    });
    // The text editor: a script that writes down its argument.
    box.write("EDIT.BAT", "printf '%s' \"$1\" > " + box.host("edited.txt") + "\n");
    cfg.body.set_text_editor("C:\\EDIT.BAT");
  }
};

TEST_F(EditFilesTest, NamesOfTheSystemAndOfEnabledRecords) {
  const std::vector<std::string> want = {
      "C:\\TEV\\NOADOPT.CTL", "C:\\TEV\\CARRIER.CTL", "C:\\TEV\\TRASH.CTL",   "C:\\TEV\\ADD.CTL",
      "C:\\TEV\\LOCKED.CTL",  "C:\\TEV\\COMMENT.TXT", "C:\\TEV\\TEV.HDR",     "C:\\TEV\\NOPOST.CTL",
      "C:\\TEV\\SEMAPHOR.CTL", "C:\\LISTS\\HEAD.TXT",  "C:\\LISTS\\FOOT1.TXT", "C:\\TEV\\NEWUSER.MSG",
      "C:\\BBS\\NIGHT.BAT",   "Other"};
  auto names = ed::text_file_names(*editor);
  // The door list of the type-40 bulletin comes between the lists and the
  // user messages.
  ASSERT_EQ(names.size(), want.size() + 1);
  EXPECT_EQ(names[11], "C:\\TEV\\DOORS.CTL");
  names.erase(names.begin() + 11);
  EXPECT_EQ(names, want);
}

TEST_F(EditFilesTest, TheChosenFileOpensInTheEditor) {
  screen.push_keys({k::enter, k::esc});
  ed::edit_text_files(*editor);
  EXPECT_EQ(screen.keys_left(), 0u);
  EXPECT_EQ(box.read("edited.txt"), box.host("TEV") + "/NOADOPT.CTL");
  // "Other": a typed name reaches the editor as one argument.
  std::remove(box.host("edited.txt").c_str());
  screen.push_keys({k::end, k::enter});
  screen.push_text("c:\\a&b.txt");
  screen.push_keys({k::enter, k::esc});
  ed::edit_text_files(*editor);
  EXPECT_EQ(screen.keys_left(), 0u);
  EXPECT_EQ(box.read("edited.txt"), box.host() + "/A&B.TXT");
  EXPECT_FALSE(box.exists("B.TXT"));
  // Esc in the name question runs nothing.
  std::remove(box.host("edited.txt").c_str());
  screen.push_keys({k::end, k::enter, ch('x'), k::esc, k::esc});
  ed::edit_text_files(*editor);
  EXPECT_FALSE(box.exists("edited.txt"));
}

TEST_F(EditFilesTest, NoEditorSetRunsNothing) {
  cfg.body.set_text_editor("");
  screen.push_keys({k::enter});
  EXPECT_THROW(ed::edit_text_files(*editor), con::OutOfKeys);
  EXPECT_EQ(row(25), "No text editor is set (System Data, Filenames: DOS Editor)");
  EXPECT_FALSE(box.exists("edited.txt"));
}

}  // namespace
}  // namespace ed_test
