// Builders of LoraBBS, Ezycom and Telegard file-database bytes for tests,
// written from the record layouts of the BBS software (independently of the
// readers and writers under test).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fdb_fixtures.h"

namespace testing_support {

// A NUL-terminated text in a field of `width` bytes (cut to width - 1).
void put_cstr(std::string& b, std::size_t off, std::size_t width, std::string_view s);

// ---------------------------------------------------------------------------
// LoraBBS area file: per entry a 268-byte record, then the description and
// the uploader without NULs.

inline constexpr std::uint32_t kLoraMark = 0x602C789F;

struct LoraEntry {
  bool header_line = false;  // an all-zero record without texts
  std::uint32_t mark = kLoraMark;
  std::string tag;
  std::string name;
  std::string path;  // the full path at 68
  std::string description;
  std::string uploader;
  std::string keywords;
  std::int32_t size = 0;
  std::uint32_t downloads = 0;
  std::int32_t file_date = 0, upload_date = 0;  // seconds since 1970
  std::uint32_t word = 0;
  std::int32_t carry_a = 0;
  std::uint16_t carry_b = 0;
  std::int32_t carry_c = 0, carry_d = 0;
  std::uint16_t attr = 0;
  int desc_len = -1, uploader_len = -1;  // stored lengths when >= 0 (damaged files)
};

std::string build_lora(const std::vector<LoraEntry>& entries);

// ---------------------------------------------------------------------------
// Ezycom: 128-byte header records and the text file of NUL-terminated
// descriptions back to back.

struct EzyEntry {
  std::string name;
  std::uint8_t attr = 0;
  std::uint16_t area = 0;
  std::int32_t size = 0;
  std::uint16_t file_date = 0, upload_date = 0, downloads = 0, last_dl_date = 0;
  std::string uploader;
  std::string description;      // stored with its NUL
  bool no_description = false;  // offset -1
  std::int32_t offset = -2;     // stored offset when not -2 (damaged files)
};

struct EzyFiles {
  std::string hdr, txt;
};

EzyFiles build_ezycom(const std::vector<EzyEntry>& entries);

// ---------------------------------------------------------------------------
// Telegard: names in the padded form, dates as seconds since 1970.

// "FOO.C" -> "FOO     .C  ".
std::string tg_padded(std::string_view name);

struct TgEntry {
  std::string name;  // stored padded
  std::vector<std::string> lines;  // description lines
  std::int32_t size = 0;
  std::int32_t upload_date = 0, file_date = 0, last_dl_date = 0;
  std::uint8_t attr = 0;
  std::uint16_t word = 0, downloads = 0;
  std::string uploader;
  std::int32_t carry_a = 0;
};

struct Tg302Files {
  std::string fb, fbe;
};

// Telegard 3.02: line 1 in the 145-byte record, the others five to an
// extension record of 257 bytes, chained in file order.
Tg302Files build_tg302(const std::vector<TgEntry>& entries);

struct Tg309Files {
  std::string fa, fad;
};

// Telegard 3.09g: 93-byte records; each .FAD block is the record's name
// field and the lines, each followed by CR.
Tg309Files build_tg309(const std::vector<TgEntry>& entries);

// Seconds since 1970 of a date and time (proleptic Gregorian, no zone).
std::int32_t unix_of(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0);

}  // namespace testing_support
