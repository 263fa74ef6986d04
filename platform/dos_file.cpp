// Files with DOS access and sharing modes, and whole-file operations.
//
// Sharing modes are kept with open-file-description locks (F_OFD_*) on
// five bytes far beyond any data, starting at kShareBase:
//
//   kShareBase + 0  mutex       exclusive, held only while an open checks
//   kShareBase + 1  "reads"     shared, held by every open with read access
//   kShareBase + 2  "writes"    shared, held by every open with write access
//   kShareBase + 3  "denies R"  shared, held by deny_read and deny_all opens
//   kShareBase + 4  "denies W"  shared, held by deny_write and deny_all opens
//
// An open first places its own marks, then asks (F_OFD_GETLK, which ignores
// the asker's own description) whether another open holds a mark that
// conflicts: it wants to read and someone denies reading, it wants to write
// and someone denies writing, it denies reading and someone reads, or it
// denies writing and someone writes.  On a conflict it closes (dropping its
// marks) and fails with Err::sharing.  Because every open marks before it
// looks, two conflicting opens can never both succeed, whatever the
// interleaving.  The mutex byte serialises the mark-and-look step so that a
// race does not make both fail; it needs a descriptor open for writing, so
// an open for reading takes it through a second, short-lived read-write
// descriptor when the file lets us write it, and goes without otherwise
// (still safe, see above).  Marks and the mutex live on the open file
// description, so the scheme works between processes and between two File
// objects of one process alike.  The locks go when the file is closed.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace dos {

namespace {

constexpr off_t kShareBase = 0x7FFF000000000000LL;
enum Slot { kMutex = 0, kReads = 1, kWrites = 2, kDeniesRead = 3, kDeniesWrite = 4 };

bool lock_byte(int fd, int cmd, short type, off_t start, off_t len = 1) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  return ::fcntl(fd, cmd, &fl) == 0;
}

// True when another open file description holds any lock on the slot.
bool others_hold(int fd, Slot slot) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + slot;
  fl.l_len = 1;
  fl.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool locks_unsupported(int e) { return e == EINVAL || e == ENOLCK || e == EOPNOTSUPP || e == ENOSYS; }

// Takes the mutex byte on `fd` (open for writing), waiting a little while for
// another open to finish its check.  False when it could not be had; the
// caller goes on without it.
bool take_mutex(int fd) {
  for (int i = 0; i < 500; ++i) {
    if (lock_byte(fd, F_OFD_SETLK, F_WRLCK, kShareBase + kMutex)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    timespec ts{0, 2 * 1000 * 1000};
    ::nanosleep(&ts, nullptr);
  }
  return false;
}

// Marks this open and checks it against the others.  Returns ok or sharing.
Err apply_sharing(int fd, const std::string& host, Access access, Share share, bool fd_writable) {
  bool reads = access != Access::write;
  bool writes = access != Access::read;
  bool deny_read = share == Share::deny_read || share == Share::deny_all;
  bool deny_write = share == Share::deny_write || share == Share::deny_all;

  int mutex_fd = -1;
  bool own_mutex_fd = false;
  if (fd_writable) {
    mutex_fd = fd;
  } else {
    mutex_fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    own_mutex_fd = mutex_fd >= 0;
  }
  bool have_mutex = mutex_fd >= 0 && take_mutex(mutex_fd);

  Err result = Err::ok;
  auto mark = [&](bool want, Slot slot) {
    if (!want || result != Err::ok) return;
    if (!lock_byte(fd, F_OFD_SETLK, F_RDLCK, kShareBase + slot)) {
      // A foreign lock over our range counts as the file being in use; a
      // file system without these locks gets no sharing emulation.
      if (!locks_unsupported(errno)) result = Err::sharing;
    }
  };
  mark(reads, kReads);
  mark(writes, kWrites);
  mark(deny_read, kDeniesRead);
  mark(deny_write, kDeniesWrite);
  if (result == Err::ok && ((reads && others_hold(fd, kDeniesRead)) || (writes && others_hold(fd, kDeniesWrite)) ||
                            (deny_read && others_hold(fd, kReads)) || (deny_write && others_hold(fd, kWrites))))
    result = Err::sharing;

  if (have_mutex) lock_byte(mutex_fd, F_OFD_SETLK, F_UNLCK, kShareBase + kMutex);
  if (own_mutex_fd) ::close(mutex_fd);
  return result;
}

bool dir_exists(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return true;  // relative to the working directory
  std::string dir = slash == 0 ? "/" : host.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The errno of a failed call on `host` as Err, telling a missing directory
// from a missing file.
Err path_err(int e, const std::string& host) {
  if (e == ENOENT && !dir_exists(host)) return Err::path_not_found;
  return err_from_errno(e);
}

}  // namespace

const char* err_text(Err e) {
  switch (e) {
    case Err::ok: return "Success";
    case Err::not_found: return "No such file or directory";
    case Err::path_not_found: return "No such file or directory";
    case Err::drive_unmapped: return "Drive not mapped";
    case Err::sharing: return "Sharing violation";
    case Err::access: return "Permission denied";
    case Err::exists: return "File exists";
    case Err::invalid: return "Invalid argument";
    case Err::no_space: return "No space left on device";
    case Err::io: return "Input/output error";
  }
  return "Unknown error";
}

Err err_from_errno(int e) {
  switch (e) {
    case 0: return Err::ok;
    case ENOENT: return Err::not_found;
    case ENOTDIR: return Err::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return Err::access;
    case EEXIST:
    case ENOTEMPTY: return Err::exists;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP: return Err::invalid;
    case ENOSPC:
    case EDQUOT: return Err::no_space;
    case EAGAIN: return Err::sharing;
    default: return Err::io;
  }
}

// ---- File ----

File::~File() { close(); }

File::File(File&& o) noexcept : fd_(o.fd_), err_(o.err_), host_(std::move(o.host_)) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    err_ = o.err_;
    host_ = std::move(o.host_);
    o.fd_ = -1;
  }
  return *this;
}

bool File::open(std::string_view path, Access access, Share share, Create create) {
  close();
  err_ = Err::ok;
  Resolved r = resolve(path);
  if (r.err != Err::ok) {
    err_ = r.err;
    return false;
  }
  host_ = r.host;

  bool writable = access != Access::read;
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  switch (create) {
    case Create::open_existing: break;
    case Create::open_or_create:
    case Create::create_truncate: flags |= O_CREAT; break;  // truncated after the sharing check
    case Create::create_new: flags |= O_CREAT | O_EXCL; break;
  }
  int fd;
  do fd = ::open(host_.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err_ = path_err(errno, host_);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    err_ = Err::access;
    return false;
  }
  // Devices (NUL and the like) are not shared files.
  Err e = S_ISREG(st.st_mode) ? apply_sharing(fd, host_, access, share, writable) : Err::ok;
  if (e == Err::ok && create == Create::create_truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
    e = err_from_errno(errno);
  if (e != Err::ok) {
    ::close(fd);
    err_ = e;
    return false;
  }
  fd_ = fd;
  return true;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long File::read(void* buf, std::size_t n) {
  if (fd_ < 0) {
    err_ = Err::invalid;
    return -1;
  }
  ssize_t got;
  do got = ::read(fd_, buf, n);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    err_ = err_from_errno(errno);
    return -1;
  }
  return static_cast<long>(got);
}

bool File::read_exact(void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    long got = read(p + done, n - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool File::write(const void* buf, std::size_t n) {
  if (fd_ < 0) {
    err_ = Err::invalid;
    return false;
  }
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd_, p + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      err_ = put < 0 ? err_from_errno(errno) : Err::no_space;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool File::seek(std::int64_t pos) {
  if (fd_ < 0 || pos < 0 || ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) {
    err_ = fd_ < 0 || pos < 0 ? Err::invalid : err_from_errno(errno);
    return false;
  }
  return true;
}

bool File::seek_end() {
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
    err_ = fd_ < 0 ? Err::invalid : err_from_errno(errno);
    return false;
  }
  return true;
}

std::int64_t File::tell() const { return fd_ < 0 ? -1 : static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR)); }

std::int64_t File::size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::truncate(std::int64_t length) {
  if (fd_ < 0 || length < 0 || ::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    err_ = fd_ < 0 || length < 0 ? Err::invalid : err_from_errno(errno);
    return false;
  }
  return true;
}

// Writes go straight to the system, where every other process sees them at
// once; there is no buffer of ours to flush.
bool File::flush() { return fd_ >= 0; }

// Exclusive on a descriptor open for writing; a read-only one can only take
// a shared lock, which still keeps writers' locks out.  Ranges must lie
// below the sharing bytes.
bool File::lock(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0 || offset > kShareBase - length) {
    err_ = Err::invalid;
    return false;
  }
  int mode = ::fcntl(fd_, F_GETFL);
  short type = (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) ? F_WRLCK : F_RDLCK;
  if (!lock_byte(fd_, F_OFD_SETLK, type, offset, length)) {
    err_ = (errno == EAGAIN || errno == EACCES) ? Err::sharing : err_from_errno(errno);
    return false;
  }
  return true;
}

bool File::unlock(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0 || offset > kShareBase - length) {
    err_ = Err::invalid;
    return false;
  }
  if (!lock_byte(fd_, F_OFD_SETLK, F_UNLCK, offset, length)) {
    err_ = err_from_errno(errno);
    return false;
  }
  return true;
}

// ---- whole-file operations ----

bool exists(std::string_view path) {
  Resolved r = resolve(path);
  struct stat st;
  return r.err == Err::ok && ::stat(r.host.c_str(), &st) == 0;
}

bool is_directory(std::string_view path) {
  Resolved r = resolve(path);
  struct stat st;
  return r.err == Err::ok && ::lstat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Err remove_file(std::string_view path) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return r.err;
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) return path_err(errno, r.host);
  if (S_ISDIR(st.st_mode)) return Err::access;
  if (::unlink(r.host.c_str()) != 0) return path_err(errno, r.host);
  return Err::ok;
}

Err rename_file(std::string_view from, std::string_view to) {
  Resolved a = resolve(from), b = resolve(to);
  if (a.err != Err::ok) return a.err;
  if (b.err != Err::ok) return b.err;
  if (a.host == b.host) return exists(from) ? Err::ok : Err::not_found;
  if (::renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE) == 0) return Err::ok;
  int e = errno;
  if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat st;
    if (::lstat(b.host.c_str(), &st) == 0) return Err::exists;
    if (::rename(a.host.c_str(), b.host.c_str()) == 0) return Err::ok;
    e = errno;
  }
  if (e == ENOENT) {
    struct stat st;
    if (::lstat(a.host.c_str(), &st) != 0) return path_err(ENOENT, a.host);
    return Err::path_not_found;  // the target's directory is missing
  }
  return err_from_errno(e);
}

Err make_dir(std::string_view path) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return r.err;
  if (::mkdir(r.host.c_str(), 0777) != 0) return path_err(errno, r.host);
  return Err::ok;
}

Err remove_dir(std::string_view path) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return r.err;
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) return path_err(errno, r.host);
  if (!S_ISDIR(st.st_mode)) return Err::path_not_found;
  if (::rmdir(r.host.c_str()) != 0) return err_from_errno(errno);
  return Err::ok;
}

std::int64_t file_size(std::string_view path) {
  Resolved r = resolve(path);
  struct stat st;
  if (r.err != Err::ok || ::stat(r.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int get_attributes(std::string_view path) {
  Resolved r = resolve(path);
  struct stat st;
  if (r.err != Err::ok || ::stat(r.host.c_str(), &st) != 0) return -1;
  int a = 0;
  if (!(st.st_mode & S_IWUSR)) a |= attr_readonly;
  std::size_t slash = r.host.rfind('/');
  std::string name = slash == std::string::npos ? r.host : r.host.substr(slash + 1);
  if (!name.empty() && name[0] == '.') a |= attr_hidden;
  if (S_ISDIR(st.st_mode)) a |= attr_directory;
  else if (S_ISREG(st.st_mode)) a |= attr_archive;
  return a;
}

Err set_attributes(std::string_view path, std::uint8_t attrs) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return r.err;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return path_err(errno, r.host);
  mode_t mode = st.st_mode & 07777;
  mode = (attrs & attr_readonly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (::chmod(r.host.c_str(), mode) != 0) return err_from_errno(errno);
  return Err::ok;
}

std::int64_t free_space(std::string_view path) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return -1;
  // A path that does not exist yet is measured at its nearest existing
  // directory.
  std::string p = r.host;
  struct statvfs vs;
  while (::statvfs(p.c_str(), &vs) != 0) {
    std::size_t slash = p.rfind('/');
    if ((errno != ENOENT && errno != ENOTDIR) || p == "/" || slash == std::string::npos) return -1;
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return static_cast<std::int64_t>(vs.f_bavail) * static_cast<std::int64_t>(vs.f_frsize);
}

}  // namespace dos
