// A text screen that shows what a caller's terminal shows of a bulletin,
// written from the published descriptions of the two byte layouts (not
// from the bulletin writer):
//   - ANSI (ECMA-48 as DOS's ANSI.SYS and BBS terminals take it): ESC "["
//     parameters "m" selects the rendition (0 reset, 1 bold, 22 normal,
//     30-37 foreground, 39 default foreground, 40-47 background, 49 default
//     background, 90-97 and 100-107 bright colours); ESC "[2J" clears the
//     screen and homes the cursor; CR and LF move the cursor;
//   - Avatar level 0: ^V ^A <attribute> sets the PC text attribute
//     (background in the high nibble, foreground in the low), ^L clears the
//     screen.
// Colours are ANSI's numbering (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white); the default is 7 on 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TextScreen {
 public:
  struct Cell {
    char ch = ' ';
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool operator==(const Cell&) const = default;
  };

  explicit TextScreen(int columns = 80) : columns_(columns) {}

  void feed_ansi(std::string_view bytes);
  void feed_avatar(std::string_view bytes);

  // Row `r` as text, trailing blanks dropped.
  std::string text(int r) const;
  int rows() const { return static_cast<int>(cells_.size()); }
  Cell at(int r, int c) const;
  // The first place where `s` stands; {-1, -1} when it is nowhere.
  std::pair<int, int> find(std::string_view s) const;
  // Whether every cell of the first `s` on the screen has these colours.
  bool shown_in(std::string_view s, int fg, int bg, bool bold) const;
  // Escape sequences or control bytes the reader did not know.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  void put(char c);
  void clear();
  void sgr(const std::vector<int>& params);

  int columns_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0, col_ = 0;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false;
  std::vector<std::string> unknown_;
};

}  // namespace testing_support
