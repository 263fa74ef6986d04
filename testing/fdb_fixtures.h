// Builders of file-database bytes for tests, written from the record layouts
// of the BBS software (independently of the readers and writers under test).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef TEV_TESTING_GTEST
#include <gtest/gtest.h>
#endif

#include "core/config.h"
#include "core/utility.h"
#include "fileareas/filearea.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace testing_support {

// Little-endian helpers over a byte string.
void put16(std::string& b, std::size_t off, std::uint16_t v);
void put32(std::string& b, std::size_t off, std::uint32_t v);
// A length-prefixed string: one length byte, then the characters.  `len`
// overrides the length byte (for damaged records).
void put_pascal(std::string& b, std::size_t off, std::string_view s, int len = -1);
std::uint16_t get16(std::string_view b, std::size_t off);
std::uint32_t get32(std::string_view b, std::size_t off);

// DOS packed words.
std::uint16_t dos_date(int y, int m, int d);
std::uint16_t dos_time(int h, int m, int s);

// ---------------------------------------------------------------------------
// RemoteAccess: header records of 194 bytes, index records of 41 bytes, and
// the text file with NUL-terminated descriptions.

struct RaEntry {
  std::string name;
  std::int32_t size = 0;
  std::string uploader;
  std::uint16_t upload_time = 0, upload_date = 0;
  std::uint16_t file_time = 0, file_date = 0;
  std::uint16_t last_dl_time = 0, last_dl_date = 0;
  std::uint16_t downloads = 0;
  std::uint8_t attr = 0;
  std::string text;  // the 15-character text field at 72
  std::array<std::string, 5> keywords;
  std::uint16_t word = 0;
  std::array<std::int32_t, 5> index_values{};
  std::string description;  // stored with a NUL behind it
  bool no_description = false;  // offset -1, nothing in the text file
};

struct RaFiles {
  std::string hdr, idx, txt;
};

// Lays the descriptions out in entry order, as the BBS does.
RaFiles build_ra(const std::vector<RaEntry>& entries);

// ---------------------------------------------------------------------------
// Concord: header records of 30 bytes and text blocks (description NUL,
// uploader NUL, last-download DOS date, kept word) back to back.

struct ConcordEntry {
  std::string name_field;  // the 11 bytes of the name field as stored ("FOO     ZIP")
  std::int32_t size = 0;
  std::uint16_t time = 0, date = 0;
  std::uint16_t downloads = 0;
  std::uint16_t attr = 0;
  std::string description;
  std::string uploader;
  std::uint16_t last_dl_date = 0;
  std::uint16_t word = 0;
};

struct ConcordFiles {
  std::string hdr, txt;
};

ConcordFiles build_concord(const std::vector<ConcordEntry>& entries);

}  // namespace testing_support

// ---------------------------------------------------------------------------
// A run environment for file-database tests: drive C: in a sandbox with the
// system directory C:\TEV\ (run log and control files) and the database
// directory C:\FDB\ (with HDR, IDX and TXT below it), a run configuration
// installed, and a clock that stands at 5 March 2024 13:05:09.  Make the
// objects under test after this one.

namespace testing_support {

class FdbEnv {
 public:
  FdbEnv();
  ~FdbEnv();
  FdbEnv(const FdbEnv&) = delete;
  FdbEnv& operator=(const FdbEnv&) = delete;

  // The texts of the run-log lines so far (without date and time).
  std::vector<std::string> log() const;
  // The log lines that are error lines.
  std::vector<std::string> errors() const;

  Sandbox box;
  dos::FixedClock clock;
  Config cfg;
};

#ifdef TEV_TESTING_GTEST
// The base of the storage-format tests: the run environment and one file
// area made after it.  The fixtures set the area up (name, storage type,
// list file) and write its files.  (Only in the test programs, which have
// GoogleTest.)
class FdbAreaTest : public ::testing::Test {
 protected:
  // Reads the area: the result of read_area, or -1 when it does not open.
  std::int16_t load();
  // Writes the list back.
  void save();
  // The list, first to last.
  std::vector<FileEntry*> entries();

  FdbEnv env;
  FileArea fa;
};
#endif

}  // namespace testing_support
