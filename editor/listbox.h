// Scrolling list boxes over a list of items: the plain list that returns the
// position chosen, the area list with marks in the area set, and the help
// viewer that shows its lines as they are.  The two area lists are paged: a
// window of at most 51 records is held and reloaded as the box moves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/ui.h"

class AreaSet;

namespace ed {

struct ListItem {
  std::string text;  // at most 80 characters
  int id = 0;        // position in the list, or the area's record number
};

// A window of consecutive records of an area file, reloaded on demand.
class AreaWindow {
 public:
  static constexpr int kSpan = 51;  // records held at most
  virtual ~AreaWindow() = default;
  // Refills the window from record `start` (a start beyond the count
  // starts at 1).
  virtual void load(int start) = 0;
  // Records in the file.
  virtual int record_count() = 0;
  // First record held.
  int first() const { return first_; }
  std::vector<ListItem> items;

 protected:
  int first_ = 1;
};

class ListBox {
 public:
  static constexpr int kPageRows = 15;
  static constexpr int kLineWidth = 45;

  explicit ListBox(FieldEditor& ui) : ui_(ui) {}
  virtual ~ListBox() = default;

  // Runs the box over `items`; returns the position chosen, -1 after Esc.
  int run(const std::vector<ListItem>& items, std::string_view title, int width);
  // The same over a paged area window.
  int run(AreaWindow& window, std::string_view title, int width);

  // The visible lines of positions first to last.
  std::vector<std::string> page(const std::vector<ListItem>& items, int first, int last);

  // Box state, readable by tests.
  int count = 0, rows = 0, cursor = 1, first = 1, last = 1, width = 50, left = 15, top = 6, result = -1;

 protected:
  virtual void select();
  virtual std::string format_line(std::string text, int position);
  // F2-F5; only the area box acts on them.
  virtual void mark_all() {}
  virtual void unmark_all() {}
  virtual void mark_range(const std::vector<ListItem>*, AreaWindow*) {}
  virtual void unmark_range(const std::vector<ListItem>*, AreaWindow*) {}
  virtual bool shows_area_keys() const { return false; }

  FieldEditor& ui_;

 private:
  int run_loop(const std::vector<ListItem>* items, AreaWindow* window, std::string_view title, int width);
};

// Marks areas in an area set; Enter toggles, the box stays open until Esc.
class AreasBox : public ListBox {
 public:
  AreasBox(FieldEditor& ui, AreaSet& set) : ListBox(ui), set_(set) {}

 protected:
  void select() override;
  std::string format_line(std::string text, int position) override;
  void mark_all() override;
  void unmark_all() override;
  void mark_range(const std::vector<ListItem>* items, AreaWindow* window) override { range(items, window, true); }
  void unmark_range(const std::vector<ListItem>* items, AreaWindow* window) override { range(items, window, false); }
  bool shows_area_keys() const override { return true; }

 private:
  void range(const std::vector<ListItem>* items, AreaWindow* window, bool on);
  AreaSet& set_;
};

// Help lines, shown unchanged.
class OnlineBox : public ListBox {
 public:
  using ListBox::ListBox;

 protected:
  std::string format_line(std::string text, int) override { return text; }
};

// Whether some item's text holds `pattern` (an empty pattern always does).
bool list_contains(const std::vector<ListItem>& items, std::string_view pattern);

}  // namespace ed
