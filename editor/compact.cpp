/*
 * Writes the configuration to disk by replacing whole files. save_config_file builds the new
 * contents from the header and body in memory plus the old file's tail, while compact_record_files
 * reads each record file and keeps the records not marked deleted. Both hand the finished bytes to
 * replace_file, which writes a scratch file and puts it in place of the original. The old file is
 * read completely before any replacement starts, and a read failure leaves it alone.
 */
#include "editor/compact.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/config.h"
#include "platform/codec.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/replace.h"

namespace ed {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

bool read_host_file(const std::string& host, std::string& out) {
  std::ifstream f(host, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), {});
  return !f.bad();
}

}  // namespace

bool replace_file(std::string_view path, std::string_view scratch_name, std::string_view bytes, std::string& error) {
  // The scratch file lies beside the file it replaces (beside the target of
  // a link), so the replacement keeps the file's mode, owner, links.
  const std::string real = dos::real_host_path(path);
  if (real.empty()) {
    error = std::string(path) + ": " + dos::err_text(dos::Err::invalid);
    return false;
  }
  std::size_t slash = real.rfind('/');
  // The directory keeps its trailing slash. A path without one gives an empty directory, so the
  // scratch file lands in the current one.
  std::string dir = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  std::string temp = dir + std::string(scratch_name);

  // O_TRUNC lets a scratch file left by an interrupted run be reused instead of blocking the save.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "Unable to create " + temp + " (" + errno_text(errno) + ")";
    return false;
  }
  bool ok = true;
  int why = 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk; without this the
    // loop could spin forever.
    if (n <= 0) ok = false, why = n < 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(n);
  }
  // close can report a write error that was held back, so it must be checked before the
  // replacement. An earlier failure keeps its own reason.
  if (::close(fd) != 0 && ok) ok = false, why = errno;
  std::string reason = ok ? std::string() : errno_text(why);
  if (ok) {
    // Flushes the scratch file and the directory and keeps the identity of
    // the file it replaces.
    if (dos::Err e = dos::replace_with_temp(temp, path); e != dos::Err::ok) ok = false, reason = dos::err_text(e);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    error = "Unable to write " + std::string(path) + " (" + reason + ")";
    return false;
  }
  return true;
}

bool save_config_file(Config& cfg, std::string& error) {
  const std::string path = cfg.config_dir() + "CONFIG.TEV";
  std::string host = dos::host_path(path);
  std::string old;
  // The old contents supply the tail kept below, so an unreadable file stops the save rather than
  // losing that tail.
  if (host.empty() || !read_host_file(host, old)) {
    error = "Unable to read " + path;
    return false;
  }
  std::string bytes(reinterpret_cast<const char*>(cfg.header.data()), cfg.header.size());
  bytes.append(reinterpret_cast<const char*>(cfg.body.data()), cfg.body.size());
  // If the old file has 9000 bytes and header plus body 8000, the last 1000 are carried over. A
  // shorter old file has no tail and grows to the full size.
  if (old.size() > bytes.size()) bytes.append(old, bytes.size());
  return replace_file(path, "NEWCFG.$$$", bytes, error);
}

bool compact_record_files(Config& cfg, std::vector<std::string>& errors) {
  bool all_ok = true;
  for (int kind = kLists; kind <= kMaint; ++kind) {
    const RecordKindInfo* info = record_kind_info(kind);
    if (!info) continue;
    // Closed first, so that cfg does not go on using a handle to the file that is about to be
    // replaced.
    cfg.close_config_file(kind);
    const std::string path = cfg.config_dir() + info->file;
    std::string host = dos::host_path(path);
    if (host.empty() || !dos::exists(path)) continue;  // nothing to compact
    std::string old;
    {
      // Read under the same sharing rule as the record file's own opens.
      dos::File f;
      if (!f.open(path, dos::Access::read, dos::Share::deny_write, dos::Create::open_existing)) {
        errors.push_back("Unable to open " + path + " (" + dos::err_text(f.error()) + ")");
        all_ok = false;
        continue;
      }
      char buf[16384];
      long n;
      while ((n = f.read(buf, sizeof buf)) > 0) old.append(buf, static_cast<std::size_t>(n));
      // Without this check a read that broke off halfway would look like a shorter file, and the
      // records after the break would be lost in the rewrite.
      if (n < 0) {
        errors.push_back("Unable to read " + path + " (" + dos::err_text(f.error()) + ")");
        all_ok = false;
        continue;
      }
    }
    const std::size_t size = info->size();
    // Integer division ignores a cut record: 1050 bytes at 100 each make 10 records. The odd 50
    // bytes leave the file only if it is rewritten.
    const std::size_t whole = old.size() / size;
    std::string kept;
    bool dropped = false;
    for (std::size_t i = 0; i < whole; ++i) {
      const auto* rec = reinterpret_cast<const std::uint8_t*>(old.data() + i * size);
      bool deleted = codec::u16(rec, size, info->deleted_at) != 0;
      // Record 0 of the file areas stays even when marked. Elsewhere a dropped record moves the
      // later ones down: without record 3, the old record 4 becomes 3.
      if (deleted && !(kind == kFileAreas && i == 0)) {
        dropped = true;
        continue;
      }
      kept.append(old, i * size, size);
    }
    if (!dropped) continue;  // no deleted record: the file stays as it is
    std::string error;
    if (!replace_file(path, "NEWCFG.$$$", kept, error)) {
      errors.push_back(error);
      // A failure is noted and the loop goes on, so one bad file does not keep the others from
      // being compacted.
      all_ok = false;
    }
  }
  return all_ok;
}

}  // namespace ed
