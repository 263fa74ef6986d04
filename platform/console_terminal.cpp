// Terminal back end of the console: draws the 80x25 cell buffer with
// ncursesw and reads keys as PC key codes.
//
// Every cell goes out through the CP437 glyph table, so bytes of outside
// text (file descriptions, user names) never reach the terminal raw.  The
// terminal is given back on every way out: normal exit (atexit), SIGINT,
// SIGTERM and SIGHUP (restore, then die of the signal as before).
#include "platform/console.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace con {

namespace {

// What the signal handlers need, kept in plain statics they may touch.
volatile std::sig_atomic_t g_term_active = 0;
char g_reset_seq[512];
std::size_t g_reset_len = 0;
struct termios g_saved_termios;
bool g_have_termios = false;

extern "C" void on_fatal_signal(int sig) {
  if (g_term_active) {
    g_term_active = 0;
    ssize_t n = write(STDOUT_FILENO, g_reset_seq, g_reset_len);
    (void)n;
    if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Appends a terminfo string without its "$<..>" padding marks.
void add_reset(const char* cap) {
  const char* s = tigetstr(const_cast<char*>(cap));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  for (; *s && g_reset_len + 1 < sizeof g_reset_seq; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* e = std::strchr(s, '>');
      if (e) {
        s = e;
        continue;
      }
    }
    g_reset_seq[g_reset_len++] = *s;
  }
}

// DOS colour number (0-7) to curses colour.
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool locale_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Plain-ASCII stand-ins for a terminal that cannot show Unicode.
wchar_t ascii_glyph(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  if (c == 0x00 || c == 0xFF) return ' ';
  if (c == 0xC4 || c == 0xCD) return '-';
  if (c == 0xB3 || c == 0xBA) return '|';
  if ((c >= 0xB0 && c <= 0xB2) || (c >= 0xDB && c <= 0xDF)) return '#';
  if (c >= 0xB4 && c <= 0xDA) return '+';
  return '?';
}

class TerminalConsole : public Console {
 public:
  bool open();

  void refresh() override;
  Key get_key() override;
  bool key_ready() override;
  bool interactive() const override { return active_ || suspended_; }
  bool has_colours() const override { return colours_ != 0; }
  void suspend() override;
  void resume() override;
  void shutdown() override;

 private:
  bool translate(int rc, wint_t wc, Key& out) const;
  void draw();
  bool too_small() const;
  void draw_size_message();
  attr_t cell_attrs(std::uint8_t attr, short& pair) const;

  SCREEN* scr_ = nullptr;
  int colours_ = 0;  // 16, 8 or 0 (none: monochrome)
  bool utf8_ = false;
  bool active_ = false, suspended_ = false, input_dead_ = false;
  int shown_shape_ = -1;
  std::deque<Key> pending_;
};

bool TerminalConsole::open() {
  setlocale(LC_CTYPE, "");
  if (!locale_is_utf8() && setlocale(LC_CTYPE, "C.UTF-8") == nullptr) setlocale(LC_CTYPE, "");
  utf8_ = locale_is_utf8();

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  g_have_termios = tcgetattr(STDIN_FILENO, &g_saved_termios) == 0;

  // Look the terminal up first: newterm() on an unknown one fails too, but
  // leaves memory behind.  A terminal that cannot address the cursor is of
  // no use for a full screen.
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return false;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  bool usable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  if (!usable) return false;

  scr_ = newterm(nullptr, stdout, stdin);
  if (scr_ == nullptr) return false;
  set_term(scr_);

  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(50);
  // Cursor keys as terminals send them outside keypad-transmit mode too.
  define_key("\033[A", KEY_UP);
  define_key("\033[B", KEY_DOWN);
  define_key("\033[C", KEY_RIGHT);
  define_key("\033[D", KEY_LEFT);
  define_key("\033[H", KEY_HOME);
  define_key("\033[F", KEY_END);
  define_key("\033OH", KEY_HOME);
  define_key("\033OF", KEY_END);

  if (has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    // Pair 0 is light grey on black; pair numbers put that cell first.
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colours_ = 16;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
          int pair = bg * 16 + (fg ^ 7);
          if (pair == 0) continue;
          short cfg = static_cast<short>(fg < 8 ? kDosToCurses[fg] : 8 + kDosToCurses[fg - 8]);
          init_pair(static_cast<short>(pair), cfg, kDosToCurses[bg]);
        }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = 8;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
          int pair = bg * 8 + (fg ^ 7);
          if (pair == 0) continue;
          init_pair(static_cast<short>(pair), kDosToCurses[fg], kDosToCurses[bg]);
        }
    }
  }

  g_reset_len = 0;
  add_reset("sgr0");
  add_reset("cnorm");
  add_reset("rmcup");
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  active_ = true;
  g_term_active = 1;
  erase();
  return true;
}

attr_t TerminalConsole::cell_attrs(std::uint8_t attr, short& pair) const {
  pair = 0;
  if (colours_ == 0) {
    // Black on light grey; a full-screen program also gets plain cells.
    if (full_screen_required_ && (attr & 0x70) == 0) return A_NORMAL;
    return A_REVERSE;
  }
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (colours_ == 16) {
    pair = static_cast<short>(bg * 16 + (fg ^ 7));
    return A_NORMAL;
  }
  pair = static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
  return (fg & 8) ? A_BOLD : A_NORMAL;
}

bool TerminalConsole::too_small() const { return full_screen_required_ && (LINES < kRows || COLS < kCols); }

void TerminalConsole::draw_size_message() {
  erase();
  char line[160];
  std::snprintf(line, sizeof line, "This program needs a terminal of 80x25 or larger; this one is %dx%d.", COLS, LINES);
  mvaddnstr(0, 0, line, COLS);
  mvaddnstr(std::min(2, LINES - 1), 0, "Please enlarge the window.", COLS);
  curs_set(0);
  shown_shape_ = -1;
}

void TerminalConsole::draw() {
  if (too_small()) {
    draw_size_message();
    return;
  }
  int rows = std::min(LINES, kRows), cols = std::min(COLS, kCols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell& cl = cells_[r][c];
      wchar_t wc[2] = {ascii_glyph(cl.ch), 0};
      if (utf8_) {
        wchar_t u = static_cast<wchar_t>(cp437_to_unicode(cl.ch));
        if (wcwidth(u) == 1) wc[0] = u;
      }
      short pair;
      attr_t a = cell_attrs(cl.attr, pair);
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(r, c, &cc);  // the bottom-right cell reports ERR but is drawn
    }
  int shape = static_cast<int>(shape_);
  if (shape != shown_shape_) {
    curs_set(shape_ == CursorShape::hidden ? 0 : shape_ == CursorShape::block ? 2 : 1);
    shown_shape_ = shape;
  }
  if (cur_row_ <= rows && cur_col_ <= cols) move(cur_row_ - 1, cur_col_ - 1);
}

void TerminalConsole::refresh() {
  if (!active_) return;
  draw();
  wnoutrefresh(stdscr);
  doupdate();
}

bool TerminalConsole::translate(int rc, wint_t wc, Key& out) const {
  if (rc == KEY_CODE_YES) {
    std::uint8_t scan = 0;
    int k = static_cast<int>(wc);
    if (k >= KEY_F(1) && k <= KEY_F(10)) scan = static_cast<std::uint8_t>(59 + (k - KEY_F(1)));
    else if (k == KEY_F(11)) scan = 133;
    else if (k == KEY_F(12)) scan = 134;
    else
      switch (k) {
        case KEY_HOME: case KEY_A1: scan = 71; break;
        case KEY_UP: scan = 72; break;
        case KEY_PPAGE: case KEY_A3: scan = 73; break;
        case KEY_LEFT: scan = 75; break;
        case KEY_RIGHT: scan = 77; break;
        case KEY_END: case KEY_C1: scan = 79; break;
        case KEY_DOWN: scan = 80; break;
        case KEY_NPAGE: case KEY_C3: scan = 81; break;
        case KEY_IC: scan = 82; break;
        case KEY_DC: scan = 83; break;
        case KEY_BTAB: scan = 15; break;
        case KEY_BACKSPACE: out = keys::backspace; return true;
        case KEY_ENTER: out = keys::enter; return true;
        default: return false;
      }
    out = Key{0, scan};
    return true;
  }
  if (wc == L'\n' || wc == L'\r') {
    out = keys::enter;
    return true;
  }
  if (wc == 0x7F) {
    out = keys::backspace;
    return true;
  }
  if (wc == 0) return false;  // would read as an extended key without a code
  if (wc < 0x80) {
    out = Key{static_cast<std::uint8_t>(wc), 0};
    return true;
  }
  int b = unicode_to_cp437(static_cast<char32_t>(wc));
  if (b < 0) return false;
  out = Key{static_cast<std::uint8_t>(b), 0};
  return true;
}

Key TerminalConsole::get_key() {
  if (!active_ || input_dead_) return keys::esc;
  refresh();
  if (!pending_.empty()) {
    Key k = pending_.front();
    pending_.pop_front();
    return k;
  }
  nodelay(stdscr, FALSE);
  int failures = 0;
  for (;;) {
    wint_t wc = 0;
    int rc = wget_wch(stdscr, &wc);
    if (rc == ERR) {
      // Interrupted reads come back here; a terminal that keeps failing
      // (hung up) ends the wait with Esc, as if nobody were there.
      if (++failures > 100) {
        input_dead_ = true;
        return keys::esc;
      }
      continue;
    }
    failures = 0;
    if (rc == KEY_CODE_YES && wc == KEY_RESIZE) {
      erase();
      refresh();
      continue;
    }
    if (too_small()) continue;  // keys wait until the screen can be seen
    Key k;
    if (translate(rc, wc, k)) return k;
  }
}

bool TerminalConsole::key_ready() {
  if (!active_ || input_dead_) return false;
  if (!pending_.empty()) return true;
  nodelay(stdscr, TRUE);
  for (;;) {
    wint_t wc = 0;
    int rc = wget_wch(stdscr, &wc);
    if (rc == ERR) break;
    if (rc == KEY_CODE_YES && wc == KEY_RESIZE) {
      erase();
      refresh();
      continue;
    }
    Key k;
    if (translate(rc, wc, k)) {
      pending_.push_back(k);
      break;
    }
  }
  nodelay(stdscr, FALSE);
  return !pending_.empty();
}

void TerminalConsole::suspend() {
  if (!active_) return;
  g_term_active = 0;
  def_prog_mode();
  endwin();
  active_ = false;
  suspended_ = true;
}

void TerminalConsole::resume() {
  if (!suspended_) return;
  suspended_ = false;
  active_ = true;
  g_term_active = 1;
  reset_prog_mode();
  clearok(curscr, TRUE);
  shown_shape_ = -1;
  refresh();
}

void TerminalConsole::shutdown() {
  if (!active_ && !suspended_) return;
  g_term_active = 0;
  if (active_) endwin();
  active_ = suspended_ = false;
  if (scr_) {
    delscreen(scr_);
    scr_ = nullptr;
  }
}

Console* g_system = nullptr;

void close_at_exit() { close_system_console(); }

}  // namespace

Console& open_system_console() {
  if (g_system) return *g_system;
  Console& before = console();
  Console* made = nullptr;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    auto* t = new TerminalConsole;
    if (t->open()) made = t;
    else delete t;
  }
  if (made == nullptr) made = new HeadlessConsole;
  // Whatever was drawn before the console was opened stays on the screen.
  made->restore(before.save());
  made->set_cursor(before.cursor_col(), before.cursor_row());
  made->set_cursor_shape(before.cursor_shape());
  made->set_monochrome(before.monochrome());
  g_system = made;  // kept for the whole run
  std::atexit(close_at_exit);
  set_console(made);
  made->refresh();
  return *made;
}

void close_system_console() {
  if (g_system) g_system->shutdown();
}

}  // namespace con
