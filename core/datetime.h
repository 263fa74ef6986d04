// The date and time value of the system.
//
// A DateTime holds the local date and time as DOS keeps them, with no time
// zone.  Seconds since 1970 are counted from the fields as if they were
// universal time and converted back the same way.  Every calendar
// computation follows the Gregorian calendar in 64-bit arithmetic, so
// weekdays, days of the year and day counts stay right after January 2038
// and across 2100.
//
// Stored layout (18 bytes, little-endian), kept byte for byte inside other
// records: int16 second, minute, hour, day, month, year, weekday (1 Sunday
// .. 7 Saturday), day of year (1 = 1 January), then the date separator and
// the time separator characters.  -1 in one of the eight numbers means the
// field is not set.
//
// Each set_* routine builds a complete value: it clears the eight fields to
// -1, sets the fields it knows, fills every field still -1 from the
// breakdown of the value's seconds since 1970 (so the weekday and the day of
// the year always belong to the value's own date) and resets the
// separators to "-" and ":".
//
// Fields out of their ranges (month 0 or 13, day 0 or 40) are never used to
// index a table: in the calendar arithmetic a month beyond 12 runs on into
// the next year and a day beyond the month's end into the next month; the
// names and formats show such a month as "Invalid" / "Inv".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class DateTime {
 public:
  static constexpr std::size_t kSize = 18;

  // How a two-digit year (0-99) becomes a full year.
  enum class Years {
    // 19yy or 20yy, whichever lies from 79 years before to 20 years after
    // the clock's current year (in 2026: 00-46 are 2000-2046, 47-99 are
    // 1947-1999).
    around_today,
    // A birth date, never in the future: as around_today, but a date that
    // would lie after today goes back 100 years.
    birth,
  };

  // An empty value: the eight fields not set (-1), separators "-" and ":".
  DateTime() = default;

  // All eight fields to -1.
  void clear_fields();

  // The clock's current date and time (dos::clock(); hundredths dropped).
  void set_now();
  // The six fields as given; a year 0-99 is a two-digit year (`rule`).
  void set_fields(int year, int month, int day, int hour, int minute, int second,
                  Years rule = Years::around_today);
  // Every field from a count of seconds since 1 January 1970 00:00:00.  A
  // count outside the years 1 to 9999 is taken as the nearest end of that
  // span.
  void set_unix_time(std::int64_t seconds);
  // A date text and a time text, read by their lengths (either may be
  // empty; a text ends at its first NUL; the separator characters may be
  // anything):
  //   date 8 "MM-DD-YY", 10 "MM-DD-YYYY", 9 "DD-Mon-YY", 11 "DD-Mon-YYYY";
  //   time 5 "HH:MM", 8 "HH:MM:SS".
  // Fields that are not read are 0.  A month name that is none of Jan..Dec
  // (any case) gives month 13.  Two-digit years follow `rule`.
  void parse_date_time(std::string_view date, std::string_view time, Years rule = Years::around_today);
  // A DOS file date and time word.
  void set_dos_time(std::uint16_t date, std::uint16_t time);
  // Day `count` counted from 1 January of `base_year` (count 1), time
  // 00:00:00.  A count below 1 gives day 0 of January of the base year (a
  // day that matches no real date); a count beyond 31 December 32767 gives
  // that day.
  void set_year_day(int base_year, std::int32_t count);

  int second() const { return second_; }
  int minute() const { return minute_; }
  int hour() const { return hour_; }
  int hour12() const;  // hour mod 12, 0 shown as 12
  int day() const { return day_; }
  int month() const { return month_; }
  int year() const { return year_; }
  int weekday() const { return weekday_; }  // 1 Sunday .. 7 Saturday
  int day_of_year() const { return day_of_year_; }
  char date_separator() const { return date_sep_; }
  char time_separator() const { return time_sep_; }
  void set_date_separator(char c) { date_sep_ = c; }
  void set_time_separator(char c) { time_sep_ = c; }

  // "January".."December", else "Invalid"; the abbreviations are the first
  // three letters ("Inv").
  std::string month_name() const;
  std::string month_abbrev() const;
  // "Sunday".."Saturday" for weekdays 1-7, else "Invalid"; abbreviations
  // the first three letters.
  std::string weekday_name() const;
  std::string weekday_abbrev() const;
  // "Tue Mar 05 13:05:09 2024".
  std::string ctime_text() const;

  // Time codes 20 (hh:mm:ss, 12-hour), 21 (HH:MM:SS), 22 (hh:mm, 12-hour),
  // 23 (HH:MM); any other code gives "INVALID".
  std::string format_time(int code) const;
  // Date codes 0-5 MM-DD-YY, MM-YY-DD, DD-MM-YY, DD-YY-MM, YY-MM-DD,
  // YY-DD-MM; 6-11 the same orders with four-digit years; 12 "05 Mar 24",
  // 13 "05 Mar 2024", 14 "05 Mar 24 13:05:09"; any other code "INVALID".
  std::string format_date(int code) const;

  // Seconds since 1970 of the value's own fields.
  std::int64_t unix_time() const;
  static std::int64_t seconds_since_1970(int year, int month, int day, int hour, int minute, int second);

  // The DOS date and time words (second halved, truncating; each part
  // masked to its bit width).
  void to_dos_time(std::uint16_t& date, std::uint16_t& time) const;

  // The date's position counted from 1 January of `base_year` (day 1).
  std::int32_t day_number(int base_year) const;
  // Today (set_now) minus this date, in days.
  std::int32_t age_in_days() const;
  // This date minus `other`, in days.
  std::int32_t days_between(const DateTime& other) const;
  // `other` minus this date, in days.
  std::int32_t days_until(const DateTime& other) const;

  // The two-digit year `yy` (0-99) as a full year by the clock's window
  // (Years::around_today); other values come back unchanged.
  static int full_year(int yy);

  // The 18-byte stored layout.
  void to_bytes(std::uint8_t* out) const;
  void from_bytes(const std::uint8_t* in);

 private:
  void fill_unset(std::int64_t t);
  void finish();
  void apply_birth_rule();

  std::int16_t second_ = -1, minute_ = -1, hour_ = -1;
  std::int16_t day_ = -1, month_ = -1, year_ = -1;
  std::int16_t weekday_ = -1, day_of_year_ = -1;
  char date_sep_ = '-', time_sep_ = ':';
};
