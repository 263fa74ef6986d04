#include "bulletins/insert_sort.h"

#include <algorithm>
#include <new>

namespace {

// Order of the heap: with "ranks above" as its less-than, the top of the
// heap is the kept file that ranks lowest.
struct RanksAbove {
  template <class S>
  bool operator()(const S& a, const S& b) const {
    return a.entry.key != b.entry.key ? a.entry.key > b.entry.key : a.order < b.order;
  }
};

}  // namespace

bool InsertSort::allocate() {
  clear();
  try {
    heap_.reserve(kSlots);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void InsertSort::clear() {
  std::vector<Slot>().swap(heap_);
  offered_ = 0;
}

void InsertSort::insert(const TopFileEntry& entry) {
  Slot s{entry, offered_++};
  if (heap_.size() < kSlots) {
    heap_.push_back(std::move(s));
    std::push_heap(heap_.begin(), heap_.end(), RanksAbove{});
    return;
  }
  // Only a file that ranks above the worst kept one gets in.
  if (!worse(heap_.front(), s)) return;
  std::pop_heap(heap_.begin(), heap_.end(), RanksAbove{});
  heap_.back() = std::move(s);
  std::push_heap(heap_.begin(), heap_.end(), RanksAbove{});
}

std::vector<TopFileEntry> InsertSort::sorted() const {
  std::vector<Slot> slots = heap_;
  std::sort(slots.begin(), slots.end(), RanksAbove{});
  std::vector<TopFileEntry> out;
  out.reserve(slots.size());
  for (Slot& s : slots) out.push_back(std::move(s.entry));
  return out;
}
