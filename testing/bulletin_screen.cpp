/*
 * Turns ANSI or Avatar bytes into a grid of coloured cells that tests can search. Both feed
 * methods drive the same cursor, colours and cells, and these carry over from one call to the
 * next. A sequence must arrive whole in one call, as no partly read sequence is kept.
 */
#include "testing/bulletin_screen.h"

#include <cctype>

namespace testing_support {

namespace {

// PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 grey) in ANSI's numbering.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// The colours in effect survive; only the cells and the cursor are reset.
void TextScreen::clear() {
  cells_.clear();
  row_ = col_ = 0;
}

void TextScreen::put(char c) {
  if (c == '\r') {
    col_ = 0;
    return;
  }
  // Moves down without touching the column. Rows are created only when a character is printed, so
  // trailing line feeds do not raise rows().
  if (c == '\n') {
    ++row_;
    return;
  }
  // The wrap waits for the next printed character, so a full line followed by CR LF leaves no
  // blank row.
  if (col_ >= columns_) {
    col_ = 0;
    ++row_;
  }
  while (static_cast<int>(cells_.size()) <= row_) cells_.emplace_back(static_cast<std::size_t>(columns_));
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = {c, fg_, bg_, bold_};
  ++col_;
}

void TextScreen::sgr(const std::vector<int>& params) {
  if (params.empty()) {
    fg_ = 7, bg_ = 0, bold_ = false;
    return;
  }
  // Applied in order, so 0;1;33 resets first and ends as bold colour 3. A bright foreground is
  // kept as colour plus bold: 91 equals 1;31. A bright background loses its brightness.
  for (int p : params) {
    if (p == 0) fg_ = 7, bg_ = 0, bold_ = false;
    else if (p == 1) bold_ = true;
    else if (p == 22) bold_ = false;
    else if (p >= 30 && p <= 37) fg_ = p - 30;
    else if (p == 39) fg_ = 7;
    else if (p >= 40 && p <= 47) bg_ = p - 40;
    else if (p == 49) bg_ = 0;
    else if (p >= 90 && p <= 97) fg_ = p - 90, bold_ = true;
    else if (p >= 100 && p <= 107) bg_ = p - 100;
    else unknown_.push_back("SGR " + std::to_string(p));
  }
}

void TextScreen::feed_ansi(std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const char c = b[i];
    if (c != '\x1b') {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') unknown_.push_back("control " + std::to_string(c));
      else put(c);
      continue;
    }
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      unknown_.push_back("lone ESC");
      continue;
    }
    // Parameters: digits and ';', then the final byte.
    std::size_t j = i + 2;
    std::vector<int> params;
    // -1 means no digit since the last separator, so ";5" gives 0 and 5, while no parameters at
    // all leave the list empty.
    int value = -1;
    while (j < b.size() && (std::isdigit(static_cast<unsigned char>(b[j])) || b[j] == ';')) {
      if (b[j] == ';') {
        params.push_back(value < 0 ? 0 : value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value) * 10 + (b[j] - '0');
      }
      ++j;
    }
    if (value >= 0) params.push_back(value);
    if (j >= b.size()) {
      unknown_.push_back("cut sequence");
      return;
    }
    const char final = b[j];
    if (final == 'm') sgr(params);
    else if (final == 'J' && params.size() == 1 && params[0] == 2) clear();
    else if (final == 'K') {  // erase to the end of the line (tmux uses it)
    } else unknown_.push_back(std::string("CSI ") + final);
    i = j;
  }
}

void TextScreen::feed_avatar(std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const char c = b[i];
    if (c == '\x0c') {
      clear();
    } else if (c == '\x16') {
      // Attribute 1F hex gives foreground 7 with bold from bit 3, and PC background 1, which is
      // ANSI 4, blue. Bit 7 is ignored.
      if (i + 2 < b.size() && b[i + 1] == '\x01') {
        const auto attr = static_cast<unsigned char>(b[i + 2]);
        fg_ = kPcToAnsi[attr & 7];
        bold_ = (attr & 8) != 0;
        bg_ = kPcToAnsi[(attr >> 4) & 7];
        i += 2;
      } else {
        unknown_.push_back("Avatar command");
      }
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') {
      unknown_.push_back("control " + std::to_string(c));
    } else {
      put(c);
    }
  }
}

std::string TextScreen::text(int r) const {
  if (r < 0 || r >= rows()) return {};
  std::string s;
  for (const Cell& c : cells_[static_cast<std::size_t>(r)]) s += c.ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TextScreen::Cell TextScreen::at(int r, int c) const {
  if (r < 0 || r >= rows() || c < 0 || c >= columns_) return {};
  return cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

// Searches row by row, so text wrapped onto a second row is not found, nor are trailing blanks
// that text() dropped.
std::pair<int, int> TextScreen::find(std::string_view s) const {
  for (int r = 0; r < rows(); ++r) {
    const std::size_t at = text(r).find(s);
    if (at != std::string::npos) return {r, static_cast<int>(at)};
  }
  return {-1, -1};
}

// Blanks are skipped entirely, so their background is not compared either.
bool TextScreen::shown_in(std::string_view s, int fg, int bg, bool bold) const {
  const auto [r, c] = find(s);
  if (r < 0) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Cell cell = at(r, c + static_cast<int>(i));
    if (cell.ch == ' ') continue;  // a blank shows no foreground
    if (cell.fg != fg || cell.bg != bg || cell.bold != bold) return false;
  }
  return true;
}

}  // namespace testing_support
