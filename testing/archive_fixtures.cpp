/*
 * Builds ZIP and LZH archives in memory and sets up the surroundings in which archive tasks run.
 * Both builders append one member after another; the ZIP builder also gathers the central
 * directory on the way and puts it behind the last member. ArchiveEnv fills the archiver rows on
 * construction, while the scanner and helper scripts are added when a test asks for them.
 * CapturingReporter takes the place of the sysop reporter for as long as it lives.
 */
#include "testing/archive_fixtures.h"

#include <cstdio>

namespace testing_support::archives {

std::string build_zip(const std::vector<ZipMember>& members, bool av_stamp) {
  const std::uint16_t time = dos_time(12, 0, 0), date = dos_date(2020, 1, 2);
  std::string out, central;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    // The complement supplies the final inversion that the CRC stored in a ZIP has.
    const std::uint32_t crc = ~Crc32::crc32_block(m.data.data(), m.data.size());
    // Taken before the member is appended, because the central entry must point at the start of
    // the local header. With a 1-byte name and 3 bytes of data the second member starts at 30 + 1
    // + 3 = 34.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::string local;
    put32(local, 0, 0x04034b50);
    put16(local, 4, 10);
    put16(local, 6, 0);
    put16(local, 8, 0);
    put16(local, 10, time);
    put16(local, 12, date);
    put32(local, 14, crc);
    // The members are stored, so the packed and the unpacked size are the same.
    put32(local, 18, static_cast<std::uint32_t>(m.data.size()));
    put32(local, 22, static_cast<std::uint32_t>(m.data.size()));
    put16(local, 26, static_cast<std::uint16_t>(m.name.size()));
    put16(local, 28, 0);
    out += local + m.name + m.data;

    const bool stamp = av_stamp && i == 0;
    std::string extra;
    // The extra field is just its id and a zero length, four bytes that the extra length at offset
    // 30 of the central header must count.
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
    // The Unix mode sits in the upper 16 bits, and the host number 3 above makes an unpacker read
    // it so. This is what turns a member into a link.
    put32(c, 38, (m.symlink ? 0120777u : 0100644u) << 16);
    put32(c, 42, offset);
    central += c + m.name + extra;
  }
  // Must be read before the directory is appended, as the end record needs its start.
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

// Works from the low bit up, starting at 0. For the single byte 0x80, seven shifts bring it to 1
// and the eighth yields 0xA001; empty data gives 0.
std::uint16_t crc16_arc(std::string_view data) {
  std::uint16_t c = 0;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
  }
  return c;
}

std::string build_lzh(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    // The string starts at the method id, the third byte of the header, so the offsets here are
    // two lower than in the archive.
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
    // Size and checksum cover the header without these two bytes. A 5-character name gives a size
    // of 27; beyond 233 characters the size no longer fits its byte.
    unsigned sum = 0;
    for (unsigned char b : h) sum += b;
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + data;
  }
  // A zero where the next header's size would stand ends the archive.
  out += '\0';
  return out;
}

std::string eicar() {
  // The doubled backslash is one character in the result; a change of any byte would break the
  // match with kEicarHdb.
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

bool have_program(std::string_view name) { return find_program(name).has_value(); }

CapturingReporter::CapturingReporter() { set_sysop_reporter(this); }

// Leaves no reporter installed; one that was set earlier is not put back.
CapturingReporter::~CapturingReporter() { set_sysop_reporter(nullptr); }

void CapturingReporter::post_report(std::string_view subject, std::string_view text_path) {
  std::string text;
  dos::read_text_file(text_path, text);
  posts.push_back({std::string(subject), text});
}

ArchiveEnv::ArchiveEnv() {
  for (const char* d : {"WORK", "FILES", "BIN"}) box.mkdir(d);
  cfg.body.set_work_path("C:\\WORK\\");
  cfg.body.set_log_level(kLogExtensive);
  set_archiver(kZip, "zip", "unzip", "-q -X", "-qq -o -j -C");
  set_archiver(kArj, "arj", "arj", "a -y", "e -y");
  set_archiver(kLzh, "", "lha", "", "eqif");
}

ArchiveEnv::~ArchiveEnv() {
  if (!clam_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(clam_dir_, ec);
  }
}

void ArchiveEnv::set_archiver(int type, std::string_view compressor, std::string_view decompressor,
                              std::string_view add, std::string_view extract) {
  // The setters are relied on to write through to cfg.body, as the row is not stored back.
  ArchiverHalf row = cfg.body.archiver(type).dos();
  row.set_compressor(compressor);
  row.set_decompressor(decompressor);
  row.set_add(add);
  row.set_extract(extract);
}

bool ArchiveEnv::use_clamav() {
  if (!have_program("clamscan")) return false;
  char tmpl[] = "/tmp/tevclam.XXXXXX";  // short: the switches field holds 41 characters
  if (!mkdtemp(tmpl)) return false;
  // Remembered before the database is written, so the destructor removes the directory even if a
  // later step fails.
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
  // Reading the field back shows whether the switches fitted; a cut path would point the scanner
  // elsewhere.
  return s.switches() == "-d " + clam_dir_ + " --quiet";
}

std::string ArchiveEnv::script(std::string_view name, std::string_view body_text) {
  // The same file under two names: relative to the sandbox for writing, and as a DOS path for the
  // caller.
  const std::string rel = "BIN/" + std::string(name);
  box.write(rel, "#!/bin/sh\n" + std::string(body_text) + "\n");
  ::chmod(box.host(rel).c_str(), 0755);
  return "C:\\BIN\\" + std::string(name);
}

}  // namespace testing_support::archives
