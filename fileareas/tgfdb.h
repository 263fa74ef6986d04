// Tgfdb: a description cut into the lines of at most 45 characters that the
// Telegard file databases keep.  Line breaks of the text (CR or LF, each on
// its own) are kept; longer lines are wrapped at a blank.
#pragma once

#include <cstddef>
#include <cstdint>

class Tgfdb {
 public:
  static constexpr int kMaxLines = 26;
  static constexpr std::size_t kLineWidth = 45;

  // Splits `text` (null or empty: no lines).  Text beyond the 26th line is
  // dropped.
  explicit Tgfdb(const char* text);

  std::int16_t line_count() const { return count_; }
  // True when text was left beyond the 26th line.
  bool cut() const { return cut_; }
  // Line n (1-based) for 1 <= n <= line_count(), else null.
  const char* line_at(int n) const;

 private:
  std::int16_t count_ = 0;
  bool cut_ = false;
  // Lines beyond the count are never read, so they are left as they are.
  char lines_[kMaxLines][kLineWidth + 1];
};
