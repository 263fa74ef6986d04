// Files opened with DOS access and sharing modes.
//
// Sharing modes (deny none / read / write / all) are emulated between the
// processes of this suite with Linux open-file-description locks
// (F_OFD_SETLK) on a reserved byte range far beyond any data, so they never
// collide with the real byte-range locks that message bases take at their
// real offsets (lock()/unlock()).  A sharing conflict fails the open with
// Err::sharing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_path.h"

namespace dos {

enum class Access { read, write, read_write };
enum class Share { deny_none, deny_read, deny_write, deny_all, compat = deny_none };

// How an open treats a missing or existing file.
enum class Create {
  open_existing,    // fail with not_found when missing
  open_or_create,   // create when missing; never truncates an existing file
  create_truncate,  // create, or truncate an existing file
  create_new,       // fail with exists when present
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` (DOS or host form).  On failure the File stays closed and
  // error() tells why.
  bool open(std::string_view path, Access access, Share share = Share::deny_none,
            Create create = Create::open_existing);
  void close();
  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }

  // Reads up to n bytes; returns the count read (0 at end of file), -1 on error.
  long read(void* buf, std::size_t n);
  // Reads exactly n bytes; false (and the bytes read so far) on a short read.
  bool read_exact(void* buf, std::size_t n);
  // Writes all n bytes; false on error or a short write.
  bool write(const void* buf, std::size_t n);
  bool write(std::string_view s) { return write(s.data(), s.size()); }

  bool seek(std::int64_t pos);            // absolute
  bool seek_end();
  std::int64_t tell() const;
  std::int64_t size() const;              // current length, -1 on error
  bool truncate(std::int64_t length);
  bool flush();

  // Real byte-range locks (the one-byte message-base locks).  Non-blocking:
  // false when another process holds the range.  On a file opened for
  // reading only the lock is shared (it keeps writers' locks out, not other
  // readers').  Ranges must end below the sharing bytes (2^63 - 2^48).
  bool lock(std::int64_t offset, std::int64_t length);
  bool unlock(std::int64_t offset, std::int64_t length);

  Err error() const { return err_; }
  const std::string& host_path() const { return host_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  Err err_ = Err::ok;
  std::string host_;
};

// Whole-file operations on DOS or host paths.
bool exists(std::string_view path);          // a file or directory
bool is_directory(std::string_view path);    // a real directory (not a symlink to one)
Err remove_file(std::string_view path);      // unlink only; never a directory
// Within one file system, across directories too.  Like DOS, fails with
// Err::exists when `to` is already there (it is never replaced).
Err rename_file(std::string_view from, std::string_view to);
Err make_dir(std::string_view path);
Err remove_dir(std::string_view path);
std::int64_t file_size(std::string_view path);  // -1 when missing

// DOS file attributes.
enum Attr : std::uint8_t {
  attr_readonly = 0x01,
  attr_hidden = 0x02,
  attr_system = 0x04,
  attr_volume = 0x08,
  attr_directory = 0x10,
  attr_archive = 0x20,
};
// Attributes of an existing file (-1 when missing): read-only when the host
// file has no owner write bit, hidden for names beginning with '.',
// directory for directories, archive for regular files.
int get_attributes(std::string_view path);
// Clears or sets the read-only attribute (owner write bit); the other bits
// are ignored.
Err set_attributes(std::string_view path, std::uint8_t attrs);

// Free bytes on the drive or file system that holds `path` (64-bit); -1 on
// error.
std::int64_t free_space(std::string_view path);

}  // namespace dos
