/*
 * Turns plain entry structs into the bytes of RemoteAccess and Concord file databases, and sets up
 * the environment such tests run in. A builder fills one zeroed record per entry with the put
 * helpers, which write at fixed offsets and grow the string when needed. The size of the text
 * stream before an entry's text is added becomes the offset kept in its record. FdbEnv installs
 * pointers to its own clock and configuration, so it must outlive the code that uses them.
 */
#include "testing/fdb_fixtures.h"

namespace testing_support {

void put16(std::string& b, std::size_t off, std::uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2, '\0');
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, std::size_t off, std::uint32_t v) {
  if (b.size() < off + 4) b.resize(off + 4, '\0');
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Length byte and characters are independent: "ABC" with `len` 200 stores 200 and then three
// characters. Nothing is cut to a field width, so an overlong string runs into the bytes behind
// it.
void put_pascal(std::string& b, std::size_t off, std::string_view s, int len) {
  if (b.size() < off + 1 + s.size()) b.resize(off + 1 + s.size(), '\0');
  b[off] = static_cast<char>(len < 0 ? s.size() : static_cast<std::size_t>(len));
  for (std::size_t i = 0; i < s.size(); ++i) b[off + 1 + i] = s[i];
}
std::uint16_t get16(std::string_view b, std::size_t off) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[off]) | (static_cast<std::uint8_t>(b[off + 1]) << 8));
}
std::uint32_t get32(std::string_view b, std::size_t off) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[off + i]);
  return v;
}

// The year counts from 1980: 5 March 2024 gives 44 << 9 | 3 << 5 | 5 = 0x5865.
std::uint16_t dos_date(int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
std::uint16_t dos_time(int h, int m, int s) { return static_cast<std::uint16_t>((h << 11) | (m << 5) | (s / 2)); }

RaFiles build_ra(const std::vector<RaEntry>& entries) {
  RaFiles f;
  for (const RaEntry& e : entries) {
    std::string h(194, '\0'), x(41, '\0');
    // Taken before the description is appended: after a first description "abc", four bytes with
    // its NUL, the second entry gets offset 4.
    std::int32_t offset = e.no_description ? -1 : static_cast<std::int32_t>(f.txt.size());
    if (!e.no_description) f.txt += e.description + std::string(1, '\0');
    if (!e.name.empty()) put_pascal(h, 0, e.name);
    put32(h, 13, static_cast<std::uint32_t>(e.size));
    put_pascal(h, 21, e.uploader);
    put16(h, 57, e.upload_time);
    put16(h, 59, e.upload_date);
    put16(h, 61, e.file_time);
    put16(h, 63, e.file_date);
    put16(h, 65, e.last_dl_time);
    put16(h, 67, e.last_dl_date);
    put16(h, 69, e.downloads);
    h[71] = static_cast<char>(e.attr);
    put_pascal(h, 72, e.text);
    for (int k = 0; k < 5; ++k) put_pascal(h, 88 + 16 * k, e.keywords[k]);
    put16(h, 168, e.word);
    put32(h, 170, static_cast<std::uint32_t>(offset));
    if (!e.name.empty()) put_pascal(x, 0, e.name);
    put16(x, 13, e.upload_time);
    put16(x, 15, e.upload_date);
    for (int k = 0; k < 5; ++k) put32(x, 17 + 4 * k, static_cast<std::uint32_t>(e.index_values[k]));
    put32(x, 37, static_cast<std::uint32_t>(offset));
    // Cuts off what an overlong string may have added, so that the next record still starts at a
    // multiple of the record size.
    h.resize(194);
    x.resize(41);
    f.hdr += h;
    f.idx += x;
  }
  return f;
}

ConcordFiles build_concord(const std::vector<ConcordEntry>& entries) {
  ConcordFiles f;
  for (const ConcordEntry& e : entries) {
    std::string h(30, '\0');
    for (std::size_t i = 0; i < 11 && i < e.name_field.size(); ++i) h[i] = e.name_field[i];
    put32(h, 11, static_cast<std::uint32_t>(e.size));
    put16(h, 15, e.time);
    put16(h, 17, e.date);
    put16(h, 19, e.downloads);
    put16(h, 21, e.attr);
    put32(h, 23, static_cast<std::uint32_t>(f.txt.size()));
    // Both stored lengths count the closing NUL: "abc" is stored as 4.
    put16(h, 27, static_cast<std::uint16_t>(e.description.size() + 1));
    h[29] = static_cast<char>(e.uploader.size() + 1);
    f.hdr += h;
    std::string block = e.description + std::string(1, '\0') + e.uploader + std::string(1, '\0');
    std::string tail;
    put16(tail, 0, e.last_dl_date);
    put16(tail, 2, e.word);
    f.txt += block + tail;
  }
  return f;
}

FdbEnv::FdbEnv() : box('C'), clock(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}) {
  for (const char* d : {"TEV", "FDB/HDR", "FDB/IDX", "FDB/TXT"}) box.mkdir(d);
  cfg.body.set_system_path("C:\\TEV\\");
  cfg.body.set_log_file("C:\\TEV\\TEV.LOG");
  cfg.body.set_date_format(0);
  cfg.body.set_log_level(kLogNormal);
  cfg.body.set_filebase_path("C:\\FDB\\");
  set_run_config(&cfg);
  set_run_log_enabled(true);
  reset_run_error_count();
  dos::set_clock(&clock);
}

FdbEnv::~FdbEnv() {
  // This body runs before the members are destroyed, so the pointers to them are dropped while
  // they still exist.
  dos::set_clock(nullptr);
  set_run_config(nullptr);
  reset_run_error_count();
}

std::vector<std::string> FdbEnv::log() const {
  std::vector<std::string> out;
  std::string all = box.read("TEV/TEV.L$G");
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(pos, end - pos);
    // Cuts the 19 characters of date and time; a line no longer than that is kept whole.
    out.push_back(line.size() > 19 ? line.substr(19) : line);
    pos = end + 2;
  }
  return out;
}

std::vector<std::string> FdbEnv::errors() const {
  std::vector<std::string> out;
  // Works on the first character because log() has already cut the stamp.
  for (auto& l : log())
    if (!l.empty() && (l[0] == '!' || l[0] == '?')) out.push_back(l);
  return out;
}

}  // namespace testing_support
