#include "testing/bulletin_fixtures.h"

#include <algorithm>
#include <cstring>

namespace testing_support::bulletin {

namespace {

void put16(std::string& b, std::size_t off, int v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t off, std::int64_t v) {
  for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// NUL-terminated in `width` bytes (cut to width-1).
void put_z(std::string& b, std::size_t off, std::size_t width, const std::string& s) {
  const std::size_t n = std::min(s.size(), width - 1);
  std::memcpy(&b[off], s.data(), n);
}

// Day of the week, 1 Sunday .. 7 Saturday, and day of the year.
int weekday(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7 + 1;
}
int day_of_year(int y, int m, int d) {
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return before[m - 1] + d + (leap && m > 2 ? 1 : 0);
}

// The 18-byte date layout: second, minute, hour, day, month, year, weekday,
// day of year (int16 each), then the separators.
void put_date(std::string& b, std::size_t off, const Ymd& d) {
  if (d.y == 0) return;
  put16(b, off + 6, d.d);
  put16(b, off + 8, d.m);
  put16(b, off + 10, d.y);
  put16(b, off + 12, weekday(d.y, d.m, d.d));
  put16(b, off + 14, day_of_year(d.y, d.m, d.d));
  b[off + 16] = '-';
  b[off + 17] = ':';
}

}  // namespace

std::string user_index(const std::vector<IndexUserIn>& users) {
  std::string out;
  for (const IndexUserIn& u : users) {
    std::string r(213, '\0');
    put_z(r, 0, 51, u.name);
    put_z(r, 51, 51, u.alias);
    put_z(r, 102, 51, u.city);
    put_date(r, 153, u.birth);
    put_date(r, 171, u.subscription);
    put32(r, 189, u.calls);
    put32(r, 193, u.posts);
    put32(r, 197, u.uploads);
    put32(r, 201, u.downloads);
    put32(r, 205, u.upload_kb);
    put32(r, 209, u.download_kb);
    out += r;
  }
  return out;
}

std::string bulletin_records(const std::vector<BulletinIn>& recs) {
  std::string out;
  for (const BulletinIn& b : recs) {
    std::string r(321, '\0');
    put16(r, 0, b.type);
    put16(r, 4, b.max_entries);
    put_z(r, 24, 41, b.output);
    r[65] = static_cast<char>(b.format);
    put16(r, 67, b.enabled ? 1 : 0);
    put16(r, 69, b.deleted ? 1 : 0);
    put_z(r, 71, 9, b.data);
    put_z(r, 80, 41, b.tpl);
    put_z(r, 121, 41, b.html_tpl);
    std::string set(1024, '\0');
    for (int n : b.areas) set[static_cast<std::size_t>(n >> 3)] |= static_cast<char>(1 << (n & 7));
    out += r + set;
  }
  return out;
}

std::string xfer_record(const std::string& user, const std::string& file, int kind, int speed, int source) {
  std::string r(55, '\0');
  put_z(r, 0, 36, user);
  put_z(r, 36, 13, file);
  put16(r, 49, kind);
  put16(r, 51, source);
  put16(r, 53, speed);
  return r;
}

std::string call_record(const std::string& user, int speed) {
  std::string r(38, '\0');
  put_z(r, 0, 36, user);
  put16(r, 36, speed);
  return r;
}

std::string msgb_record(int kind, int area) {
  std::string r(4, '\0');
  put16(r, 0, kind);
  put16(r, 2, area);
  return r;
}

std::string msg_area_record(const std::string& name, int base_type, int board, const std::string& path,
                            bool deleted) {
  std::string r(459, '\0');
  put_z(r, 0, 122, name);
  put16(r, 124, base_type);
  put16(r, 126, board);
  put16(r, 128, deleted ? 1 : 0);
  put_z(r, 130, 329, path);
  return r;
}

}  // namespace testing_support::bulletin
