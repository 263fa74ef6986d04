// Upgrade of version 8 and 9 configurations.  The converted files are read
// back by their byte layout, not through the converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/editor_fixture.h"
#include "editor/upgrade.h"

namespace ed_test {
namespace {

using ed::UpgradeResult;

// Each test first writes a CONFIG.TEV with config_of_version(), which also opens it in `cfg`, then
// the record files it needs, and then calls upgrade(). Results are compared as raw bytes, and
// `output` holds the printed texts of the latest call.
class UpgradeTest : public EditorTest {
 protected:
  // A CONFIG.TEV of `version` with shorten_filenames (body offset 7034) set.
  void config_of_version(int version) {
    // A header of 118 bytes and a body of 8161. The word at 7034 and the 'S' are marks: one shows
    // whether the word was cleared, the other that the rest of the body was kept.
    std::string bytes(118 + 8161, '\0');
    bytes[0] = static_cast<char>(version);
    bytes[118 + 7034] = 1;
    bytes[118 + 0] = 'S';  // sysop name
    box.write("TEV/CONFIG.TEV", bytes);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(cfg.open_config_file(kConfigMain));
  }
  // `n` records of `size` bytes, record i filled with 'A' + i, `tail`
  // stray bytes behind them.
  static std::string records(int n, std::size_t size, std::size_t tail = 0) {
    // A different letter per record makes a lost, swapped or shifted record show up in a
    // comparison.
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(size, static_cast<char>('A' + i));
    return s + std::string(tail, 'z');
  }
  UpgradeResult upgrade() {
    // Cleared so that a second upgrade in the same test can be compared with its exact text.
    output.clear();
    return ed::upgrade_config(cfg, [this](std::uint8_t, std::string_view t) { output += t; });
  }
  static std::string zeros(std::size_t n) { return std::string(n, '\0'); }
  static std::string template_record() {
    std::string t = "DEFAULTS FOR NEW AREAS";
    // The name has 22 characters, so 631 zeros follow.
    return t + zeros(653 - t.size());
  }

  std::string output;
};

TEST_F(UpgradeTest, Version9GetsTheTemplateRecord) {
  config_of_version(9);
  const std::string old = records(3, 653);
  // Three stray bytes at the end: the new file must lose them, the backup must keep them.
  box.write("TEV/FILEAREA.TEV", old + "cut");
  EXPECT_EQ(upgrade(), UpgradeResult::upgraded);
  EXPECT_EQ(file("FILEAREA.TEV"), template_record() + old);
  EXPECT_EQ(file("FILEAREA.BAK"), old + "cut");
  EXPECT_FALSE(box.exists("TEV/FILEAREA.$$$"));
  const std::string config = file("CONFIG.TEV");
  EXPECT_EQ(config[0], 10);
  EXPECT_EQ(config[118 + 7034], 0);
  EXPECT_EQ(config[118], 'S');
  EXPECT_TRUE(cfg.is_open(kConfigMain));
  // The next load counts three file areas.
  ASSERT_TRUE(cfg.load_config());
  ASSERT_TRUE(cfg.open_config_file(kFileAreas));
  // The file has four records, but the template is not counted, and record 1 is the first real
  // area, filled with 'A'.
  EXPECT_EQ(cfg.count(kFileAreas), 3);
  cfg.read_config_record(kFileAreas, 1);
  EXPECT_EQ(cfg.file_area().data()[0], 'A');
}

TEST_F(UpgradeTest, Version9WithoutFileAreasStaysVersion9) {
  config_of_version(9);
  const std::string before = file("CONFIG.TEV");
  // Version 9 cannot do without FILEAREA, whereas version 8 only reports a missing file and goes
  // on.
  EXPECT_EQ(upgrade(), UpgradeResult::failed);
  EXPECT_NE(output.find("Unable to open 'C:\\TEV\\FILEAREA.TEV', configuration not updated"), std::string::npos);
  EXPECT_EQ(file("CONFIG.TEV"), before);
}

TEST_F(UpgradeTest, Version8RecordLayouts) {
  config_of_version(8);
  // FILEAREA: 3 records of 197 bytes with texts at 61 (21) and 82 (41).
  std::string fa = records(3, 197, 100);
  box.write("TEV/FILEAREA.TEV", fa);
  // LISTS: 353 + 1024-byte area set.
  std::string list = std::string(353, 'L') + std::string(1024, 'm');
  // Two equal records, so the second is found only if the step is the full 353 + 1024 = 1377
  // bytes.
  box.write("TEV/LISTS.TEV", list + list);
  std::string bulletin = std::string(121, 'B') + std::string(1024, 'n');
  box.write("TEV/BULLETIN.TEV", bulletin);
  std::string msg = std::string(180, 'M');
  box.write("TEV/MSGAREA.TEV", msg);

  EXPECT_EQ(upgrade(), UpgradeResult::upgraded);
  EXPECT_EQ(file("CONFIG.TEV")[0], 10);
  EXPECT_EQ(file("CONFIG.TEV")[118 + 7034], 1) << "version 8 keeps the body";

  const std::string nfa = file("FILEAREA.TEV");
  ASSERT_EQ(nfa.size(), 4u * 653) << "the cut record is dropped";
  EXPECT_EQ(nfa.substr(0, 653), template_record());
  for (int i = 0; i < 3; ++i) {
    // i + 1 steps over the template record.
    std::string r = nfa.substr(static_cast<std::size_t>(i + 1) * 653, 653);
    const char c = static_cast<char>('A' + i);
    EXPECT_EQ(r.substr(0, 61), std::string(61, c));
    // Both texts have left their old places, 21 bytes at 61 and 41 at 82, which leaves 62 zeros
    // side by side.
    EXPECT_EQ(r.substr(61, 62), zeros(62));
    // The 74 bytes from 123 run up to the old end at 197. The last two are already part of the
    // text moved to 195, which is filled with the same letter.
    EXPECT_EQ(r.substr(123, 74), std::string(74, c));
    EXPECT_EQ(r.substr(195, 21), std::string(21, c));
    EXPECT_EQ(r.substr(324, 41), std::string(41, c));
    EXPECT_EQ(r.substr(365), zeros(653 - 365));
  }
  EXPECT_EQ(file("FILEAREA.BAK"), fa);

  const std::string nl = file("LISTS.TEV");
  ASSERT_EQ(nl.size(), 2u * (610 + 1024));
  EXPECT_EQ(nl.substr(0, 248), std::string(248, 'L'));
  EXPECT_EQ(nl.substr(248, 41), zeros(41));
  // These 40 bytes lie between the two cleared ranges and must survive.
  EXPECT_EQ(nl.substr(289, 40), std::string(40, 'L'));
  std::string line = " @FILENAME<<<<@ @SIZE>>>>>@ @DATE@ @DLS@ @DESC@";
  EXPECT_EQ(nl.substr(329, 281), line + zeros(281 - line.size()));
  EXPECT_EQ(nl.substr(610, 1024), std::string(1024, 'm'));

  const std::string nb = file("BULLETIN.TEV");
  // The definition grows by 200 zeros, from 121 to 321 bytes, and the area set moves behind them.
  EXPECT_EQ(nb, std::string(121, 'B') + zeros(200) + std::string(1024, 'n'));
  const std::string nm = file("MSGAREA.TEV");
  // The text from 41 now starts at 130 and leaves 81 zeros. Bytes 122 to 129 stay, and the moved
  // text covers 130 to 210, over the rest of the old record. With 248 zeros behind it the record
  // comes to 459 bytes.
  EXPECT_EQ(nm, std::string(41, 'M') + zeros(81) + std::string(8, 'M') + std::string(81, 'M') + zeros(248));
  EXPECT_EQ(file("MSGAREA.BAK"), msg);
  EXPECT_EQ(file("LISTS.BAK"), list + list);
}

TEST_F(UpgradeTest, Version8MissingFilesAreReportedAndSkipped) {
  config_of_version(8);
  box.write("TEV/MSGAREA.TEV", std::string(180, 'M'));
  EXPECT_EQ(upgrade(), UpgradeResult::upgraded);
  EXPECT_NE(output.find("! Unable to open 'C:\\TEV\\LISTS.TEV'"), std::string::npos);
  EXPECT_EQ(file("MSGAREA.TEV").size(), 459u);
  // A skipped file is not created by the upgrade, yet the version word still changes.
  EXPECT_FALSE(box.exists("TEV/LISTS.TEV"));
  EXPECT_EQ(file("CONFIG.TEV")[0], 10);
}

TEST_F(UpgradeTest, AFailedConversionChangesNothing) {
  config_of_version(8);
  const std::string before = file("CONFIG.TEV");
  box.write("TEV/LISTS.TEV", std::string(353 + 1024, 'L'));
  box.write("TEV/MSGAREA.TEV", std::string(180, 'M'));
  // A directory has taken the scratch name. MSGAREA is converted last, so LISTS already has its
  // scratch file by then, and the checks below show that it is removed again.
  box.mkdir("TEV/MSGAREA.$$$");  // its scratch file cannot be written
  EXPECT_EQ(upgrade(), UpgradeResult::failed);
  EXPECT_NE(output.find("Configuration not upgraded"), std::string::npos);
  EXPECT_EQ(file("CONFIG.TEV"), before);
  EXPECT_EQ(file("LISTS.TEV"), std::string(353 + 1024, 'L'));
  EXPECT_EQ(file("MSGAREA.TEV"), std::string(180, 'M'));
  EXPECT_FALSE(box.exists("TEV/LISTS.$$$"));
  EXPECT_TRUE(cfg.is_open(kConfigMain));
}

TEST_F(UpgradeTest, CurrentAndTooOld) {
  config_of_version(10);
  std::string before = file("CONFIG.TEV");
  EXPECT_EQ(upgrade(), UpgradeResult::current);
  EXPECT_EQ(output, "\nConfiguration current, no update necessary\n");
  EXPECT_EQ(file("CONFIG.TEV"), before);
  // Closed before the next call writes a new CONFIG.TEV and opens it.
  cfg.close_config_file(kConfigMain);
  config_of_version(7);
  before = file("CONFIG.TEV");
  EXPECT_EQ(upgrade(), UpgradeResult::too_old);
  EXPECT_EQ(output, "Configuration too old to be updated.\n");
  EXPECT_EQ(file("CONFIG.TEV"), before);
}

TEST_F(UpgradeTest, TheUpgradeWordOfTheProgram) {
  config_of_version(9);
  box.write("TEV/FILEAREA.TEV", records(1, 653));
  cfg.close_config_file(kConfigMain);
  ed::Editor e(screen, cfg);
  // The word is taken with a dash in lower case and, further down, bare in upper case.
  EXPECT_EQ(e.run({"-upgrade"}), ed::kExitOk);
  EXPECT_NE(e.transcript().find("Upgrading configuration... "), std::string::npos);
  EXPECT_EQ(file("CONFIG.TEV")[0], 10);
  // The second run finds version 10 and has nothing to do, which still counts as success.
  EXPECT_EQ(e.run({"UPGRADE"}), ed::kExitOk);
  EXPECT_NE(e.transcript().find("Configuration current"), std::string::npos);
}

}  // namespace
}  // namespace ed_test
