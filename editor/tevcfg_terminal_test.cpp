// The real tevcfg program in a real terminal: an 80x25 tmux pane.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/crc32.h"
#include "testing/tmux_pane.h"
#include "testing/sandbox.h"

#ifndef TEVCFG_BINARY
#error "TEVCFG_BINARY must name the tevcfg program"
#endif

namespace {

using testing_support::capture;
using testing_support::have_tmux;
using testing_support::shell_quote;
using testing_support::TmuxPane;

// Each test types commands into a shell inside the pane and follows the program by its screen
// text. Waiting for a known text before sending the next key keeps the keys from reaching the
// wrong screen.
class TevcfgTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test needs its own check for
    // tmux.
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    box.mkdir("TEV");
    // The shell starts in the sandbox directory, so files that tests write by relative name, such
    // as stty.txt, can be read back through box.
    ASSERT_TRUE(pane.start(box.host()));
    ASSERT_TRUE(pane.wait_for_text("READY$")) << pane.screen();
  }
  // A stored configuration with the sample's BBS type and no BBS files, so
  // no import is offered.
  void make_config(std::uint32_t password_crc = 0) {
    // The guard covers only the configuration made in this process; the program in the pane gets
    // TEV from its command line.
    testing_support::EnvGuard tev("TEV", "C:\\TEV");
    Config cfg;
    ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
    cfg.body.set_sysop_name("Sysop");
    cfg.body.set_system_path("C:\\TEV\\");
    cfg.body.set_password_crc(password_crc);
    cfg.close_config_file(kConfigMain);
    cfg.pack_config_files(true);
  }
  void start_tevcfg(const std::string& words = "") {
    // The single quotes keep the shell from treating the backslash as an escape. The echo shows
    // the exit status once the program has ended, and the typed line holds "RC=$?", so a wait for
    // "RC=0" cannot match the command itself.
    pane.type("TEV_DRIVE_C=" + shell_quote(box.host()) + " TEV='C:\\TEV' " + TEVCFG_BINARY + words + "; echo RC=$?");
    pane.key("Enter");
  }
  bool wait_main_menu() { return pane.wait_for_text("Exit"); }
  void expect_sane_terminal() {
    pane.type("stty -a > stty.txt; echo STTY-DONE");
    pane.key("Enter");
    // The newlines around the word match the output of echo and not the typed command, where a
    // space stands before it.
    ASSERT_TRUE(pane.wait_for_text("\nSTTY-DONE\n")) << pane.screen();
    const std::string stty = box.read("stty.txt");
    // stty prints a minus before a setting that is off. The space after "-echo " keeps names such
    // as -echok from matching, and the space before " icrnl" rules out "-icrnl".
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_NE(stty.find(" icrnl"), std::string::npos) << stty;
  }

  testing_support::Sandbox box{'C'};
  TmuxPane pane;
};

TEST_F(TevcfgTerminal, CreatesAMissingConfiguration) {
  start_tevcfg();
  ASSERT_TRUE(pane.wait_for_text("CONFIG.TEV not found.  Press SPACE to create, any other key to exit.")) << pane.screen();
  pane.key("Space");
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  pane.key("Escape");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
  EXPECT_EQ(box.read("TEV/CONFIG.TEV").size(), 118u + 8161u);
  expect_sane_terminal();
}

TEST_F(TevcfgTerminal, WrongPasswordIsRefused) {
  make_config(Crc32::crc32_upper("SECRET"));
  start_tevcfg();
  ASSERT_TRUE(pane.wait_for_text("Password:")) << pane.screen();
  pane.type("guess");
  pane.key("Enter");
  // Once the exit status is on the screen the refusal message has already been printed, so it can
  // be checked without another wait.
  ASSERT_TRUE(pane.wait_for_text("RC=3")) << pane.screen();
  EXPECT_NE(pane.screen().find("Access Denied"), std::string::npos) << pane.screen();
  expect_sane_terminal();
}

TEST_F(TevcfgTerminal, MainMenuWrapsAndShowsHelp) {
  make_config();
  box.write("TEV/TEV.DOC", "Help on the system data screens\r\n=====\r\n");
  // The length is given because the data contains NUL bytes, at which a plain literal would end.
  box.write("TEV/TEVDOC.IDX", std::string("\0\0\0\0\x28\0\0\0", 8));
  start_tevcfg();
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  EXPECT_NE(pane.screen().find("System information"), std::string::npos);
  // Up from the first entry wraps to the last one, and Down wraps back; the text describing the
  // selected entry shows where the selection is.
  pane.key("Up");
  ASSERT_TRUE(pane.wait_for_text("Exit TEVCFG")) << pane.screen();
  pane.key("Down");
  ASSERT_TRUE(pane.wait_for_text("System information")) << pane.screen();
  pane.key("F1");
  ASSERT_TRUE(pane.wait_for_text("TEV On-Line Help")) << pane.screen();
  EXPECT_NE(pane.screen().find("Help on the system data screens"), std::string::npos);
  pane.key("Escape");
  // The help must be gone before the next Escape, which is meant for the main menu.
  ASSERT_TRUE(pane.wait_for([](const std::string& s) { return s.find("On-Line Help") == std::string::npos; }));
  pane.key("Escape");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
}

TEST_F(TevcfgTerminal, EditsTheSysopNameAndSavesAtExit) {
  make_config();
  start_tevcfg();
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  pane.key("Enter");  // System Data
  ASSERT_TRUE(pane.wait_for_text("Pathnames")) << pane.screen();
  pane.key("Enter");  // System
  ASSERT_TRUE(pane.wait_for_text("Sysop name  : Sysop")) << pane.screen();
  pane.key("Enter");
  // The cursor goes to the end of the old name first, so that the typed text is appended to it.
  pane.key("End");
  pane.type(" Two");
  pane.key("Enter");
  ASSERT_TRUE(pane.wait_for_text("Sysop name  : Sysop Two")) << pane.screen();
  // One Escape each for System information, the System Data menu and the main menu; the save
  // question follows because the name changed.
  pane.key("Escape");
  pane.key("Escape");
  pane.key("Escape");
  ASSERT_TRUE(pane.wait_for_text("Save (Y/n)?")) << pane.screen();
  pane.type("y");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
  // The sysop name starts at offset 118 of the file. Ten bytes are compared: nine characters and
  // the closing NUL, so leftover text after the name would show.
  EXPECT_EQ(box.read("TEV/CONFIG.TEV").substr(118, 10), std::string("Sysop Two\0", 10));
  expect_sane_terminal();
}

TEST_F(TevcfgTerminal, ShellAndBack) {
  make_config();
  start_tevcfg();
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  // Two steps up from the first entry wrap past Exit to the shell entry above it.
  pane.key("Up");
  pane.key("Up");
  ASSERT_TRUE(pane.wait_for_text("Shell to the operating system")) << pane.screen();
  pane.key("Enter");
  // The shell has the terminal in its normal state.
  ASSERT_TRUE(pane.wait_for([](const std::string& s) { return s.find("Main") == std::string::npos; })) << pane.screen();
  pane.type("stty -a > shell-stty.txt; exit");
  pane.key("Enter");
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  // Read only after the menu is back, when the inner shell has ended and the file is complete.
  const std::string stty = box.read("shell-stty.txt");
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  pane.key("Escape");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
  expect_sane_terminal();
}

TEST_F(TevcfgTerminal, ASignalGivesTheTerminalBack) {
  make_config();
  // The shell's pid becomes the program's.
  pane.type("TEV_DRIVE_C=" + shell_quote(box.host()) + " TEV='C:\\TEV' sh -c 'echo $$ > pid.txt; exec " +
            TEVCFG_BINARY + "'; echo RC=$?");
  pane.key("Enter");
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  // The pid file is written before exec, so it exists by the time the main menu is visible.
  const pid_t pid = static_cast<pid_t>(std::stol(box.read("pid.txt")));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // A shell reports 128 plus the signal number, and SIGTERM is 15, which gives 143.
  ASSERT_TRUE(pane.wait_for_text("RC=143")) << pane.screen();
  expect_sane_terminal();
  // Nothing was written.
  EXPECT_EQ(box.read("TEV/CONFIG.TEV").substr(118, 6), std::string("Sysop\0", 6));
}

TEST_F(TevcfgTerminal, ASmallTerminalShowsAMessageAndWaits) {
  make_config();
  // The pane is made small before the start so that the program meets the size at once; enlarging
  // it later brings up the menu without a key press.
  pane.resize(60, 20);
  start_tevcfg();
  ASSERT_TRUE(pane.wait_for_text("needs a terminal of 80x25 or larger")) << pane.screen();
  pane.resize(80, 25);
  ASSERT_TRUE(wait_main_menu()) << pane.screen();
  pane.key("Escape");
  ASSERT_TRUE(pane.wait_for_text("RC=0")) << pane.screen();
}

}  // namespace
