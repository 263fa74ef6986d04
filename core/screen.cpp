/*
 * Paints the 80-column status display in layers and then updates only its changing values. The
 * full frame is drawn first, because later updates write just the value columns and rely on the
 * labels and borders already being there. Everything goes through the one shared console, and each
 * drawing method ends with a refresh. The BBS type is read once, with the frame, while the error
 * count is read again on every update.
 */
#include "core/screen.h"

#include <cstdio>

#include "core/config.h"
#include "core/version.h"
#include "platform/console.h"

namespace {

constexpr const char* kNotice = "Maintenance of BBS file areas, users, messages and bulletins";

// A status line: cut at 40 columns, then at its first LF and first CR, then
// padded with blanks to 40.
std::string status_line(const std::string& text) {
  // When no line end is found, find gives npos and substr keeps the whole text. At most 40
  // characters are left by now, so the resize can only pad.
  std::string s = text.substr(0, Screen::kStatusWidth);
  s = s.substr(0, s.find('\n'));
  s = s.substr(0, s.find('\r'));
  s.resize(Screen::kStatusWidth, ' ');
  return s;
}

}  // namespace

void Screen::draw_status_frame() {
  con::Console& c = con::console();
  c.set_cursor_shape(con::CursorShape::hidden);

  // The background goes first because the boxes are painted over it. Row 25 is left alone.
  for (int row = 1; row <= 24; ++row) c.fill(1, row, 80, 0xB1, 0x07);

  // Title box.
  c.put(1, 1, 0xD5, 0x71);
  c.fill(2, 1, 78, 0xCD, 0x71);
  c.put(80, 1, 0xB8, 0x71);
  for (int row = 2; row <= 3; ++row) {
    c.put(1, row, 0xB3, 0x71);
    c.fill(2, row, 78, ' ', 0x71);
    c.put(80, row, 0xB3, 0x71);
  }
  char title[80];
  std::snprintf(title, sizeof title, "TEV %s - (%s)  %s", kTevVersion, kTevEdition, kTevBuildDate);
  c.write_at(3, 2, 0x71, title);
  c.write_at(3, 3, 0x71, kNotice);
  c.put(1, 4, 0xD4, 0x71);
  c.fill(2, 4, 78, 0xCD, 0x71);
  c.put(80, 4, 0xBE, 0x71);

  c.fill(1, 24, 80, 0xC4, 0x01);

  // Status box with its shadow.
  c.put(10, 9, 0xC9, 0x07);
  c.fill(11, 9, 58, 0xCD, 0x07);
  c.put(69, 9, 0xBB, 0x07);
  for (int row = 10; row <= 16; ++row) {
    c.put(10, row, 0xBA, 0x07);
    c.fill(11, row, 58, ' ', 0x07);
    c.put(69, row, 0xBA, 0x07);
  }
  c.put(10, 17, 0xC8, 0x07);
  c.fill(11, 17, 58, 0xCD, 0x07);
  c.put(69, 17, 0xBC, 0x07);
  // The shadow is the box moved two columns right and one row down: the box covers columns 10 to
  // 69 and rows 9 to 17, the shadow shows in columns 12 to 71 of row 18 and in columns 70 and 71
  // beside the box.
  c.fill(12, 18, 60, 0xB1, 0x08);
  for (int row = 10; row <= 17; ++row) c.fill(70, row, 2, 0xB1, 0x08);

  std::string bbs;
  if (Config* cfg = run_config()) bbs = cfg->bbs_type_name();
  // Only the part before the first semicolon is shown; a name without one stays whole, and without
  // a configuration the value stays blank.
  bbs = bbs.substr(0, bbs.find(';'));
  // Each label is 17 characters wide from column 12, which is why show_status puts its values at
  // column 29.
  c.write_at(12, 12, 0x03, "BBS Type       : " + bbs);
  c.write_at(12, 13, 0x03, "Current Area   : ");
  c.write_at(12, 14, 0x03, "Current Option : ");
  c.write_at(12, 15, 0x03, "Errors         : " + std::to_string(run_error_count()));
  c.refresh();
}

void Screen::show_status(const ScreenStatus& s) {
  con::Console& c = con::console();
  // 40 columns from 29 end at 68, just short of the box edge at 69.
  c.write_at(29, 13, 0x03, status_line(s.area_text));
  c.write_at(29, 14, 0x03, status_line(s.option_text));
  // Blanks behind the number so that no digit of an older, longer count
  // stays on the screen.
  char count[16];
  std::snprintf(count, sizeof count, "%-6d", static_cast<int>(run_error_count()));
  c.write_at(29, 15, 0x03, count);
  c.refresh();
}

void Screen::write_at(int col, int row, std::uint8_t a, std::string_view text) {
  con::console().write_at(col, row, a, text);
  con::console().refresh();
}

void Screen::save_screen(std::vector<std::uint8_t>& buf) {
  // The caller's buffer keeps its old content when saving is off.
  if (save_enabled != 1) return;
  buf = con::console().save();
}

void Screen::restore_screen(const std::vector<std::uint8_t>& buf) {
  if (save_enabled != 1) return;
  con::console().restore(buf);
  con::console().refresh();
}

void Screen::clear_screen() {
  // Uses the member attr, which restore_console sets back to 0x07.
  con::console().clear(attr);
  con::console().refresh();
}

void Screen::hide_cursor() {
  con::console().set_cursor_shape(con::CursorShape::hidden);
  con::console().refresh();
}

void Screen::restore_console() {
  con::Console& c = con::console();
  c.set_cursor(1, 25);
  c.set_cursor_shape(con::CursorShape::normal);
  attr = 0x07;
  c.refresh();
}
