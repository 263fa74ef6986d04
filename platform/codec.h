// Little-endian field codec for fixed-size records.
//
// Every record of a configuration file, a file database, a message base or a
// user file is held as a byte buffer of its exact on-disk size and read and
// written only through these helpers: integers at byte offsets, bounded
// NUL-terminated text, Pascal (length-prefixed) strings.  Text stays bytes
// (CP437); nothing is re-encoded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace codec {

using Bytes = std::vector<std::uint8_t>;

// All accessors check the range: a read outside the buffer gives 0 / empty,
// a write outside it does nothing.
inline bool fits(std::size_t size, std::size_t off, std::size_t n) { return off <= size && n <= size - off; }

inline std::uint8_t u8(const std::uint8_t* b, std::size_t size, std::size_t off) {
  return fits(size, off, 1) ? b[off] : 0;
}
inline std::uint16_t u16(const std::uint8_t* b, std::size_t size, std::size_t off) {
  if (!fits(size, off, 2)) return 0;
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t u32(const std::uint8_t* b, std::size_t size, std::size_t off) {
  if (!fits(size, off, 4)) return 0;
  return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
         (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
inline std::int16_t i16(const std::uint8_t* b, std::size_t size, std::size_t off) {
  return static_cast<std::int16_t>(u16(b, size, off));
}
inline std::int32_t i32(const std::uint8_t* b, std::size_t size, std::size_t off) {
  return static_cast<std::int32_t>(u32(b, size, off));
}

inline void put_u8(std::uint8_t* b, std::size_t size, std::size_t off, std::uint8_t v) {
  if (fits(size, off, 1)) b[off] = v;
}
inline void put_u16(std::uint8_t* b, std::size_t size, std::size_t off, std::uint16_t v) {
  if (!fits(size, off, 2)) return;
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* b, std::size_t size, std::size_t off, std::uint32_t v) {
  if (!fits(size, off, 4)) return;
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// NUL-terminated text in a field of `width` bytes: reads up to the first NUL
// or the end of the field (so a field without NUL still reads bounded).
inline std::string cstr(const std::uint8_t* b, std::size_t size, std::size_t off, std::size_t width) {
  if (off >= size) return {};
  width = std::min(width, size - off);
  const std::uint8_t* p = b + off;
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
// Stores at most width-1 bytes and zero-fills the rest of the field.
inline void put_cstr(std::uint8_t* b, std::size_t size, std::size_t off, std::size_t width, std::string_view s) {
  if (off >= size || width == 0) return;
  width = std::min(width, size - off);
  std::size_t n = std::min(s.size(), width - 1);
  std::memcpy(b + off, s.data(), n);
  std::memset(b + off + n, 0, width - n);
}
// Puts a NUL into the last byte of the field (after a read from disk).
inline void terminate(std::uint8_t* b, std::size_t size, std::size_t off, std::size_t width) {
  if (width && fits(size, off, width)) b[off + width - 1] = 0;
}

// Pascal string: a length byte at `off`, then up to `cap` characters.  The
// length is clamped to the capacity and to the buffer.
inline std::string pstr(const std::uint8_t* b, std::size_t size, std::size_t off, std::size_t cap) {
  if (off >= size) return {};
  std::size_t n = std::min<std::size_t>(b[off], cap);
  n = std::min(n, size - off - 1);
  return std::string(reinterpret_cast<const char*>(b + off + 1), n);
}
// Writes the length byte and the text, zero-filling the rest of the capacity.
inline void put_pstr(std::uint8_t* b, std::size_t size, std::size_t off, std::size_t cap, std::string_view s) {
  if (!fits(size, off, cap + 1)) return;
  std::size_t n = std::min({s.size(), cap, std::size_t{255}});
  b[off] = static_cast<std::uint8_t>(n);
  std::memcpy(b + off + 1, s.data(), n);
  std::memset(b + off + 1 + n, 0, cap - n);
}

// A record: a byte buffer of fixed size with the accessors above bound to it.
class Record {
 public:
  Record() = default;
  explicit Record(std::size_t size) : data_(size, 0) {}

  std::size_t size() const { return data_.size(); }
  std::uint8_t* data() { return data_.data(); }
  const std::uint8_t* data() const { return data_.data(); }
  Bytes& bytes() { return data_; }
  const Bytes& bytes() const { return data_; }
  void clear() { std::fill(data_.begin(), data_.end(), 0); }

  std::uint8_t u8(std::size_t off) const { return codec::u8(data(), size(), off); }
  std::uint16_t u16(std::size_t off) const { return codec::u16(data(), size(), off); }
  std::uint32_t u32(std::size_t off) const { return codec::u32(data(), size(), off); }
  std::int16_t i16(std::size_t off) const { return codec::i16(data(), size(), off); }
  std::int32_t i32(std::size_t off) const { return codec::i32(data(), size(), off); }
  std::string str(std::size_t off, std::size_t width) const { return cstr(data(), size(), off, width); }
  std::string pas(std::size_t off, std::size_t cap) const { return pstr(data(), size(), off, cap); }

  void set_u8(std::size_t off, std::uint8_t v) { put_u8(data(), size(), off, v); }
  void set_u16(std::size_t off, std::uint16_t v) { put_u16(data(), size(), off, v); }
  void set_i16(std::size_t off, std::int16_t v) { put_u16(data(), size(), off, static_cast<std::uint16_t>(v)); }
  void set_u32(std::size_t off, std::uint32_t v) { put_u32(data(), size(), off, v); }
  void set_i32(std::size_t off, std::int32_t v) { put_u32(data(), size(), off, static_cast<std::uint32_t>(v)); }
  void set_str(std::size_t off, std::size_t width, std::string_view s) { put_cstr(data(), size(), off, width, s); }
  void set_pas(std::size_t off, std::size_t cap, std::string_view s) { put_pstr(data(), size(), off, cap, s); }
  void terminate(std::size_t off, std::size_t width) { codec::terminate(data(), size(), off, width); }

  bool operator==(const Record&) const = default;

 private:
  Bytes data_;
};

}  // namespace codec
