// The real tev program in a real terminal: an 80x25 tmux pane.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "core/config.h"
#include "testing/sandbox.h"
#include "testing/tmux_pane.h"

#ifndef TEV_BINARY
#error "TEV_BINARY must name the tev program"
#endif

namespace {

using testing_support::have_tmux;
using testing_support::shell_quote;
using testing_support::TmuxPane;

// The last non-empty line of a pane.
std::string last_line(const std::string& pane) {
  // `line` collects the current row and `last` keeps the latest finished row that was not blank.
  // For "a\nREADY$  \n\n" the padding is stripped, the empty row leaves `last` alone, and the
  // result is "READY$".
  std::string last, line;
  for (char c : pane) {
    if (c == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) last = line;
      line.clear();
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // A final row without a newline never reached `last`, so it takes precedence unless it is blank.
  return line.empty() ? last : line;
}

TEST(TevTerminal, HelpPagesWaitForKeysAndGiveTheTerminalBack) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  testing_support::Sandbox box;
  TmuxPane pane;
  ASSERT_TRUE(pane.start(box.host()));
  ASSERT_TRUE(pane.wait_for_text("READY$")) << pane.screen();

  pane.type(std::string(TEV_BINARY) + " ?");
  pane.enter();
  ASSERT_TRUE(pane.wait_for_text("Help screen (Page 1/3)")) << pane.screen();
  EXPECT_NE(pane.screen().find("Press any key for Page 2..."), std::string::npos);
  pane.type("x");
  ASSERT_TRUE(pane.wait_for_text("Help screen (Page 2/3)")) << pane.screen();
  pane.type("x");
  // Page 3 does not wait: the program ends, the page stays readable and the
  // shell prompt comes back.
  ASSERT_TRUE(pane.wait_for([](const std::string& s) {
    // The page text alone could match while the program is still running. The prompt as the last
    // line shows that the shell has taken over again.
    return s.find("Help screen (Page 3/3)") != std::string::npos && last_line(s) == "READY$";
  })) << pane.screen();

  pane.type("stty -a > stty.txt; echo STTY-DONE");
  pane.enter();
  // The newlines on both sides keep the typed command from matching, since there a space precedes
  // STTY-DONE. Only the output of echo matches, and by then stty has finished writing its file.
  ASSERT_TRUE(pane.wait_for_text("\nSTTY-DONE\n")) << pane.screen();
  const std::string stty = box.read("stty.txt");
  // stty marks a mode that is off with a leading minus, so " icanon" with its space matches only
  // when line editing is on.
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  // The space after the word keeps longer names such as echoe and echok from matching.
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_NE(stty.find(" icrnl"), std::string::npos) << stty;
  EXPECT_TRUE(box.exists("stty.txt"));
  // Nothing but the test's own file was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.host()), {}), 1);
}

TEST(TevTerminal, RunDrawsTheStatusFrameAndGivesTheTerminalBack) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  testing_support::Sandbox box('C');
  box.mkdir("TEV");
  box.write("BBS/FILES.RA", "");
  box.write("BBS/MESSAGES.RA", "");
  {
    // Needed while this process creates the configuration; the program in the pane gets its own
    // TEV from the typed command line.
    testing_support::EnvGuard tev("TEV", "C:\\TEV");
    Config cfg;
    ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
    cfg.body.set_bbs_path("C:\\BBS\\");
    cfg.body.set_area_change_action(2);
    cfg.close_config_file(kConfigMain);
    cfg.pack_config_files(true);
  }
  TmuxPane pane;
  ASSERT_TRUE(pane.start(box.host()));
  ASSERT_TRUE(pane.wait_for_text("READY$")) << pane.screen();
  const std::string drawn = box.host("drawn.out");
  // Recording has to start before the command is typed: the frame is gone from the pane once the
  // run ends, so only the recorded output can show it.
  pane.record_output(drawn);

  pane.type("TEV_DRIVE_C=" + shell_quote(box.host()) + " TEV='C:\\TEV' " + TEV_BINARY + " SORT; echo RC=$?");
  pane.enter();
  // The echoed command contains the literal RC=$?, so RC=0 can only come from the shell after the
  // program has exited with code 0.
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
  // What the run drew, as the terminal received it.
  const std::string out = box.read("drawn.out");
  EXPECT_NE(out.find("TEV 3.20 - (DOS Version)  Feb  7 1999"), std::string::npos);
  EXPECT_NE(out.find("BBS Type       : RemoteAccess 2.02"), std::string::npos);
  EXPECT_NE(out.find("Current Option :"), std::string::npos);
  // The screen is cleared at the end of the run and the shell is usable.
  EXPECT_EQ(pane.screen().find("BBS Type"), std::string::npos) << pane.screen();
  pane.type("stty -a > stty.txt; echo STTY-DONE");
  pane.enter();
  ASSERT_TRUE(pane.wait_for_text("\nSTTY-DONE\n")) << pane.screen();
  const std::string stty = box.read("stty.txt");
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_NE(box.read("TEV/TEV.LOG").find("; Failed operations: 0"), std::string::npos) << box.read("TEV/TEV.LOG");
}

}  // namespace
