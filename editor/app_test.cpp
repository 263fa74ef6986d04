// The editor program: creation of a missing configuration, the command-line
// jobs, the password, the main menu, the shell and the exit with the save
// question and the compaction of the record files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "editor/compact.h"
#include "editor/editor_fixture.h"
#include "platform/dos_file.h"

namespace ed_test {
namespace {

// Runs the whole editor against a scripted console and a scratch directory, then checks the exit
// code, the screen cells, the printed text and the bytes on disk. A test stores a configuration,
// queues the keys and calls run(). When the keys run out while the editor still wants one,
// con::OutOfKeys unwinds it, which freezes the screen in mid-dialogue for inspection. CompactTest
// further down calls the compaction and the save directly, without an editor or keys.
class AppTest : public EditorTest {
 protected:
  // Without this, run() ends with kExitNoTerminal before any screen is drawn; NoTerminalNoScreens
  // turns it off again for that case.
  AppTest() { screen.set_interactive(true); }

  // A stored configuration (created, loaded and given a sysop name).
  void stored_config(std::uint32_t password_crc = 0) {
    // The values must be set between creating and storing, because the editor reads them back from
    // disk. A CRC of 0 means no password, so tests that use the default queue no keys for one.
    create_config();
    cfg.body.set_sysop_name("Sysop");
    cfg.body.set_password_crc(password_crc);
    store_config();
    // Closes every kind so that the editor under test opens the files itself. The loop relies on
    // the kinds from kConfigMain to kMaint being consecutive.
    for (int kind = kConfigMain; kind <= kMaint; ++kind) cfg.close_config_file(kind);
  }
  // Each call builds a new Editor on the same screen and cfg. If the run ends in OutOfKeys, the
  // transcript assignment is skipped and the member keeps the text of an earlier run.
  int run(std::vector<std::string> args = {}) {
    ed::Editor e(screen, cfg);
    // Replaces the command processor, so choosing Shell starts no real child process.
    e.run_shell = [this] { ++shells; };
    int rc = e.run(args);
    transcript = e.transcript();
    return rc;
  }
  std::string body_bytes() const { return file("CONFIG.TEV").substr(TEV_ConfigHeader::kSize, TEV_Config::kSize); }

  int shells = 0;
  std::string transcript;
};

TEST_F(AppTest, MissingConfigurationIsCreatedOnWhiteSpace) {
  // A key that does not count as white space declines, and no file may appear.
  screen.push_keys({ch('x')});
  EXPECT_EQ(run(), ed::kExitNoConfig);
  EXPECT_EQ(row(1), "CONFIG.TEV not found.  Press SPACE to create, any other key to exit.");
  EXPECT_FALSE(box.exists("TEV/CONFIG.TEV"));

  for (con::Key key : {ch(' '), k::tab, k::enter}) {
    // Removes the file of the previous pass, otherwise no creation prompt would appear; removing a
    // missing file is not an error here.
    std::filesystem::remove(box.host("TEV/CONFIG.TEV"));
    screen.push_keys({key, k::esc});  // create, then Esc in the main menu
    EXPECT_EQ(run(), ed::kExitOk);
    EXPECT_EQ(file("CONFIG.TEV").size(), TEV_ConfigHeader::kSize + TEV_Config::kSize);
    EXPECT_NE(transcript.find("Creating CONFIG.TEV..."), std::string::npos);
  }
}

TEST_F(AppTest, ConfigurationThatCannotBeOpenedIsNeverRecreated) {
  stored_config();
  const std::string before = file("CONFIG.TEV");
  dos::File holder;
  // Holding the file with deny_all makes it exist but refuse to open. No keys are queued, so a run
  // that offered to create it would throw OutOfKeys instead of returning.
  ASSERT_TRUE(holder.open("C:\\TEV\\CONFIG.TEV", dos::Access::read_write, dos::Share::deny_all));
  EXPECT_EQ(run(), ed::kExitNoConfig);
  EXPECT_NE(transcript.find("in use"), std::string::npos);
  holder.close();
  EXPECT_EQ(file("CONFIG.TEV"), before);
}

TEST_F(AppTest, OlderVersionEndsWithItsMessage) {
  stored_config();
  std::string bytes = file("CONFIG.TEV");
  // Changing the first byte of the header is enough to make the file count as an older version.
  bytes[0] = 9;
  box.write("TEV/CONFIG.TEV", bytes);
  EXPECT_EQ(run(), ed::kExitNoConfig);
  EXPECT_TRUE(shows("is for an older version.  Aborting."));
  EXPECT_TRUE(shows("Run 'TEVCFG -UPGRADE' to upgrade the configuration."));
}

TEST_F(AppTest, Password) {
  // The stored CRC is that of the upper-cased password, which is why "secret" is accepted below.
  stored_config(Crc32::crc32_upper("SECRET"));
  screen.push_text("wrong");
  screen.push_keys({k::enter});
  // One wrong answer ends the program; a second prompt would find the key queue empty and throw.
  EXPECT_EQ(run(), ed::kExitAccessDenied);
  EXPECT_EQ(row(12, 33), "Access Denied");
  EXPECT_EQ(screen.cell(33, 12).attr, 0x0C);

  // Typed in lower case, masked while typed.
  screen.push_text("secret");
  // No Enter was queued, so the run stops inside the field and its masked contents stay visible.
  EXPECT_THROW(run(), con::OutOfKeys);
  // "Password:" fills columns 29 to 37 and column 38 is blank, so the first typed character sits
  // in column 39.
  EXPECT_EQ(screen.cell(39, 13).ch, ed::FieldEditor::kMask);
  EXPECT_EQ(row(13, 29, 10), "Password:");
  screen.push_text("secret");
  screen.push_keys({k::enter, k::esc});
  EXPECT_EQ(run(), ed::kExitOk);
}

TEST_F(AppTest, DesktopAndMainMenu) {
  stored_config();
  screen.push_keys({k::down});
  EXPECT_THROW(run(), con::OutOfKeys);
  EXPECT_EQ(row(2, 3, 36), "TEV Configuration 3.20   Feb  7 1999");
  EXPECT_EQ(row(3, 66, 9), "F1 = Help");
  EXPECT_EQ(screen.cell(1, 1), (con::Cell{213, 0x71}));
  EXPECT_EQ(screen.cell(1, 24), (con::Cell{196, 0x01}));
  EXPECT_EQ(screen.cell(1, 5), (con::Cell{177, 0x07}));
  EXPECT_EQ(row(7, 27, 8), "\xC9\xCDMain\xCD\xCD");
  EXPECT_EQ(row(10, 29, 20), "File Manager");
  EXPECT_EQ(screen.cell(29, 10).attr, 0x71);
  EXPECT_EQ(screen.cell(29, 9).attr, 0x03);
  EXPECT_EQ(row(25), "File area manager");

  // Up from System Data wraps to Exit; Enter there ends the program.
  screen.push_keys({k::up, k::enter});
  EXPECT_EQ(run(), ed::kExitOk);
  EXPECT_EQ(screen.cursor_shape(), con::CursorShape::normal);
  // Leaving the editor clears the screen as well as restoring the cursor.
  EXPECT_EQ(row(1), "");

  // Monochrome.
  screen.push_keys({k::down});
  // Lower case is accepted for command-line words. The two cells below are the ones checked in
  // colour above, so the changed attributes come from the mono word alone.
  EXPECT_THROW(run({"mono"}), con::OutOfKeys);
  EXPECT_EQ(screen.cell(1, 1).attr, 0x70);
  EXPECT_EQ(screen.cell(29, 10).attr, 0x07);
}

TEST_F(AppTest, HelpFromTheMainMenu) {
  stored_config();
  box.write("TEV/TEV.DOC", "About the system data\r\n=====\r\n");
  // The explicit length is needed because the literal contains zero bytes and would otherwise end
  // at the first one. 0x1E is 30, the size of the text above: 21 + 2 + 5 + 2 bytes.
  box.write("TEV/TEVDOC.IDX", std::string("\0\0\0\0\x1E\0\0\0", 8));
  // The help files are looked for through the system path, which has to be stored because the run
  // loads the configuration afresh.
  cfg.body.set_system_path("C:\\TEV\\");
  store_config();
  screen.push_keys({k::f1});
  EXPECT_THROW(run(), con::OutOfKeys);
  EXPECT_TRUE(shows("TEV On-Line Help"));
  EXPECT_TRUE(shows("About the system data"));
  // F1 on Shell: no help box, the menu reads the next key.
  screen.push_keys({k::up, k::up, k::f1});
  EXPECT_THROW(run(), con::OutOfKeys);
  EXPECT_FALSE(shows("TEV On-Line Help"));
}

TEST_F(AppTest, ExitAsksOnlyWhenSomethingChanged) {
  stored_config();
  const std::string before = file("CONFIG.TEV");
  screen.push_keys({k::esc});
  EXPECT_EQ(run(), ed::kExitOk);
  EXPECT_EQ(file("CONFIG.TEV"), before);

  // Edit the sysop name: System Data, System, Sysop name.
  auto edit_name = [&] {
    // Three Enters open the field and End moves behind the existing name, so the X is appended.
    // The closing Enter accepts it and two Escs lead back to the main menu, where each caller adds
    // its own Esc to exit.
    screen.push_keys({k::enter, k::enter, k::enter, k::end});
    screen.push_text("X");
    screen.push_keys({k::enter, k::esc, k::esc});
  };
  // No: nothing written.
  edit_name();
  screen.push_keys({k::esc, ch('n')});
  EXPECT_EQ(run(), ed::kExitOk);
  EXPECT_EQ(file("CONFIG.TEV"), before);

  // Esc at the question goes back to the menu, which asks again.
  edit_name();
  // The first Esc raises the question and the second cancels it. Down and Up show that the menu is
  // reading keys again, and the last Esc raises the question anew, where the keys run out.
  screen.push_keys({k::esc, k::esc, k::down, k::up, k::esc});
  EXPECT_THROW(run(), con::OutOfKeys);
  EXPECT_TRUE(shows("Save (Y/n)?"));
  EXPECT_EQ(row(25), "Save changes?");

  // Yes: the body is written with the new name, the rest unchanged.
  edit_name();
  screen.push_keys({k::esc, ch('y')});
  EXPECT_EQ(run(), ed::kExitOk);
  std::string after = file("CONFIG.TEV");
  ASSERT_EQ(after.size(), before.size());
  // Exactly one X is expected although the name was edited three times: each run reloads the file,
  // so the unsaved edits are gone.
  EXPECT_EQ(after.substr(TEV_ConfigHeader::kSize, 6), std::string("SysopX"));
  // Zeroing the sixth byte of the name turns "SysopX" back into the zero-padded "Sysop", so the
  // comparison proves that no other byte of the file changed.
  after.replace(TEV_ConfigHeader::kSize + 5, 1, std::string(1, '\0'));
  EXPECT_EQ(after, before);
}

TEST_F(AppTest, ShellReturnsToTheDirectory) {
  stored_config();
  box.mkdir("ELSEWHERE");
  const std::string home = std::filesystem::current_path();
  // Built directly because the run() helper would install its own run_shell.
  ed::Editor e(screen, cfg);
  e.run_shell = [&] {
    EXPECT_EQ(screen.cursor_shape(), con::CursorShape::normal);
    EXPECT_EQ(row(1), "");
    // Moves the whole test process elsewhere, as a real shell could. A failing ASSERT here leaves
    // only the lambda, not the test.
    ASSERT_EQ(::chdir(box.host("ELSEWHERE").c_str()), 0);
    ++shells;
  };
  screen.push_keys({k::up, k::up, k::enter, k::esc});
  EXPECT_EQ(e.run({}), ed::kExitOk);
  EXPECT_EQ(shells, 1);
  EXPECT_EQ(std::filesystem::current_path(), home);
}

TEST_F(AppTest, EntriesOfLaterScreens) {
  stored_config();
  // Entries 3 to 10 each open their screen, which Esc leaves; the highlight
  // stays on the entry last chosen.
  for (int item = 3; item <= 10; ++item) screen.push_keys({k::down, k::enter, k::esc});
  screen.push_keys({k::esc});
  EXPECT_EQ(run(), ed::kExitOk);
  // An Esc that reached the main menu instead of a screen would end the program early and leave
  // keys behind, so an empty queue shows that each entry opened something.
  EXPECT_EQ(screen.keys_left(), 0u);
}

TEST_F(AppTest, UsagePageAndWords) {
  stored_config();
  for (const char* word : {"?", "x?y", "-?"}) {
    // A question mark anywhere in the word selects the page, and the RESTORE behind it does not
    // change the result. No key is queued, so the page must not wait for one.
    EXPECT_EQ(run({word, "RESTORE"}), ed::kExitOk);
    EXPECT_EQ(row(4), "UPGRADE     Upgrade the configuration") << word;
    EXPECT_EQ(row(8), "MONO        Run in monochrome mode");
    EXPECT_EQ(screen.cell(1, 4).attr, 0x0F);
    // The keyword column is 12 wide ("UPGRADE" and five blanks), so the description starts in
    // column 13 with its own attribute.
    EXPECT_EQ(screen.cell(13, 4).attr, 0x07);
  }
  EXPECT_EQ(row(1), "TEV 3.20 \xF9 Timed Event Valet - Setup \xF9 Help screen (Page 1/1)");
  EXPECT_EQ(screen.cell(1, 1).attr, 0x0E);

  // Missing configuration and "?": the creation prompt comes first.
  std::filesystem::remove(box.host("TEV/CONFIG.TEV"));
  screen.push_keys({k::esc});
  EXPECT_EQ(run({"?"}), ed::kExitNoConfig);
}

TEST_F(AppTest, RestoreJob) {
  stored_config();
  cfg.body.archiver(3).dos().set_compressor("OTHER.EXE");
  store_config();
  for (const char* word : {"restore", "MONORESTORE"}) {
    // Here the job word comes first and wins over the "?" behind it. MONORESTORE shows that a job
    // is also found inside a longer word.
    EXPECT_EQ(run({word, "?"}), ed::kExitOk) << word;
    EXPECT_NE(transcript.find("Restoring default values to external utility configuration..Done"), std::string::npos);
    // A separate Config reads the file again, so the checks see what reached the disk and not what
    // cfg holds in memory.
    Config check;
    ASSERT_TRUE(check.open_config_file(kConfigMain));
    ASSERT_TRUE(check.load_config());
    EXPECT_EQ(check.body.archiver(3).dos().compressor(), "LHA.EXE");
    EXPECT_EQ(check.body.sysop_name(), "Sysop");
  }

  // With a password a wrong answer leaves everything as it was.
  cfg.body.set_password_crc(Crc32::crc32_upper("PW"));
  store_config();
  const std::string before = file("CONFIG.TEV");
  // Enter alone gives an empty password, which is refused before the job touches the file.
  screen.push_keys({k::enter});
  EXPECT_EQ(run({"RESTORE"}), ed::kExitAccessDenied);
  EXPECT_EQ(file("CONFIG.TEV"), before);
}

TEST_F(AppTest, ImportJobFailureIsReported) {
  stored_config();
  const std::string before = file("CONFIG.TEV");
  // RemoteAccess 2.02 without a FILES.RA: the import cannot read it.
  EXPECT_EQ(run({"IMPORTFILES"}), ed::kExitJobFailed);
  EXPECT_NE(transcript.find("Unable to import the BBS file areas"), std::string::npos);
  EXPECT_EQ(file("CONFIG.TEV"), before);
  EXPECT_EQ(run({"importmsgs"}), ed::kExitJobFailed);
}

TEST_F(AppTest, ImportOfChangedBbsAreasAtStartUp) {
  create_config();
  cfg.body.set_bbs_path("C:\\BBS\\");
  store_config();
  for (int kind = kConfigMain; kind <= kMaint; ++kind) cfg.close_config_file(kind);
  box.write("BBS/FILES.RA", "");
  box.write("BBS/MESSAGES.RA", "");
  const std::string before = file("CONFIG.TEV");

  // Both offers declined: nothing changed, Exit asks nothing.
  screen.push_keys({ch('n'), ch('n'), k::esc});
  EXPECT_EQ(run(), ed::kExitOk);
  EXPECT_EQ(file("CONFIG.TEV"), before);

  // The file areas imported: the new date reaches CONFIG.TEV only through
  // the save question at Exit.
  screen.push_keys({k::enter});
  EXPECT_THROW(run(), con::OutOfKeys);
  EXPECT_TRUE(shows("BBS message areas have changed"));
  // The import is accepted but the save refused, so the stored date stays old and the next run
  // makes both offers again, as its keys expect.
  screen.push_keys({k::enter, ch('n'), k::esc, ch('n')});
  EXPECT_EQ(run(), ed::kExitOk);
  EXPECT_EQ(file("CONFIG.TEV"), before);
  screen.push_keys({ch('y'), ch('n'), k::esc, ch('y')});
  EXPECT_EQ(run(), ed::kExitOk);
  Config check;
  ASSERT_TRUE(check.open_config_file(kConfigMain));
  ASSERT_TRUE(check.load_config());
  EXPECT_NE(check.header.file_area_date(), 0);
  // The declined message areas keep their date of 0, so accepting one offer does not mark the
  // other as done.
  EXPECT_EQ(check.header.msg_area_date(), 0);
}

TEST_F(AppTest, NoTerminalNoScreens) {
  stored_config();
  screen.set_interactive(false);
  EXPECT_EQ(run(), ed::kExitNoTerminal);
}

// ---- compaction ----

class CompactTest : public EditorTest {
 protected:
  // Writes `deleted.size()` records of a kind, record i marked deleted when
  // deleted[i]; returns the bytes.
  std::string records(int kind, const std::vector<bool>& deleted) {
    const RecordKindInfo* info = record_kind_info(kind);
    std::string bytes;
    for (std::size_t i = 0; i < deleted.size(); ++i) {
      // Each record is filled with its own letter, so a comparison shows which records survived
      // and in what order. The deleted mark is a two-byte word, low byte first.
      std::string r(info->size(), static_cast<char>('a' + i));
      r[info->deleted_at] = deleted[i] ? 1 : 0;
      r[info->deleted_at + 1] = 0;
      bytes += r;
    }
    return bytes;
  }
};

TEST_F(CompactTest, DropsDeletedRecordsOnly) {
  create_config();
  const RecordKindInfo* areas = record_kind_info(kFileAreas);
  const std::string fa = records(kFileAreas, {true, false, true, false});  // the template's word is set too
  box.write("TEV/FILEAREA.TEV", fa);
  const std::string logs = records(kLogs, {false, false});
  box.write("TEV/LOGS.TEV", logs + "partial");
  // Its only record is marked deleted and the file ends up empty, so unlike FILEAREA.TEV it has no
  // template record that is always kept.
  box.write("TEV/MAINT.TEV", records(kMaint, {true}));
  struct stat before {};
  ASSERT_EQ(::stat(box.host("TEV/LOGS.TEV").c_str(), &before), 0);
  ::chmod(box.host("TEV/FILEAREA.TEV").c_str(), 0640);

  std::vector<std::string> errors;
  EXPECT_TRUE(ed::compact_record_files(cfg, errors));
  EXPECT_TRUE(errors.empty());
  const std::size_t n = areas->size();
  // Of records 0 to 3, the marks are on 0 and 2. Record 0 is the template and stays, 2 goes, so
  // the first two records are followed directly by the fourth.
  EXPECT_EQ(file("FILEAREA.TEV"), fa.substr(0, 2 * n) + fa.substr(3 * n, n));
  struct stat st {};
  ASSERT_EQ(::stat(box.host("TEV/FILEAREA.TEV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(file("MAINT.TEV"), "");
  // No deleted record: the file is not rewritten at all.
  ASSERT_EQ(::stat(box.host("TEV/LOGS.TEV").c_str(), &st), 0);
  // The same inode number shows that the file was not replaced by a new one.
  EXPECT_EQ(st.st_ino, before.st_ino);
  EXPECT_EQ(file("LOGS.TEV"), logs + "partial");
  EXPECT_FALSE(box.exists("TEV/NEWCFG.$$$"));
}

TEST_F(CompactTest, ALinkedRecordFileStaysALink) {
  create_config();
  const RecordKindInfo* areas = record_kind_info(kFileAreas);
  const std::string fa = records(kFileAreas, {false, true, false});
  box.mkdir("SHARED");
  box.write("SHARED/FILEAREA.DAT", fa);
  ::unlink(box.host("TEV/FILEAREA.TEV").c_str());
  ASSERT_EQ(::symlink(box.host("SHARED/FILEAREA.DAT").c_str(), box.host("TEV/FILEAREA.TEV").c_str()), 0);
  std::vector<std::string> errors;
  EXPECT_TRUE(ed::compact_record_files(cfg, errors));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not tell whether a regular file
  // had taken its place.
  ASSERT_EQ(::lstat(box.host("TEV/FILEAREA.TEV").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const std::size_t n = areas->size();
  EXPECT_EQ(box.read("SHARED/FILEAREA.DAT"), fa.substr(0, n) + fa.substr(2 * n, n));
  EXPECT_FALSE(box.exists("TEV/NEWCFG.$$$"));
  // The scratch file must be gone from the link's directory and from the target's.
  EXPECT_FALSE(box.exists("SHARED/NEWCFG.$$$"));
}

TEST_F(CompactTest, FailuresAreReportedAndLeaveTheFile) {
  create_config();
  const std::string fa = records(kFileAreas, {false, true});
  box.write("TEV/FILEAREA.TEV", fa);
  // A directory of that name blocks the scratch file, so compaction fails before the original is
  // altered.
  box.mkdir("TEV/NEWCFG.$$$");  // the scratch file cannot be made
  std::vector<std::string> errors;
  EXPECT_FALSE(ed::compact_record_files(cfg, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("NEWCFG.$$$"), std::string::npos);
  EXPECT_EQ(file("FILEAREA.TEV"), fa);
}

TEST_F(CompactTest, SaveKeepsTheBytesBehindTheBody) {
  create_config();
  // Adds four bytes beyond the header and body that the program knows about; saving must neither
  // cut them off nor move them.
  box.write("TEV/CONFIG.TEV", file("CONFIG.TEV") + "tail");
  cfg.body.set_bbs_name("New name");
  std::string error;
  ASSERT_TRUE(ed::save_config_file(cfg, error)) << error;
  std::string bytes = file("CONFIG.TEV");
  EXPECT_EQ(bytes.size(), TEV_ConfigHeader::kSize + TEV_Config::kSize + 4);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "tail");
  // The field offset counts from the start of the body, so the header size is added to find it in
  // the file.
  EXPECT_EQ(bytes.substr(TEV_ConfigHeader::kSize + TEV_Config::Off::bbs_name, 8), "New name");
}

}  // namespace
}  // namespace ed_test
