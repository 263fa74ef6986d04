// Archives and a run environment for the tests of the archive tasks.
//
// The archive builders write the bytes themselves, so that members an
// archiver would refuse to store ("../x", "/abs", symbolic links) and
// authenticity stamps can be made.  The environment configures the
// archivers a Linux sysop would use (Debian packages zip, unzip, arj, lhasa;
// ClamAV's clamscan as the scanner, with a signature database the test
// writes) and helper scripts that stand in for programs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "core/extprog.h"
#include "core/utility.h"
#include "platform/text_file.h"
#include "testing/fdb_fixtures.h"

namespace testing_support::archives {

// --- ZIP ---------------------------------------------------------------------

struct ZipMember {
  std::string name;
  std::string data;      // the contents; for a link, its target
  bool symlink = false;  // a Unix symbolic link
};

// A ZIP archive of stored members.  With `av_stamp` the first central
// directory header carries an authenticity-verification extra field
// (id 0x0007), as a secure archive has.
std::string build_zip(const std::vector<ZipMember>& members, bool av_stamp = false);

// The archive comment of a ZIP file as stored.  The end-of-central-directory
// record (signature 50 4B 05 06, 22 bytes, the comment length a 16-bit word
// at offset 20, the comment behind it) is the last thing in the file: it is
// looked for from the end, and only a record whose comment reaches exactly
// to the end of the file counts.  nullopt when there is none.
inline std::optional<std::string> zip_comment(std::string_view zip) {
  constexpr std::size_t kRecord = 22;
  if (zip.size() < kRecord) return std::nullopt;
  const std::size_t lowest = zip.size() > kRecord + 0xFFFF ? zip.size() - kRecord - 0xFFFF : 0;
  for (std::size_t at = zip.size() - kRecord + 1; at-- > lowest;) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(zip[at + i]); };
    if (b(0) != 0x50 || b(1) != 0x4B || b(2) != 0x05 || b(3) != 0x06) continue;
    const std::size_t length = b(20) | (b(21) << 8);
    if (at + kRecord + length == zip.size()) return std::string(zip.substr(at + kRecord, length));
  }
  return std::nullopt;
}

// --- LZH ---------------------------------------------------------------------

std::uint16_t crc16_arc(std::string_view data);

// An LZH archive of level-0 headers with stored (-lh0-) members.
std::string build_lzh(const std::vector<std::pair<std::string, std::string>>& members);

// --- virus test file ---------------------------------------------------------------

// The standard anti-virus test string (68 bytes).
std::string eicar();
// A ClamAV hash signature (MD5:size:name) of exactly that file.
inline constexpr const char* kEicarHdb = "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n";

// --- the sysop-report seam ---------------------------------------------------------

// Keeps what would be posted to the sysop.
class CapturingReporter : public SysopReporter {
 public:
  struct Post {
    std::string subject, text;
  };
  CapturingReporter();
  ~CapturingReporter() override;
  void post_report(std::string_view subject, std::string_view text_path) override;
  std::vector<Post> posts;
};

bool have_program(std::string_view name);

// --- the environment -------------------------------------------------------------------

// FdbEnv (drive C:, system directory C:\TEV\ with the run log) plus the work
// directory C:\WORK\, the download directory C:\FILES\, C:\BIN\ for helper
// scripts, and the archivers of a Linux sysop (rows ZIP, ARJ, LZH).  The run
// log takes every level.
class ArchiveEnv : public FdbEnv {
 public:
  ArchiveEnv();
  ~ArchiveEnv();

  static constexpr int kArj = 1, kLzh = 3, kZip = 6;

  void set_archiver(int type, std::string_view compressor, std::string_view decompressor, std::string_view add,
                    std::string_view extract);

  // Scanner row 0 becomes clamscan over a database that knows only the test
  // string.  False when clamscan is not installed.
  bool use_clamav();

  // An executable shell script C:\BIN\<name> (a stand-in program); returns
  // its DOS path.
  std::string script(std::string_view name, std::string_view body_text);

 private:
  std::string clam_dir_;
};

}  // namespace testing_support::archives
