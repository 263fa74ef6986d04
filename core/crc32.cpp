/*
 * Computes CRC-32 sums a byte at a time through a 256-entry table built at compile time. The text
 * forms run through text_register(), which stops at the first NUL and folds case on the way;
 * blocks and files run through update(). Both paths start at kStart and share step(). Results that
 * are not complemented are the register itself and can go back into update() to continue a sum,
 * while a complemented one must be inverted first.
 */
#include "core/crc32.h"

#include <array>
#include <vector>

#include "platform/dos_file.h"

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Eight rounds, one per index bit, low bit first: the polynomial is mixed in when a 1 is
    // shifted out.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> kTable = make_table();

inline std::uint32_t step(std::uint32_t reg, std::uint8_t b) { return kTable[(reg ^ b) & 0xFFu] ^ (reg >> 8); }

// A text ends at its first NUL, as the stored texts do.
std::string_view text_of(std::string_view s) {
  std::size_t n = s.find('\0');
  return n == std::string_view::npos ? s : s.substr(0, n);
}

enum class Fold { none, upper, lower };

std::uint32_t text_register(std::string_view s, Fold fold) {
  std::uint32_t reg = Crc32::kStart;
  for (char ch : text_of(s)) {
    auto b = static_cast<std::uint8_t>(ch);
    // Plain range checks keep the result free of the locale, and bytes from 0x80 up pass
    // unchanged.
    if (fold == Fold::upper && b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
    if (fold == Fold::lower && b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
    reg = step(reg, b);
  }
  return reg;
}

}  // namespace

std::uint32_t Crc32::update(std::uint32_t reg, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) reg = step(reg, p[i]);
  return reg;
}

std::uint32_t Crc32::crc32_string(std::string_view s) { return ~text_register(s, Fold::none); }

std::uint32_t Crc32::crc32_upper(std::string_view s) { return ~text_register(s, Fold::upper); }

std::uint32_t Crc32::crc32_upper_raw(std::string_view s) { return text_register(s, Fold::upper); }

std::uint32_t Crc32::crc32_lower_raw(std::string_view s) { return text_register(s, Fold::lower); }

std::uint32_t Crc32::crc32_block(const void* data, std::size_t n) { return update(kStart, data, n); }

std::uint32_t Crc32::crc32_file(std::string_view path, std::int64_t offset, bool* ok) {
  // Cleared first so that each early return below reports failure; a caller that must tell a
  // failure from a sum of 0 has to pass `ok`.
  if (ok) *ok = false;
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) return 0;
  std::int64_t size = f.size();
  if (size < 0) return 0;
  if (offset < 0) offset = 0;
  std::uint32_t reg = kStart;
  // An offset at or past the end is no error: nothing is read and the result is kStart with `ok`
  // true.
  if (offset < size) {
    if (!f.seek(offset)) return 0;
    std::vector<std::uint8_t> buf(4096);
    for (;;) {
      long got = f.read(buf.data(), buf.size());
      if (got < 0) return 0;
      if (got == 0) break;
      reg = update(reg, buf.data(), static_cast<std::size_t>(got));
    }
  }
  if (ok) *ok = true;
  return reg;
}
