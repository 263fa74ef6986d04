// What the six writers share: the files of one base opened before anything
// is written, appends that are undone when a later write fails, the checked
// reads and writes of whole records, and the error lines of a post.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec.h"
#include "platform/dos_file.h"

class Msgs;
struct PostRequest;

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

// What follows `n` whole records of `record` bytes in a file of `size`
// bytes: nothing, a part of one record, one whole record, or more (or less)
// than a post adds.
enum class Tail { none, partial, record, other };
Tail tail_after(std::int64_t size, std::int64_t n, std::int64_t record);

// True when the tails of a base's files, in the order a post writes them,
// are what a post stopped between two of its writes leaves: whole new
// records, then at most the part of one, then nothing; and not all nothing.
bool torn_post(std::initializer_list<Tail> tails);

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

// A one-byte lock taken on a base file, released when the guard goes.
// Declare it behind the files it locks, so it goes before they close.
class ByteLock {
 public:
  ByteLock() = default;
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;
  ~ByteLock() {
    if (file_) file_->unlock(at_, 1);  // its failure is ignored
  }
  // False when another program holds the byte.
  bool take(dos::File& f, std::int64_t at) {
    if (!f.lock(at, 1)) return false;
    file_ = &f;
    at_ = at;
    return true;
  }

 private:
  dos::File* file_ = nullptr;
  std::int64_t at_ = 0;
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

// One post by a writer: the Msgs object, the writer's own copy of the
// request, the text, the appends to undo, and the writer's tagged lines.
// Every failure returns false after its one error line.
class Writer {
 protected:
  Writer(Msgs& m, PostRequest& r, const char* tag) : m_(m), r_(r), tag_(tag) {}

  // "? <tag> Unable to open '<path>' - (<reason>)", or without the reason.
  bool open_failed(const std::string& path, dos::Err why);
  bool open_failed(const std::string& path);
  // "? <tag> <what> of '<path>' (<n> bytes), message not posted".
  bool bad_length(const BaseFile& f, const char* what = "Bad length");
  // "? <tag> Unable to write '<path>' - (<reason>)", then every noted append
  // cut back.
  bool write_failed(const BaseFile& f);
  // The unfinished end of an interrupted post: each file cut to its
  // length, in the order given (the last one a post writes first, so a kill
  // here leaves what the next post still knows), with one line naming them
  // and `also` (another part put right) when given.  False after the error
  // line when a file cannot be cut.
  struct Cut {
    BaseFile* file;
    std::int64_t length;
  };
  bool cut_back(std::initializer_list<Cut> cuts, const char* also = nullptr);
  // Locks byte 0 of `f` into `guard`; "? <tag> Unable to lock '<path>'"
  // (with the reason when `reason`) when another program holds it.
  bool lock_first_byte(BaseFile& f, ByteLock& guard, bool reason);

  Msgs& m_;
  PostRequest& r_;
  const char* tag_;
  TextSource text_;
  AppendLog appended_;
};

}  // namespace msgbase
