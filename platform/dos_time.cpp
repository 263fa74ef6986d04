// DOS date and time words, file times and the system clock.
#include "platform/dos_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos_path.h"

namespace dos {

namespace {

// January and February count as the end of the year before, so a leap day comes last; t holds each
// month's day offset modulo 7. For 1 January 1980, y becomes 1979 and 1979 + 494 - 19 + 4 + 0 + 1
// = 2459, which leaves 2, a Tuesday.
int weekday_of(int y, int m, int d) {
  // Sakamoto's method: 0 = Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // from_dos passes a four-bit month, so 0 and 13 to 15 can arrive and would index outside t; they
  // yield 0, the same value as Sunday.
  if (m < 1 || m > 12) return 0;
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

LocalTime from_tm(const std::tm& tm) {
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.weekday = tm.tm_wday;
  return t;
}

class SystemClock : public Clock {
 public:
  LocalTime now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime t = local_from_time_t(ts.tv_sec);
    // One hundredth is 10,000,000 ns, so the result runs from 0 to 99.
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }
  std::int64_t monotonic_ms() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};

SystemClock system_clock;
Clock* installed = nullptr;

}  // namespace

// Times outside the DOS range (1980-2107) are clamped to its ends.
std::uint16_t dos_date(const LocalTime& t) {
  if (t.year < 1980) return (1 << 5) | 1;
  if (t.year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>(((t.year - 1980) << 9) | ((t.month & 15) << 5) | (t.day & 31));
}

std::uint16_t dos_time(const LocalTime& t) {
  // The year decides here as well, so both words clamp together: a 1970 time becomes 1 January
  // 1980, 00:00:00, whatever its hour.
  if (t.year < 1980) return 0;
  if (t.year > 2107) return static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
  return static_cast<std::uint16_t>(((t.hour & 31) << 11) | ((t.minute & 63) << 5) | ((t.second / 2) & 31));
}

LocalTime from_dos(std::uint16_t date, std::uint16_t time) {
  LocalTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 15;
  t.day = date & 31;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 63;
  t.second = (time & 31) * 2;
  t.weekday = weekday_of(t.year, t.month, t.day);
  return t;
}

LocalTime local_from_time_t(std::time_t t) {
  std::tm tm{};
  // A failed conversion gives the default value, 1 January 1980 at midnight.
  if (!::localtime_r(&t, &tm)) return LocalTime{};
  return from_tm(tm);
}

std::time_t time_t_from_local(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value lets mktime work out whether daylight saving applies; 0 would shift summer
  // times in zones that have it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

bool get_file_time(std::string_view path, std::uint16_t& date, std::uint16_t& time) {
  Resolved r = resolve(path);
  struct stat st;
  // On failure date and time keep the caller's values.
  if (r.err != Err::ok || ::stat(r.host.c_str(), &st) != 0) return false;
  LocalTime t = local_from_time_t(st.st_mtime);
  date = dos_date(t);
  time = dos_time(t);
  return true;
}

bool set_file_time(std::string_view path, std::uint16_t date, std::uint16_t time) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return false;
  timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;  // access time stays
  ts[1].tv_sec = time_t_from_local(from_dos(date, time));
  ts[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, r.host.c_str(), ts, 0) == 0;
}

Clock& clock() { return installed ? *installed : system_clock; }
// Only the pointer is kept, so the clock must stay alive until another call replaces it.
void set_clock(Clock* c) { installed = c; }

}  // namespace dos
