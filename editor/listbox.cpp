/*
 * Runs a scrolling box in one loop that draws the visible page, waits for a key and moves first,
 * last and cursor, for a plain list or a paged window of records. Subclasses change what Enter
 * does, how a line looks and what F2 to F5 do through virtual methods. The choice travels in
 * result: the loop goes on while select() leaves it at -1, which is how the area box stays open.
 * Positions count from 1 and double as bit numbers in the area set.
 */
#include "editor/listbox.h"

#include <algorithm>
#include <cstdio>

#include "core/records.h"

namespace ed {

bool list_contains(const std::vector<ListItem>& items, std::string_view pattern) {
  if (pattern.empty()) return true;
  return std::any_of(items.begin(), items.end(),
                     [&](const ListItem& i) { return i.text.find(pattern) != std::string::npos; });
}

// The start is found by id because a paged window need not begin at record 1. Numbers then count
// up from there, so ids must be consecutive. An absent start gives no lines.
std::vector<std::string> ListBox::page(const std::vector<ListItem>& items, int from, int to) {
  std::vector<std::string> lines;
  auto it = std::find_if(items.begin(), items.end(), [&](const ListItem& i) { return i.id == from; });
  for (int pos = from; pos <= to && it != items.end(); ++pos, ++it) lines.push_back(format_line(it->text, pos));
  return lines;
}

void ListBox::select() { result = first + cursor - 1; }

// Only the last four digits fit, so 12345 shows as 2345. Prefix, number and gap take 9 of the 45
// columns, leaving 36 for the text; longer text is cut.
std::string ListBox::format_line(std::string text, int position) {
  char number[16];
  std::snprintf(number, sizeof number, "%4d", position);
  std::string digits = number;
  if (digits.size() > 4) digits = digits.substr(digits.size() - 4);
  std::string line = "   " + digits + "  " + (text.empty() ? std::string("[Unused]") : text);
  line.resize(static_cast<std::size_t>(kLineWidth), ' ');
  return line;
}

int ListBox::run(const std::vector<ListItem>& items, std::string_view title, int w) {
  return run_loop(&items, nullptr, title, w);
}

int ListBox::run(AreaWindow& window, std::string_view title, int w) { return run_loop(nullptr, &window, title, w); }

int ListBox::run_loop(const std::vector<ListItem>* items, AreaWindow* window, std::string_view title, int w) {
  auto saved = ui_.save_screen();
  auto chain = [&]() -> const std::vector<ListItem>& { return window ? window->items : *items; };
  count = static_cast<int>(chain().size());
  if (window) count = std::max(count, window->record_count());
  first = 1;
  cursor = 1;
  rows = kPageRows;
  last = kPageRows;
  width = w;
  left = (con::kCols - width) / 2;
  top = 6;
  result = -1;
  if (count < kPageRows) rows = last = count;

  for (;;) {
    // Reloads when the page leaves the 51 records held: End in 200 records shows 186 to 200,
    // beyond 51, so loading starts at 186.
    if (window && count > 0 &&
        (first < window->first() || last > window->first() + AreaWindow::kSpan - 1)) {
      window->load(first);
      count = std::max(count, window->record_count());
    }
    if (shows_area_keys())
      ui_.show_status_line("F2 - Global ON; F3 - Global OFF; F4 Range of areas ON; F5 Range of areas OFF");
    std::vector<std::string> lines = page(chain(), first, last);
    lines.resize(static_cast<std::size_t>(std::max(rows, 0)));
    ui_.draw_menu_box(lines, title, left, top, width, 1, cursor, 0);

    con::Key k = ui_.get_key();
    if (k == con::keys::esc) break;
    if (k == con::keys::enter || k == con::keys::ch(' ')) {
      if (count == 0) break;  // nothing to choose: as if left with Esc
      select();
      // AreasBox::select() only toggles a mark and leaves result at -1, so its box stays open.
      if (result != -1) break;
      continue;
    }
    if (!k.extended()) continue;
    if (k == con::keys::up) {
      if (cursor > 1) --cursor;
      else if (first > 1) --first, --last;
    } else if (k == con::keys::down) {
      if (cursor < rows) ++cursor;
      else if (last + 1 <= count) ++first, ++last;
    } else if (k == con::keys::home) {
      cursor = 1, first = 1, last = rows;
    } else if (k == con::keys::end) {
      if (rows > 0) cursor = rows, first = count - rows + 1, last = count;
    } else if (k == con::keys::pgdn) {
      if (rows > 0) {
        cursor = 1, first += rows, last += rows;
        // With 40 items the pages are 1-15, 16-30 and then 26-40: the last page is pulled back to
        // stay full, with the cursor on its bottom row.
        if (last >= count) first = count - rows + 1, last = first + rows - 1, cursor = rows;
      }
    } else if (k == con::keys::pgup) {
      cursor = 1, first -= rows, last -= rows;
      if (first < 1) first = 1, last = rows;
    } else if (k == con::keys::f2) {
      mark_all();
    } else if (k == con::keys::f3) {
      unmark_all();
    } else if (k == con::keys::f4) {
      mark_range(items, window);
    } else if (k == con::keys::f5) {
      unmark_range(items, window);
    }
  }
  // The window goes back to record 1 for its next user. When a range dialog shared it, the outer
  // loop's check loads its own page again.
  if (window) window->load(1);
  ui_.restore_screen(saved);
  return result;
}

// ---- area box ----

void AreasBox::select() { set_.toggle(first + cursor - 1); }

std::string AreasBox::format_line(std::string text, int position) {
  // Drawing an unused area also removes its mark; marks on lines not yet drawn stay until they are
  // shown.
  if (text.empty()) set_.set(position, false);
  std::string line = ListBox::format_line(std::move(text), position);
  if (set_.test(position)) line[1] = static_cast<char>(254);
  return line;
}

void AreasBox::mark_all() {
  // This covers the whole set, including bit 0 and numbers beyond the last area, so users of the
  // set must limit themselves to existing records.
  for (long n = 0; n < kAreaSetBits; ++n) set_.set(n, true);
}

void AreasBox::unmark_all() { set_.clear(); }

void AreasBox::range(const std::vector<ListItem>* items, AreaWindow* window, bool on) {
  ListBox ask(ui_);
  int start = window ? ask.run(*window, "Start area", 50) : ask.run(*items, "Start area", 50);
  int end = window ? ask.run(*window, "End area", 50) : ask.run(*items, "End area", 50);
  // Esc in either dialog gives -1 and changes nothing, though both are asked. A start above the
  // end also changes nothing.
  if (start <= 0 || end <= 0) return;
  for (int n = start; n <= end; ++n) set_.set(n, on);
}

}  // namespace ed
