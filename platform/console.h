// The 80x25 text console.
//
// The screen is a buffer of 80x25 cells, each a CP437 character and a text
// attribute, as in video memory: screens are saved and restored by copying
// cells, and tests read what is shown.  Back ends:
//  - terminal: draws the buffer with ncursesw (CP437 glyphs as Unicode, the
//    DOS colours; black on light grey when the terminal has no colours,
//    standing in for monochrome video mode 7) and reads keys;
//  - headless: when standard output is not a terminal; nothing is drawn and
//    nothing waits for a key (get_key returns Esc);
//  - memory: for tests; cells readable, keys scripted.
// Rows and columns count from 1, as in DOS conio.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace con {

constexpr int kCols = 80;
constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A key: an ASCII code, or (ascii == 0) an extended PC scan code.
struct Key {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  bool extended() const { return ascii == 0; }
  bool operator==(const Key&) const = default;
};
namespace keys {
constexpr Key enter{13, 0}, esc{27, 0}, backspace{8, 0}, tab{9, 0};
constexpr Key f1{0, 59}, f2{0, 60}, f3{0, 61}, f4{0, 62}, f5{0, 63};
constexpr Key home{0, 71}, up{0, 72}, pgup{0, 73}, left{0, 75}, right{0, 77};
constexpr Key end{0, 79}, down{0, 80}, pgdn{0, 81}, ins{0, 82}, del{0, 83};
inline Key ch(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }
}  // namespace keys

enum class CursorShape { hidden, normal, block };

// Thrown by the memory back end when a test runs out of scripted keys.
struct OutOfKeys : std::runtime_error {
  OutOfKeys() : std::runtime_error("console: no scripted key left") {}
};

class Console {
 public:
  virtual ~Console() = default;

  // Cell buffer.
  Cell cell(int col, int row) const;
  void put(int col, int row, std::uint8_t ch, std::uint8_t attr);
  // Writes text literally from (col,row) on, cut at the right edge.
  void write_at(int col, int row, std::uint8_t attr, std::string_view text);
  void fill(int col, int row, int count, std::uint8_t ch, std::uint8_t attr);
  void clear(std::uint8_t attr = 0x07);
  // The text of a row (80 characters) or of a part of it.
  std::string row_text(int row, int col = 1, int width = kCols) const;

  // DOS gettext / puttext over a rectangle, 2 bytes per cell (character,
  // attribute), row by row.  The whole screen is 4000 bytes.
  std::vector<std::uint8_t> save(int left = 1, int top = 1, int right = kCols, int bottom = kRows) const;
  void restore(const std::vector<std::uint8_t>& data, int left = 1, int top = 1, int right = kCols,
               int bottom = kRows);

  // Cursor.
  void set_cursor(int col, int row);
  int cursor_col() const { return cur_col_; }
  int cursor_row() const { return cur_row_; }
  void set_cursor_shape(CursorShape s);
  CursorShape cursor_shape() const { return shape_; }

  // Monochrome: every write uses attribute 0x70.
  void set_monochrome(bool on) { mono_ = on; }
  bool monochrome() const { return mono_; }

  // For a full-screen program: a terminal smaller than 80x25 shows a
  // message instead of the screen, and get_key waits until it is large
  // enough.  On a terminal without colours, cells with a black background
  // are then drawn plain and all others in reverse video, so a program that
  // draws black on light grey with light grey on black highlights shows
  // them.
  void set_full_screen_required(bool on) { full_screen_required_ = on; }
  bool full_screen_required() const { return full_screen_required_; }

  // Draws the buffer (terminal back end); the others do nothing.
  virtual void refresh() {}
  // Waits for one key.  Headless: returns Esc at once.
  virtual Key get_key() = 0;
  // True when a key is waiting (never blocks).
  virtual bool key_ready() = 0;
  // True when a person can see the screen and press keys.
  virtual bool interactive() const = 0;
  // True when the display has colours (false stands in for video mode 7).
  virtual bool has_colours() const { return true; }
  // Gives the terminal back to the shell (terminal back end) and takes it
  // again; used around child programs.
  virtual void suspend() {}
  virtual void resume() {}
  // Restores the terminal for good (also run from signal handlers and at
  // exit).
  virtual void shutdown() {}

 protected:
  Cell cells_[kRows][kCols];
  int cur_col_ = 1, cur_row_ = 1;
  CursorShape shape_ = CursorShape::normal;
  bool mono_ = false;
  bool full_screen_required_ = false;
};

// In-memory console for tests.
class MemoryConsole : public Console {
 public:
  void push_keys(std::initializer_list<Key> ks) { keys_.insert(keys_.end(), ks); }
  void push_key(Key k) { keys_.push_back(k); }
  void push_text(std::string_view s) {
    for (char c : s) keys_.push_back(keys::ch(c));
  }
  std::size_t keys_left() const { return keys_.size(); }
  Key get_key() override;
  bool key_ready() override { return !keys_.empty(); }
  bool interactive() const override { return interactive_; }
  void set_interactive(bool on) { interactive_ = on; }

 private:
  std::deque<Key> keys_;
  bool interactive_ = true;
};

// Headless console: keeps the buffer, draws nothing, never waits.
class HeadlessConsole : public Console {
 public:
  Key get_key() override { return keys::esc; }
  bool key_ready() override { return false; }
  bool interactive() const override { return false; }
};

// The program's console.  Until one is installed, a headless one is used.
Console& console();
// Installs a console (the caller keeps ownership; nullptr restores the
// default headless one).
void set_console(Console* c);
// Makes the terminal console when standard input and output are terminals
// (and TERM is usable), else a headless one, and installs it.  The terminal
// is restored at exit and on SIGINT, SIGTERM and SIGHUP.
Console& open_system_console();
// Restores the terminal of the system console if one was opened.
void close_system_console();

// Unicode code point of a CP437 byte (the glyph shown for it).
char32_t cp437_to_unicode(std::uint8_t c);
// CP437 byte of a typed Unicode character (printable ASCII or one of the
// glyphs 0x80-0xFF), or -1 when code page 437 has none.
int unicode_to_cp437(char32_t u);

}  // namespace con
