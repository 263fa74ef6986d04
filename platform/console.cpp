// The cell buffer shared by every console back end, the memory and headless
// back ends, the program's console and the CP437 glyph table.
#include "platform/console.h"

#include <algorithm>

namespace con {

namespace {

// Cells are stored from 0 but addressed from 1, so this test has to pass before cells_[row -
// 1][col - 1] is touched.
bool on_screen(int col, int row) { return col >= 1 && col <= kCols && row >= 1 && row <= kRows; }

// Clamps a rectangle to the screen; false when nothing of it is left.
bool clamp_rect(int& left, int& top, int& right, int& bottom) {
  // The caller's variables are changed in place, so loops that follow run over the clamped edges.
  // A rectangle from column 70 to 90 becomes 70 to 80.
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kCols);
  bottom = std::min(bottom, kRows);
  // A rectangle wholly off the screen ends up inverted: columns 85 to 90 become 85 to 80, which
  // fails here.
  return left <= right && top <= bottom;
}

// Unicode glyphs of code page 437.  0x00 shows as a blank, 0x01-0x1F and
// 0x7F as the glyphs the PC video BIOS draws for them.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Built on first use, so console() works even from another file's static initialisers.
HeadlessConsole& default_console() {
  static HeadlessConsole c;
  return c;
}
// Not owned; null selects the default console.
Console* g_console = nullptr;

}  // namespace

char32_t cp437_to_unicode(std::uint8_t c) { return kCp437[c]; }

// Searches only the upper half of the table: U+00E9 gives 0x82, while U+263A gives -1 although
// byte 0x01 shows it, since low bytes would be taken for control keys.
int unicode_to_cp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  for (int i = 0x80; i < 0x100; ++i)
    if (kCp437[i] == u) return i;
  return -1;
}

// ---- cell buffer ----

Cell Console::cell(int col, int row) const {
  if (!on_screen(col, row)) return Cell{};
  return cells_[row - 1][col - 1];
}

void Console::put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  if (!on_screen(col, row)) return;
  // Monochrome replaces the attribute as the cell is written, so the requested one is lost and
  // cells written earlier keep theirs.
  cells_[row - 1][col - 1] = Cell{ch, mono_ ? std::uint8_t{0x70} : attr};
}

void Console::write_at(int col, int row, std::uint8_t attr, std::string_view text) {
  // Text starting left of the screen loses its head: at column -1, "ABCD" shows "CD" from column
  // 1, because put drops columns -1 and 0.
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kCols) break;
    put(c, row, static_cast<std::uint8_t>(text[i]), attr);
  }
}

void Console::fill(int col, int row, int count, std::uint8_t ch, std::uint8_t attr) {
  for (int i = 0; i < count && col + i <= kCols; ++i) put(col + i, row, ch, attr);
}

void Console::clear(std::uint8_t attr) {
  // Goes through fill and put, so in monochrome the screen is cleared to 0x70 whatever attr says.
  for (int r = 1; r <= kRows; ++r) fill(1, r, kCols, ' ', attr);
  cur_col_ = 1;
  cur_row_ = 1;
}

std::string Console::row_text(int row, int col, int width) const {
  std::string s;
  if (row < 1 || row > kRows) return s;
  int first = std::max(col, 1);
  // Counted from the col passed in, not the clamped one: col -1 with width 5 gives columns 1 to 3.
  int last = std::min(col + width - 1, kCols);
  // Raw CP437 bytes, so the string can hold NULs.
  for (int c = first; c <= last; ++c) s += static_cast<char>(cells_[row - 1][c - 1].ch);
  return s;
}

std::vector<std::uint8_t> Console::save(int left, int top, int right, int bottom) const {
  std::vector<std::uint8_t> out;
  if (!clamp_rect(left, top, right, bottom)) return out;
  // For the full screen, 80 * 25 * 2 = 4000 bytes.
  out.reserve(static_cast<std::size_t>((right - left + 1) * (bottom - top + 1) * 2));
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      out.push_back(cells_[r - 1][c - 1].ch);
      out.push_back(cells_[r - 1][c - 1].attr);
    }
  return out;
}

void Console::restore(const std::vector<std::uint8_t>& data, int left, int top, int right, int bottom) {
  // The data carries no dimensions, so it must be laid out for this same clamped rectangle;
  // another width would shift the rows.
  if (!clamp_rect(left, top, right, bottom)) return;
  std::size_t i = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      if (i + 2 > data.size()) return;  // a short buffer restores what it holds
      // Bypasses put, so saved attributes come back unchanged even in monochrome.
      cells_[r - 1][c - 1] = Cell{data[i], data[i + 1]};
      i += 2;
    }
}

void Console::set_cursor(int col, int row) {
  // Unlike put, an outside position is moved to the nearest edge: (0, 30) becomes (1, 25).
  cur_col_ = std::clamp(col, 1, kCols);
  cur_row_ = std::clamp(row, 1, kRows);
}

void Console::set_cursor_shape(CursorShape s) { shape_ = s; }

// ---- memory back end ----

Key MemoryConsole::get_key() {
  // Waiting could never end here, as no one else supplies keys, so an empty queue throws.
  if (keys_.empty()) throw OutOfKeys();
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

// ---- the program's console ----

Console& console() { return g_console ? *g_console : default_console(); }

// The installed console must outlive its use here; install another or nullptr before destroying
// it.
void set_console(Console* c) { g_console = c; }

}  // namespace con
