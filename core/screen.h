// The status screen of a run: a fixed frame with the BBS type, the current
// area, the current option and the error count, drawn on the program's
// console.  Under the console's monochrome flag every write is black on
// light grey.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/utility.h"
#include "core/utility2.h"

// The two status lines handed to show_status, each shown cut or padded to
// 40 columns; an empty field blanks its line.
struct ScreenStatus {
  std::string option_text;  // the current step or option
  std::string area_text;    // the current area
};

class Screen : public Utility {
 public:
  static constexpr int kStatusWidth = 40;

  // Hides the cursor and draws the whole frame; the BBS type comes from the
  // run's configuration when one is installed.
  void draw_status_frame();
  // Current area (row 13), current option (row 14) and the run-wide error
  // count (row 15), from column 29.
  void show_status(const ScreenStatus& s);
  // Writes the text literally at (col,row) in `attr`.
  void write_at(int col, int row, std::uint8_t attr, std::string_view text);
  // The whole screen, 4000 bytes, into or out of a caller's buffer; both do
  // nothing while save_enabled is 0.
  void save_screen(std::vector<std::uint8_t>& buf);
  void restore_screen(const std::vector<std::uint8_t>& buf);
  void clear_screen();
  void hide_cursor();
  // Cursor to column 1, row 25, normal cursor, light grey on black.
  void restore_console();

  std::int16_t save_enabled = 1;
  std::uint8_t attr = 0x07;  // attribute of the next write
  Utility2 util2;
};
