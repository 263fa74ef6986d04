// Dates stored as seconds since 1970 (LoraBBS, Telegard).
#pragma once

#include <cstdint>

#include "core/datetime.h"

namespace fdb {

// Sets `d` from a stored count of seconds; 0 (no date) leaves it unset.
inline void set_unix_date(DateTime& d, std::int32_t seconds) {
  d = DateTime();
  if (seconds != 0) d.set_unix_time(seconds);
}

// True when every field of the date and time is set.
inline bool date_is_set(const DateTime& d) {
  return d.year() >= 0 && d.month() >= 1 && d.day() >= 1 && d.hour() >= 0 && d.minute() >= 0 && d.second() >= 0;
}

// The count of seconds to store: 0 for an unset date, and a date beyond the
// 32-bit range held at its end.
inline std::int32_t unix_seconds(const DateTime& d) {
  if (!date_is_set(d)) return 0;
  std::int64_t t = d.unix_time();
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

}  // namespace fdb
