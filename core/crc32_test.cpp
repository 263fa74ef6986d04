/*
 * Checks the Crc32 forms against fixed sums and against one another, then the file form against
 * block sums of the same bytes. The file test writes its data into a sandbox and reads it back by
 * DOS path and by host path.
 */
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/sandbox.h"

namespace {

// The fixed sum 0xCBF43926 is the complemented one, so the block form must give its inverse,
// 0x340BC6D9. Empty input leaves the register at 0xFFFFFFFF, which the complemented forms turn
// into 0. The NUL case passes the length 7, since a plain literal would already be cut at the NUL
// before the call.
TEST(Crc32Test, FormsAgainstKnownValues) {
  struct Case {
    const char* what;
    std::uint32_t got, want;
  } cases[] = {
      {"check value", Crc32::crc32_string("123456789"), 0xCBF43926u},
      {"block is raw", Crc32::crc32_block("123456789", 9), ~0xCBF43926u},
      {"upper abc", Crc32::crc32_upper("abc"), 0xA3830348u},
      {"upper ABC", Crc32::crc32_upper("ABC"), 0xA3830348u},
      {"string abc keeps case", Crc32::crc32_string("abc"), 0x352441C2u},
      {"upper raw abc", Crc32::crc32_upper_raw("abc"), 0x5C7CFCB7u},
      {"lower raw ABC", Crc32::crc32_lower_raw("ABC"), 0xCADBBE3Du},
      {"empty string", Crc32::crc32_string(""), 0u},
      {"empty upper", Crc32::crc32_upper(""), 0u},
      {"empty upper raw", Crc32::crc32_upper_raw(""), 0xFFFFFFFFu},
      {"empty lower raw", Crc32::crc32_lower_raw(""), 0xFFFFFFFFu},
      {"empty block", Crc32::crc32_block(nullptr, 0), 0xFFFFFFFFu},
      // A text ends at its first NUL.
      {"upper cut at NUL", Crc32::crc32_upper(std::string("abc\0def", 7)), 0xA3830348u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Crc32Test, CaseFoldingTouchesAsciiLettersOnly) {
  // CP437 letters with accents (0x81 u-umlaut, 0x9A U-umlaut, 0x84, 0x8E)
  // and the bytes next to the ASCII letter ranges stay as they are.
  const std::string mixed = "\x81\x9A\x84\x8E@[`{ aZ";
  EXPECT_EQ(Crc32::crc32_upper(mixed), Crc32::crc32_string("\x81\x9A\x84\x8E@[`{ AZ"));
  // The raw form has no final complement, so the complemented sum is inverted before comparing.
  EXPECT_EQ(Crc32::crc32_lower_raw(mixed), ~Crc32::crc32_string("\x81\x9A\x84\x8E@[`{ az"));
  EXPECT_EQ(Crc32::crc32_upper_raw(mixed), ~Crc32::crc32_upper(mixed));
}

TEST(Crc32Test, LowerRawTakesTextsOfAnyLength) {
  // 300 characters are more than a length held in one byte could count.
  std::string upper(300, 'Q'), lower(300, 'q');
  EXPECT_EQ(Crc32::crc32_lower_raw(upper), Crc32::crc32_block(lower.data(), lower.size()));
}

TEST(Crc32Test, UpdateContinuesAcrossChunks) {
  std::uint32_t reg = Crc32::update(Crc32::kStart, "1234", 4);
  reg = Crc32::update(reg, "56789", 5);
  EXPECT_EQ(reg, Crc32::crc32_block("123456789", 9));
}

TEST(Crc32Test, FileFromAnOffsetToItsEnd) {
  testing_support::Sandbox box('Q');
  std::string data;
  // i * 7 alone repeats after 256 bytes; adding i / 256 makes the 4096-byte blocks differ, so a
  // block read twice or from the wrong place changes the sum. 10000 bytes make two full blocks and
  // a rest of 1808.
  for (int i = 0; i < 10000; ++i) data += static_cast<char>((i * 7 + i / 256) & 0xFF);  // beyond two blocks
  box.write("DATA.BIN", data);

  struct Case {
    std::int64_t offset;
    std::uint32_t want;
  } cases[] = {
      {0, Crc32::crc32_block(data.data(), data.size())},
      {4096, Crc32::crc32_block(data.data() + 4096, data.size() - 4096)},
      {9999, Crc32::crc32_block(data.data() + 9999, 1)},
      {10000, 0xFFFFFFFFu},
      {20000, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Crc32::crc32_file(box.dos("DATA.BIN"), c.offset, &ok), c.want) << c.offset;
    EXPECT_TRUE(ok) << c.offset;
  }
  EXPECT_EQ(Crc32::crc32_file(box.host("DATA.BIN"), 0), cases[0].want);  // a host path does too

  // Starts as true so that the check below proves the call cleared it.
  bool ok = true;
  EXPECT_EQ(Crc32::crc32_file(box.dos("MISSING.BIN"), 0, &ok), 0u);
  EXPECT_FALSE(ok);
}

}  // namespace
