// The statistics files of the system directory.
#include "core/statfiles.h"

#include "core/records.h"
#include "core/strutil.h"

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

bool StatFile::open(std::string_view path, std::size_t record_size) {
  close();
  record_size_ = record_size;
  error_ = dos::Err::ok;
  if (record_size == 0 ||
      !file_.open(path, dos::Access::read_write, dos::Share::deny_write, dos::Create::open_or_create)) {
    error_ = record_size == 0 ? dos::Err::invalid : file_.error();
    return false;
  }
  std::int64_t length = file_.size();
  if (length < 0 || !file_.seek(length - length % static_cast<std::int64_t>(record_size))) {
    error_ = dos::Err::io;
    file_.close();
    return false;
  }
  pending_.reserve(kPendingMax + record_size);
  return true;
}

bool StatFile::flush() {
  if (pending_.empty()) return true;
  const bool ok = file_.is_open() && file_.write(pending_.data(), pending_.size());
  if (!ok) error_ = file_.error() == dos::Err::ok ? dos::Err::io : file_.error();
  pending_.clear();
  return ok;
}

bool StatFile::close() {
  const bool ok = flush();
  file_.close();
  return ok;
}

bool StatFile::append(const codec::Record& rec) {
  if (!file_.is_open() || rec.size() != record_size_) return false;
  pending_.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  return pending_.size() < kPendingMax || flush();
}

bool DoorInfoFile::open(std::string_view path) {
  close();
  error_ = dos::Err::ok;
  return out_.open(path, true, dos::Share::deny_write);
}

bool DoorInfoFile::flush() {
  if (pending_.empty()) return true;
  // The writer turns every "\n" into CR LF.
  const bool ok = out_.write(pending_);
  if (!ok) error_ = out_.error() == dos::Err::ok ? dos::Err::io : out_.error();
  pending_.clear();
  return ok;
}

bool DoorInfoFile::close() {
  const bool ok = flush();
  return out_.close() && ok;
}

bool DoorInfoFile::append_line(std::string_view line) {
  if (!out_.is_open()) return false;
  pending_.append(line);
  pending_ += '\n';
  return pending_.size() < kPendingMax || flush();
}

bool read_door_lines(std::string_view path, std::vector<std::string>& lines) {
  lines.clear();
  return dos::read_lines(path, lines);
}
