// The three help pages of TEV and the text form of the console screen.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/console.h"

// One row of a help page: the word padded to 14 columns in white, its help
// text from column 15 in light grey.
void print_option_line(con::Console& con, std::string_view word, std::string_view text, int row);

// Draws help page 1, 2 or 3 on a cleared console.
void draw_help_page(con::Console& con, int page);

// Shows the three pages.  On an interactive console pages 1 and 2 wait for a
// key; otherwise each of them is printed to `out` instead.  Page 3 is left on
// the console without waiting.
void show_help_screens(con::Console& con, std::ostream& out);

// The text of the console screen as a person would read it: the rows from
// the first to the last non-blank one, trailing blanks trimmed, CP437
// glyphs as UTF-8, each row ending in '\n'.  Empty for a blank screen.
std::string screen_text(const con::Console& con);
