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
inline std::string build_zip(const std::vector<ZipMember>& members, bool av_stamp = false) {
  const std::uint16_t time = dos_time(12, 0, 0), date = dos_date(2020, 1, 2);
  std::string out, central;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    const std::uint32_t crc = ~Crc32::crc32_block(m.data.data(), m.data.size());
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::string local;
    put32(local, 0, 0x04034b50);
    put16(local, 4, 10);
    put16(local, 6, 0);
    put16(local, 8, 0);
    put16(local, 10, time);
    put16(local, 12, date);
    put32(local, 14, crc);
    put32(local, 18, static_cast<std::uint32_t>(m.data.size()));
    put32(local, 22, static_cast<std::uint32_t>(m.data.size()));
    put16(local, 26, static_cast<std::uint16_t>(m.name.size()));
    put16(local, 28, 0);
    out += local + m.name + m.data;

    const bool stamp = av_stamp && i == 0;
    std::string extra;
    if (stamp) {
      put16(extra, 0, 0x0007);
      put16(extra, 2, 0);
    }
    std::string c;
    put32(c, 0, 0x02014b50);
    put16(c, 4, static_cast<std::uint16_t>((3 << 8) | 20));  // made on Unix
    put16(c, 6, 10);
    put16(c, 8, 0);
    put16(c, 10, 0);
    put16(c, 12, time);
    put16(c, 14, date);
    put32(c, 16, crc);
    put32(c, 20, static_cast<std::uint32_t>(m.data.size()));
    put32(c, 24, static_cast<std::uint32_t>(m.data.size()));
    put16(c, 28, static_cast<std::uint16_t>(m.name.size()));
    put16(c, 30, static_cast<std::uint16_t>(extra.size()));
    put16(c, 32, 0);
    put16(c, 34, 0);
    put16(c, 36, 0);
    put32(c, 38, (m.symlink ? 0120777u : 0100644u) << 16);
    put32(c, 42, offset);
    central += c + m.name + extra;
  }
  const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  std::string end;
  put32(end, 0, 0x06054b50);
  put16(end, 4, 0);
  put16(end, 6, 0);
  put16(end, 8, static_cast<std::uint16_t>(members.size()));
  put16(end, 10, static_cast<std::uint16_t>(members.size()));
  put32(end, 12, static_cast<std::uint32_t>(central.size()));
  put32(end, 16, cd_offset);
  put16(end, 20, 0);
  return out + end;
}

// --- LZH ---------------------------------------------------------------------

inline std::uint16_t crc16_arc(std::string_view data) {
  std::uint16_t c = 0;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
  }
  return c;
}

// An LZH archive of level-0 headers with stored (-lh0-) members.
inline std::string build_lzh(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    std::string h = "-lh0-";
    put32(h, 5, static_cast<std::uint32_t>(data.size()));
    put32(h, 9, static_cast<std::uint32_t>(data.size()));
    put16(h, 13, dos_time(12, 0, 0));
    put16(h, 15, dos_date(2020, 1, 2));
    h += '\x20';  // attribute
    h += '\0';    // header level 0
    h += static_cast<char>(name.size());
    h += name;
    std::string crc;
    put16(crc, 0, crc16_arc(data));
    h += crc;
    unsigned sum = 0;
    for (unsigned char b : h) sum += b;
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + data;
  }
  out += '\0';
  return out;
}

// --- virus test file ---------------------------------------------------------------

// The standard anti-virus test string (68 bytes).
inline std::string eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}
// A ClamAV hash signature (MD5:size:name) of exactly that file.
inline constexpr const char* kEicarHdb = "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n";

// --- the sysop-report seam ---------------------------------------------------------

// Keeps what would be posted to the sysop.
class CapturingReporter : public SysopReporter {
 public:
  struct Post {
    std::string subject, text;
  };
  CapturingReporter() { set_sysop_reporter(this); }
  ~CapturingReporter() override { set_sysop_reporter(nullptr); }
  void post_report(std::string_view subject, std::string_view text_path) override {
    std::string text;
    dos::read_text_file(text_path, text);
    posts.push_back({std::string(subject), text});
  }
  std::vector<Post> posts;
};

inline bool have_program(std::string_view name) { return find_program(name).has_value(); }

// --- the environment -------------------------------------------------------------------

// FdbEnv (drive C:, system directory C:\TEV\ with the run log) plus the work
// directory C:\WORK\, the download directory C:\FILES\, C:\BIN\ for helper
// scripts, and the archivers of a Linux sysop (rows ZIP, ARJ, LZH).  The run
// log takes every level.
class ArchiveEnv : public FdbEnv {
 public:
  ArchiveEnv() {
    for (const char* d : {"WORK", "FILES", "BIN"}) box.mkdir(d);
    cfg.body.set_work_path("C:\\WORK\\");
    cfg.body.set_log_level(kLogExtensive);
    set_archiver(kZip, "zip", "unzip", "-q -X", "-qq -o -j -C");
    set_archiver(kArj, "arj", "arj", "a -y", "e -y");
    set_archiver(kLzh, "", "lha", "", "eqif");
  }
  ~ArchiveEnv() {
    if (!clam_dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(clam_dir_, ec);
    }
  }

  static constexpr int kArj = 1, kLzh = 3, kZip = 6;

  void set_archiver(int type, std::string_view compressor, std::string_view decompressor, std::string_view add,
                    std::string_view extract) {
    ArchiverHalf row = cfg.body.archiver(type).dos();
    row.set_compressor(compressor);
    row.set_decompressor(decompressor);
    row.set_add(add);
    row.set_extract(extract);
  }

  // Scanner row 0 becomes clamscan over a database that knows only the test
  // string.  False when clamscan is not installed.
  bool use_clamav() {
    if (!have_program("clamscan")) return false;
    char tmpl[] = "/tmp/tevclam.XXXXXX";  // short: the switches field holds 41 characters
    if (!mkdtemp(tmpl)) return false;
    clam_dir_ = tmpl;
    std::FILE* f = std::fopen((clam_dir_ + "/test.hdb").c_str(), "w");
    if (!f) return false;
    std::fputs(kEicarHdb, f);
    std::fclose(f);
    ScannerHalf s = cfg.body.scanner(0).dos();
    s.set_program("clamscan");
    s.set_switches("-d " + clam_dir_ + " --quiet");
    s.set_directory("");
    s.set_errorlevel("1");
    return s.switches() == "-d " + clam_dir_ + " --quiet";
  }

  // An executable shell script C:\BIN\<name> (a stand-in program); returns
  // its DOS path.
  std::string script(std::string_view name, std::string_view body_text) {
    const std::string rel = "BIN/" + std::string(name);
    box.write(rel, "#!/bin/sh\n" + std::string(body_text) + "\n");
    ::chmod(box.host(rel).c_str(), 0755);
    return "C:\\BIN\\" + std::string(name);
  }

 private:
  std::string clam_dir_;
};

}  // namespace testing_support::archives
