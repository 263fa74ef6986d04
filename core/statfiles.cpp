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

bool StatFile::open(std::string_view path, std::size_t record_size) {
  file_.close();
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
  return true;
}

bool StatFile::append(const codec::Record& rec) {
  if (!file_.is_open() || rec.size() != record_size_) return false;
  if (file_.write(rec.data(), rec.size())) return true;
  error_ = file_.error() == dos::Err::ok ? dos::Err::io : file_.error();
  return false;
}

bool DoorInfoFile::open(std::string_view path) { return out_.open(path, true, dos::Share::deny_write); }

bool read_door_lines(std::string_view path, std::vector<std::string>& lines) {
  lines.clear();
  return dos::read_lines(path, lines);
}
