// What the six writers share: the files of one base opened before anything
// is written, appends that are undone when a later write fails, and the
// checked reads and writes of whole records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec.h"
#include "platform/dos_file.h"

namespace msgbase {

// One file of a base, opened for reading and writing, denying nothing.
struct BaseFile {
  std::string path;
  dos::File file;
  std::int64_t size = -1;  // length at the open

  bool open(std::string_view p);
  dos::Err error() const { return file.error(); }
  // Whole records of `record` bytes only.
  bool whole_records(std::int64_t record) const { return size >= 0 && size % record == 0; }
};

// Reads `rec.size()` bytes at `pos`; false on a short read.
bool read_at(dos::File& f, std::int64_t pos, codec::Record& rec);
// Writes the record at `pos`; false on a short write.
bool write_at(dos::File& f, std::int64_t pos, const codec::Record& rec);

// The appended ends of a post: each file's length before the append, so a
// failed post cuts every file back to it.
class AppendLog {
 public:
  void note(BaseFile& f) { files_.push_back(&f); }
  // Cuts every noted file back to its length at the open.
  void undo();

 private:
  std::vector<BaseFile*> files_;
};

// The message text read raw, in pieces of up to 256 bytes.
class TextSource {
 public:
  bool open(std::string_view path);
  dos::Err error() const { return file_.error(); }
  std::int64_t size() const { return file_.size(); }
  // Up to n bytes into buf; 0 at the end, -1 on a read error.
  long read(void* buf, std::size_t n) { return file_.read(buf, n); }
  // Appends the rest of the text to `out` in pieces of up to 256 bytes;
  // the bytes copied, -1 when a read or a write failed.
  std::int64_t copy_to(dos::File& out);

 private:
  dos::File file_;
};

}  // namespace msgbase
