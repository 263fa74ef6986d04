// Creation of a new configuration, the built-in archiver and scanner table,
// and the compaction of the record files.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/strutil.h"
#include "core/utility.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/env.h"
#include "platform/replace.h"

namespace {

// Longest configuration directory (with its trailing backslash) that leaves
// room for "TEV.LOG" in the 40 characters of the log-file field.
constexpr std::size_t kMaxConfigDir = TEV_Config::Width::log_file - 1 - 7;

struct ArchiverDefault {
  const char* compressor;
  const char* decompressor;
  const char* add;
  const char* extract;
};

// Rows 0-9, by ArchiveType.
const ArchiverDefault kArchivers[10] = {
    {"PKPAK.EXE", "PKUNPAK.EXE", "-au", "-xr"},
    {"ARJ.EXE", "ARJ.EXE", "a -e -m1 -s -t0 -y", "e -c -y"},
    {"HAP.EXE", "PAH.EXE", "a", "e"},
    {"LHA.EXE", "LHA.EXE", "a /mt", "e /cm"},
    {"PAK.EXE", "PAK.EXE", "A /L /ST", "E /WA"},
    {"SQZ.EXE", "SQZ.EXE", "a /p3q0z3", "e /o1"},
    {"PKZIP.EXE", "PKUNZIP.EXE", "-ao -~", "-o -ed"},
    {"ZOO.EXE", "ZOO.EXE", "a:", "eO"},
    {"UC2.EXE", "UC2.EXE", "A -BFTT", "E -F"},
    {"RAR.EXE", "RAR.EXE", "A -Y -STD", "E -Y -STD -EP -C-"},
};
const ArchiverDefault kZipOs2 = {"ZIP.EXE", "UNZIP.EXE", "-k -j", "-C -j -o"};

void put_archiver(ArchiverHalf h, const ArchiverDefault& d) {
  h.set_compressor(d.compressor);
  h.set_decompressor(d.decompressor);
  h.set_add(d.add);
  h.set_extract(d.extract);
}

void put_scanner(ScannerHalf h) {
  h.set_program("SCAN.EXE");
  h.set_switches("/nomem /sub /all");
  h.set_directory("C:\\UTILITY\\");
  h.set_errorlevel("1");
}

// Days since 1 January 1970 of a calendar date (proleptic Gregorian).
long days_since_1970(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads up to n bytes; n at end of data, fewer at the end of the file, -1
// on an error.
long read_full(dos::File& f, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    long r = f.read(buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

// Deletes a file; one that is not there is no failure.
dos::Err delete_if_present(const std::string& path) {
  dos::Err e = dos::remove_file(path);
  return e == dos::Err::not_found || e == dos::Err::path_not_found ? dos::Err::ok : e;
}

}  // namespace

void Config::set_default_archivers() {
  for (int row = 0; row < 10; ++row) {
    put_archiver(body.archiver(row).dos(), kArchivers[row]);
    put_archiver(body.archiver(row).os2(), row == 6 ? kZipOs2 : kArchivers[row]);
  }
  put_scanner(body.scanner(0).dos());
  put_scanner(body.scanner(0).os2());
}

int Config::create_config() {
  create_error_.clear();
  const dos::LocalTime now = dos::clock().now();

  std::string dir;
  if (auto tev = dos::getenv("TEV"); tev && !tev->empty()) {
    // A DOS path is stored in upper case; a host path keeps its spelling,
    // since the host's names are case-sensitive.
    dir = dos::is_host_path(*tev) ? *tev : StrUtil::upper_ascii(*tev);
    if (dir.back() == '\\' || dir.back() == '/') dir.pop_back();
    // The directory goes into the system path and the log-file name; one
    // that does not fit them is refused before any file is touched.
    if (dir.size() + 1 > kMaxConfigDir) {
      create_error_ = "The TEV directory '" + dir + "' is too long (at most " + std::to_string(kMaxConfigDir - 1) +
                      " characters)";
      return 0;
    }
    Utility::change_to_dir(dir);
    dir += '\\';
  }

  // Only the configuration's own files are replaced; other *.TEV files of
  // the directory (statistics, tracking, bulletin counters) stay.
  for (int kind = kConfigMain; kind <= kMaint; ++kind) close_config_file(kind);
  for (int kind = kLists; kind <= kMaint; ++kind) {
    const RecordKindInfo* info = record_kind_info(kind);
    if (!info) continue;
    if (dos::Err e = delete_if_present(dir + info->file); e != dos::Err::ok) {
      create_error_ = "Unable to delete " + dir + info->file + " (" + dos::err_text(e) + ")";
      return 0;
    }
    counts_[static_cast<std::size_t>(kind)] = 0;
  }
  path_ = dir + "CONFIG.TEV";
  if (dos::Err e = delete_if_present(path_); e != dos::Err::ok) {
    create_error_ = "Unable to delete " + path_ + " (" + dos::err_text(e) + ")";
    return 0;
  }

  dos::File& f = files_[0];
  if (!f.open(path_, dos::Access::read_write, dos::Share::deny_all, dos::Create::create_new)) {
    create_error_ = "Unable to create " + path_ + " (" + dos::err_text(f.error()) + ")";
    return 0;
  }

  header.clear();
  header.set_version(TEV_ConfigHeader::kVersion);
  header.set_creation_day(static_cast<std::int32_t>(days_since_1970(now.year, now.month, now.day)));

  body.clear();
  body.set_swapping(255);
  body.set_counter_open('[');
  body.set_counter_close(']');
  body.set_continuation_chars("+-!|");
  body.set_continuation_column(2);
  body.set_dl_counter_width(2);
  body.set_multiline_desc(1);
  body.set_max_desc_length(1024);
  body.set_missing_desc_text("No description available");
  if (!dir.empty()) {
    body.set_system_path(dir);
    body.set_log_file(dir + "TEV.LOG");
  } else {
    body.set_log_file("TEV.LOG");
  }
  set_default_archivers();

  if (!f.write(header.data(), header.size()) || !f.write(body.data(), body.size()) || !f.flush() || !f.seek(0)) {
    create_error_ = "Unable to write " + path_ + " (" + dos::err_text(f.error()) + ")";
    f.close();
    dos::remove_file(path_);
    return 0;
  }
  return 1;
}

bool Config::pack_record_file(int kind) {
  const RecordKindInfo* info = record_kind_info(kind);
  const std::string dir = config_dir();
  const std::string name = dir + info->file;
  const std::string scratch = dir + "NEWCFG.$$$";
  Utility log;

  // Our own handle would deny the open below; the file is renumbered anyway.
  close_config_file(kind);
  dos::File in;
  if (!in.open(name, dos::Access::read_write, dos::Share::deny_write, dos::Create::open_existing))
    return false;  // missing or in use: nothing to pack
  dos::File out;
  if (!out.open(scratch, dos::Access::read_write, dos::Share::deny_all, dos::Create::create_truncate)) {
    log.logf(kLogMinimal, "! Unable to create %s (%s)", scratch.c_str(), dos::err_text(out.error()));
    return false;
  }

  std::vector<std::uint8_t> buf(info->size());
  int kept = 0;
  bool ok = true;
  for (int index = 0;; ++index) {
    long got = read_full(in, buf.data(), buf.size());
    if (got < 0) {
      ok = false;
      break;
    }
    if (got < static_cast<long>(buf.size())) break;  // end, or a cut record that was never counted
    bool deleted = codec::u16(buf.data(), buf.size(), info->deleted_at) != 0;
    // The template of FILEAREA.TEV stays in front whatever its deleted word
    // says, so file area n stays at position n.
    if (deleted && !(kind == kFileAreas && index == 0)) continue;
    if (!out.write(buf.data(), buf.size())) {
      ok = false;
      break;
    }
    ++kept;
  }
  if (ok) ok = out.flush();
  dos::Err why = ok ? dos::Err::ok : (out.error() != dos::Err::ok ? out.error() : in.error());
  out.close();
  in.close();

  if (ok) {
    // Put in place in one step, keeping the record file's mode, owner and
    // links: the record file is either the old one or the packed one, never
    // missing or half written.
    why = dos::replace_with_temp(scratch, name);
    ok = why == dos::Err::ok;
  }
  if (!ok) {
    dos::remove_file(scratch);
    log.logf(kLogMinimal, "! Unable to pack %s (%s)", name.c_str(), dos::err_text(why));
    return false;
  }
  counts_[static_cast<std::size_t>(kind)] = kind == kFileAreas ? (kept > 0 ? kept - 1 : 0) : kept;
  return true;
}

void Config::pack_config_files(bool save_config) {
  if (save_config) {
    dos::File& f = files_[0];
    dos::File own;
    dos::File* target = &f;
    if (!f.is_open()) {
      own.open(config_dir() + "CONFIG.TEV", dos::Access::read_write, dos::Share::deny_write,
               dos::Create::open_existing);
      target = &own;
    }
    bool ok = target->is_open() && target->seek(0) && target->write(header.data(), header.size()) &&
              target->write(body.data(), body.size()) && target->flush();
    if (!ok) {
      Utility log;
      log.logf(kLogMinimal, "! Unable to write %sCONFIG.TEV (%s)", config_dir().c_str(),
               dos::err_text(target->error()));
    }
  }
  for (int kind = kLists; kind <= kMaint; ++kind)
    if (record_kind_info(kind)) pack_record_file(kind);
}
