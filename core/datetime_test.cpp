/*
 * Checks DateTime against hand-worked calendar results while the clock stands still. The fixture
 * installs its own FixedClock before a test and takes it out afterwards, so whatever depends on
 * "now" (two-digit years, birth dates, set_now, ages) has one right answer. Most tests walk a
 * table of cases: they build a value through one of the set or parse routines, then compare its
 * fields as plain text made by ymd() and hms(). Several also convert the value back, so that the
 * two directions of a conversion are held to each other.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/dos_time.h"

namespace {

dos::LocalTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  dos::LocalTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

// Every test runs against a clock standing at Monday 15 June 2026, 10:00.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { dos::set_clock(&clock_); }
  // The installed pointer refers to a member of the fixture, so it is taken out before the fixture
  // is destroyed. GoogleTest builds a new fixture for each test, so a clock moved by one test does
  // not reach the next.
  void TearDown() override { dos::set_clock(nullptr); }
  dos::FixedClock clock_{at(2026, 6, 15, 10, 0, 0)};
};

struct Ymd {
  int y, m, d;
};
// The fields are printed as stored, without padding or correction, so a month 15 or a day 0 shows
// up in the comparison.
std::string ymd(const DateTime& t) {
  return std::to_string(t.year()) + "-" + std::to_string(t.month()) + "-" + std::to_string(t.day());
}
std::string hms(const DateTime& t) {
  return std::to_string(t.hour()) + ":" + std::to_string(t.minute()) + ":" + std::to_string(t.second());
}
// Goes through set_fields with the default rule, so a year 0-99 is moved into the clock's window:
// make(46, 1, 1) is in 2046, not in the year 46.
DateTime make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DateTime t;
  t.set_fields(y, mo, d, h, mi, s);
  return t;
}

TEST_F(DateTimeTest, WeekdayAndDayOfYearFollowTheDateAcrossCenturiesAnd2038) {
  // 1 March tells the leap years apart: it is day 61 in 2000 (31 + 29 + 1) but day 60 in 2100,
  // which has no 29 February.
  struct Case {
    int y, m, d, weekday, yday;
  } cases[] = {
      {1970, 1, 1, 5, 1},     {2024, 3, 5, 3, 65},    {2024, 12, 31, 3, 366}, {2023, 12, 31, 1, 365},
      {2038, 1, 19, 3, 19},   {2038, 1, 20, 4, 20},   {2038, 2, 1, 2, 32},    {2100, 3, 1, 2, 60},
      {2000, 3, 1, 4, 61},    {2400, 2, 29, 3, 60},   {1999, 12, 31, 6, 365}, {2026, 6, 15, 2, 166},
  };
  for (const Case& c : cases) {
    // The last second of the day puts 19 January 2038 past 03:14:07, where a signed 32-bit count
    // of seconds ends.
    DateTime t = make(c.y, c.m, c.d, 23, 59, 59);
    SCOPED_TRACE(ymd(t));
    EXPECT_EQ(t.year(), c.y);
    EXPECT_EQ(t.weekday(), c.weekday);
    EXPECT_EQ(t.day_of_year(), c.yday);
    EXPECT_EQ(make(c.y, c.m, c.d).weekday(), c.weekday);  // not the hour's business
  }
}

TEST_F(DateTimeTest, TwoDigitYearsLieWithinTwentyYearsAheadOfTheClock) {
  struct Case {
    int in, out;
  } in_2026[] = {{0, 2000}, {19, 2019}, {20, 2020}, {46, 2046}, {47, 1947}, {99, 1999}, {100, 100}, {1999, 1999}};
  // set_fields and full_year must agree. 100 and 1999 are not two-digit years and stay as they
  // are.
  for (const Case& c : in_2026) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(make(c.in, 1, 1).year(), c.out);
    EXPECT_EQ(DateTime::full_year(c.in), c.out);
  }
  // The window moves with the clock.
  clock_.set(at(2090, 1, 1));
  // With the clock in 2090 the window runs from 2011 to 2110, so 10 and 11 fall a century apart.
  EXPECT_EQ(DateTime::full_year(10), 2110);
  EXPECT_EQ(DateTime::full_year(11), 2011);
  EXPECT_EQ(DateTime::full_year(99), 2099);
}

TEST_F(DateTimeTest, TwoDigitBirthYearsNeverLieInTheFuture) {
  using Y = DateTime::Years;
  struct Case {
    int y, m, d, out;
  } cases[] = {
      {26, 6, 15, 2026},  // today
      {26, 6, 16, 1926},  // tomorrow
      {26, 12, 1, 1926},  {30, 1, 1, 1930}, {46, 1, 1, 1946}, {10, 5, 1, 2010}, {80, 5, 1, 1980},
      {2030, 1, 1, 2030},  // four digits are taken as written
  };
  // The window is applied first, then the comparison with today: 30 becomes 2030, lies ahead of
  // June 2026 and goes back to 1930, while 10 becomes 2010 and stays. The comparison uses the
  // whole date, so 15 and 16 June of year 26 end a century apart.
  for (const Case& c : cases) {
    DateTime t;
    t.set_fields(c.y, c.m, c.d, 0, 0, 0, Y::birth);
    EXPECT_EQ(t.year(), c.out) << c.y << "-" << c.m << "-" << c.d;
  }
  DateTime t;
  t.parse_date_time("12-31-30", "", Y::birth);
  EXPECT_EQ(t.year(), 1930);
  // The same text under the default rule keeps its future year; only Years::birth moves it back.
  t.parse_date_time("12-31-30", "");
  EXPECT_EQ(t.year(), 2030);
  t.parse_date_time("16-Jun-26", "", Y::birth);
  EXPECT_EQ(ymd(t), "1926-6-16");
}

TEST_F(DateTimeTest, ParseReadsDateAndTimeByTheirLengths) {
  struct Case {
    // The texts are std::string because one case holds a NUL: 8 date characters, the NUL and
    // "junk" make the 13 given to its constructor. Cut at the NUL, the text has length 8 and reads
    // as MM-DD-YY.
    std::string date, time, ymd, hms;
  } cases[] = {
      {"12-31-99", "23:59", "1999-12-31", "23:59:0"},
      {"12/31/1999", "23:59:58", "1999-12-31", "23:59:58"},
      {"31-Dec-1999", "", "1999-12-31", "0:0:0"},
      {"31-dec-99", "", "1999-12-31", "0:0:0"},
      {"05 MAR 24", "7.08", "2024-3-5", "0:0:0"},  // time of 4 characters is not read
      {"31-Xyz-99", "", "1999-13-31", "0:0:0"},
      {"1234567", "12:34", "0-0-0", "12:34:0"},
      {"", "", "0-0-0", "0:0:0"},
      {"03-05-24", "13-05-09", "2024-3-5", "13:5:9"},
      {std::string("03-05-24\0junk", 13), "", "2024-3-5", "0:0:0"},  // the text ends at its NUL
      {"ab-cd-ef", "", "0-0-0", "0:0:0"},
  };
  for (const Case& c : cases) {
    DateTime t;
    t.parse_date_time(c.date, c.time);
    SCOPED_TRACE(c.date + " " + c.time);
    EXPECT_EQ(ymd(t), c.ymd);
    EXPECT_EQ(hms(t), c.hms);
    // Separators in the text are skipped, not adopted: "12/31/1999" still gives a value that
    // prints with "-".
    EXPECT_EQ(t.date_separator(), '-');
    EXPECT_EQ(t.time_separator(), ':');
  }
}

TEST_F(DateTimeTest, MonthsAndDaysOutOfRangeGiveDefinedResults) {
  DateTime bad;
  bad.parse_date_time("31-Xyz-99", "");  // month 13 runs on into January 2000
  EXPECT_EQ(bad.month_abbrev(), "Inv");
  EXPECT_EQ(bad.month_name(), "Invalid");
  // The formats show the stored month 13, whereas the weekday and day of the year below belong to
  // the real date it runs on to, Monday 31 January 2000.
  EXPECT_EQ(bad.format_date(0), "13-31-99");
  EXPECT_EQ(bad.weekday(), 2);
  EXPECT_EQ(bad.day_of_year(), 31);
  EXPECT_EQ(bad.day_number(1600), make(2000, 1, 31).day_number(1600));

  EXPECT_EQ(DateTime::seconds_since_1970(1999, 13, 1, 0, 0, 0), make(2000, 1, 1).unix_time());
  EXPECT_EQ(DateTime::seconds_since_1970(2000, 0, 1, 0, 0, 0), make(1999, 12, 1).unix_time());
  EXPECT_EQ(DateTime::seconds_since_1970(2000, 3, 0, 0, 0, 0), make(2000, 2, 29).unix_time());
  // Month -30000 is 30001 months before January 2000, that is 2501 years back and 11 months
  // forward: December of 2000 - 2501. Day 40 is 39 days after the first.
  EXPECT_EQ(DateTime::seconds_since_1970(2000, -30000, 40, 0, 0, 0),
            DateTime::seconds_since_1970(2000 - 2501, 12, 1, 0, 0, 0) + 39 * 86400LL);

  // The all-ones DOS words: month 15, hour 31, minute 63.
  DateTime d;
  // The seven year bits give 1980 + 127 = 2107, and the five bits of the second give 31, doubled
  // to 62.
  d.set_dos_time(0xFFFF, 0xFFFF);
  EXPECT_EQ(ymd(d), "2107-15-31");
  EXPECT_GE(d.weekday(), 1);
  EXPECT_LE(d.weekday(), 7);
  EXPECT_GE(d.day_of_year(), 1);
  EXPECT_LE(d.day_of_year(), 366);
  std::uint16_t dw = 0, tw = 0;
  // Both words come back unchanged only because the fields are kept as read and not corrected to a
  // real date.
  d.to_dos_time(dw, tw);
  EXPECT_EQ(dw, 0xFFFF);
  EXPECT_EQ(tw, 0xFFFF);
}

TEST_F(DateTimeTest, DosWordsConvertBothWays) {
  DateTime t;
  // 0x5865 splits into 44, 3 and 5 (1980 + 44 = 2024, March, day 5); 0x70A4 into 14, 5 and 4, the
  // last doubled to 8 seconds.
  t.set_dos_time(0x5865, 0x70A4);
  EXPECT_EQ(ymd(t), "2024-3-5");
  EXPECT_EQ(hms(t), "14:5:8");
  EXPECT_EQ(t.weekday(), 3);
  std::uint16_t date = 0, time = 0;
  t.to_dos_time(date, time);
  EXPECT_EQ(date, 0x5865);
  EXPECT_EQ(time, 0x70A4);

  make(2024, 3, 5, 14, 5, 9).to_dos_time(date, time);  // an odd second comes back one earlier
  EXPECT_EQ(time, 0x70A4);
  t.set_dos_time(0, 0);
  EXPECT_EQ(ymd(t), "1980-0-0");
}

TEST_F(DateTimeTest, UnixTimeInBothDirectionsPast2038) {
  struct Case {
    std::int64_t secs;
    std::string ymd, hms;
    int weekday, yday;
  } cases[] = {
      {0, "1970-1-1", "0:0:0", 5, 1},
      {86400, "1970-1-2", "0:0:0", 6, 2},
      {1709643909, "2024-3-5", "13:5:9", 3, 65},
      {2147483647, "2038-1-19", "3:14:7", 3, 19},
      {2147483648LL, "2038-1-19", "3:14:8", 3, 19},
      {4102444800LL, "2100-1-1", "0:0:0", 6, 1},
      {-1, "1969-12-31", "23:59:59", 4, 365},
  };
  // The count -1 needs division that rounds down: day -1 with 86399 seconds left, which is
  // 23:59:59 on 31 December 1969. The counts 2147483647 and 2147483648 stand on either side of the
  // signed 32-bit limit.
  for (const Case& c : cases) {
    DateTime t;
    t.set_unix_time(c.secs);
    SCOPED_TRACE(c.secs);
    EXPECT_EQ(ymd(t), c.ymd);
    EXPECT_EQ(hms(t), c.hms);
    EXPECT_EQ(t.weekday(), c.weekday);
    EXPECT_EQ(t.day_of_year(), c.yday);
    EXPECT_EQ(t.unix_time(), c.secs);
  }
  // Adding days through the seconds (as a subscription is extended) in 2038.
  DateTime sub = make(2038, 1, 10);
  DateTime later;
  later.set_unix_time(sub.unix_time() + 30 * 86400LL);
  EXPECT_EQ(ymd(later), "2038-2-9");
  EXPECT_EQ(later.weekday(), 3);

  // Absurd counts stay within the years 1 to 9999.
  DateTime far;
  far.set_unix_time(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ymd(far) + " " + hms(far), "9999-12-31 23:59:59");
  far.set_unix_time(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ymd(far) + " " + hms(far), "1-1-1 0:0:0");
}

TEST_F(DateTimeTest, YearDayWalksTheCalendar) {
  struct Case {
    int base;
    std::int32_t n;
    std::string ymd;
  } cases[] = {
      {2023, 31, "2023-1-31"},      {2023, 365, "2023-12-31"},   {2023, 366, "2024-1-1"},
      {2024, 366, "2024-12-31"},    {1900, 60, "1900-3-1"},      {1600, 154928, "2024-3-5"},
      {1900, 46187, "2026-6-15"},   {2024, 60, "2024-2-29"},     {2100, 60, "2100-3-1"},
      {1600, 0, "1600-1-0"},        {1600, -5, "1600-1-0"},      {1600, std::numeric_limits<std::int32_t>::max(), "32767-12-31"},
  };
  for (const Case& c : cases) {
    DateTime t;
    t.set_year_day(c.base, c.n);
    SCOPED_TRACE(std::to_string(c.base) + "+" + std::to_string(c.n));
    EXPECT_EQ(ymd(t), c.ymd);
    EXPECT_EQ(hms(t), "0:0:0");
    // Counts below 1 and the one beyond year 32767 are replaced by a limit, so the original count
    // cannot be recovered from the date.
    if (c.n >= 1 && c.n < 1000000) {
      EXPECT_EQ(t.day_number(c.base), c.n);
    }
  }
}

TEST_F(DateTimeTest, DayNumbersAndDifferences) {
  EXPECT_EQ(make(1600, 1, 1).day_number(1600), 1);
  EXPECT_EQ(make(1970, 1, 1).day_number(1970), 1);
  // 19 January 2038 lies 24855 days after 1 January 1970; 13 more reach 1 February, and counting
  // the first day as 1 gives 24869.
  EXPECT_EQ(make(2038, 2, 1).day_number(1970), 24869);
  EXPECT_EQ(make(2024, 3, 5).day_number(1600), 154928);

  struct Case {
    Ymd a, b;
    int days;
  } cases[] = {
      {{2023, 3, 1}, {2023, 2, 28}, 1},  {{2024, 3, 1}, {2024, 2, 28}, 2},  {{2100, 3, 1}, {2100, 2, 28}, 1},
      {{2000, 3, 1}, {2000, 2, 28}, 2},  {{2024, 1, 1}, {2023, 12, 31}, 1}, {{2023, 12, 31}, {2024, 1, 1}, -1},
      {{2026, 6, 15}, {1900, 1, 1}, 46186},  // beyond 16 bits
  };
  for (const Case& c : cases) {
    // The hours are set against the dates: 1 March 01:00 is only two hours after 28 February
    // 23:00, yet must count as one day. Dividing the difference in seconds by 86400 would give 0.
    DateTime a = make(c.a.y, c.a.m, c.a.d, 1, 0, 0), b = make(c.b.y, c.b.m, c.b.d, 23, 0, 0);
    SCOPED_TRACE(ymd(a) + " - " + ymd(b));
    EXPECT_EQ(a.days_between(b), c.days);
    EXPECT_EQ(a.days_until(b), -c.days);
  }

  EXPECT_EQ(make(2026, 6, 5).age_in_days(), 10);
  EXPECT_EQ(make(2026, 6, 20).age_in_days(), -5);
  // A hundred years of 365 days plus the 25 leap days from 1928 to 2024.
  EXPECT_EQ(make(1926, 6, 15).age_in_days(), 36525);
}

TEST_F(DateTimeTest, NowTakesTheClockAndItsWeekday) {
  for (int hour : {0, 14, 23}) {
    // at() passes no weekday, so Monday (2) and day 64 (31 + 29 + 4) have to follow from the date,
    // whatever the hour.
    clock_.set(at(2024, 3, 4, hour, 0, 0));
    DateTime t;
    t.set_now();
    EXPECT_EQ(t.weekday(), 2);
    EXPECT_EQ(t.day_of_year(), 64);
    EXPECT_EQ(t.hour(), hour);
    EXPECT_EQ(ymd(t), "2024-3-4");
  }
}

TEST_F(DateTimeTest, DateFormats) {
  DateTime t = make(2024, 3, 5, 13, 5, 9);
  // The position in this array is the format code.
  const char* expect[] = {"03-05-24",   "03-24-05",   "05-03-24",   "05-24-03",  "24-03-05",
                          "24-05-03",   "03-05-2024", "03-2024-05", "05-03-2024", "05-2024-03",
                          "2024-03-05", "2024-05-03", "05 Mar 24",  "05 Mar 2024", "05 Mar 24 13:05:09"};
  for (int code = 0; code <= 14; ++code) EXPECT_EQ(t.format_date(code), expect[code]) << code;
  EXPECT_EQ(t.format_date(15), "INVALID");
  EXPECT_EQ(t.format_date(-1), "INVALID");

  t.set_date_separator('/');
  t.set_time_separator('.');
  EXPECT_EQ(t.format_date(0), "03/05/24");
  EXPECT_EQ(t.format_date(10), "2024/03/05");
  // Codes with a month name keep their blanks; only the time part follows the separator set.
  EXPECT_EQ(t.format_date(14), "05 Mar 24 13.05.09");
  EXPECT_EQ(make(2005, 11, 30).format_date(4), "05-11-30");
  EXPECT_EQ(make(2000, 1, 2).format_date(0), "01-02-00");
}

TEST_F(DateTimeTest, TimeFormatsAndTwelveHourClock) {
  struct Case {
    int h, mi, s;
    const char *f20, *f21, *f22, *f23;
  } cases[] = {
      {13, 5, 9, "01:05:09", "13:05:09", "01:05", "13:05"},
      {0, 5, 9, "12:05:09", "00:05:09", "12:05", "00:05"},
      {12, 0, 0, "12:00:00", "12:00:00", "12:00", "12:00"},
      {23, 59, 59, "11:59:59", "23:59:59", "11:59", "23:59"},
  };
  for (const Case& c : cases) {
    DateTime t = make(2024, 3, 5, c.h, c.mi, c.s);
    EXPECT_EQ(t.format_time(20), c.f20);
    EXPECT_EQ(t.format_time(21), c.f21);
    EXPECT_EQ(t.format_time(22), c.f22);
    EXPECT_EQ(t.format_time(23), c.f23);
  }
  EXPECT_EQ(make(2024, 3, 5).format_time(19), "INVALID");
  EXPECT_EQ(make(2024, 3, 5).format_time(24), "INVALID");
}

TEST_F(DateTimeTest, NamesAndCtimeText) {
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  for (int m = 1; m <= 12; ++m) {
    DateTime t = make(2024, m, 1);
    EXPECT_EQ(t.month_name(), months[m - 1]);
    EXPECT_EQ(t.month_abbrev(), std::string(months[m - 1]).substr(0, 3));
  }
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int d = 0; d < 7; ++d) {
    DateTime t = make(2024, 3, 3 + d);  // 3 March 2024 was a Sunday
    EXPECT_EQ(t.weekday_name(), days[d]);
    EXPECT_EQ(t.weekday_abbrev(), std::string(days[d]).substr(0, 3));
  }
  // A value never set holds -1 in month and weekday, which must give the fallback names and not
  // index a table.
  DateTime empty;
  EXPECT_EQ(empty.month_name(), "Invalid");
  EXPECT_EQ(empty.weekday_name(), "Invalid");
  EXPECT_EQ(empty.weekday_abbrev(), "Inv");
  EXPECT_EQ(make(2024, 3, 5, 13, 5, 9).ctime_text(), "Tue Mar 05 13:05:09 2024");
}

TEST_F(DateTimeTest, EighteenByteLayout) {
  DateTime t = make(2024, 3, 5, 13, 5, 9);
  std::uint8_t b[DateTime::kSize];
  t.to_bytes(b);
  // Each number takes two bytes, low byte first: the year 2024 is 0x07E8, stored as E8 07 at
  // offsets 10 and 11.
  const std::vector<std::uint8_t> expect = {9, 0, 5, 0, 13, 0, 5, 0, 3, 0, 0xE8, 0x07, 3, 0, 65, 0, '-', ':'};
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 18), expect);

  DateTime empty;  // unset fields are stored as -1
  empty.to_bytes(b);
  // Stops at 16 because the last two bytes are the separators, which an empty value does have.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0xFF) << i;

  t.set_date_separator('/');
  t.to_bytes(b);
  DateTime back;
  back.from_bytes(b);
  // Code 14 shows the time separator and code 0 the changed date separator, so together they prove
  // that both bytes were read back.
  EXPECT_EQ(back.format_date(14), "05 Mar 24 13:05:09");
  EXPECT_EQ(back.format_date(0), "03/05/24");
  EXPECT_EQ(back.weekday(), 3);
  EXPECT_EQ(back.day_of_year(), 65);
}

}  // namespace
