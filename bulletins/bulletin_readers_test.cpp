// Bulletins as their real readers see them: the .ANS and .AVT files on a
// terminal screen (a reader of the ANSI and Avatar layouts, and the ANSI
// file cat into a tmux pane), the .HTM file through Python's HTML parser and
// in a screenshot of headless Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bulletins/bulletin.h"
#include "core/config.h"
#include "testing/area_fixtures.h"
#include "testing/bulletin_fixtures.h"
#include "testing/bulletin_screen.h"

namespace {

using namespace testing_support;
using namespace testing_support::bulletin;

// ANSI colour numbers.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kCyan = 6, kWhite = 7;

// Runs the command through the shell and returns its standard output; standard error is included
// only where the command itself says 2>&1, as the HTML tests do. The status is the raw value of
// pclose(), so 0 means a normal exit with code 0, but any other value is not the exit code itself.
// When popen() fails the status stays untouched, which is why callers start it at -1.
std::string run_capture(const std::string& cmd, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    if (status) *status = st;
  }
  return out;
}

// The top of the source tree: TEV_SOURCE_DIR, else where this file lies.
std::string source_dir() {
  // Without the variable, __FILE__ leads to the top: the first parent_path() gives the bulletins
  // directory, the second the one above it.
  if (const char* s = std::getenv("TEV_SOURCE_DIR")) return s;
  return std::filesystem::path(__FILE__).parent_path().parent_path().string();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class BulletinReaders : public ::testing::Test {
 protected:
  // The bulletin run happens here, so a test body starts with the OUT/TOPUL files already built.
  // The sysop's 90 uploads are the largest number but must not show: the footer the tests look
  // for, 18 files (820k), is 12+4+2 files and 600+120+100 KB of the other three users. Checks here
  // must be EXPECT, since ASSERT returns a value-less statement that a constructor cannot use in
  // GoogleTest.
  BulletinReaders() {
    env.box.mkdir("OUT");
    env.cfg.body.set_sysop_name("Sam Sysop");
    env.cfg.body.set_bbs_name("Tom & Jerry's <BBS>");
    env.box.write("TEV/TMPUSERS.TEV",
                  user_index({{"Sam Sysop", "Sam", "Here", 9, 9, 90, 0, 9000, 0, {}, {}},
                              {"Anne Upload", "Anne", "Avon", 4, 3, 12, 0, 600, 0, {}, {}},
                              {"Ed & <Co>", "Ed", "\"Q\" Town", 5, 1, 4, 2, 120, 40, {}, {}},
                              {"Bob", "Bob", "Bath", 10, 20, 2, 10, 100, 400, {}, {}}}));
    const SampleBulletins sample = sample_bulletins("C:\\TEV\\", "C:\\OUT\\", {1}, {1});
    // The sample paths begin with C:\TEV\, which is 7 characters; cutting them leaves the bare
    // file name to put under the box's TEV directory.
    for (const auto& [path, text] : sample.files) env.box.write("TEV/" + path.substr(7), text);
    env.box.write("CFG/BULLETIN.TEV", bulletin_records({sample.records[0]}));
    DateTime today;
    today.set_now();
    CommandLine cmd;
    Bulletin(env.cfg, today).process_bulletins(cmd);
    EXPECT_TRUE(env.errors().empty());
  }

  AreaEnv env;
};

TEST_F(BulletinReaders, AnsiAndAvatarScreens) {
  struct Case {
    const char* file;
    void (TextScreen::*feed)(std::string_view);
  } cases[] = {{"OUT/TOPUL.ANS", &TextScreen::feed_ansi}, {"OUT/TOPUL.AVT", &TextScreen::feed_avatar}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TextScreen screen;
    // Whatever stood on the screen before goes with the bulletin's clear.
    screen.feed_ansi("old text\r\n");
    (screen.*c.feed)(env.box.read(c.file));
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(screen.unknown().empty()) << screen.unknown().front();
    EXPECT_EQ(screen.find("old text").first, -1);
    EXPECT_EQ(screen.find("Top uploaders of Tom & Jerry's <BBS>"), std::make_pair(0, 1));
    EXPECT_TRUE(screen.shown_in("Top uploaders of Tom & Jerry's <BBS>", kWhite, kBlue, true));
    EXPECT_TRUE(screen.shown_in("Rank  User", kYellow, kBlack, true));
    // Rows: bright white rank, bright cyan name, bright green counts, and
    // the bar in bright red.
    EXPECT_EQ(screen.find("1. Anne Upload").first, 2);
    EXPECT_TRUE(screen.shown_in("Anne Upload", kCyan, kBlack, true));
    EXPECT_TRUE(screen.shown_in("600", kGreen, kBlack, true));
    EXPECT_TRUE(screen.shown_in("\xDF\xDF\xDF\xDF\xDF\xDF", kRed, kBlack, true));
    EXPECT_TRUE(screen.shown_in("Ed & <Co>", kCyan, kBlack, true));
    EXPECT_EQ(screen.find("3. Bob ").first, 4);
    EXPECT_TRUE(screen.shown_in("18 files (820k)", kYellow, kBlack, true));
  }
}

// In ANSI, bold stays on until it is reset, so going from a bright colour to a dark one needs more
// than a new colour number. The template steps from 1F (bright white on blue) to 04 and 07, and
// the last two must come out without brightness. It has only a header section, so the user list
// adds no rows to look at.
TEST_F(BulletinReaders, DarkColoursAfterBrightOnes) {
  env.box.write("TEV/DARK.TPL", "<HEADER_BEGIN>\r\n@1F@bright@04@dark red@07@grey\r\n<HEADER_END>\r\n");
  BulletinIn b;
  b.type = 70;
  b.output = "C:\\OUT\\DARK";
  b.format = TEV_BulletinDef::kAnsi | TEV_BulletinDef::kAvatar;
  b.tpl = "C:\\TEV\\DARK.TPL";
  env.box.write("CFG/BULLETIN.TEV", bulletin_records({b}));
  DateTime today;
  today.set_now();
  Bulletin(env.cfg, today).process_bulletins(CommandLine{});
  for (const char* f : {"OUT/DARK.ANS", "OUT/DARK.AVT"}) {
    SCOPED_TRACE(f);
    TextScreen screen;
    // Character 10 of the path is the second letter of the extension: N in OUT/DARK.ANS, V in
    // OUT/DARK.AVT.
    if (f[10] == 'N') screen.feed_ansi(env.box.read(f));
    else screen.feed_avatar(env.box.read(f));
    EXPECT_TRUE(screen.shown_in("bright", kWhite, kBlue, true));
    EXPECT_TRUE(screen.shown_in("dark red", kRed, kBlack, false));
    EXPECT_TRUE(screen.shown_in("grey", kWhite, kBlack, false));
  }
}

TEST_F(BulletinReaders, AnsiInATerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  // A socket name with the process id gives this test a tmux server of its own, so the kill-server
  // below cannot end another session, and /dev/null keeps the user's tmux settings out.
  const std::string tmux = "tmux -L tevbull" + std::to_string(getpid()) + " -f /dev/null";
  const std::string shell = "env PS1='READY$ ' TERM=screen bash --norc --noprofile -i";
  ASSERT_EQ(std::system((tmux + " new-session -d -s t -x 80 -y 25 " + quote(shell)).c_str()), 0);
  // With -l the text is typed literally, so Enter has to follow as a key in a second send-keys.
  std::system((tmux + " send-keys -t t -l " + quote("cat " + env.box.host("OUT/TOPUL.ANS")) +
               " && " + tmux + " send-keys -t t Enter")
                  .c_str());
  std::string captured;
  // The pane is filled asynchronously, so it is polled until "per user" shows, for about five
  // seconds at most (100 times 50 ms). On a timeout the last capture goes on to the checks, which
  // then print it.
  for (int i = 0; i < 100; ++i) {
    captured = run_capture(tmux + " capture-pane -e -p -t t");
    if (captured.find("per user") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
  // The pane as tmux holds it, colours and all.
  std::string lines;
  // capture-pane ends its lines with a bare line feed, which on a terminal moves down without
  // going back to the first column; the carriage return keeps the rows from drifting right.
  for (char c : captured) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  TextScreen screen;
  screen.feed_ansi(lines);
  // The typed command stood on the screen before the bulletin, so finding it now means that it was
  // not cleared.
  EXPECT_EQ(screen.find("cat ").first, -1) << "the bulletin did not clear the screen";
  ASSERT_NE(screen.find("Top uploaders of Tom & Jerry's <BBS>").first, -1) << captured;
  EXPECT_TRUE(screen.shown_in("Top uploaders of Tom & Jerry's <BBS>", kWhite, kBlue, true));
  EXPECT_TRUE(screen.shown_in("Anne Upload", kCyan, kBlack, true));
  EXPECT_TRUE(screen.shown_in("18 files (820k)", kYellow, kBlack, true));
}

TEST_F(BulletinReaders, HtmlParses) {
  const std::string source = source_dir();
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string checker = source + "/testing/bulletin_html_check.py";
  int status = -1;
  const std::string out =
      run_capture("python3 " + quote(checker) + " " + quote(env.box.host("OUT/TOPUL.HTM")) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "title\tTop uploaders of Tom & Jerry's <BBS>\n"
            "Rank\tUser\tCity\tFiles\tKB\n"
            "1\tAnne Upload\tAvon\t12\t600\n"
            "2\tEd & <Co>\t\"Q\" Town\t4\t120\n"
            "3\tBob\tBath\t2\t100\n");

  // The checker itself refuses what a browser would have to guess at.
  env.box.write("OUT/BAD.HTM", "<html><body><table><tr><td>Ed & <Co></td></tr></table></body></html>\r\n");
  // The bad file holds a raw & and < in a cell. Reusing the status is deliberate in effect: the
  // run above left 0 in it, so only a refusal by the checker changes it.
  run_capture("python3 " + quote(checker) + " " + quote(env.box.host("OUT/BAD.HTM")) + " 2>&1", &status);
  EXPECT_NE(status, 0);
}

TEST_F(BulletinReaders, HtmlInHeadlessChromium) {
  const std::string source = source_dir();
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string shot = env.box.host("OUT/TOPUL.PNG");
  int status = -1;
  // The profile directory lies in the test's box, apart from any real profile, and a browser that
  // hangs is ended by timeout, whose non-zero exit code then fails the status check.
  const std::string log = run_capture("timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                                          quote(env.box.host("CHROMIUM")) + " --window-size=800,600 --screenshot=" +
                                          quote(shot) + " " + quote("file://" + env.box.host("OUT/TOPUL.HTM")) +
                                          " 2>&1",
                                      &status);
  ASSERT_EQ(status, 0) << log;
  ASSERT_TRUE(env.box.exists("OUT/TOPUL.PNG")) << log;
  // The expected count is 2 lines for the frame plus 2 for each of 4 rows, 10 in all.
  const std::string lines = run_capture("python3 " + quote(source + "/testing/bulletin_screenshot_check.py") +
                                            " " + quote(shot) + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << lines;
  // The frame of the table and the top and bottom of its four rows of
  // cells (the column titles and three users).
  EXPECT_EQ(lines, "10\n");
}

}  // namespace
