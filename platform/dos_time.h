// DOS date and time words, file times, and the injectable clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace dos {

// Broken-down local time as DOS keeps it (no time zone).
struct LocalTime {
  int year = 1980, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
  int hundredths = 0;
  int weekday = 0;  // 0 Sunday .. 6 Saturday
};

// DOS date word: (year-1980)<<9 | month<<5 | day.  Time word:
// hour<<11 | minute<<5 | second/2.
std::uint16_t dos_date(const LocalTime& t);
std::uint16_t dos_time(const LocalTime& t);
LocalTime from_dos(std::uint16_t date, std::uint16_t time);

// Host time_t <-> local broken-down time (the host's local time zone).
LocalTime local_from_time_t(std::time_t t);
std::time_t time_t_from_local(const LocalTime& t);

// Modification time of a file as DOS words; false when the file is missing.
bool get_file_time(std::string_view path, std::uint16_t& date, std::uint16_t& time);
bool set_file_time(std::string_view path, std::uint16_t date, std::uint16_t time);

// The clock seam.  Tests install their own; the default reads the system
// clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;             // local date and time
  virtual std::int64_t monotonic_ms() = 0; // for elapsed times
};
Clock& clock();
// Installs a clock (nullptr restores the system clock).  The caller keeps
// ownership.
void set_clock(Clock* c);

// A clock that stays where tests put it.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime t) : t_(t) {}
  LocalTime now() override { return t_; }
  std::int64_t monotonic_ms() override { return ms_; }
  void set(LocalTime t) { t_ = t; }
  void advance_ms(std::int64_t ms) { ms_ += ms; }

 private:
  LocalTime t_;
  std::int64_t ms_ = 0;
};

}  // namespace dos
