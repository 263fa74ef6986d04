/*
 * Checks the packing of dates and times into DOS words and back, the conversion through the host's
 * time zone, file times on a sandbox file, and the swapping of the clock. The installed clock is
 * state shared by the whole process, so the test that replaces it also puts the system clock back.
 */
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include "testing/sandbox.h"

namespace {

TEST(DosTime, WordsRoundTrip) {
  struct Case {
    dos::LocalTime t;
    std::uint16_t date, time;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x0021, 0x0000},
      {{2024, 2, 29, 23, 59, 59}, static_cast<std::uint16_t>((44 << 9) | (2 << 5) | 29),
       static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)},
      {{2107, 12, 31, 12, 30, 10}, static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
       static_cast<std::uint16_t>((12 << 11) | (30 << 5) | 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::dos_date(c.t), c.date);
    EXPECT_EQ(dos::dos_time(c.t), c.time);
    dos::LocalTime back = dos::from_dos(c.date, c.time);
    EXPECT_EQ(back.year, c.t.year);
    EXPECT_EQ(back.month, c.t.month);
    EXPECT_EQ(back.day, c.t.day);
    EXPECT_EQ(back.hour, c.t.hour);
    EXPECT_EQ(back.minute, c.t.minute);
    EXPECT_EQ(back.second, c.t.second / 2 * 2);  // two-second units
  }
  EXPECT_EQ(dos::from_dos(0x0021, 0).weekday, 2);  // 1 Jan 1980 was a Tuesday
  // 29 February still counts in the year before: 2023 + 505 - 20 + 5 + 3 + 29 = 2545, which leaves
  // 4, a Thursday.
  EXPECT_EQ(dos::from_dos(dos::dos_date({2024, 2, 29}), 0).weekday, 4);
  // Outside the DOS range: clamped, not wrapped.
  EXPECT_EQ(dos::dos_date({1970, 6, 1}), 0x0021);
  EXPECT_EQ(dos::dos_date({2200, 6, 1}), dos::dos_date({2107, 12, 31}));
}

TEST(DosTime, LocalTimeConversionsAgree) {
  dos::LocalTime t{2023, 7, 14, 13, 45, 30};
  std::time_t tt = dos::time_t_from_local(t);
  dos::LocalTime back = dos::local_from_time_t(tt);
  EXPECT_EQ(back.year, 2023);
  EXPECT_EQ(back.month, 7);
  EXPECT_EQ(back.day, 14);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 45);
  EXPECT_EQ(back.second, 30);
  EXPECT_EQ(back.weekday, 5);
}

TEST(DosTime, FileTimes) {
  testing_support::Sandbox sb('C');
  sb.write("F.TXT", "x");
  // The seconds are even because the time word drops odd ones; 44 is stored as 22 and compares
  // equal after the round trip.
  std::uint16_t d = dos::dos_date({1999, 12, 31}), t = dos::dos_time({1999, 12, 31, 23, 58, 44});
  ASSERT_TRUE(dos::set_file_time("C:\\f.txt", d, t));
  std::uint16_t d2 = 0, t2 = 0;
  ASSERT_TRUE(dos::get_file_time("C:\\F.TXT", d2, t2));
  EXPECT_EQ(d2, d);
  EXPECT_EQ(t2, t);
  EXPECT_FALSE(dos::get_file_time("C:\\NONE.TXT", d2, t2));
  EXPECT_FALSE(dos::set_file_time("C:\\NONE.TXT", d, t));
}

TEST(DosTime, ClockSeam) {
  dos::FixedClock fixed({2001, 9, 8, 7, 6, 5});
  dos::set_clock(&fixed);
  EXPECT_EQ(dos::clock().now().year, 2001);
  fixed.advance_ms(1500);
  EXPECT_EQ(dos::clock().monotonic_ms(), 1500);
  // Must come before fixed goes out of scope, or the installed pointer would dangle for later
  // tests.
  dos::set_clock(nullptr);
  EXPECT_GE(dos::clock().now().year, 2024);
  std::int64_t a = dos::clock().monotonic_ms();
  // Two readings may fall in the same millisecond, so equality is accepted.
  EXPECT_GE(dos::clock().monotonic_ms(), a);
}

}  // namespace
