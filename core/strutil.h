// Text routines for fixed-width text, directory paths and numbers.
//
// Texts are byte strings of the DOS code page; widths and lengths count
// bytes.  Routines that change a text take it by reference and change it in
// place; the others return a new text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class StrUtil {
 public:
  // width < 1: nothing.  Otherwise blanks are appended until the text is
  // `width` long and a longer text loses its tail: exactly `width` bytes.
  static void pad_right(std::string& text, int width);
  // width < 1: nothing.  Otherwise blanks go in front until the text is
  // `width` long and a longer text keeps only its last `width` bytes.
  static void pad_left(std::string& text, int width);

  // The text with a-z upper-cased; every other byte (CP437 letters
  // included) as it is.
  static std::string upper_ascii(std::string_view text);

  // Appends "\" unless the text already ends in one (an empty text becomes
  // "\").
  static void add_backslash(std::string& path);
  // Removes one trailing "\" if there is one.
  static void strip_backslash(std::string& path);

  // Remove leading / trailing blanks and tabs.
  static void trim_left(std::string& text);
  static void trim_right(std::string& text);

  // Trim both ends, then centre: blanks in front to (W - n) / 2 (toward
  // zero; a text longer than W loses as many bytes in front), then padded
  // or cut behind to exactly W.  W is 78, width - 2 and 38.
  static void center_in_78(std::string& text);
  static void center_in(std::string& text, int width);
  static void center_in_38(std::string& text);

  // Copies the text of `source` (up to its first NUL) into a fixed field
  // of `width` bytes at `dest`, without a terminating NUL; the bytes of the
  // field behind the copied text are left as they were.  A longer source is
  // cut at the width.
  static void overlay_text(std::string_view source, std::uint8_t* dest, std::size_t width);
  // The same inside a longer line: lands at `pos` of `line`, cut at `width`
  // and at the end of the line (the line never changes its length).
  static void overlay_text(std::string_view source, std::string& line, std::size_t pos, std::size_t width);

  // A length-prefixed string of the BBS software into a text: `count`
  // bytes from `source` (the length byte that preceded them), clamped to
  // 0..`width` (the capacity of the field, so a bad length byte never reads
  // beyond it).  The text reads up to the first NUL among the copied bytes.
  static std::string copy_counted(const void* source, int count, std::size_t width);

  // Cuts the text at its first LF, then at its first CR.
  static void strip_eol(std::string& text);

  // The value as a whole number with "," between groups of three digits
  // counted from the right (1234567 -> "1,234,567"; 999 -> "999").  A
  // floating value is rounded to the nearest whole number with halves
  // rounded away from zero (0.5 -> "1", 2.5 -> "3", -2.5 -> "-3").  A
  // negative value keeps its "-" in front of the grouped digits.
  static std::string format_thousands(double value);
  template <std::integral T>
  static std::string format_thousands(T value) {
    if constexpr (std::is_signed_v<T>) {
      auto v = static_cast<std::int64_t>(value);
      std::uint64_t mag = v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      return group_digits(v < 0, mag);
    } else {
      return group_digits(false, static_cast<std::uint64_t>(value));
    }
  }

  // The decimal digits of the text in order (every other byte skipped) as
  // a number; no digits give 0, a number above 2147483647 gives 2147483647.
  static std::int32_t digits_value(std::string_view text);

  static void spaces_to_underscores(std::string& text);
  static void underscores_to_spaces(std::string& text);

 private:
  static std::string group_digits(bool negative, std::uint64_t magnitude);
  static std::string group_text(std::string_view digits, bool negative);
};
