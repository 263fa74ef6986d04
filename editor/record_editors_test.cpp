// The record editors: the common keys (browse, append, copy, delete, edit
// with and without a change), the enforcement and user-message rules with
// ACCESS.CTL, the bulletins, the lists, the maintenance events and the
// dated archives.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "core/bbs_types.h"
#include "editor/screens_fixture.h"

namespace ed_test {
namespace {

constexpr std::size_t kMaintSize = 107, kEnforceSize = 175, kBulletinSize = 321 + 1024, kListSize = 610 + 1024,
                      kArchiveSize = 153, kUserMsgSize = 150 + 1024;

class RecordEditorsTest : public ScreensTest {
 protected:
  // Runs an editor with the keys, then Esc.
  void run(void (*editor_fn)(ed::Editor&), std::initializer_list<con::Key> keys) {
    screen.push_keys(keys);
    screen.push_key(k::esc);
    editor_fn(*editor);
    EXPECT_EQ(screen.keys_left(), 0u);
  }
  // Leaves an editor on its screen (the keys run out).
  void look(void (*editor_fn)(ed::Editor&), std::initializer_list<con::Key> keys) {
    screen.push_keys(keys);
    EXPECT_THROW(editor_fn(*editor), con::OutOfKeys);
    for (int kind = kLists; kind <= kMaint; ++kind) cfg.close_config_file(kind);
  }
  // Keys: Enter on the record, down to `item`, Enter; the field's own keys
  // follow.
  static std::vector<con::Key> field(int item) {
    std::vector<con::Key> keys = {k::enter};
    for (int i = 2; i < item; ++i) keys.push_back(k::down);
    keys.push_back(k::enter);
    return keys;
  }
  void run_field(void (*editor_fn)(ed::Editor&), int item, std::initializer_list<con::Key> then) {
    for (con::Key key : field(item)) screen.push_key(key);
    run(editor_fn, then);
  }
};

// ---- the common record editor, on MAINT.TEV ----

class CommonEditorTest : public RecordEditorsTest {
 protected:
  void SetUp() override {
    add_records(kMaint, 3, [&](int r) {
      cfg.maint().set_maintenance_file("C:\\BBS\\M" + std::to_string(r) + ".BAT");
      cfg.maint().set_last_run(1000 + r);
    });
  }
  std::string name_of(int r) { return text(stored_record("MAINT.TEV", kMaintSize, r - 1), 12); }
};

TEST_F(CommonEditorTest, BrowsingWraps) {
  look(ed::edit_maintenance_records, {});
  EXPECT_TRUE(shows("Maintenance - Record 1/3"));
  EXPECT_TRUE(shows("Maint. filename : C:\\BBS\\M1.BAT"));
  EXPECT_EQ(row(25), "Maintenance configuration; F3 Copy");
  look(ed::edit_maintenance_records, {k::left});
  EXPECT_TRUE(shows("Maintenance - Record 3/3"));
  look(ed::edit_maintenance_records, {k::end, k::right});
  EXPECT_TRUE(shows("Maintenance - Record 1/3"));
  look(ed::edit_maintenance_records, {k::end, k::home, k::right, ch('x')});
  EXPECT_TRUE(shows("Maintenance - Record 2/3"));
}

TEST_F(CommonEditorTest, AppendCopyAndDelete) {
  // Ins: a blank record at the end, shown at once.
  look(ed::edit_maintenance_records, {k::ins});
  EXPECT_TRUE(shows("Maintenance - Record 4/4"));
  EXPECT_EQ(name_of(4), "");
  // Del marks record 2 deleted at once; F3 on it appends a deleted copy
  // whose last run is 0; Del on the copy restores it.
  run(ed::edit_maintenance_records, {k::right, k::del});
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 1), 55), 1);
  look(ed::edit_maintenance_records, {k::right, k::f3});
  EXPECT_TRUE(shows("Maintenance - Record 5/5 [Deleted]"));
  const std::string copy = stored_record("MAINT.TEV", kMaintSize, 4);
  EXPECT_EQ(text(copy, 12), "C:\\BBS\\M2.BAT");
  EXPECT_EQ(word(copy, 8), 0);
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 1), 8), 1002);
  run(ed::edit_maintenance_records, {k::end, k::del});
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 4), 55), 0);
  EXPECT_EQ(file_size("MAINT.TEV"), 5 * kMaintSize);
}

TEST_F(CommonEditorTest, EditAndTheSaveQuestion) {
  const std::string before = file("MAINT.TEV");
  // Without a change nothing is asked.
  run(ed::edit_maintenance_records, {k::enter, k::down, k::esc});
  EXPECT_EQ(file("MAINT.TEV"), before);
  // N drops the edit; the box shows what is stored.
  run_field(ed::edit_maintenance_records, 7, {k::esc, ch('n')});
  EXPECT_EQ(file("MAINT.TEV"), before);
  look(ed::edit_maintenance_records, {});
  EXPECT_TRUE(shows("Enabled         : No"));
  // Esc at the question writes, as Y does.
  run_field(ed::edit_maintenance_records, 7, {k::esc, k::esc});
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 0), 53), 1);
  run_field(ed::edit_maintenance_records, 6, {k::end, k::backspace, k::backspace, k::backspace, ch('c'), ch('m'), ch('d'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(name_of(1), "C:\\BBS\\M1.CMD");
  EXPECT_EQ(name_of(2), "C:\\BBS\\M2.BAT");
}

TEST_F(CommonEditorTest, AFailedAppendIsShown) {
  // A full disk: the file may not grow beyond its size.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  lim.rlim_cur = file_size("MAINT.TEV");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  screen.push_keys({k::f3});
  EXPECT_THROW(ed::edit_maintenance_records(*editor), con::OutOfKeys);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  cfg.close_config_file(kMaint);
  EXPECT_EQ(row(25), "Unable to add a record to MAINT.TEV");
  EXPECT_TRUE(shows("Maintenance - Record 1/3"));
  EXPECT_EQ(file_size("MAINT.TEV"), 3 * kMaintSize);
}

// ---- maintenance fields ----

TEST_F(RecordEditorsTest, MaintenanceFieldsByType) {
  add_records(kMaint, 1, [&](int) {
    cfg.maint().set_type(1);
    cfg.maint().set_day_of_week(9);
  });
  cfg.open_config_file(kMaint);
  cfg.read_config_record(kMaint, 1);
  cfg.close_config_file(kMaint);
  auto items = ed::maintenance_items(*editor);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(item(items, 4), "Day of week     : Sunday");
  EXPECT_EQ(cfg.maint().day_of_week(), 0);
  EXPECT_EQ(item(items, 3), "Interval (days) : n/a");
  EXPECT_EQ(item(items, 5), "Day of month    : n/a");
  // A weekday chosen; the interval cannot be edited for a weekly event.
  run_field(ed::edit_maintenance_records, 4, {k::down, k::down, k::enter, k::down, k::enter, k::esc, ch('y')});
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 0), 4), 2);
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 0), 2), 0);
  // Monthly: the day of month is 1-31.
  run_field(ed::edit_maintenance_records, 2, {k::down, k::down, k::enter, k::down, k::down, k::down, k::enter,
                                              k::del, ch('3'), ch('2'), k::enter, k::del, k::del, ch('3'), ch('1'), k::enter,
                                              k::esc, ch('y')});
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 0), 0), 2);
  EXPECT_EQ(word(stored_record("MAINT.TEV", kMaintSize, 0), 6), 31);
}

// ---- dated archives ----

TEST_F(RecordEditorsTest, ArchiveFieldsByType) {
  add_records(kArchives, 2, [&](int r) {
    cfg.archive().set_type(r == 1 ? 3 : 1);
    cfg.archive().set_day(12);
    cfg.archive().set_archive_path("C:\\ARC\\");
    cfg.archive().set_maximum_size(64);
  });
  cfg.open_config_file(kArchives);
  cfg.read_config_record(kArchives, 1);
  auto items = ed::archive_items(*editor);
  ASSERT_EQ(items.size(), 14u);
  for (int i : {4, 5, 6, 7, 8, 9, 10}) EXPECT_NE(item(items, i).find(": n/a"), std::string::npos) << item(items, i);
  EXPECT_EQ(item(items, 11), "Day           : Everyday");
  EXPECT_EQ(cfg.archive().day(), 7);
  EXPECT_EQ(item(items, 12), "Max Size (k)  : 64");
  // Julian - Rename: the date format is n/a, Erase logfile is used.
  cfg.read_config_record(kArchives, 2);
  items = ed::archive_items(*editor);
  cfg.close_config_file(kArchives);
  EXPECT_EQ(item(items, 7), "Date format   : n/a");
  EXPECT_EQ(item(items, 8), "Erase logfile : No ");
  EXPECT_EQ(item(items, 12), "Max Size (k)  : n/a");
  // Type Size: Enter on the n/a items changes nothing.
  const std::string before = stored_record("ARCHIVES.TEV", kArchiveSize, 0);
  for (int i : {4, 5, 6, 7, 8, 9, 10}) run_field(ed::edit_archive_records, i, {k::esc});
  EXPECT_EQ(stored_record("ARCHIVES.TEV", kArchiveSize, 0), before);
  run_field(ed::edit_archive_records, 12, {k::end, k::backspace, ch('8'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(word(stored_record("ARCHIVES.TEV", kArchiveSize, 0), 103), 68);
  // Julian - Rename: Erase logfile toggles; a missing path is created.
  screen.push_key(k::right);
  run_field(ed::edit_archive_records, 8, {k::esc, ch('y')});
  EXPECT_EQ(word(stored_record("ARCHIVES.TEV", kArchiveSize, 1), 89), 1);
  screen.push_key(k::right);
  run_field(ed::edit_archive_records, 4, {k::end, ch('N'), ch('E'), ch('W'), k::enter, ch('y'), k::esc, ch('y')});
  EXPECT_EQ(text(stored_record("ARCHIVES.TEV", kArchiveSize, 1), 41), "C:\\ARC\\NEW\\");
  EXPECT_TRUE(box.exists("ARC/NEW"));
}

// ---- enforcement and ACCESS.CTL ----

TEST(AccessCtl, LevelsPairWithinTheirClass) {
  const std::string text =
      "% Maximus access levels\r\n"
      "Access Transient\r\n"
      "        Level   0\r\n"
      "        Desc    Transient\r\n"
      "End Access\r\n"
      "access Normal\r\n"
      "  level 20\r\n"
      "  Alias Norm\r\n"
      "  desc Normal User\r\n"
      "End Access\r\n"
      "Access Orphan\r\n"
      "  Level 30\r\n"
      "End Access\r\n"
      "Access Desc-less\r\n"
      "  Desc Has no level\r\n"
      "  Key LEVEL 99\r\n"
      "End Access\r\n"
      "Access Sysop\r\n"
      "\tDesc\tSystem Operator with a description far longer than the fifty-eight characters kept\r\n"
      "\tLevel\t100\r\n"
      "End Access\r\n";
  auto levels = ed::parse_access_ctl(text);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].level, 0);
  EXPECT_EQ(levels[0].description, "Transient");
  EXPECT_EQ(levels[1].level, 20);
  EXPECT_EQ(levels[1].description, "Normal User");
  EXPECT_EQ(levels[2].level, 100);
  EXPECT_EQ(levels[2].description.size(), 58u);
  EXPECT_EQ(levels[2].description.substr(0, 16), "System Operator ");
}

class EnforceTest : public RecordEditorsTest {
 protected:
  void SetUp() override {
    add_msg_areas(4);
    add_records(kEnforce, 1, [&](int) {});
  }
  std::vector<std::string> items_with(const std::function<void(TEV_EnforceDef&)>& fill) {
    fill(cfg.enforce());
    return ed::enforce_items(*editor);
  }
  std::string stored() { return stored_record("ENFORCE.TEV", kEnforceSize, 0); }
};

TEST_F(EnforceTest, ItemsByType) {
  auto items = items_with([](TEV_EnforceDef& r) {
    r.set_type(4);
    r.set_ratio_left(1);
    r.set_ratio_right(10);
    r.set_comparison(5);
    r.set_current_level(65535);
  });
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(item(items, 3), "Ratio           :   1:10");
  EXPECT_EQ(item(items, 4), "Comparison type : Greater than");
  EXPECT_EQ(cfg.enforce().comparison(), 0);
  EXPECT_EQ(item(items, 5), "Days forward    : n/a");
  EXPECT_EQ(item(items, 6), "Current level   : 65535");
  items = items_with([](TEV_EnforceDef& r) {
    r.set_ratio_left(0);
    r.set_ratio_right(0);
  });
  EXPECT_EQ(item(items, 3), "Ratio           :    :");
  items = items_with([](TEV_EnforceDef& r) {
    r.set_type(7);
    r.set_days_forward(30);
  });
  EXPECT_EQ(item(items, 3), "Criteria        : n/a");
  EXPECT_EQ(item(items, 4), "Comparison type : n/a");
  EXPECT_EQ(item(items, 5), "Days forward    : 30");
  items = items_with([](TEV_EnforceDef& r) {
    r.set_type(2);
    r.set_how_many(12);
  });
  EXPECT_EQ(item(items, 3), "How many        : 12");
  cfg.body.set_bbs_type(kBbsLora240);
  items = items_with([](TEV_EnforceDef& r) { r.set_current_level(64); });
  EXPECT_EQ(item(items, 6), "Current level   : Normal");
}

TEST_F(EnforceTest, FieldsAreEdited) {
  // Type Ul:Dl (Files), the ratio 3:7, then a message area and Days forward
  // (editable for every type).
  run_field(ed::edit_enforce_records, 2,
            {k::down, k::down, k::down, k::down, k::enter, k::down, k::enter, k::del, ch('3'), k::enter, k::del, ch('7'),
             k::enter, k::down, k::down, k::down, k::down, k::down, k::enter, k::down, k::down, k::enter, k::up, k::up, k::up,
             k::enter, k::del, ch('9'), k::enter, k::esc, ch('y')});
  const std::string r = stored();
  EXPECT_EQ(word(r, 89), 4);
  EXPECT_EQ(word(r, 4), 3);
  EXPECT_EQ(word(r, 91), 7);
  EXPECT_EQ(word(r, 99), 3);
  EXPECT_EQ(word(r, 97), 9);
  // Esc in "Message areas" keeps the area.
  run_field(ed::edit_enforce_records, 10, {k::down, k::esc, k::esc});
  EXPECT_EQ(word(stored(), 101), 0);
  // A level typed (other BBS types).
  run_field(ed::edit_enforce_records, 7, {k::del, ch('5'), ch('0'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(word(stored(), 2), 50);
}

TEST_F(EnforceTest, MaximusLevelsFromAccessCtl) {
  cfg.body.set_bbs_type(kBbsMaximus301);
  cfg.body.set_bbs_path("C:\\MAX\\");
  box.mkdir("MAX");
  // Without ACCESS.CTL the editor does not open (no key is read) and says
  // why.
  ed::edit_enforce_records(*editor);
  EXPECT_EQ(row(25), "Unable to read C:\\MAX\\ACCESS.CTL");
  box.write("MAX/ACCESS.CTL", "Access Twit\r\nLevel 10\r\nDesc Twit\r\nEnd Access\r\n"
                              "Access Normal\r\nDesc Normal User\r\n\r\nLevel 20\r\nEnd Access\r\n");
  // The second level, then Esc in the list keeps the next level.
  run_field(ed::edit_enforce_records, 6, {k::down, k::enter, k::down, k::enter, k::esc, k::esc, ch('y')});
  EXPECT_EQ(word(stored(), 0), 20);
  EXPECT_EQ(word(stored(), 2), 0);
  look(ed::edit_enforce_records, {});
  EXPECT_TRUE(shows("Current level   : Normal User"));
  EXPECT_TRUE(shows("Next level      : Invalid Value"));
}

// ---- user messages ----

TEST_F(RecordEditorsTest, UserMessagesByType) {
  add_records(kUserMsgs, 1, [&](int) {});
  const std::string before = file("USERMSGS.TEV");
  for (int i : {3, 4, 5}) run_field(ed::edit_user_message_records, i, {k::esc});
  EXPECT_EQ(file("USERMSGS.TEV"), before);
  look(ed::edit_user_message_records, {});
  EXPECT_TRUE(shows("Minimum credits : n/a"));
  EXPECT_TRUE(shows("Type            : Newuser"));
  // Low credit: the credit items work.
  run_field(ed::edit_user_message_records, 2,
            {k::down, k::down, k::down, k::down, k::down, k::enter, k::down, k::enter, k::del, ch('5'), k::enter, k::down,
             k::enter, k::down, k::enter, k::esc, ch('y')});
  const std::string r = stored_record("USERMSGS.TEV", kUserMsgSize, 0);
  EXPECT_EQ(word(r, 0), 5);
  EXPECT_EQ(word(r, 4), 5);
  EXPECT_EQ(word(r, 6), 1);
  EXPECT_EQ(word(r, 8), 0);  // days: not for this type
  auto items = ed::user_message_items(*editor);
  EXPECT_EQ(item(items, 5), "Days before exp : n/a");
  cfg.user_msg().set_type(9);
  EXPECT_EQ(item(ed::user_message_items(*editor), 2), "Type            : Unknown type");
}

TEST_F(RecordEditorsTest, UserManagerMenu) {
  run_keys({k::down, k::enter, k::esc, k::esc}, [&] { ed::edit_user_manager_menu(*editor); });
  EXPECT_EQ(row(25), "Automated messages to users");
}

// ---- bulletins ----

class BulletinTest : public RecordEditorsTest {
 protected:
  void SetUp() override {
    add_file_areas(3);
    add_records(kBulletins, 1, [&](int) {
      cfg.bulletin().set_type(30);
      cfg.bulletin().set_data_filename("MSGS");
    });
  }
  std::string stored() { return stored_record("BULLETIN.TEV", kBulletinSize, 0); }
};

TEST_F(BulletinTest, ItemsByType) {
  cfg.open_config_file(kBulletins);
  cfg.read_config_record(kBulletins, 1);
  cfg.close_config_file(kBulletins);
  auto items = ed::bulletin_items(*editor);
  ASSERT_EQ(items.size(), 15u);
  EXPECT_EQ(item(items, 2), "Bulletin type : Message Base Overview");
  EXPECT_EQ(item(items, 6), "Data filename : MSGS");
  EXPECT_EQ(item(items, 7), "Max entries   : n/a");
  EXPECT_EQ(item(items, 8), "Include Sysop : n/a");
  EXPECT_EQ(item(items, 9), "Areas         : Press Enter to edit");
  cfg.bulletin().set_type(70);
  items = ed::bulletin_items(*editor);
  EXPECT_EQ(item(items, 6), "Data filename : n/a");
  EXPECT_EQ(item(items, 7), "Max entries   : n/a");
  EXPECT_EQ(item(items, 8), "Include Sysop : No ");
  EXPECT_EQ(item(items, 9), "Areas         : n/a");
}

TEST_F(BulletinTest, DataFilenameCheck) {
  // ARCHIVES names the system's own ARCHIVES.TEV: refused, and the field
  // opens again until DOORS is typed.
  run_field(ed::edit_bulletin_records, 6,
            {k::del, k::del, k::del, k::del, ch('A'), ch('R'), ch('C'), ch('H'), ch('I'), ch('V'), ch('E'), ch('S'),
             k::enter, ch('x'), k::del, k::del, k::del, k::del, k::del, k::del, k::del, k::del, ch('d'), ch('o'),
             ch('o'), ch('r'), ch('s'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(text(stored(), 71), "DOORS");
  // Esc in the repeated field goes back to the name accepted before.
  run_field(ed::edit_bulletin_records, 6,
            {k::del, k::del, k::del, k::del, k::del, ch('C'), ch('A'), ch('L'), ch('L'), ch('I'), ch('N'), ch('F'),
             ch('O'), k::enter, ch('x'), k::esc, k::esc});
  EXPECT_EQ(text(stored(), 71), "DOORS");
}

TEST_F(BulletinTest, ChangesThatAskToSave) {
  // The HTML version toggled.
  run_field(ed::edit_bulletin_records, 13, {k::esc, ch('y')});
  EXPECT_EQ(static_cast<std::uint8_t>(stored()[65]), TEV_BulletinDef::kHtml);
  // Type 20: one more file area marked with Space in "Select file areas".
  run_field(ed::edit_bulletin_records, 2,
            {k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::down, k::enter, k::down,
             k::down, k::down, k::down, k::down, k::down, k::down, k::enter, k::down, ch(' '), k::esc, k::esc, ch('y')});
  const std::string r = stored();
  EXPECT_EQ(word(r, 0), 20);
  EXPECT_EQ(static_cast<std::uint8_t>(r[321]), 0x04);  // area 2 in the area set
  // Only the mark changed: the question still comes.
  run_field(ed::edit_bulletin_records, 9, {k::down, k::down, k::enter, k::esc, k::esc, ch('y')});
  EXPECT_EQ(static_cast<std::uint8_t>(stored()[321]), 0x0C);
  // Output names lose the extension of their last part only.
  run_field(ed::edit_bulletin_records, 3,
            {ch('C'), ch(':'), ch('\\'), ch('B'), ch('.'), ch('D'), ch('\\'), ch('T'), ch('O'), ch('P'), ch('.'),
             ch('A'), ch('S'), ch('C'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(text(stored(), 24), "C:\\B.D\\TOP");
}

// ---- lists ----

class ListTest : public RecordEditorsTest {
 protected:
  void SetUp() override {
    add_file_areas(2);
    add_records(kLists, 1, [&](int) {});
  }
  std::string stored() { return stored_record("LISTS.TEV", kListSize, 0); }
};

TEST_F(ListTest, NamesMustDiffer) {
  // Both names empty: leaving Text version empty brings the message and the
  // field again, until a name is typed.
  run_field(ed::edit_listing_records, 3,
            {k::enter, ch('x'), ch('a'), ch('l'), ch('l'), ch('.'), ch('t'), ch('x'), ch('t'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(text(stored(), 2), "ALL.TXT");
  // The same name as the archive, then a system file: refused both times.
  run_field(ed::edit_listing_records, 4,
            {ch('a'), ch('l'), ch('l'), ch('.'), ch('t'), ch('x'), ch('t'), k::enter, ch('x'), k::del, k::del, k::del,
             k::del, k::del, k::del, k::del, ch('e'), ch('r'), ch('r'), ch('o'), ch('r'), ch('s'), ch('.'), ch('t'),
             ch('e'), ch('v'), k::enter, ch('x'), k::del, k::del, k::del, k::del, k::del, k::del, k::del, k::del,
             k::del, k::del, ch('a'), ch('l'), ch('l'), ch('.'), ch('z'), ch('i'), ch('p'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(text(stored(), 43), "ALL.ZIP");
  // Esc in the repeated field keeps the name accepted before.
  run_field(ed::edit_listing_records, 3,
            {k::end, k::backspace, k::backspace, k::backspace, ch('z'), ch('i'), ch('p'), k::enter, ch('x'), k::esc,
             k::esc});
  EXPECT_EQ(text(stored(), 2), "ALL.TXT");
}

TEST_F(ListTest, FieldsByType) {
  // The list format keeps lower case.
  run_field(ed::edit_listing_records, 9, {k::end, ch(' '), ch('x'), k::enter, k::esc, ch('y')});
  EXPECT_EQ(text(stored(), 329), std::string(TEV_ListDef::kDefaultTemplate) + " x");
  // An allfiles list: Age is n/a and Enter changes nothing; Date to use
  // toggles although it shows n/a.
  const std::string before = stored();
  run_field(ed::edit_listing_records, 14, {k::esc});
  EXPECT_EQ(stored(), before);
  run_field(ed::edit_listing_records, 15, {k::esc, ch('y')});
  EXPECT_EQ(word(stored(), 301), 1);
  cfg.open_config_file(kLists);
  cfg.read_config_record(kLists, 1);
  cfg.close_config_file(kLists);
  auto items = ed::listing_items(*editor);
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(item(items, 14), "Age             : n/a");
  EXPECT_EQ(item(items, 15), "Date to use     : n/a");
  cfg.list().set_list_type(1);
  items = ed::listing_items(*editor);
  EXPECT_EQ(item(items, 2), "Listing type    : Newfiles");
  EXPECT_EQ(item(items, 14), "Age             : 30");
  EXPECT_EQ(item(items, 15), "Date to use     : Upload date");
  cfg.body.set_bbs_type(kBbsConcord);
  EXPECT_EQ(item(ed::listing_items(*editor), 15), "Date to use     : n/a");
  // Marking an area is a change.
  run_field(ed::edit_listing_records, 16, {k::enter, k::esc, k::esc, ch('y')});
  EXPECT_EQ(static_cast<std::uint8_t>(stored()[610]), 0x02);
}

}  // namespace
}  // namespace ed_test
