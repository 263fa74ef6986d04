// The statistics files of the system directory.
#include "core/statfiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/records.h"
#include "core/strutil.h"

// A path ending in a separator or a drive colon gets no backslash: "C:\TEV" gives
// "C:\TEV\CALLINFO.TEV", but "C:" gives "C:CALLINFO.TEV". An empty system path leaves the bare
// name.
std::string stat_file_path(const TEV_Config& body, std::string_view name) {
  std::string path = body.system_path();
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') StrUtil::add_backslash(path);
  path += name;
  return path;
}

namespace {

// Gathered records or lines are written once they fill this much.
constexpr std::size_t kPendingMax = 64 * 1024;

}  // namespace

bool StatSink::open_at_end(std::string_view path,
                           std::int64_t (*start)(std::int64_t size, dos::File& f, std::size_t unit),
                           std::size_t unit) {
  // Closing first writes what is gathered for the previous file. That can set the error, so the
  // error is cleared only afterwards.
  close();
  error_ = dos::Err::ok;
  pending_.clear();
  if (!file_.open(path, dos::Access::read_write, dos::Share::deny_write, dos::Create::open_or_create)) {
    error_ = file_.error();
    return false;
  }
  std::int64_t length = file_.size();
  // start picks the position for the first append and may shorten the file while doing so.
  if (length < 0 || !file_.seek(start(length, file_, unit))) {
    error_ = dos::Err::io;
    file_.close();
    return false;
  }
  // Gathered data stays below kPendingMax between calls, so one more unit fits without a new
  // allocation.
  pending_.reserve(kPendingMax + unit);
  return true;
}

bool StatSink::flush() {
  if (pending_.empty()) return true;
  const bool ok = file_.is_open() && file_.write(pending_.data(), pending_.size());
  // A closed file may report no error of its own; io then stands in, so a failed flush never
  // leaves ok behind.
  if (!ok) error_ = file_.error() == dos::Err::ok ? dos::Err::io : file_.error();
  pending_.clear();
  return ok;
}

bool StatSink::sync() {
  if (!flush()) return false;
  if (!file_.is_open()) return false;
  // Devices (a test's /dev/full) take no sync; that is no failure.
  if (::fsync(file_.fd()) != 0 && errno != EINVAL && errno != EROFS) {
    error_ = dos::err_from_errno(errno);
    return false;
  }
  return true;
}

std::int64_t StatSink::length() {
  if (!file_.is_open() || !flush()) return -1;
  // After the flush the position is the end of what was appended, so it serves as the length.
  return file_.tell();
}

bool StatSink::cut_to(std::int64_t length) {
  pending_.clear();
  error_ = dos::Err::ok;
  if (!file_.is_open() || length < 0) return false;
  const std::int64_t size = file_.size();
  if (size < 0) return false;
  if (size > length && !file_.truncate(length)) {
    error_ = file_.error() == dos::Err::ok ? dos::Err::io : file_.error();
    return false;
  }
  // With a size of 500 and a length of 600 appending goes on at 500; the file is never stretched.
  return file_.seek(std::min(size, length));
}

bool StatSink::close() {
  const bool ok = flush();
  file_.close();
  return ok;
}

bool StatSink::add(std::string_view bytes) {
  if (!file_.is_open()) return false;
  pending_.append(bytes);
  // True may only mean that the bytes are gathered; a write error can surface in a later call.
  return pending_.size() < kPendingMax || flush();
}

bool StatFile::open(std::string_view path, std::size_t record_size) {
  record_size_ = record_size;
  // A size of 0 would divide by zero when the start position is worked out.
  if (record_size == 0) {
    close();
    error_ = dos::Err::invalid;
    return false;
  }
  // Rounds down to whole records: 130 bytes with records of 55 start at 110, and the next record
  // overwrites the 20 left over.
  return open_at_end(
      path,
      [](std::int64_t size, dos::File&, std::size_t unit) { return size - size % static_cast<std::int64_t>(unit); },
      record_size);
}

bool StatFile::append(const codec::Record& rec) {
  if (!file_.is_open() || rec.size() != record_size_) return false;
  return add(std::string_view(reinterpret_cast<const char*>(rec.data()), rec.size()));
}

bool StatFile::append_bytes(std::string_view bytes) {
  // The zero check must stand before the remainder, since no record size is set until open.
  if (!file_.is_open() || record_size_ == 0 || bytes.size() % record_size_ != 0) return false;
  return add(bytes);
}

bool DoorInfoFile::open(std::string_view path) {
  return open_at_end(
      path,
      [](std::int64_t size, dos::File& f, std::size_t) {
        char last = 0;
        // If the last byte cannot be read, last stays 0 and the file keeps its length.
        if (size > 0 && ::pread(f.fd(), &last, 1, static_cast<off_t>(size - 1)) == 1 && last == '\x1a') {
          if (f.truncate(size - 1)) return size - 1;
        }
        return size;
      },
      256);
}

bool DoorInfoFile::append_line(std::string_view line) {
  if (!file_.is_open()) return false;
  pending_.append(line);
  pending_ += "\r\n";
  // Checked only after the CR LF is added, so a line and its end go out in the same block.
  return pending_.size() < kPendingMax || flush();
}
