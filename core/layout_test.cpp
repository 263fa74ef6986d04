// The layout layer: generated accessors reach the bytes of their field, in a
// whole record and in a row at an offset; the table checks catch fields that
// overlap, leave the record or have the wrong width.
#include "core/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#define SAMPLE_FIELDS(F)  \
  F(pstr, name, 0, 6)     \
  F(u16, level, 6, 2)     \
  F(i8, delta, 8, 1)      \
  F(i32, credit, 9, 4)    \
  F(bytes, kept, 13, 3)   \
  F(text, city, 16, 4)

class SampleRecord : public codec::Record {
 public:
  static constexpr std::size_t kSize = 20;
  SampleRecord() : codec::Record(kSize) {}
  TEV_LAYOUT(SAMPLE_FIELDS)
};

template <class R>
class SampleRow : public layout::View<R> {
 public:
  using layout::View<R>::View;
  TEV_VIEW_LAYOUT(SAMPLE_FIELDS)
};

std::string hex(const codec::Record& r) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : r.bytes()) s += {d[b >> 4], d[b & 15]};
  return s;
}

TEST(Layout, AccessorsWriteTheBytesOfTheirFields) {
  SampleRecord r;
  r.set_name("ABCDEFGH");  // a Pascal string of capacity 5 is cut
  r.set_level(0x1234);
  r.set_delta(-2);
  r.set_credit(-1);
  r.set_kept(std::string("\x01\x02", 2));
  r.set_city("Oslo");  // 4 bytes hold 3 characters and the NUL
  EXPECT_EQ(hex(r), "0541424344453412FEFFFFFFFF0102004F736C00");
  EXPECT_EQ(r.name(), "ABCDE");
  EXPECT_EQ(r.level(), 0x1234);
  EXPECT_EQ(r.delta(), -2);
  EXPECT_EQ(r.credit(), -1);
  EXPECT_EQ(r.kept(), std::string("\x01\x02\x00", 3));
  EXPECT_EQ(r.city(), "Osl");
  EXPECT_EQ(SampleRecord::Off::credit, 9u);
  EXPECT_EQ(SampleRecord::Width::city, 4u);
}

TEST(Layout, PascalLengthIsClampedToTheField) {
  SampleRecord r;
  r.data()[0] = 200;  // a damaged length byte
  for (int i = 1; i < 6; ++i) r.data()[i] = 'x';
  EXPECT_EQ(r.name(), "xxxxx");
}

TEST(Layout, RowsAtAnOffsetAndRowsOutsideTheBuffer) {
  codec::Record block(50);
  SampleRow<codec::Record> row(&block, 25);
  row.set_level(7);
  row.set_city("AB");
  EXPECT_EQ(block.u16(31), 7);
  EXPECT_EQ(block.str(41, 4), "AB");

  const codec::Record& ro = block;
  SampleRow<const codec::Record> view(&ro, 25);
  EXPECT_EQ(view.level(), 7);

  // A row that runs past the end: the fields inside read, the rest read 0
  // and writes beyond the buffer are dropped.
  SampleRow<codec::Record> tail(&block, 40);
  tail.set_city("XYZ");  // at 56: outside
  EXPECT_EQ(tail.city(), "");
  EXPECT_EQ(block.size(), 50u);

  SampleRow<codec::Record> none(nullptr, 0);
  none.set_level(1);
  EXPECT_EQ(none.level(), 0);
  EXPECT_EQ(none.name(), "");
}

TEST(Layout, TableChecks) {
  using layout::Field;
  using layout::Kind;
  static_assert(layout::tiles(SampleRecord::kFields, SampleRecord::kSize));
  struct Case {
    const char* what;
    std::vector<Field> fields;
    std::size_t size;
    bool fits, tiles;
  };
  const Case cases[] = {
      {"tiled", {{"a", 0, 2, Kind::u16}, {"b", 2, 4, Kind::text}}, 6, true, true},
      {"gap", {{"a", 0, 2, Kind::u16}, {"b", 3, 3, Kind::text}}, 6, true, false},
      {"overlap", {{"a", 0, 4, Kind::text}, {"b", 3, 3, Kind::text}}, 6, false, false},
      {"past the end", {{"a", 0, 2, Kind::u16}, {"b", 2, 5, Kind::text}}, 6, false, false},
      {"wrong width", {{"a", 0, 3, Kind::u16}, {"b", 3, 3, Kind::text}}, 6, false, false},
      {"empty pstr", {{"a", 0, 1, Kind::pstr}}, 1, false, false},
      {"zero width", {{"a", 0, 0, Kind::text}}, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layout::fits(c.fields, c.size), c.fits);
    EXPECT_EQ(layout::tiles(c.fields, c.size), c.tiles);
  }
  ASSERT_NE(layout::find(SampleRecord::kFields, "credit"), nullptr);
  EXPECT_EQ(layout::find(SampleRecord::kFields, "credit")->offset, 9u);
  EXPECT_EQ(layout::find(SampleRecord::kFields, "nothing"), nullptr);
}

}  // namespace
