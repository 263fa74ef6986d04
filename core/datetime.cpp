/*
 * Keeps a date and time as eight 16-bit fields and converts them to and from Unix seconds, DOS
 * date and time words, day counts, texts and a byte record. Apart from set_unix_time() and
 * from_bytes(), the setters clear the fields to -1, store what they were given and end in
 * finish(), which reckons the seconds from those fields and has fill_unset() derive the rest,
 * normally the weekday and the day of the year. Given values out of range stay in their fields
 * while the arithmetic carries them over. The conversions apply no time zone.
 */
#include "core/datetime.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/codec.h"
#include "platform/dos_time.h"

namespace {

constexpr std::int64_t kDay = 86400;

// C++ division rounds toward zero; this rounds down, so times before 1970 land on the right day:
// -1 / 86400 gives day -1, with 86399 seconds left over.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Days from 1 January 1970 to the given date of the Gregorian calendar,
// month 1-12 (the civil-day algorithm of H. Hinnant).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  // Days before the month, counted from March: April gives (153 * 1 + 2) / 5 = 31, May (153 * 2 +
  // 2) / 5 = 61.
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970.
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t y, m, d;
};

Civil civil_from_days(std::int64_t z) {
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. For 1 January 1970, doe is 135080 and (135080
  // - 92 + 3) / 365 gives 369; with era 4 that is 1969, and January then adds the one year back.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Days from 1 January 1970 of year / month / day taken as they stand: a
// month outside 1-12 runs on into the neighbouring years, and the day is
// added to the first of the month.
std::int64_t days_of(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Month 0 becomes December of the year before, month 13 January of the year after.
  y += floor_div(m - 1, 12);
  m = floor_mod(m - 1, 12) + 1;
  return days_from_civil(y, m, 1) + (d - 1);
}

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

template <typename... A>
std::string print(const char* fmt, A... args) {
  char buf[96];
  // Text beyond 95 characters is cut off, not written past the buffer.
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::int16_t i16(std::int64_t v) { return static_cast<std::int16_t>(v); }

// The month of a three-letter name, 13 when it is none of Jan..Dec.
int month_of_name(const char* name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int i = 0; i < 12; ++i) {
    const char* m = kMonths[i];
    if (lower(name[0]) == lower(m[0]) && lower(name[1]) == lower(m[1]) && lower(name[2]) == lower(m[2]) &&
        name[0] && name[1] && name[2] && !name[3])
      return i + 1;
  }
  return 13;
}

std::string text_of(std::string_view s) {
  std::size_t n = s.find('\0');
  return std::string(n == std::string_view::npos ? s : s.substr(0, n));
}

}  // namespace

// -1 marks a field as unset for fill_unset(), which leaves other values alone.
void DateTime::clear_fields() {
  second_ = minute_ = hour_ = day_ = month_ = year_ = weekday_ = day_of_year_ = -1;
}

void DateTime::fill_unset(std::int64_t t) {
  std::int64_t days = floor_div(t, kDay);
  std::int64_t sod = t - days * kDay;
  Civil c = civil_from_days(days);
  if (second_ == -1) second_ = i16(sod % 60);
  if (minute_ == -1) minute_ = i16(sod / 60 % 60);
  if (hour_ == -1) hour_ = i16(sod / 3600);
  if (day_ == -1) day_ = i16(c.d);
  if (month_ == -1) month_ = i16(c.m);
  if (year_ == -1) year_ = i16(c.y);
  if (weekday_ == -1) weekday_ = i16(floor_mod(days + 4, 7) + 1);  // 1 January 1970 was a Thursday
  if (day_of_year_ == -1) day_of_year_ = i16(days - days_from_civil(c.y, 1, 1) + 1);
}

// Needs the date and time fields set beforehand, as unix_time() reads them. 31 February 2023 keeps
// its month and day but gets the weekday and day of the year of 3 March, 6 and 62.
void DateTime::finish() {
  fill_unset(unix_time());
  date_sep_ = '-';
  time_sep_ = ':';
}

// Picks the century so that the year falls between 79 years back and 20 years ahead. In 2024, 44
// gives 2044 but 45 gives 1945; in 1995, 15 gives 2015. Other values are returned unchanged.
int DateTime::full_year(int yy) {
  if (yy < 0 || yy > 99) return yy;
  int today = dos::clock().now().year;
  int y = today - ((today % 100) + 100) % 100 + yy;
  if (y > today + 20) y -= 100;
  else if (y <= today - 80) y += 100;
  return y;
}

// A birth date read with a two-digit year never lies after today.
void DateTime::apply_birth_rule() {
  dos::LocalTime now = dos::clock().now();
  if (year_ > now.year || (year_ == now.year && (month_ > now.month || (month_ == now.month && day_ > now.day))))
    year_ = i16(year_ - 100);
}

void DateTime::set_now() {
  clear_fields();
  dos::LocalTime t = dos::clock().now();
  second_ = i16(t.second);
  minute_ = i16(t.minute);
  hour_ = i16(t.hour);
  day_ = i16(t.day);
  month_ = i16(t.month);
  year_ = i16(t.year);
  finish();
}

void DateTime::set_fields(int year, int month, int day, int hour, int minute, int second, Years rule) {
  clear_fields();
  bool two_digit = year >= 0 && year <= 99;
  year_ = i16(two_digit ? full_year(year) : year);
  month_ = i16(month);
  day_ = i16(day);
  hour_ = i16(hour);
  minute_ = i16(minute);
  second_ = i16(second);
  if (two_digit && rule == Years::birth) apply_birth_rule();
  finish();
}

void DateTime::set_unix_time(std::int64_t seconds) {
  static const std::int64_t kFirst = days_from_civil(1, 1, 1) * kDay;
  static const std::int64_t kLast = days_from_civil(10000, 1, 1) * kDay - 1;
  clear_fields();
  // All eight fields are unset here, so all come from the time. finish() could not do this, since
  // it would reckon the time from the -1 marks. The clamp to the years 1 to 9999 keeps the year
  // within 16 bits.
  fill_unset(std::clamp(seconds, kFirst, kLast));
  date_sep_ = '-';
  time_sep_ = ':';
}

void DateTime::parse_date_time(std::string_view date_text, std::string_view time_text, Years rule) {
  clear_fields();
  std::string d = text_of(date_text), t = text_of(time_text);
  // These start at 0, not -1, so parts the text lacks stay 0 and finish() does not fill them in.
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char sep1 = 0, sep2 = 0;
  char name[4] = {0, 0, 0, 0};
  bool two_digit = false;
  // The length alone picks the layout: 8 and 10 are month-day-year, 9 and 11 are day, month name,
  // year. The separators may be any character and are dropped, as finish() sets its own.
  switch (d.size()) {
    case 8:
      two_digit = std::sscanf(d.c_str(), "%2d%c%2d%c%2d", &month, &sep1, &day, &sep2, &year) == 5;
      break;
    case 10:
      std::sscanf(d.c_str(), "%2d%c%2d%c%4d", &month, &sep1, &day, &sep2, &year);
      break;
    case 9:
    case 11: {
      int got = std::sscanf(d.c_str(), d.size() == 9 ? "%2d%c%3s%c%2d" : "%2d%c%3s%c%4d", &day, &sep1, name, &sep2,
                            &year);
      if (got >= 3) month = month_of_name(name);
      two_digit = d.size() == 9 && got == 5;
      break;
    }
    default:
      break;
  }
  // "%2d" also accepts a sign, so "-5" can come through as a year; it gets no century and no birth
  // rule.
  if (two_digit && year >= 0 && year <= 99) year = full_year(year);
  else two_digit = false;
  // A time of another length leaves midnight.
  if (t.size() == 5) std::sscanf(t.c_str(), "%2d%c%2d", &hour, &sep1, &minute);
  else if (t.size() == 8) std::sscanf(t.c_str(), "%2d%c%2d%c%2d", &hour, &sep1, &minute, &sep2, &second);
  year_ = i16(year);
  month_ = i16(month);
  day_ = i16(day);
  hour_ = i16(hour);
  minute_ = i16(minute);
  second_ = i16(second);
  if (two_digit && rule == Years::birth) apply_birth_rule();
  finish();
}

void DateTime::set_dos_time(std::uint16_t date, std::uint16_t time) {
  clear_fields();
  // DOS keeps seconds in steps of two and years from 1980: date 0x5821 is day 1, month 1, year
  // 1980 + 44 = 2024.
  second_ = i16(2 * (time & 0x1F));
  minute_ = i16((time >> 5) & 0x3F);
  hour_ = i16((time >> 11) & 0x1F);
  day_ = i16(date & 0x1F);
  month_ = i16((date >> 5) & 0x0F);
  year_ = i16(1980 + ((date >> 9) & 0x7F));
  finish();
}

void DateTime::set_year_day(int base_year, std::int32_t count) {
  clear_fields();
  hour_ = minute_ = second_ = 0;
  // Count 1 is 1 January of base_year. Lower counts all become day 0 of January, for which
  // day_number() with the same base gives 0.
  if (count < 1) {
    year_ = i16(base_year);
    month_ = 1;
    day_ = 0;
  } else {
    Civil c = civil_from_days(days_from_civil(base_year, 1, 1) + (count - 1));
    // A large count can reach years that do not fit the 16-bit field.
    if (c.y > 32767) c = {32767, 12, 31};
    year_ = i16(c.y);
    month_ = i16(c.m);
    day_ = i16(c.d);
  }
  finish();
}

int DateTime::hour12() const {
  // The second remainder brings negative hours into 0-11; 0 and 12 both show as 12, 13 as 1.
  int h = ((hour_ % 12) + 12) % 12;
  return h == 0 ? 12 : h;
}

std::string DateTime::month_name() const {
  // The check is needed because the setters keep months such as 0, or 13 from an unknown month
  // name.
  return (month_ >= 1 && month_ <= 12) ? kMonths[month_ - 1] : "Invalid";
}
std::string DateTime::month_abbrev() const { return month_name().substr(0, 3); }

std::string DateTime::weekday_name() const {
  return (weekday_ >= 1 && weekday_ <= 7) ? kWeekdays[weekday_ - 1] : "Invalid";
}
std::string DateTime::weekday_abbrev() const { return weekday_name().substr(0, 3); }

// Gives "Mon Jan 01 13:05:09 2024"; unlike the C library's ctime, it pads the day with a zero and
// adds no newline.
std::string DateTime::ctime_text() const {
  return print("%s %s %02d %02d:%02d:%02d %04d", weekday_abbrev().c_str(), month_abbrev().c_str(), day(), hour(),
               minute(), second(), year());
}

std::string DateTime::format_time(int code) const {
  switch (code) {
    case 20: return print("%02d%c%02d%c%02d", hour12(), time_sep_, minute(), time_sep_, second());
    case 21: return print("%02d%c%02d%c%02d", hour(), time_sep_, minute(), time_sep_, second());
    case 22: return print("%02d%c%02d", hour12(), time_sep_, minute());
    case 23: return print("%02d%c%02d", hour(), time_sep_, minute());
    default: return "INVALID";
  }
}

std::string DateTime::format_date(int code) const {
  // Rounds down so that a negative year also gives 0-99.
  const int yy = static_cast<int>(floor_mod(year_, 100));
  const int M = month(), D = day(), Y = year();
  const char s = date_sep_;
  switch (code) {
    case 0: return print("%02d%c%02d%c%02d", M, s, D, s, yy);
    case 1: return print("%02d%c%02d%c%02d", M, s, yy, s, D);
    case 2: return print("%02d%c%02d%c%02d", D, s, M, s, yy);
    case 3: return print("%02d%c%02d%c%02d", D, s, yy, s, M);
    case 4: return print("%02d%c%02d%c%02d", yy, s, M, s, D);
    case 5: return print("%02d%c%02d%c%02d", yy, s, D, s, M);
    case 6: return print("%02d%c%02d%c%04d", M, s, D, s, Y);
    case 7: return print("%02d%c%04d%c%02d", M, s, Y, s, D);
    case 8: return print("%02d%c%02d%c%04d", D, s, M, s, Y);
    case 9: return print("%02d%c%04d%c%02d", D, s, Y, s, M);
    case 10: return print("%04d%c%02d%c%02d", Y, s, M, s, D);
    case 11: return print("%04d%c%02d%c%02d", Y, s, D, s, M);
    case 12: return print("%02d %s %02d", D, month_abbrev().c_str(), yy);
    case 13: return print("%02d %s %04d", D, month_abbrev().c_str(), Y);
    case 14: return print("%02d %s %02d %s", D, month_abbrev().c_str(), yy, format_time(21).c_str());
    default: return "INVALID";
  }
}

std::int64_t DateTime::seconds_since_1970(int year, int month, int day, int hour, int minute, int second) {
  // Widened to 64 bits before multiplying, so large hours or minutes cannot overflow an int.
  // Values out of range carry over: minute 90 counts as an hour and a half.
  return days_of(year, month, day) * kDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

std::int64_t DateTime::unix_time() const {
  return seconds_since_1970(year_, month_, day_, hour_, minute_, second_);
}

void DateTime::to_dos_time(std::uint16_t& date, std::uint16_t& time) const {
  // An odd second is rounded down, 59 being stored as 29 and read back as 58. The seven year bits
  // reach from 1980 to 2107.
  time = static_cast<std::uint16_t>(((hour_ & 0x1F) << 11) | ((minute_ & 0x3F) << 5) | ((second_ / 2) & 0x1F));
  date = static_cast<std::uint16_t>((((year_ - 1980) & 0x7F) << 9) | ((month_ & 0x0F) << 5) | (day_ & 0x1F));
}

// Counts from 1 for 1 January of base_year and ignores the time of day, the reverse of
// set_year_day().
std::int32_t DateTime::day_number(int base_year) const {
  return static_cast<std::int32_t>(days_of(year_, month_, day_) - days_from_civil(base_year, 1, 1) + 1);
}

std::int32_t DateTime::age_in_days() const {
  DateTime today;
  today.set_now();
  return today.day_number(1600) - day_number(1600);
}

// Positive when this date is the later one; the base year 1600 cancels out.
std::int32_t DateTime::days_between(const DateTime& other) const { return day_number(1600) - other.day_number(1600); }

std::int32_t DateTime::days_until(const DateTime& other) const { return -days_between(other); }

void DateTime::to_bytes(std::uint8_t* out) const {
  // The order here must match the one in from_bytes(), or stored records change meaning. The
  // fields fill bytes 0-15, the separators 16 and 17.
  const std::int16_t f[8] = {second_, minute_, hour_, day_, month_, year_, weekday_, day_of_year_};
  for (int i = 0; i < 8; ++i) codec::put_u16(out, kSize, 2 * i, static_cast<std::uint16_t>(f[i]));
  out[16] = static_cast<std::uint8_t>(date_sep_);
  out[17] = static_cast<std::uint8_t>(time_sep_);
}

// Takes the fields as stored, without finish(), so the weekday and day of the year are not
// reckoned anew and the separators survive.
void DateTime::from_bytes(const std::uint8_t* in) {
  std::int16_t* f[8] = {&second_, &minute_, &hour_, &day_, &month_, &year_, &weekday_, &day_of_year_};
  for (int i = 0; i < 8; ++i) *f[i] = codec::i16(in, kSize, 2 * i);
  date_sep_ = static_cast<char>(in[16]);
  time_sep_ = static_cast<char>(in[17]);
}
