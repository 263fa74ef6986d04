/*
 * Draws text-screen widgets on a console held by reference and turns key presses into menu
 * choices, answers or checked texts. Menus and message boxes both paint with draw_menu_box and
 * read through get_key; run_menu repaints its box before each key. The question and number dialogs
 * save the screen, draw over it and put it back. A field edit ends on Enter only when
 * validate_field has accepted, and perhaps reshaped, the text. That check follows the shared
 * field_type, so it has to be set before the edit starts.
 */
#include "editor/ui.h"

#include <algorithm>
#include <climits>

#include "core/utility2.h"
#include "platform/dos_file.h"

namespace ed {

namespace {

constexpr std::uint8_t kBoxTopLeft = 201, kBoxTopRight = 187, kBoxBottomLeft = 200, kBoxBottomRight = 188;
constexpr std::uint8_t kBoxHorizontal = 205, kBoxVertical = 186;

// Background sits in bits 4 to 6 and foreground in the low four: yellow (14) on blue (1) gives
// 0x1E. The mask on the background keeps bit 7 clear.
std::uint8_t pair(int bg, int fg) { return static_cast<std::uint8_t>(((bg & 0x07) << 4) | (fg & 0x0F)); }

// Changes ASCII letters only and ignores the locale, so code page characters above 127 pass
// through as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Text and place of one yes/no question. A null status leaves the status line as the caller wrote
// it.
struct Confirm {
  std::vector<std::string> items;
  const char* status;
  int row, col, width;
};

// The table is static, so the returned pointer stays valid. Null marks a number with no question.
const Confirm* confirm_of(int kind) {
  static const Confirm kinds[] = {
      {{"  ", "Save (Y/n)?  ", "  "}, "Save changes?", 10, 32, 15},
      {{"  ", "Path not found", "Create (Y/n)?  ", "  "}, nullptr, 11, 27, 22},
      {{"  ", "BBS file areas have changed", "Import new data? (Y/n)  ", "  "}, nullptr, 10, 25, 30},
      {{"  ", "BBS message areas have changed", "Import new data? (Y/n)  ", "  "}, nullptr, 10, 22, 33},
  };
  switch (kind) {
    case 0: return &kinds[0];
    case 3: return &kinds[1];
    case 4: return &kinds[2];
    case 5: return &kinds[3];
    default: return nullptr;
  }
}

// Inclusive limits for one numeric field type, with the message shown when a value falls outside
// them.
struct NumberRange {
  int type;
  std::int32_t low, high;
  const char* message;
};
constexpr NumberRange kRanges[] = {
    {kFieldNum1To200, 1, 200, "Must be between 1 and 200"},
    {kFieldNum1To65534, 1, 65534, "Must be between 1 and 65534"},
    {kFieldNum1To32765, 1, 32765, "Must be between 1 and 32765"},
    {kFieldNum0To10, 0, 10, "Must be between 0 and 10"},
    {kFieldNum0To99, 0, 99, "Must be between 1 and 99"},
    {kFieldNum1To31, 1, 31, "Must be between 1 and 31"},
    {kFieldNum0To32765, 0, 32765, "Must be between 0 and 32765"},
};

}  // namespace

std::string item_text(std::string_view label, std::string_view value) {
  // Just one separator goes, and only from the value: "Yes;" becomes "Yes", while a ";" in the
  // label or inside the value stays.
  if (!value.empty() && value.back() == ';') value.remove_suffix(1);
  std::string s(label);
  s += value;
  return s;
}

std::int32_t read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Capping at each digit keeps v * 10 far from 64-bit overflow however long the text is. The
    // cap is one above INT32_MAX so that "-2147483648" still reads exactly; the final clamp brings
    // the positive case down to 2147483647.
    if (v > static_cast<std::int64_t>(INT32_MAX) + 1) v = static_cast<std::int64_t>(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- colours ----

std::uint8_t FieldEditor::colour(int background, int foreground) const {
  return monochrome ? pair(kLightGrey, kBlack) : pair(background, foreground);
}

void FieldEditor::set_colours(int background, int foreground) { attr_ = colour(background, foreground); }

con::Key FieldEditor::get_key() {
  // Writes made since the last refresh have to be on the screen before the wait for a key.
  con_.refresh();
  return con_.get_key();
}

// Writes exactly `width` cells: longer text is cut and shorter text is padded with blanks, which
// wipes whatever stood there.
void FieldEditor::put_text(int col, int row, std::string_view text, int width, std::uint8_t attr) {
  for (int i = 0; i < width; ++i) {
    std::uint8_t ch = i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : ' ';
    con_.put(col + i, row, ch, attr);
  }
}

// ---- boxes ----

void FieldEditor::draw_menu_box(const std::vector<std::string>& items, std::string_view title, int x, int y, int w,
                                int cols, int highlight, int label_width) {
  cols = std::max(cols, 1);
  w = std::max(w, 1);
  int n = static_cast<int>(items.size());
  while (n % cols != 0) ++n;  // blank cells pad the last column
  // With 5 items in 2 columns n is padded to 6, giving 3 rows: items 1 to 3 on the left, 4 and 5
  // on the right, and one blank cell. An empty list gives 0 rows, so just the borders are drawn.
  const int rows = n / cols;
  // One column keeps w as it is. Two columns make the width odd: w = 10 gives inner 11 and
  // item_width 5.
  const int inner = w + ((w + cols + 1) % cols);
  const int item_width = inner / cols;

  const std::uint8_t border = colour(kBlack, kLightGrey);
  const std::uint8_t title_attr = colour(kBlue, kYellow);
  const std::uint8_t item_attr = colour(kBlack, kCyan);
  const std::uint8_t selected_attr = monochrome ? pair(kBlack, kLightGrey) : pair(kLightGrey, kBlue);
  const std::uint8_t value_attr = colour(kBlack, kCyan);
  const std::uint8_t shadow_attr = colour(kBlack, kDarkGrey);
  // Recolours a cell but keeps its character, so the text under the shadow stays readable.
  auto shadow = [&](int c, int r) {
    con::Cell cell = con_.cell(c, r);
    con_.put(c, r, cell.ch, shadow_attr);
  };

  // Top border with the title.
  int c = x;
  con_.put(c++, y, kBoxTopLeft, border);
  con_.put(c++, y, kBoxHorizontal, border);
  int rule = inner + 1;
  if (!title.empty()) {
    // The title starts at x + 2 and may take inner + 1 cells, which ends it just before the right
    // corner at x + inner + 3. The rule below fills what the title leaves.
    std::string_view t = title.substr(0, static_cast<std::size_t>(inner + 1));
    for (char ch : t) con_.put(c++, y, static_cast<std::uint8_t>(ch), title_attr);
    rule = inner - static_cast<int>(t.size()) + 1;
  }
  for (int i = 0; i < rule; ++i) con_.put(c++, y, kBoxHorizontal, border);
  con_.put(c, y, kBoxTopRight, border);

  // Item rows, filled column by column.
  for (int r = 1; r <= rows; ++r) {
    const int row = y + r;
    for (int k = 1; k <= cols; ++k) {
      // Numbers run down the columns: with 3 rows, the first row of column 2 is item 4.
      const int index = (k - 1) * rows + r;  // 1-based item number
      int start;
      if (k == 1) {
        con_.put(x, row, kBoxVertical, border);
        con_.put(x + 1, row, ' ', border);
        start = x + 2;
      } else {
        // For two columns with item_width 5, the first column's text covers x + 2 to x + 6. This
        // gap takes x + 6 and x + 7, so it overwrites that column's last cell; drawing left to
        // right matters here.
        start = x + item_width * (k - 1) + 1;
        con_.put(start, row, ' ', border);
        con_.put(start + 1, row, ' ', border);
        start += 2;
      }
      std::string_view text;
      if (index <= static_cast<int>(items.size())) text = items[static_cast<std::size_t>(index - 1)];
      // Items count from 1, so a highlight of 0 matches none.
      if (index == highlight) {
        // With a label width only the label gets the bar and the value keeps its normal colour;
        // without one the bar covers the whole item.
        int label = label_width > 0 ? std::min(label_width, item_width) : item_width;
        put_text(start, row, text, label, selected_attr);
        std::string_view rest = text.size() > static_cast<std::size_t>(label) ? text.substr(static_cast<std::size_t>(label))
                                                                               : std::string_view();
        put_text(start + label, row, rest, item_width - label, value_attr);
      } else {
        put_text(start, row, text, item_width, item_attr);
      }
    }
    con_.put(x + inner + 2, row, ' ', border);
    con_.put(x + inner + 3, row, kBoxVertical, border);
    shadow(x + inner + 4, row);
    shadow(x + inner + 5, row);
  }

  // Bottom border and the shadow under it.
  const int bottom = y + rows + 1;
  con_.put(x, bottom, kBoxBottomLeft, border);
  for (int i = 0; i < inner + 2; ++i) con_.put(x + 1 + i, bottom, kBoxHorizontal, border);
  con_.put(x + inner + 3, bottom, kBoxBottomRight, border);
  shadow(x + inner + 4, bottom);
  shadow(x + inner + 5, bottom);
  // Starts one column in from the left border and, like the side shadow that begins one row down,
  // makes the box seem lit from the top left.
  for (int i = 0; i < inner + 5; ++i) shadow(x + 1 + i, bottom + 1);
  attr_ = pair(kBlack, kLightGrey);
}

int FieldEditor::run_menu(MenuSpec& shape, int cols) {
  cols = std::max(cols, 1);
  const int n = shape.count();
  int padded = n;
  while (padded % cols != 0) ++padded;
  const int rows = std::max(padded / cols, 1);
  // In a framed menu of 6 items the cursor moves over 2 to 5.
  const int first = shape.framed ? 2 : 1;
  const int last = shape.framed ? n - 1 : n;
  int cur = shape.selected;
  // Covers a framed menu with nothing between its blank rows, and a stored selection outside the
  // cells now drawn.
  if (last < first) cur = first;
  else if (cur < 1 || cur > padded) cur = first;

  for (;;) {
    draw_menu_box(shape.items, shape.title, shape.col, shape.row, shape.width, cols, cur, shape.label_width);
    show_help_line(cur, help_base);
    con::Key k = get_key();
    if (k == con::keys::enter) {
      shape.selected = cur;
      return kMenuEnter;
    }
    if (k == con::keys::esc) return kMenuEsc;
    if (k == con::keys::f1) {
      // Keeping the item lets the menu open on it again after F1.
      shape.selected = cur;
      return kMenuF1;
    }
    // With no item to move to, only Enter, Esc and F1 have an effect.
    if (last < first) continue;
    if (k == con::keys::up) {
      // The second test is for a cursor on a padding cell past the last item, which Left and Right
      // can reach; Up then goes to the last item.
      cur = (cur <= first || cur > last) ? last : cur - 1;
    } else if (k == con::keys::down) {
      cur = (cur >= last) ? first : cur + 1;
    } else if ((k == con::keys::right || k == con::keys::left) && cols > 1) {
      int column = (cur - 1) / rows, row = (cur - 1) % rows;
      column = k == con::keys::right ? (column + 1) % cols : (column + cols - 1) % cols;
      // Same row, next column, wrapping at the edges. With 3 rows and 2 columns, Right from item 2
      // (column 0, row 1) gives 1 * 3 + 1 + 1 = 5.
      cur = column * rows + row + 1;
    }
  }
}

con::Key FieldEditor::show_message_box(const MenuSpec& shape, char default_key, int cols, bool wait) {
  draw_menu_box(shape.items, shape.title, shape.col, shape.row, shape.width, cols, 0, shape.label_width);
  if (!wait) {
    // No key is read on this path, so the box has to be shown here.
    con_.refresh();
    return con::Key{};
  }
  con::Key k = get_key();
  if (k == con::keys::enter) return con::keys::ch(default_key);
  if (k.extended()) return k;
  return con::keys::ch(upper(static_cast<char>(k.ascii)));
}

int FieldEditor::confirm_box(int kind) {
  const Confirm* c = confirm_of(kind);
  if (!c) return 0;
  // Written before the screen is saved, so the message is still there after the box is taken away.
  if (c->status) show_status_line(c->status);
  auto saved = save_screen();
  MenuSpec shape;
  shape.row = c->row;
  shape.col = c->col;
  shape.width = c->width;
  shape.items = c->items;
  con::Key k = show_message_box(shape, 'Y', 1);
  restore_screen(saved);
  if (k == con::keys::ch('Y')) return 1;
  if (k == con::keys::esc) return 27;
  return 0;
}

std::int16_t FieldEditor::ask_number(int type) {
  auto saved = save_screen();
  MenuSpec shape;
  shape.row = 10;
  shape.col = 30;
  shape.width = 25;
  shape.items = {"Enter new value : "};
  show_message_box(shape, 'S', 1, false);
  // validate_field reads the member, so the dialog lends it its own type and puts the caller's
  // back afterwards.
  int old_type = field_type;
  field_type = type;
  // Column 50 is the box's 30, plus 2 for border and blank, plus the 18 characters of the prompt;
  // row 11 is the first row inside the box.
  std::string text = edit_text_field("", 50, 11, 5);
  field_type = old_type;
  restore_screen(saved);
  // Esc also ends here, since it hands back the empty starting text. Enter on an empty field gets
  // this far only for ranges that start at 0.
  if (text.empty()) return 0;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(read_number(text), INT16_MIN, INT16_MAX));
}

// ---- status line ----

void FieldEditor::show_status_line(std::string_view text) {
  const std::uint8_t a = colour(kBlack, kLightGrey);
  // Clears the whole row first so that a shorter message leaves no tail of the last one.
  con_.fill(1, con::kRows, con::kCols, ' ', a);
  con_.write_at(1, con::kRows, a, text.substr(0, con::kCols));
}

void FieldEditor::show_help_line(int item, int base) {
  if (base == -1) return;
  // Without a callback the help texts are chosen with a default context.
  HelpContext ctx = help_context ? help_context() : HelpContext{};
  if (auto text = status_help_text(base + item, ctx)) show_status_line(*text);
}

// ---- field editor ----

bool FieldEditor::validate_field(std::string& text) {
  switch (field_type) {
    case kFieldDirectory: {
      // Dropping one backslash here and adding it back on success gives "C:\WORK" and "C:\WORK\"
      // the same result. An empty text is accepted and stays empty.
      if (!text.empty() && text.back() == '\\') text.pop_back();
      if (text.empty()) return true;
      // A bare drive ("C:") names its root.
      std::string probe = text.size() == 2 && text[1] == ':' ? text + "\\" : text;
      if (dos::is_directory(probe)) {
        text += '\\';
        return true;
      }
      show_status_line("Must be a valid pathname");
      if (dos::exists(probe)) return false;  // a file is never taken for a directory
      int answer = confirm_box(3);
      if (answer == 1 || answer == 27) {
        Utility2::make_directories(text);
        // Success is judged by looking at the disk again, not by the call above.
        if (!dos::is_directory(probe)) {
          show_status_line("Unable to create directory " + text);
          return false;
        }
      }
      text += '\\';
      return true;
    }
    case kFieldPath:
      if (!text.empty() && text.back() == '\\') text.pop_back();
      return true;
    case kFieldText:
      return true;
    case kFieldBaseName: {
      // Only the name part loses its extension: a dot in a directory stays.
      const std::size_t name_at = text.find_last_of("\\/:") == std::string::npos ? 0 : text.find_last_of("\\/:") + 1;
      // Cuts at the first dot of the name: "C:\BBS.NEW\TOPUL.TXT" becomes "C:\BBS.NEW\TOPUL".
      if (auto dot = text.find('.', name_at); dot != std::string::npos) text.resize(dot);
      return true;
    }
    default:
      break;
  }
  for (const NumberRange& r : kRanges)
    if (r.type == field_type) {
      // A number too long for 32 bits saturates, so it fails the range instead of wrapping into
      // it.
      std::int32_t v = read_number(text);
      if (v >= r.low && v <= r.high) return true;
      show_status_line(r.message);
      return false;
    }
  return true;
}

std::string FieldEditor::edit_text_field(std::string_view start, int x, int y, int max, bool mask) {
  // A max of 80 gives 79 cells, while a max of 20 gives 20.
  int m = max > 25 ? max - 1 : max;
  m = std::clamp(m, 1, con::kCols);
  if (m == 1) insert_mode = false;  // a one-character field is typed over
  // A starting text longer than the field is edited cut to it.
  std::string cells(start.substr(0, static_cast<std::size_t>(m)));
  // From here on cells holds exactly m characters between keys, with fill for the unused ones.
  // Each edit below must keep that size, since drawing and indexing rely on it.
  cells.resize(static_cast<std::size_t>(m), static_cast<char>(kFill));
  const char fill = static_cast<char>(kFill);
  // The text ends at the first fill character. Typed keys are limited to ASCII and can't produce
  // it.
  auto length = [&] {
    std::size_t f = cells.find(fill);
    return static_cast<int>(f == std::string::npos ? cells.size() : f);
  };
  const std::uint8_t field_attr = colour(kGreen, kBlue);
  int pos = 0;
  // Cleared on entry, so a caller can tell Esc from Enter on an unchanged text.
  last_escaped = false;

  for (;;) {
    for (int i = 0; i < m; ++i) {
      std::uint8_t ch = static_cast<std::uint8_t>(cells[static_cast<std::size_t>(i)]);
      // Fill cells are left unmasked, so the length of a masked text still shows.
      if (mask && ch != kFill) ch = kMask;
      con_.put(x + i, y, ch, field_attr);
    }
    con_.set_cursor(x + pos, y);
    con_.set_cursor_shape(insert_mode ? con::CursorShape::normal : con::CursorShape::block);
    con::Key k = get_key();

    if (k == con::keys::esc) {
      last_escaped = true;
      con_.set_cursor_shape(con::CursorShape::hidden);
      attr_ = pair(kBlack, kLightGrey);
      // Returns the starting text itself, not cells, so one longer than the field comes back
      // uncut.
      return std::string(start);
    }
    if (k == con::keys::enter) {
      std::string text = cells.substr(0, static_cast<std::size_t>(length()));
      bool accepted = validate_field(text);
      if (accepted && static_cast<int>(text.size()) > m) {
        // A directory given its backslash may no longer fit the field.
        show_status_line("Too long for this field");
        // Takes the same path as a failed check, so the user can shorten the text.
        accepted = false;
      }
      if (accepted) {
        con_.set_cursor_shape(con::CursorShape::hidden);
        attr_ = pair(kBlack, kLightGrey);
        return text;
      }
      // Rejected: editing goes on with the text as typed.
      cells = text.substr(0, static_cast<std::size_t>(m));
      cells.resize(static_cast<std::size_t>(m), fill);
      pos = 0;
      continue;
    }
    if (k.extended()) {
      if (k == con::keys::home) pos = 0;
      else if (k == con::keys::end) pos = std::min(length(), m - 1);
      else if (k == con::keys::left) pos = std::max(pos - 1, 0);
      else if (k == con::keys::right) pos = std::min(pos + 1, m - 1);
      else if (k == con::keys::ins) insert_mode = !insert_mode;
      else if (k == con::keys::del && m >= 2) {
        cells.erase(static_cast<std::size_t>(pos), 1);
        // A fill at the end makes up for the erased character and keeps cells at m.
        cells.push_back(fill);
      }
      continue;
    }
    if (k == con::keys::backspace) {
      if (pos > 0) {
        --pos;
        cells.erase(static_cast<std::size_t>(pos), 1);
        cells.push_back(fill);
      }
      continue;
    }
    char ch = static_cast<char>(k.ascii);
    if (ch == ';') continue;  // the item separator is never typed
    bool printable = k.ascii >= 33 && k.ascii <= 126;
    bool blank = k.ascii == 32 && field_type == kFieldText;
    if (!printable && !blank) continue;
    // Applies to numbers, paths and names alike; only free text keeps its case.
    if (field_type != kFieldText) ch = upper(ch);
    if (insert_mode) {
      if (length() >= m) continue;  // full
      cells.insert(static_cast<std::size_t>(pos), 1, ch);
      // The insert made cells one longer; this drops the last cell again.
      cells.resize(static_cast<std::size_t>(m));
    } else {
      cells[static_cast<std::size_t>(pos)] = ch;
    }
    // After the last cell is typed the cursor stays on it, so pos is always a valid index.
    pos = std::min(pos + 1, m - 1);
  }
}

}  // namespace ed
