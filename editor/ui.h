// The editor's widget layer: boxed menus drawn from a menu description, the
// menu loop, message boxes and yes/no questions, the one-line field editor
// with its field types, the number dialog and the status line.
//
// Everything draws on the console it is given; nothing here is global.  Item
// texts are kept as lists of strings, so a text taken from outside (an area
// name, a file name) may hold any character, ";" included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/help_texts.h"
#include "platform/console.h"

namespace ed {

// Colour numbers of the text screen.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightRed = 12,
  kYellow = 14,
  kWhite = 15,
};

// What a menu loop ends with.
enum MenuKey : int { kMenuEnter = 13, kMenuEsc = 27, kMenuF1 = 59 };

// Field types of the field editor: how a typed text is checked and shaped.
enum FieldType : int {
  kFieldDirectory = 0,   // an existing directory (created on request), ends in '\'
  kFieldPath = 1,        // path or file name, upper case, no trailing '\'
  kFieldText = 2,        // free text: lower case and blanks kept
  kFieldBaseName = 3,    // name without extension
  kFieldNum1To200 = 4,
  kFieldNum1To65534 = 5,
  kFieldNum1To32765 = 6,
  kFieldNum0To10 = 7,
  kFieldNum0To99 = 8,
  kFieldNum1To31 = 9,
  kFieldNum0To32765 = 10,
};

// One menu or box.
struct MenuSpec {
  int row = 1;          // row of the top border
  int col = 1;          // column of the left border
  int width = 10;       // inner width
  int label_width = 0;  // leading characters of an item that form its label
  bool framed = false;  // first and last items are blank rows the cursor skips
  int selected = 1;     // current item, 1-based
  std::string title;
  std::vector<std::string> items;
  int count() const { return static_cast<int>(items.size()); }
};

// An item "label" + value, where a value text from the value-name routines
// may end in the item separator ";" (which is dropped).
std::string item_text(std::string_view label, std::string_view value);

// Decimal number of a text: blanks skipped, a sign, digits up to the first
// other character; no digits reads 0.  Saturates at the 32-bit range.
std::int32_t read_number(std::string_view text);

class FieldEditor {
 public:
  explicit FieldEditor(con::Console& console) : con_(console) {}

  con::Console& console() { return con_; }

  // Colour state: the attribute of the next write.  In monochrome every pair
  // is black on light grey.
  void set_colours(int background, int foreground);
  void set_attr(std::uint8_t a) { attr_ = a; }
  std::uint8_t attr() const { return attr_; }
  // The attribute `set_colours` would choose.
  std::uint8_t colour(int background, int foreground) const;

  // Draws a box of `cols` columns; `highlight` 0 draws no item highlighted.
  // Everything is clipped to the screen.
  void draw_menu_box(const std::vector<std::string>& items, std::string_view title, int col, int row, int width,
                     int cols, int highlight, int label_width);
  // The menu loop; returns kMenuEnter, kMenuEsc or kMenuF1 and keeps the
  // chosen item in shape.selected (not on Esc).
  int run_menu(MenuSpec& shape, int cols);
  // Draws the box with nothing highlighted; with `wait` false returns an
  // empty key at once, else the key read: an ASCII key upper-cased, Enter as
  // `default_key`, an extended key as it is (never mistaken for a letter).
  con::Key show_message_box(const MenuSpec& shape, char default_key, int cols, bool wait = true);
  // Yes/no questions: 0 save, 3 create a missing path, 4 and 5 import of
  // changed file or message areas.  1 for yes (Y or Enter), 27 for Esc, 0
  // for anything else.
  int confirm_box(int kind);
  // Small dialog for one number of the given field type; 0 for an empty
  // entry.  The value is kept within the 16-bit range.
  std::int16_t ask_number(int field_type);
  // Edits a text in place; returns the edited text, or on Esc the starting
  // text unchanged.  `max` above 25 is the size of a text field including
  // its terminator.  With `mask` typed characters show as mask characters.
  std::string edit_text_field(std::string_view start, int col, int row, int max, bool mask = false);
  // Checks and shapes a text by the current field type; true when accepted
  // (else the reason is on the status line).
  bool validate_field(std::string& text);

  void show_status_line(std::string_view text);
  // Help text of base + item on the status line (nothing for base -1 or a
  // number without a text).
  void show_help_line(int item, int base);

  // Whole-screen copies.
  std::vector<std::uint8_t> save_screen() const { return con_.save(); }
  void restore_screen(const std::vector<std::uint8_t>& s) { con_.restore(s); }

  // Reads one key (the screen is drawn first).
  con::Key get_key();

  bool monochrome = false;
  bool insert_mode = true;  // one setting for every field
  bool last_escaped = false;  // the last edit_text_field ended with Esc
  int field_type = kFieldText;
  int help_base = -1;
  // What the conditional help texts look at; set by the program.
  std::function<HelpContext()> help_context;

  static constexpr std::uint8_t kFill = 177;  // unused cells of a field
  static constexpr std::uint8_t kMask = 254;  // typed password characters

 private:
  void put_text(int col, int row, std::string_view text, int width, std::uint8_t attr);

  con::Console& con_;
  std::uint8_t attr_ = 0x07;
};

}  // namespace ed
