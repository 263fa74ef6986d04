// The top-N keeper of the most-downloaded-files bulletin.
//
// While the areas are read one after the other every file is offered; the
// keeper holds the kSlots files with the most downloads seen so far.  A file
// whose count equals the smallest kept count does not displace a kept one,
// so among equal counts the files offered first are kept, and sorted() lists
// them in the order they were offered.  An offer costs O(log kSlots).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TopFileEntry {
  std::string name;          // at most 12 characters
  std::int32_t key = -1;     // download count
  std::int32_t size = 0;     // bytes
  std::int16_t area = 0;     // file-area number
};

class InsertSort {
 public:
  static constexpr std::size_t kSlots = 500;

  // Empties the keeper and takes room for its slots; false when the memory
  // cannot be had.
  bool allocate();
  // Empties the keeper and gives its room back.
  void clear();
  void insert(const TopFileEntry& entry);
  // The kept files, most downloads first; equal counts in offer order.
  std::vector<TopFileEntry> sorted() const;
  // How many files were offered since clear().
  std::uint64_t offered() const { return offered_; }
  std::size_t kept() const { return heap_.size(); }

 private:
  struct Slot {
    TopFileEntry entry;
    std::uint64_t order = 0;
  };
  // Whether `a` ranks below `b`: fewer downloads, or as many and offered
  // later.
  static bool worse(const Slot& a, const Slot& b) {
    return a.entry.key != b.entry.key ? a.entry.key < b.entry.key : a.order > b.order;
  }
  // A heap with the worst kept file on top.
  std::vector<Slot> heap_;
  std::uint64_t offered_ = 0;
};
