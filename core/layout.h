// Field layouts of fixed-size records: the configuration records, the BBS
// software's area, user and file records, message headers and index rows.
//
// A layout is written once as a list of F(kind, name, offset, width) and
// expanded into
//   - accessors: `name()` reads the field, `set_name(v)` writes it;
//   - constants: `Off::name` and `Width::name`;
//   - the field table `kFields` (name, offset, width, kind), which the checks
//     below and the editor walk.
// So the table and the accessors cannot disagree.
//
// Two shapes use a layout:
//   - a whole record, a class derived from codec::Record, with TEV_LAYOUT;
//   - a row inside a larger buffer (an archiver row of the configuration
//     body, one record of a file read in blocks, a header inside a frame), a
//     class derived from layout::View<R> with TEV_VIEW_LAYOUT.  R is
//     codec::Record (read and write) or const codec::Record (read only); a
//     view of no record reads empty and writes nothing.
//
// Kinds:
//   text      NUL-terminated text in `width` bytes (at most width-1 characters)
//   pstr      length byte, then up to width-1 characters (Pascal string);
//             the length is clamped to the field when read
//   i8 u8 ch  one byte as a signed or unsigned number or as a character
//   i16 u16 i32 u32  little-endian integers
//   f64       IEEE double, little-endian
//   bytes     raw bytes, read and written as they are (kept BBS data)
//   block     a table of rows with a layout of its own (no accessor)
//   deleted   the record-file deleted word (no accessor; see ConfigRecord)
//   reserved  unused bytes, kept as read (no accessor)
//
// Every access is range-checked by the codec: a field outside the buffer
// reads 0 or empty and is not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/codec.h"

namespace layout {

enum class Kind : std::uint8_t { text, pstr, i8, u8, ch, i16, u16, i32, u32, f64, bytes, block, deleted, reserved };

struct Field {
  const char* name;
  std::size_t offset;
  std::size_t width;
  Kind kind;
};

// Width a field of a fixed-size kind must have (0: any width).
constexpr std::size_t natural_width(Kind k) {
  switch (k) {
    case Kind::i16:
    case Kind::u16:
    case Kind::deleted:
      return 2;
    case Kind::i32:
    case Kind::u32:
      return 4;
    case Kind::i8:
    case Kind::u8:
    case Kind::ch:
      return 1;
    case Kind::f64:
      return 8;
    default:
      return 0;
  }
}

// True when every field lies inside a record of `size` bytes, has a width
// its kind allows and overlaps no other field.
constexpr bool fits(std::span<const Field> fields, std::size_t size) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (f.width == 0 || f.offset > size || f.width > size - f.offset) return false;
    if (std::size_t w = natural_width(f.kind); w && f.width != w) return false;
    if (f.kind == Kind::pstr && f.width < 2) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const Field& g = fields[j];
      if (f.offset < g.offset + g.width && g.offset < f.offset + f.width) return false;
    }
  }
  return true;
}

// True when the fields also cover every byte of the record (no gap).
constexpr bool tiles(std::span<const Field> fields, std::size_t size) {
  if (!fits(fields, size)) return false;
  std::size_t sum = 0;
  for (const Field& f : fields) sum += f.width;
  return sum == size;
}

// The field of a table by name; null when there is none.
constexpr const Field* find(std::span<const Field> fields, std::string_view name) {
  for (const Field& f : fields)
    if (name == f.name) return &f;
  return nullptr;
}

inline double get_f64(const codec::Record& r, std::size_t off) {
  std::uint64_t bits = static_cast<std::uint64_t>(r.u32(off)) | (static_cast<std::uint64_t>(r.u32(off + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline void put_f64(codec::Record& r, std::size_t off, double v) {
  if (!codec::fits(r.size(), off, 8)) return;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  r.set_u32(off, static_cast<std::uint32_t>(bits));
  r.set_u32(off + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Raw bytes of a field; empty when the field lies outside the buffer.
inline std::string get_bytes(const codec::Record& r, std::size_t off, std::size_t width) {
  if (!codec::fits(r.size(), off, width)) return {};
  return std::string(reinterpret_cast<const char*>(r.data() + off), width);
}
// Stores at most `width` bytes and zero-fills the rest of the field.
inline void put_bytes(codec::Record& r, std::size_t off, std::size_t width, std::string_view v) {
  if (!codec::fits(r.size(), off, width)) return;
  std::size_t n = v.size() < width ? v.size() : width;
  std::memcpy(r.data() + off, v.data(), n);
  std::memset(r.data() + off + n, 0, width - n);
}

// Puts a NUL into the last byte of every text field of a table (after a
// read from disk), the table starting at `base`.
inline void terminate_texts(codec::Record& r, std::span<const Field> fields, std::size_t base = 0) {
  for (const Field& f : fields)
    if (f.kind == Kind::text) r.terminate(base + f.offset, f.width);
}

// A row of a layout at `base` inside a record.
template <class R>
class View {
 public:
  View(R* rec, std::size_t base) : rec_(rec), base_(base) {}
  R* record() const { return rec_; }
  std::size_t base() const { return base_; }

 protected:
  const codec::Record& lay_in_() const { return rec_ ? *rec_ : empty(); }
  codec::Record& lay_out_() const requires(!std::is_const_v<R>) { return rec_ ? *rec_ : sink(); }
  std::size_t lay_base_() const { return base_; }

 private:
  static const codec::Record& empty() {
    static const codec::Record e;
    return e;
  }
  static codec::Record& sink() {
    static codec::Record s;  // size 0: every write falls outside it
    return s;
  }
  R* rec_;
  std::size_t base_;
};

}  // namespace layout

// --- accessor generation ----------------------------------------------------
#define TEV_ACC_text(name, off, width)                                                              \
  std::string name() const { return this->lay_in_().str(this->lay_base_() + (off), width); }      \
  void set_##name(std::string_view v) { this->lay_out_().set_str(this->lay_base_() + (off), width, v); }
#define TEV_ACC_pstr(name, off, width)                                                              \
  std::string name() const { return this->lay_in_().pas(this->lay_base_() + (off), (width) - 1); } \
  void set_##name(std::string_view v) { this->lay_out_().set_pas(this->lay_base_() + (off), (width) - 1, v); }
#define TEV_ACC_i8(name, off, width)                                                                         \
  std::int8_t name() const { return static_cast<std::int8_t>(this->lay_in_().u8(this->lay_base_() + (off))); } \
  void set_##name(std::int8_t v) { this->lay_out_().set_u8(this->lay_base_() + (off), static_cast<std::uint8_t>(v)); }
#define TEV_ACC_u8(name, off, width)                                                     \
  std::uint8_t name() const { return this->lay_in_().u8(this->lay_base_() + (off)); } \
  void set_##name(std::uint8_t v) { this->lay_out_().set_u8(this->lay_base_() + (off), v); }
#define TEV_ACC_ch(name, off, width)                                                                      \
  char name() const { return static_cast<char>(this->lay_in_().u8(this->lay_base_() + (off))); }      \
  void set_##name(char v) { this->lay_out_().set_u8(this->lay_base_() + (off), static_cast<std::uint8_t>(v)); }
#define TEV_ACC_i16(name, off, width)                                                     \
  std::int16_t name() const { return this->lay_in_().i16(this->lay_base_() + (off)); } \
  void set_##name(std::int16_t v) { this->lay_out_().set_i16(this->lay_base_() + (off), v); }
#define TEV_ACC_u16(name, off, width)                                                      \
  std::uint16_t name() const { return this->lay_in_().u16(this->lay_base_() + (off)); } \
  void set_##name(std::uint16_t v) { this->lay_out_().set_u16(this->lay_base_() + (off), v); }
#define TEV_ACC_i32(name, off, width)                                                     \
  std::int32_t name() const { return this->lay_in_().i32(this->lay_base_() + (off)); } \
  void set_##name(std::int32_t v) { this->lay_out_().set_i32(this->lay_base_() + (off), v); }
#define TEV_ACC_u32(name, off, width)                                                      \
  std::uint32_t name() const { return this->lay_in_().u32(this->lay_base_() + (off)); } \
  void set_##name(std::uint32_t v) { this->lay_out_().set_u32(this->lay_base_() + (off), v); }
#define TEV_ACC_f64(name, off, width)                                                         \
  double name() const { return ::layout::get_f64(this->lay_in_(), this->lay_base_() + (off)); } \
  void set_##name(double v) { ::layout::put_f64(this->lay_out_(), this->lay_base_() + (off), v); }
#define TEV_ACC_bytes(name, off, width)                                                                 \
  std::string name() const { return ::layout::get_bytes(this->lay_in_(), this->lay_base_() + (off), width); } \
  void set_##name(std::string_view v) { ::layout::put_bytes(this->lay_out_(), this->lay_base_() + (off), width, v); }
#define TEV_ACC_block(name, off, width)
#define TEV_ACC_deleted(name, off, width)
#define TEV_ACC_reserved(name, off, width)

#define TEV_ACCESSOR(kind, name, off, width) TEV_ACC_##kind(name, off, width)
#define TEV_OFFSET(kind, name, off, width) static constexpr std::size_t name = off;
#define TEV_WIDTH(kind, name, off, width) static constexpr std::size_t name = width;
#define TEV_ROW(kind, name, off, width) ::layout::Field{#name, off, width, ::layout::Kind::kind},

#define TEV_LAYOUT_COMMON_(LIST)                            \
  LIST(TEV_ACCESSOR)                                        \
  struct Off {                                              \
    LIST(TEV_OFFSET)                                        \
  };                                                        \
  struct Width {                                            \
    LIST(TEV_WIDTH)                                         \
  };                                                        \
  static constexpr ::layout::Field kFields[] = {LIST(TEV_ROW)};

// In a class derived from codec::Record: the record holds the fields from
// byte 0.
#define TEV_LAYOUT(LIST)                                                      \
 private:                                                                     \
  const ::codec::Record& lay_in_() const { return *this; }                    \
  ::codec::Record& lay_out_() { return *this; }                               \
  static constexpr std::size_t lay_base_() { return 0; }                      \
                                                                              \
 public:                                                                      \
  TEV_LAYOUT_COMMON_(LIST)                                                    \
  void terminate_texts() { ::layout::terminate_texts(*this, kFields); }

// In a class derived from layout::View<R>: the fields lie at the view's base.
#define TEV_VIEW_LAYOUT(LIST) TEV_LAYOUT_COMMON_(LIST)
