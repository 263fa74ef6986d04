/*
 * Checks the console at two levels. The memory tests write cells, keys and settings into a console
 * object and read them straight back. The terminal tests go through run_on_pty, which forks a
 * child onto a pseudo terminal; the child draws and sends short codes down a pipe, while the
 * parent collects both streams and the exit status for the assertions. Typing or signalling starts
 * only after the child's first report byte, so a child that waits for input must report something
 * first.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

using con::Cell;
using con::Key;
using con::MemoryConsole;

TEST(ConsoleCells, WritesAreCutAtTheEdgesAndReadBack) {
  MemoryConsole c;
  EXPECT_EQ(c.cell(1, 1), (Cell{' ', 0x07}));

  c.write_at(78, 2, 0x1E, "ABCDE");  // only ABC fit
  // Columns 76 to 80 are read, so two untouched blanks come before the text that starts at 78.
  EXPECT_EQ(c.row_text(2, 76, 5), "  ABC");
  EXPECT_EQ(c.cell(80, 2), (Cell{'C', 0x1E}));
  EXPECT_EQ(c.cell(1, 3), (Cell{' ', 0x07}));  // nothing wrapped

  c.write_at(1, 26, 0x1E, "X");  // below the screen: ignored
  // Coordinates count from 1, so column 0 is off the screen: the write is dropped and the read
  // gives a value-initialised Cell.
  c.put(0, 1, 'X', 0x1E);
  EXPECT_EQ(c.cell(0, 1), Cell{});
  EXPECT_EQ(c.row_text(1), std::string(80, ' '));

  // Bytes above 0x7F and control bytes are stored as they are.
  c.write_at(1, 4, 0x07, std::string("\xC9\x01\x1B\x00z", 5));
  // The explicit length 5 keeps the embedded zero byte; without it the string would end after
  // three bytes.
  EXPECT_EQ(c.row_text(4, 1, 5), std::string("\xC9\x01\x1B\x00z", 5));

  c.fill(79, 5, 10, 0xB1, 0x08);
  EXPECT_EQ(c.row_text(5, 78, 3), " \xB1\xB1");
  EXPECT_EQ(c.row_text(5, 78, 3).size(), 3u);
  // A read past the right edge is shortened, not padded: from column 79 only two characters exist.
  EXPECT_EQ(c.row_text(5, 79, 50).size(), 2u);

  // The cursor is moved away first, so that finding it at 1,1 afterwards shows that clear() homes
  // it.
  c.set_cursor(40, 10);
  c.clear(0x1F);
  EXPECT_EQ(c.cell(80, 25), (Cell{' ', 0x1F}));
  EXPECT_EQ(c.row_text(4), std::string(80, ' '));
  EXPECT_EQ(c.cursor_col(), 1);
  EXPECT_EQ(c.cursor_row(), 1);

  // Each axis is clamped separately: 200 becomes 80 and -3 becomes 1.
  c.set_cursor(200, -3);
  EXPECT_EQ(c.cursor_col(), 80);
  EXPECT_EQ(c.cursor_row(), 1);
}

TEST(ConsoleCells, SaveAndRestoreUseTwoBytesPerCellRowByRow) {
  MemoryConsole c;
  c.put(1, 1, 'a', 0x11);
  c.put(80, 1, 'b', 0x22);
  c.put(1, 2, 'c', 0x33);
  c.put(80, 25, 'z', 0x44);

  // A cell's character sits at ((row - 1) * 80 + (col - 1)) * 2 with its attribute in the next
  // byte. Column 80 of row 1 is therefore at 158, column 1 of row 2 at 160, and the last cell at
  // 3998 of 80 * 25 * 2 = 4000 bytes.
  std::vector<std::uint8_t> all = c.save();
  ASSERT_EQ(all.size(), 4000u);
  EXPECT_EQ(all[0], 'a');
  EXPECT_EQ(all[1], 0x11);
  EXPECT_EQ(all[158], 'b');
  EXPECT_EQ(all[159], 0x22);
  EXPECT_EQ(all[160], 'c');
  EXPECT_EQ(all[3998], 'z');
  EXPECT_EQ(all[3999], 0x44);

  c.clear();
  c.restore(all);
  EXPECT_EQ(c.save(), all);

  // A rectangle saved in one place can be put back in another.
  MemoryConsole r;
  r.write_at(10, 5, 0x4F, "Hi!");
  r.write_at(10, 6, 0x4F, "Yo.");
  // Both corners are inclusive: 3 columns by 2 rows by 2 bytes gives 12. The target below has the
  // same shape, which keeps the rows aligned.
  std::vector<std::uint8_t> box = r.save(10, 5, 12, 6);
  ASSERT_EQ(box.size(), 12u);
  r.restore(box, 70, 20, 72, 21);
  EXPECT_EQ(r.row_text(20, 70, 3), "Hi!");
  EXPECT_EQ(r.row_text(21, 70, 3), "Yo.");
  EXPECT_EQ(r.cell(72, 21).attr, 0x4F);

  // Rectangles reaching off the screen are clamped; a short buffer restores
  // only the cells it holds.
  EXPECT_EQ(r.save(79, 25, 90, 30).size(), 4u);
  // A left column beyond the right one gives an empty buffer. The clamped call before it keeps
  // columns 79 and 80 of row 25, hence 4 bytes.
  EXPECT_TRUE(r.save(5, 5, 4, 5).empty());
  r.clear();
  // Three bytes hold one whole cell and a lone character; 'R' has no attribute byte, so column 2
  // keeps what clear() left.
  r.restore({'Q', 0x70, 'R'}, 1, 1, 3, 1);
  EXPECT_EQ(r.row_text(1, 1, 3), "Q  ");
  EXPECT_EQ(r.cell(2, 1), (Cell{' ', 0x07}));
}

TEST(ConsoleCells, MonochromeWritesBlackOnLightGrey) {
  MemoryConsole c;
  // Saved before the switch to monochrome, so the buffer holds 0x07 attributes that restore() must
  // not turn into 0x70.
  std::vector<std::uint8_t> colours = c.save();
  c.set_monochrome(true);
  c.put(1, 1, 'p', 0x1E);
  c.write_at(1, 2, 0x4F, "write");
  c.fill(1, 3, 4, 0xB1, 0x08);
  EXPECT_EQ(c.cell(1, 1).attr, 0x70);
  EXPECT_EQ(c.cell(5, 2).attr, 0x70);
  EXPECT_EQ(c.cell(4, 3).attr, 0x70);
  c.clear(0x07);
  EXPECT_EQ(c.cell(40, 12).attr, 0x70);
  // A saved screen goes back as it was saved.
  c.restore(colours);
  EXPECT_EQ(c.cell(40, 12).attr, 0x07);
}

TEST(ConsoleKeys, MemoryConsolePlaysScriptedKeysThenThrows) {
  MemoryConsole c;
  c.push_text("y");
  c.push_keys({con::keys::f1, con::keys::enter});
  EXPECT_TRUE(c.key_ready());
  EXPECT_EQ(c.get_key(), con::keys::ch('y'));
  EXPECT_EQ(c.get_key(), (Key{0, 59}));
  EXPECT_TRUE(c.get_key() == con::keys::enter);
  EXPECT_FALSE(c.key_ready());
  // An exhausted script throws instead of waiting, so a test with too few keys fails rather than
  // hangs.
  EXPECT_THROW(c.get_key(), con::OutOfKeys);
}

TEST(ConsoleKeys, ProgramConsoleDefaultsToHeadless) {
  EXPECT_FALSE(con::console().interactive());
  // Without a terminal get_key() returns Esc at once, although key_ready() stays false.
  EXPECT_EQ(con::console().get_key(), con::keys::esc);
  EXPECT_FALSE(con::console().key_ready());

  MemoryConsole m;
  con::set_console(&m);
  con::console().write_at(1, 1, 0x07, "here");
  EXPECT_EQ(m.row_text(1, 1, 4), "here");
  // The console was installed by address and m is a local, so it must be detached before m goes
  // out of scope.
  con::set_console(nullptr);
  EXPECT_NE(&con::console(), &m);
  EXPECT_EQ(con::console().row_text(1, 1, 4), "    ");
}

TEST(ConsoleGlyphs, Cp437MapsToTheDosGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0A, U'◙'},
      {0x0D, U'♪'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {'A', U'A'},  {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x81, U'ü'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB3, U'│'},
      {0xBA, U'║'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xD5, U'╒'}, {0xDB, U'█'},
      {0xE1, U'ß'}, {0xE3, U'π'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(con::cp437_to_unicode(c.byte), c.glyph) << int(c.byte);

  // Every glyph of the upper half reads back as its byte (no glyph twice).
  for (int b = 0x80; b < 0x100; ++b)
    EXPECT_EQ(con::unicode_to_cp437(con::cp437_to_unicode(static_cast<std::uint8_t>(b))), b) << b;
  // The round trip covers only the upper half because 0x00 and 0x20 both map to a space, so the
  // lower half cannot be reversed uniquely.
  EXPECT_EQ(con::unicode_to_cp437(U'é'), 0x82);
  EXPECT_EQ(con::unicode_to_cp437(U'q'), 'q');
  EXPECT_EQ(con::unicode_to_cp437(U'€'), -1);
  EXPECT_EQ(con::unicode_to_cp437(U'\x1B'), -1);  // control codes are not typed glyphs
}

// ---- terminal back end, run in a child on a pseudo terminal ----

struct PtyRun {
  std::string screen;   // everything the child sent to the terminal
  std::string report;   // what the child wrote to its report pipe
  // Also 0 when pipe() fails and no child runs, so the report has to be checked as well.
  int status = 0;       // waitpid status
};

// Runs `child` on a fresh pseudo terminal with TERM set to `term`.  `feed`
// gets the master side (to type on) once the child has written its first
// report byte.
PtyRun run_on_pty(const char* term, const std::function<void(int report_fd)>& child,
                  const std::function<void(int master, pid_t pid)>& feed) {
  PtyRun out;
  int pipefd[2];
  if (pipe(pipefd) != 0) return out;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    close(pipefd[0]);
    setenv("TERM", term, 1);
    child(pipefd[1]);
    // Returning here would let the child carry on with the parent's test code.
    std::exit(0);  // atexit gives the terminal back
  }
  // While the parent holds a write end, the pipe never reaches end of file and the loop would run
  // until the deadline.
  close(pipefd[1]);
  bool fed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool master_open = true, pipe_open = true;
  while ((master_open || pipe_open) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{master, POLLIN, 0}, {pipefd[0], POLLIN, 0}};
    if (poll(fds, 2, 100) < 0) break;
    char buf[4096];
    // On Linux, reading the master fails once the child's side is closed, so an error ends the
    // stream just as a zero count does.
    if (master_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) out.screen.append(buf, static_cast<std::size_t>(n));
      else master_open = false;
    }
    if (pipe_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(pipefd[0], buf, sizeof buf);
      if (n > 0) out.report.append(buf, static_cast<std::size_t>(n));
      else pipe_open = false;
    }
    if (!fed && !out.report.empty()) {
      fed = true;
      // Runs on this same thread, so child output waits in kernel buffers until feed returns.
      feed(master, pid);
    }
  }
  // A stream still open here means the deadline passed or poll failed; without the kill, waitpid
  // could block forever.
  if (master_open || pipe_open) kill(pid, SIGKILL);
  waitpid(pid, &out.status, 0);
  // Closed only after the child is reaped, since closing the master earlier would hang up its
  // terminal.
  close(master);
  close(pipefd[0]);
  return out;
}

void report(int fd, std::string_view s) { (void)!write(fd, s.data(), s.size()); }

void type(int master, std::string_view s) {
  (void)!write(master, s.data(), s.size());
  // The pause keeps keystrokes apart, so a lone Esc is not read together with the next bytes as
  // one escape sequence.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

TEST(ConsoleTerminal, DrawsGlyphsReadsPcKeysAndRestoresAtExit) {
  PtyRun r = run_on_pty(
      "xterm-256color",
      [](int fd) {
        con::Console& c = con::open_system_console();
        report(fd, c.interactive() && c.has_colours() ? "T" : "H");
        c.write_at(1, 1, 0x1F, std::string("\x01\x1B\x07\xC9\xCD", 5));
        c.write_at(1, 2, 0x07, "plain text");
        c.refresh();
        // One pass for each of the ten strings typed below; each reports two bytes, ascii then
        // scan code.
        for (int i = 0; i < 10; ++i) {
          Key k = c.get_key();
          report(fd, std::string{static_cast<char>(k.ascii), static_cast<char>(k.scan)});
        }
      },
      [](int m, pid_t) {
        // The first two strings are the application and normal forms of the up arrow and must give
        // the same key. The bytes C3 A9 are UTF-8 for é, expected back as 0x82.
        for (const char* s : {"\x1bOA", "\x1b[A", "\x1bOP", "\x1b[3~", "a", "\r", "\x1b", "\xc3\xa9", "\x1b[6~", "\x7f"})
          type(m, s);
      });
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  ASSERT_FALSE(r.report.empty());
  EXPECT_EQ(r.report[0], 'T');
  // Explicit lengths keep the zero bytes: extended keys have ascii 0, while plain characters are
  // expected with scan code 0.
  const std::string want = std::string("T") + std::string("\0\x48", 2) + std::string("\0\x48", 2) + std::string("\0\x3B", 2) +
                           std::string("\0\x53", 2) + std::string("a\0", 2) + std::string("\x0D\0", 2) +
                           std::string("\x1B\0", 2) + std::string("\x82\0", 2) + std::string("\0\x51", 2) +
                           std::string("\x08\0", 2);
  EXPECT_EQ(r.report, want);
  // Control bytes of the text reach the terminal as glyphs only.
  EXPECT_NE(r.screen.find("☺←•╔═"), std::string::npos);
  EXPECT_EQ(r.screen.find('\x01'), std::string::npos);
  EXPECT_EQ(r.screen.find('\x07'), std::string::npos);
  EXPECT_NE(r.screen.find("plain text"), std::string::npos);
  // The alternate screen is left at exit.
  EXPECT_NE(r.screen.rfind("\x1b[?1049l"), std::string::npos);
}

TEST(ConsoleTerminal, SignalRestoresTheTerminalAndStillKills) {
  PtyRun r = run_on_pty(
      "xterm-256color",
      [](int fd) {
        con::Console& c = con::open_system_console();
        c.write_at(1, 1, 0x07, "waiting");
        c.refresh();
        // Sent before get_key(), so the signal comes while the child waits for a key; "K" would
        // appear only if that call returned.
        report(fd, "R");
        c.get_key();
        report(fd, "K");
      },
      [](int, pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(r.report, "R");
  // The child must die from the signal itself, not exit normally after cleaning up.
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
  EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
  std::size_t shown = r.screen.find("waiting");
  ASSERT_NE(shown, std::string::npos);
  // The search starts at the drawn text, so a switch back sent before drawing would not count.
  EXPECT_NE(r.screen.find("\x1b[?1049l", shown), std::string::npos);
}

TEST(ConsoleTerminal, TerminalWithoutColoursIsMonochromeAndUnknownTermIsHeadless) {
  PtyRun r = run_on_pty(
      "vt100",
      [](int fd) {
        con::Console& c = con::open_system_console();
        report(fd, c.interactive() ? "I" : "-");
        report(fd, c.has_colours() ? "C" : "M");
      },
      [](int, pid_t) {});
  EXPECT_EQ(r.report, "IM");

  PtyRun u = run_on_pty(
      "no-such-terminal-type",
      [](int fd) {
        con::Console& c = con::open_system_console();
        report(fd, c.interactive() ? "I" : "H");
        // Nothing is typed in this run, so "E" arrives only if get_key() returns without waiting.
        report(fd, c.get_key() == con::keys::esc ? "E" : "?");
      },
      [](int, pid_t) {});
  EXPECT_EQ(u.report, "HE");
  EXPECT_TRUE(WIFEXITED(u.status) && WEXITSTATUS(u.status) == 0);
}

}  // namespace
