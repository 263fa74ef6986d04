/*
 * Edits byte strings in place for fixed-width output, and turns numbers into grouped text and
 * digits back into a number. Centring is the two trims followed by the two pads, and both number
 * formatters end in one routine that sets commas into a string of digits. Overlaying, counted
 * copying and digit reading stop at the first NUL, while trims and pads treat it as an ordinary
 * byte. No state is kept between calls.
 */
#include "core/strutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view text_of(std::string_view s) {
  std::size_t n = s.find('\0');
  return n == std::string_view::npos ? s : s.substr(0, n);
}

// The pads ignore any width below 1, so -1 can stand for every smaller value, and the cast stays
// in range.
int to_int(long long v) {
  return static_cast<int>(std::clamp<long long>(v, -1, std::numeric_limits<int>::max()));
}

// The trims come first because n must count only what is kept. In 8 columns, 5 bytes give half =
// 1: pad_left goes to 6 and pad_right to 8, one blank in front and two behind. With 13 bytes half
// is -2: pad_left to 11 drops two in front, then pad_right cuts to 8.
void center(std::string& text, long long w) {
  StrUtil::trim_right(text);
  StrUtil::trim_left(text);
  long long n = static_cast<long long>(text.size());
  long long half = (w - n) / 2;  // truncates toward zero
  StrUtil::pad_left(text, to_int(half + n));
  StrUtil::pad_right(text, to_int(w));
}

}  // namespace

void StrUtil::pad_right(std::string& text, int width) {
  if (width < 1) return;
  text.resize(static_cast<std::size_t>(width), ' ');
}

void StrUtil::pad_left(std::string& text, int width) {
  if (width < 1) return;
  auto w = static_cast<std::size_t>(width);
  if (text.size() < w) text.insert(0, w - text.size(), ' ');
  else text.erase(0, text.size() - w);
}

void StrUtil::add_backslash(std::string& path) {
  if (path.empty() || path.back() != '\\') path += '\\';
}

void StrUtil::strip_backslash(std::string& path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
}

void StrUtil::trim_left(std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  text.erase(0, i);
}

void StrUtil::trim_right(std::string& text) {
  while (!text.empty() && is_blank(text.back())) text.pop_back();
}

void StrUtil::center_in_78(std::string& text) { center(text, 78); }
// Widened before the subtraction, since the smallest int minus 2 would overflow.
void StrUtil::center_in(std::string& text, int width) { center(text, static_cast<long long>(width) - 2); }
void StrUtil::center_in_38(std::string& text) { center(text, 38); }

void StrUtil::overlay_text(std::string_view source, std::uint8_t* dest, std::size_t width) {
  if (!dest) return;
  source = text_of(source);
  std::size_t n = std::min(source.size(), width);
  // An empty view may have a null data pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(dest, source.data(), n);
}

void StrUtil::overlay_text(std::string_view source, std::string& line, std::size_t pos, std::size_t width) {
  // Also keeps the unsigned line.size() - pos below from wrapping.
  if (pos >= line.size()) return;
  source = text_of(source);
  std::size_t n = std::min({source.size(), width, line.size() - pos});
  line.replace(pos, n, source.substr(0, n));
}

std::string StrUtil::copy_counted(const void* source, int count, std::size_t width) {
  // A negative count has to go before the cast, which would turn it into a huge size.
  if (count <= 0 || !source) return {};
  std::size_t n = std::min(static_cast<std::size_t>(count), width);
  return std::string(text_of(std::string_view(static_cast<const char*>(source), n)));
}

void StrUtil::strip_eol(std::string& text) {
  std::size_t lf = text.find('\n');
  if (lf != std::string::npos) text.resize(lf);
  // Searches what the first cut left, so the text ends at whichever of the two came first.
  std::size_t cr = text.find('\r');
  if (cr != std::string::npos) text.resize(cr);
}

std::string StrUtil::group_text(std::string_view digits, bool negative) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) out += '-';
  std::size_t lead = digits.size() % 3;
  // Seven digits lead with a group of 1, six with a full 3; a lead of 0 would put a comma before
  // the first digit.
  if (lead == 0) lead = 3;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i >= lead && (i - lead) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string StrUtil::group_digits(bool negative, std::uint64_t magnitude) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(magnitude));
  return group_text(buf, negative && magnitude != 0);
}

std::string StrUtil::format_thousands(double value) {
  // Infinities and NaN have no digits to group, so printf's own word is returned.
  if (!std::isfinite(value)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return buf;
  }
  double r = std::round(value);  // halves away from zero
  // Tested after rounding: -0.4 becomes -0, which is not below zero, and prints as "0".
  bool negative = r < 0;
  // Every finite double prints in well under 400 digits.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::fabs(r));
  return group_text(buf, negative);
}

std::int32_t StrUtil::digits_value(std::string_view text) {
  std::int64_t v = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  for (char c : text_of(text)) {
    if (c < '0' || c > '9') continue;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v stays below 2.2e10 and cannot overflow, however long the
    // text.
    if (v > kMax) return static_cast<std::int32_t>(kMax);
  }
  return static_cast<std::int32_t>(v);
}

void StrUtil::spaces_to_underscores(std::string& text) { std::replace(text.begin(), text.end(), ' ', '_'); }

void StrUtil::underscores_to_spaces(std::string& text) { std::replace(text.begin(), text.end(), '_', ' '); }

std::string StrUtil::upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
