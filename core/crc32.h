// CRC-32 (reflected polynomial 0xEDB88320, register starting at 0xFFFFFFFF)
// in the forms the system stores.  Each stored sum uses one fixed form:
//  - upper-cased, complemented: TRACKING.TEV paths, the first line of a log
//    file, user names in BIRTHDAY/SUBEXP/CREDIT.TEV, the editor password;
//  - buffer (not complemented): the configuration checksum and the editor's
//    change tests of records;
//  - upper-cased, not complemented: LoraBBS 2.99 and Ezycom;
//  - lower-cased, not complemented: JAM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class Crc32 {
 public:
  static constexpr std::uint32_t kStart = 0xFFFFFFFFu;

  // One step of the register over a buffer (no final complement).
  static std::uint32_t update(std::uint32_t reg, const void* data, std::size_t n);

  // The string unchanged, complemented.
  static std::uint32_t crc32_string(std::string_view s);
  // The string upper-cased (ASCII a-z only), complemented.
  static std::uint32_t crc32_upper(std::string_view s);
  // The string upper-cased, not complemented.
  static std::uint32_t crc32_upper_raw(std::string_view s);
  // The string lower-cased (ASCII A-Z only), not complemented.
  static std::uint32_t crc32_lower_raw(std::string_view s);
  // A buffer, register from 0xFFFFFFFF, not complemented.
  static std::uint32_t crc32_block(const void* data, std::size_t n);
  // A file (DOS or host path) from `offset` to its end, read in 4096-byte
  // blocks, not complemented; `ok` tells whether the file could be read.
  static std::uint32_t crc32_file(std::string_view path, std::int64_t offset, bool* ok = nullptr);
};
