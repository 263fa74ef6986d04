// The System Data screens: System information, paths, filenames and the
// logfile records.
#include <gtest/gtest.h>

#include <string>

#include "core/bbs_types.h"
#include "core/crc32.h"
#include "editor/editor_fixture.h"

namespace ed_test {
namespace {

class SystemScreensTest : public EditorTest {
 protected:
  SystemScreensTest() {
    create_config();
    editor = std::make_unique<ed::Editor>(screen, cfg);
  }
  // Moves from item 2 to `item` of a framed menu and presses Enter.
  void go_to(int item) {
    for (int i = 2; i < item; ++i) screen.push_key(k::down);
    screen.push_key(k::enter);
  }
  // Runs the System information screen with the keys queued, then Esc.
  void information(std::initializer_list<con::Key> keys) {
    screen.push_keys(keys);
    screen.push_key(k::esc);
    editor->edit_system_information();
    EXPECT_EQ(screen.keys_left(), 0u);
  }
  std::string item(const std::vector<std::string>& items, int n) { return items[static_cast<std::size_t>(n - 1)]; }

  std::unique_ptr<ed::Editor> editor;
};

TEST_F(SystemScreensTest, SystemDataMenuOpensItsScreens) {
  screen.push_keys({k::down, k::enter, k::esc, k::esc});
  editor->edit_system_data();
  EXPECT_EQ(screen.keys_left(), 0u);
  screen.push_keys({k::down});
  EXPECT_THROW(editor->edit_system_data(), con::OutOfKeys);
  EXPECT_EQ(row(9, 37, 22), "\xC9\xCDSystem data\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
  EXPECT_EQ(row(25), "System paths");
}

TEST_F(SystemScreensTest, InformationFieldsAreEditedAndShown) {
  cfg.body.set_sysop_name("Old");
  information({k::enter, k::end, ch(' '), ch('n'), ch('e'), ch('w'), k::enter});
  EXPECT_EQ(cfg.body.sysop_name(), "Old new");
  // Yes/no fields toggle.
  screen.push_keys({});
  go_to(9);
  information({});
  EXPECT_EQ(cfg.body.alias_system(), 1);
  // Choice fields: the mailer, then Esc in the log-level list.
  go_to(8);
  information({k::down, k::down, k::enter});
  EXPECT_EQ(cfg.body.mailer_type(), 2);
  cfg.body.set_log_level(1);
  go_to(15);
  information({k::down, k::esc});
  EXPECT_EQ(cfg.body.log_level(), 1);

  auto items = editor->system_information_items();
  ASSERT_EQ(items.size(), 19u);
  EXPECT_EQ(item(items, 2), "Sysop name  : Old new");
  EXPECT_EQ(item(items, 8), "Mailer type : D'Bridge        ");
  EXPECT_EQ(item(items, 9), "Alias system: Yes");
  EXPECT_EQ(item(items, 15), "Log level   : Extensive");
  EXPECT_EQ(item(items, 12), "Post area   : 0");
}

TEST_F(SystemScreensTest, SwappingOutsideItsValuesBecomesAll) {
  cfg.body.set_swapping(7);
  auto items = editor->system_information_items();
  EXPECT_EQ(item(items, 6), "Swapping    : XMS/EMS/DISK");
  EXPECT_EQ(cfg.body.swapping(), 255);
}

TEST_F(SystemScreensTest, BbsDirectoryComesFromTheBbsVariable) {
  testing_support::EnvGuard max("MAX", "c:\\max\\max.prm");
  cfg.body.set_bbs_type(kBbsRemoteAccess202);
  cfg.body.set_bbs_path("C:\\RA\\");
  editor->system_information_items();
  EXPECT_EQ(cfg.body.bbs_path(), "C:\\RA\\") << "RA is not set";
  // Choose Maximus 3.01 (second column, sixth row... of the two-column list).
  go_to(7);
  information({k::down, k::down, k::down, k::down, k::down, k::enter});
  EXPECT_EQ(cfg.body.bbs_type(), kBbsMaximus301);
  EXPECT_EQ(cfg.body.bbs_path(), "C:\\MAX\\");
  // A path typed on the paths screen is replaced on the next redraw.
  cfg.body.set_bbs_path("D:\\OTHER\\");
  editor->system_information_items();
  EXPECT_EQ(cfg.body.bbs_path(), "C:\\MAX\\");
  // A value too long for the field is not copied in.
  testing_support::EnvGuard ra("RA", ("c:\\" + std::string(50, 'r')).c_str());
  cfg.body.set_bbs_type(kBbsRemoteAccess252);
  editor->system_information_items();
  EXPECT_EQ(cfg.body.bbs_path(), "C:\\MAX\\");
}

TEST_F(SystemScreensTest, Password) {
  const std::string mask = "Password    : " + std::string(15, static_cast<char>(254));
  go_to(17);
  information({ch('p'), ch('w'), k::enter});
  EXPECT_EQ(cfg.body.password_crc(), Crc32::crc32_upper("PW"));
  EXPECT_EQ(item(editor->system_information_items(), 17), mask);
  // Masked while typed.
  go_to(17);
  screen.push_keys({ch('a')});
  EXPECT_THROW(editor->edit_system_information(), con::OutOfKeys);
  EXPECT_EQ(screen.cell(31, 21).ch, ed::FieldEditor::kMask);
  // Esc keeps the password; an empty entry removes it.
  go_to(17);
  information({ch('x'), k::esc});
  EXPECT_EQ(cfg.body.password_crc(), Crc32::crc32_upper("PW"));
  go_to(17);
  information({k::enter});
  EXPECT_EQ(cfg.body.password_crc(), 0u);
  EXPECT_EQ(item(editor->system_information_items(), 17), mask);
}

TEST_F(SystemScreensTest, DateSeparator) {
  go_to(18);
  information({ch('x'), k::enter});
  EXPECT_EQ(cfg.body.date_sep_char(), 'X');
  EXPECT_EQ(editor->ui.field_type, ed::kFieldText);
  // A one-character field cannot be emptied (Del needs two cells); an
  // empty start stays empty and stores 0.
  go_to(18);
  information({k::del, k::backspace, k::enter});
  EXPECT_EQ(cfg.body.date_sep_char(), 'X');
  cfg.body.set_date_sep_char('\0');
  go_to(18);
  information({k::enter});
  EXPECT_EQ(cfg.body.date_sep_char(), '\0');
}

TEST_F(SystemScreensTest, PostAreaFromTheMessageAreaList) {
  ASSERT_TRUE(cfg.open_config_file(kMsgAreas));
  for (int i = 1; i <= 3; ++i) {
    if (i > cfg.count(kMsgAreas)) cfg.append_config_record(kMsgAreas, 0);
    cfg.msg_area().set_msg_area_name("Board " + std::to_string(i));
    cfg.write_config_record(kMsgAreas, i);
  }
  cfg.close_config_file(kMsgAreas);
  editor->msg_areas.load(1);
  go_to(12);
  information({k::down, k::down, k::enter});
  EXPECT_EQ(cfg.body.own_msg_area(), 3);
  go_to(12);
  information({k::esc});
  EXPECT_EQ(cfg.body.own_msg_area(), 3);
}

TEST_F(SystemScreensTest, Paths) {
  box.mkdir("WORK");
  cfg.body.set_bbs_type(kBbsRemoteAccess202);
  auto items = editor->system_directories_items();
  EXPECT_EQ(item(items, 6), "HMB Path  : ");
  EXPECT_EQ(item(items, 8), "CDROM list: Not applicable for your BBS software");
  cfg.body.set_bbs_type(kBbsQuickBbs285GoldBase);
  EXPECT_EQ(item(editor->system_directories_items(), 6), "GoldBase  : ");
  cfg.body.set_bbs_type(kBbsEzycom);
  EXPECT_EQ(item(editor->system_directories_items(), 6), "EzyCom    : ");

  screen.push_keys({k::down, k::down, k::enter});
  screen.push_text("C:\\WORK");
  screen.push_keys({k::enter, k::esc});
  editor->edit_system_directories();
  EXPECT_EQ(cfg.body.work_path(), "C:\\WORK\\");

  // The CDROM list only with RemoteAccess 1.11.
  auto cdrom = [&] {
    for (int i = 0; i < 6; ++i) screen.push_key(k::down);
    screen.push_keys({k::enter});
  };
  cfg.body.set_bbs_type(kBbsRemoteAccess202);
  cdrom();
  screen.push_keys({k::esc});
  editor->edit_system_directories();
  EXPECT_EQ(screen.keys_left(), 0u);
  cfg.body.set_bbs_type(kBbsRemoteAccess111);
  cdrom();
  screen.push_text("C:\\WORK");
  screen.push_keys({k::enter, k::esc});
  editor->edit_system_directories();
  EXPECT_EQ(cfg.body.cdrom_path(), "C:\\WORK\\");
}

TEST_F(SystemScreensTest, Filenames) {
  screen.push_keys({k::down, k::down, k::enter, k::home});
  for (int i = 0; i < 40; ++i) screen.push_key(k::del);
  screen.push_text("vi.exe\\");
  screen.push_keys({k::enter, k::esc});
  editor->edit_system_filenames();
  EXPECT_EQ(cfg.body.text_editor(), "VI.EXE");
  EXPECT_EQ(item(editor->system_filenames_items(), 4), "DOS Editor: VI.EXE");
}

class LogfileTest : public SystemScreensTest {
 protected:
  // LOGS.TEV with records of the given type words.
  void logs(std::initializer_list<int> kinds) {
    ASSERT_TRUE(cfg.open_config_file(kLogs));
    int n = 0;
    for (int kind : kinds) {
      if (++n > cfg.count(kLogs)) cfg.append_config_record(kLogs, 0);
      cfg.log().set_file_name("C:\\LOG" + std::to_string(n) + ".LOG");
      cfg.log().set_kind(static_cast<std::uint16_t>(kind));
      cfg.write_config_record(kLogs, n);
    }
    cfg.close_config_file(kLogs);
  }
  std::string record(int n) { return file("LOGS.TEV").substr(static_cast<std::size_t>(n - 1) * 145, 145); }
};

TEST_F(LogfileTest, BrowsingAndTitles) {
  logs({0, 5, 8});
  screen.push_keys({k::left});
  EXPECT_THROW(editor->edit_logfiles(), con::OutOfKeys);
  EXPECT_EQ(row(9, 10, 23), "\xC9\xCDLogfiles - Record 3/3");
  EXPECT_EQ(row(11, 12, 40), "Filename        : C:\\LOG3.LOG");
  EXPECT_EQ(row(12, 12, 40), "Type of logfile : BinkleyTerm");
  EXPECT_EQ(row(25), "Logfile configuration; F3 - Copy");
  // Del marks the record at once; Right wraps to 1.
  screen.push_keys({k::end, k::del});
  EXPECT_THROW(editor->edit_logfiles(), con::OutOfKeys);
  EXPECT_TRUE(shows("Logfiles - Record 3/3 [Deleted]"));
  EXPECT_EQ(record(3)[45], 1);
  screen.push_keys({k::end, k::right});
  EXPECT_THROW(editor->edit_logfiles(), con::OutOfKeys);
  EXPECT_TRUE(shows("Logfiles - Record 1/3"));
  // Ins appends a blank record, F3 a copy.
  screen.push_keys({k::ins, k::home, k::right, k::f3, k::esc});
  editor->edit_logfiles();
  ASSERT_EQ(file("LOGS.TEV").size(), 5u * 145);
  EXPECT_EQ(record(4), std::string(145, '\0'));
  EXPECT_EQ(record(5), record(2));
  EXPECT_FALSE(cfg.is_open(kLogs));
}

TEST_F(LogfileTest, EditingWritesTheRecord) {
  logs({0});
  // Enter, filename (item 2), then type, then enabled; Esc, save: yes.
  screen.push_keys({k::enter, k::enter, k::end, ch('x'), k::enter});
  screen.push_keys({k::down, k::enter, k::down, k::enter});  // QuickBBS
  screen.push_keys({k::down, k::enter, k::esc, ch('y'), k::esc});
  editor->edit_logfiles();
  std::string r = record(1);
  EXPECT_EQ(r.substr(0, 12), std::string("C:\\LOG1.LOGX"));
  EXPECT_EQ(r[41], 1);
  EXPECT_EQ(r[43], 1);

  // No at the save question: the record stays.
  const std::string before = file("LOGS.TEV");
  screen.push_keys({k::enter, k::down, k::down, k::enter, k::esc, ch('n'), k::esc});
  editor->edit_logfiles();
  EXPECT_EQ(file("LOGS.TEV"), before);
}

TEST_F(LogfileTest, UnknownTypeShowsRemoteAccessAndIsWrittenOnlyWithAChange) {
  logs({4});
  screen.push_keys({k::enter, k::esc, k::esc});
  editor->edit_logfiles();
  EXPECT_TRUE(shows("Type of logfile : RemoteAccess"));
  EXPECT_EQ(record(1)[41], 4) << "nothing else changed: not written";
  EXPECT_EQ(screen.keys_left(), 0u);
  // Opening edit mode already set the word in the buffer: the save question
  // comes only with a change the change test sees.
  screen.push_keys({k::enter, k::down, k::down, k::enter, k::esc, ch('y'), k::esc});
  editor->edit_logfiles();
  EXPECT_EQ(record(1)[41], 0);
  EXPECT_EQ(record(1)[43], 1);
}

}  // namespace
}  // namespace ed_test
