// The user node and the 213-byte index record: every field lands at its
// place, little-endian; long texts are cut with their NUL kept; the fields
// the index does not carry stay out of it.
#include "core/usernode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the raw bytes instead of calling the record's getters, so a wrong offset shared by a
// setter and its getter still shows up.
std::int32_t le32(const TEV_TmpUsers& r, std::size_t off) {
  const std::uint8_t* p = r.data() + off;
  // The top byte is widened to unsigned before the shift, because 0xFF << 24 does not fit a signed
  // int. Four 0xFF bytes come out as -1, which the posts check needs.
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
int le16(const TEV_TmpUsers& r, std::size_t off) {
  const std::uint8_t* p = r.data() + off;
  // The narrowing to 16 bits restores the sign: bytes FF FF give -1, not 65535.
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
std::string text_at(const TEV_TmpUsers& r, std::size_t off) {
  // Takes no length and reads up to the first NUL, so it relies on the field being terminated.
  return std::string(reinterpret_cast<const char*>(r.data() + off));
}

// The fields that the index leaves out (excluded, security, credit, days_to_add) get values other
// than their defaults here. Without that, the round-trip test could not tell a dropped field from
// a carried one.
UserNode sample_user() {
  UserNode u;
  u.name = "Anna Lee";
  u.alias = "Wildcat";
  u.city = "Oslo, Norway";
  u.excluded = true;
  u.calls = 1000;
  u.posts = -1;
  // Four different bytes, so any swap in the byte order changes the value read back.
  u.uploads = 0x01020304;
  u.downloads = 7;
  u.upload_kb = 123456;
  u.download_kb = 2;
  u.security = 65535;
  u.credit = -5;
  u.days_to_add = 30;
  u.birth_date.set_fields(1970, 2, 28, 0, 0, 0);
  u.subscription_date.set_fields(2040, 12, 31, 0, 0, 0);
  return u;
}

TEST(UserIndexRecord, FieldsAtTheirOffsets) {
  const TEV_TmpUsers r = TEV_TmpUsers::from_node(sample_user());
  ASSERT_EQ(r.size(), 213u);
  EXPECT_EQ(text_at(r, 0), "Anna Lee");
  EXPECT_EQ(text_at(r, 51), "Wildcat");
  EXPECT_EQ(text_at(r, 102), "Oslo, Norway");
  // DateTime layout: second, minute, hour, day, month, year, weekday, day of year, separators.
  EXPECT_EQ(le16(r, 153 + 6), 28);
  EXPECT_EQ(le16(r, 153 + 8), 2);
  EXPECT_EQ(le16(r, 153 + 10), 1970);
  // 1 January 1970 was a Thursday and 28 February comes 58 days later, eight weeks and two days.
  // Saturday being 7 means the weekday counts from Sunday as 1.
  EXPECT_EQ(le16(r, 153 + 12), 7);  // a Saturday
  // Day of year counts from 1: 31 days of January plus 28 make 59.
  EXPECT_EQ(le16(r, 153 + 14), 59);
  EXPECT_EQ(r.data()[153 + 16], '-');
  EXPECT_EQ(r.data()[153 + 17], ':');
  EXPECT_EQ(le16(r, 171 + 10), 2040);
  // 2040 is a leap year, so its last day is number 366.
  EXPECT_EQ(le16(r, 171 + 14), 366);
  EXPECT_EQ(le32(r, 189), 1000);
  EXPECT_EQ(le32(r, 193), -1);
  EXPECT_EQ(le32(r, 197), 0x01020304);
  EXPECT_EQ(le32(r, 201), 7);
  EXPECT_EQ(le32(r, 205), 123456);
  EXPECT_EQ(le32(r, 209), 2);
}

TEST(UserIndexRecord, RoundTripCarriesOnlyIndexFields) {
  const UserNode u = sample_user();
  const UserNode back = TEV_TmpUsers::from_node(u).to_node();
  EXPECT_EQ(back.name, u.name);
  EXPECT_EQ(back.alias, u.alias);
  EXPECT_EQ(back.city, u.city);
  EXPECT_EQ(back.calls, u.calls);
  EXPECT_EQ(back.posts, u.posts);
  EXPECT_EQ(back.uploads, u.uploads);
  EXPECT_EQ(back.downloads, u.downloads);
  EXPECT_EQ(back.upload_kb, u.upload_kb);
  EXPECT_EQ(back.download_kb, u.download_kb);
  // Dates are compared as formatted text, which covers day, month and year but not the time
  // fields.
  EXPECT_EQ(back.birth_date.format_date(6), "02-28-1970");
  EXPECT_EQ(back.subscription_date.format_date(6), "12-31-2040");
  EXPECT_FALSE(back.excluded);
  EXPECT_EQ(back.security, 0);
  EXPECT_EQ(back.credit, 0);
  EXPECT_EQ(back.days_to_add, 0);
}

TEST(UserIndexRecord, LongTextsAreCutAndTerminated) {
  UserNode u;
  // The three lengths are far over the limit, one byte over it and exactly on it.
  u.name = std::string(80, 'N');
  u.alias = std::string(51, 'A');
  u.city = std::string(50, 'C');
  const TEV_TmpUsers r = TEV_TmpUsers::from_node(u);
  // Each text field is 51 bytes wide, so its last byte sits at start + 50: 50, 101 and 152. That
  // byte must stay NUL even when the text fills the other 50.
  EXPECT_EQ(r.data()[50], 0);
  EXPECT_EQ(r.data()[101], 0);
  EXPECT_EQ(r.data()[152], 0);
  EXPECT_EQ(r.name(), std::string(50, 'N'));
  EXPECT_EQ(r.alias(), std::string(50, 'A'));
  EXPECT_EQ(r.city(), std::string(50, 'C'));
}

TEST(UserNodeText, ClampStopsAtNulAndFieldWidth) {
  struct Case {
    std::string in, out;
  };
  // The case with an embedded NUL passes its length of 4 explicitly; built from the bare literal,
  // the string would already end at "Bo" and the clamp would have nothing to cut.
  const Case cases[] = {
      {"", ""},
      {"Bob", "Bob"},
      {std::string("Bo\0b", 4), "Bo"},
      {std::string(50, 'x'), std::string(50, 'x')},
      {std::string(60, 'y'), std::string(50, 'y')},
      {"\x8e\x99rjan", "\x8e\x99rjan"},  // CP437 bytes kept as they are
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_node_text(c.in), c.out);
}

}  // namespace
