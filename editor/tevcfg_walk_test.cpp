// A new sysop's first session with the real tevcfg in a terminal: the
// configuration is created, the paths are set, the BBS's file and message
// areas are taken in and set up, a list and a bulletin are added, and the
// configuration is saved; then the real tev runs on what was saved.
#include <gtest/gtest.h>

#include <string>

#include "core/bbs_types.h"
#include "testing/tmux_pane.h"
#include "testing/bbs_fixtures.h"
#include "testing/sandbox.h"

#ifndef TEVCFG_BINARY
#error "TEVCFG_BINARY must name the tevcfg program"
#endif
#ifndef TEV_BINARY
#error "TEV_BINARY must name the tev program"
#endif

namespace {

using testing_support::have_tmux;
using testing_support::shell_quote;
using testing_support::TmuxPane;
namespace bbs = testing_support::bbs;

int word_at(const std::string& b, std::size_t off) {
  if (off + 2 > b.size()) return -1;
  return static_cast<std::uint8_t>(b[off]) | (static_cast<std::uint8_t>(b[off + 1]) << 8);
}
std::string text_at(const std::string& b, std::size_t off) {
  if (off >= b.size()) return {};
  std::string s = b.substr(off);
  return s.substr(0, s.find('\0'));
}

class NewSysopWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    box.mkdir("TEV");
    box.mkdir("BBS");
    box.mkdir("WORK");
    box.mkdir("LISTS");
    box.mkdir("MSG");
    box.mkdir("FILES/UTIL");
    // The BBS (RemoteAccess 2.02) defines one file area and one message area.
    bbs::write_file_areas(box, "BBS", kBbsRemoteAccess202, {{"DOS utilities", "C:\\FILES\\UTIL\\"}});
    bbs::write_msg_areas(box, "BBS", kBbsRemoteAccess202, {{"Sysop reports", "C:\\MSG\\REPORTS"}});
    box.write("FILES/UTIL/ZED.ZIP", "zed");
    box.write("FILES/UTIL/ALPHA.ZIP", "alpha");
    box.write("TEV/TOPUL.TPL", "<HEADER_BEGIN>\r\nTop uploaders\r\n<HEADER_END>\r\n<TEXT_BEGIN>\r\n@NAME@\r\n<TEXT_END>\r\n"
                               "<FOOTER_BEGIN>\r\n<FOOTER_END>\r\n");
    box.write("FILES/UTIL/FILES.BBS", "ZED.ZIP     The last one\r\nALPHA.ZIP   The first one\r\n");
    ASSERT_TRUE(pane.start(box.host()));
    ASSERT_TRUE(pane.wait_for_text("READY$")) << pane.screen();
  }
  void run(const char* program) {
    pane.type("TEV_DRIVE_C=" + shell_quote(box.host()) + " TEV='C:\\TEV' " + program + "; echo RC=$?");
    pane.key("Enter");
  }
  // Presses a key and waits for a text to show.
  void key_until(const std::string& key, const std::string& text) {
    pane.key(key);
    ASSERT_TRUE(pane.wait_for_text(text)) << "after " << key << ", waiting for '" << text << "'\n" << pane.screen();
  }
  void keys(const std::string& key, int times) {
    for (int i = 0; i < times; ++i) pane.key(key);
  }
  void type_enter(const std::string& text) {
    pane.type(text);
    pane.key("Enter");
  }

  testing_support::Sandbox box{'C'};
  TmuxPane pane;
};

TEST_F(NewSysopWalk, SetsUpTheSystemAndTevRunsOnIt) {
  run(TEVCFG_BINARY);
  ASSERT_TRUE(pane.wait_for_text("CONFIG.TEV not found.")) << pane.screen();
  key_until("Space", "Exit");

  // System Data: the paths; the BBS's areas are offered once its directory
  // is known.
  key_until("Enter", "Pathnames");
  pane.key("Down");
  key_until("Enter", "System directories");
  pane.key("Down");
  pane.key("Enter");
  type_enter("c:\\bbs");
  ASSERT_TRUE(pane.wait_for_text("BBS file areas have changed")) << pane.screen();
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("BBS message areas have changed")) << pane.screen();
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("BBS Path  : C:\\BBS\\")) << pane.screen();
  pane.key("Down");
  pane.key("Enter");
  type_enter("c:\\work");
  ASSERT_TRUE(pane.wait_for_text("Work Path : C:\\WORK\\")) << pane.screen();
  pane.key("Escape");
  // System information: the sysop's name and the area for TEV's reports.
  pane.key("Up");
  key_until("Enter", "System information");
  pane.key("Enter");
  type_enter("New Sysop");
  ASSERT_TRUE(pane.wait_for_text("Sysop name  : New Sysop")) << pane.screen();
  keys("Down", 10);
  key_until("Enter", "Available message areas");
  key_until("Enter", "Post area   : 1");
  pane.key("Escape");
  pane.key("Escape");

  // File Manager: the imported area is kept as FILES.BBS and sorted.
  pane.key("Down");
  key_until("Enter", "Global options");
  pane.key("Down");
  key_until("Enter", "Record    : 0/1");
  key_until("Right", "Areaname  : DOS utilities");
  pane.key("Enter");
  key_until("Enter", "FILES.BBS");
  keys("Down", 6);
  key_until("Enter", "Storage   : FILES.BBS");
  keys("Down", 3);
  pane.key("Enter");
  key_until("Escape", "Save (Y/n)?");
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("Sort      : Yes")) << pane.screen();
  pane.key("Escape");
  pane.key("Escape");

  // File List Manager: an allfiles list over the area.
  keys("Down", 3);
  key_until("Enter", "Listings - Record 1/1");
  pane.key("Enter");
  pane.key("Down");
  pane.key("Enter");
  type_enter("c:\\lists\\allfiles.txt");
  ASSERT_TRUE(pane.wait_for_text("Text version    : C:\\LISTS\\ALLFILES.TXT")) << pane.screen();
  keys("Down", 13);
  key_until("Enter", "Select file areas");
  pane.key("Enter");
  pane.key("Escape");
  pane.key("Down");
  key_until("Enter", "Enabled         : Yes");
  key_until("Escape", "Save (Y/n)?");
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("Listings - Record 1/1")) << pane.screen();
  pane.key("Escape");

  // Bulletin Manager: the top uploaders, as ASCII.
  pane.key("Up");
  key_until("Enter", "Bulletins - Record 1/1");
  pane.key("Enter");
  pane.key("Down");
  pane.key("Enter");
  type_enter("c:\\bbs\\topul.txt");
  ASSERT_TRUE(pane.wait_for_text("Filename      : C:\\BBS\\TOPUL")) << pane.screen();
  pane.key("Down");
  pane.key("Enter");
  type_enter("c:\\tev\\topul.tpl");
  ASSERT_TRUE(pane.wait_for_text("Template      : C:\\TEV\\TOPUL.TPL")) << pane.screen();
  keys("Down", 6);
  key_until("Enter", "ASCII version : Yes");
  keys("Down", 4);
  key_until("Enter", "Enabled       : Yes");
  key_until("Escape", "Save (Y/n)?");
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("Bulletins - Record 1/1")) << pane.screen();
  pane.key("Escape");

  // Exit with the save.
  key_until("Escape", "Save (Y/n)?");
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();

  // What was saved.
  const std::string config = box.read("TEV/CONFIG.TEV");
  ASSERT_EQ(config.size(), 118u + 8161u);
  const std::string body = config.substr(118);
  EXPECT_EQ(text_at(body, 0), "New Sysop");
  EXPECT_EQ(text_at(body, 6565), "C:\\BBS\\");
  EXPECT_EQ(text_at(body, 6647), "C:\\WORK\\");
  EXPECT_EQ(word_at(body, 7171), 1);
  const std::string areas = box.read("TEV/FILEAREA.TEV");
  ASSERT_EQ(areas.size(), 2u * 653u);
  EXPECT_EQ(text_at(areas, 653), "DOS utilities");
  EXPECT_EQ(word_at(areas, 653 + 127), kFdbFilesBbs);
  EXPECT_EQ(word_at(areas, 653 + 149), 1);
  const std::string msgs = box.read("TEV/MSGAREA.TEV");
  ASSERT_EQ(msgs.size(), 459u);
  EXPECT_EQ(text_at(msgs, 0), "Sysop reports");
  const std::string lists = box.read("TEV/LISTS.TEV");
  ASSERT_EQ(lists.size(), 610u + 1024u);
  EXPECT_EQ(text_at(lists, 2), "C:\\LISTS\\ALLFILES.TXT");
  EXPECT_EQ(word_at(lists, 297), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(lists[610]), 0x02);  // area 1 selected
  const std::string bulletins = box.read("TEV/BULLETIN.TEV");
  ASSERT_EQ(bulletins.size(), 321u + 1024u);
  EXPECT_EQ(text_at(bulletins, 24), "C:\\BBS\\TOPUL");
  EXPECT_EQ(static_cast<std::uint8_t>(bulletins[65]), 0x02);
  EXPECT_EQ(word_at(bulletins, 67), 1);

  // The real tev runs on it: the area's listing is sorted.
  run(TEV_BINARY " SORT");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
  const std::string listing = box.read("FILES/UTIL/FILES.BBS");
  EXPECT_LT(listing.find("ALPHA.ZIP"), listing.find("ZED.ZIP")) << listing;
  const std::string log = box.read("TEV/TEV.LOG");
  EXPECT_NE(log.find("Processing area #1"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed operations: 0"), std::string::npos) << log;
}

}  // namespace
