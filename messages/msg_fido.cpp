// *.MSG writer: one FidoNet stored message per file, numbered after the
// highest decimal name of the area's directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>

#include "core/strutil.h"
#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "messages/msgs.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"

namespace msgbase {
namespace {

constexpr const char* kTag = "[MSG_POST]";
constexpr std::uint32_t kHighestNumber = 65535;

// The number of a message file's name: its leading decimal digits (a name
// that does not begin with one counts 0), held at one more than the
// highest number a message may take.
std::uint32_t name_number(const std::string& name) {
  std::uint32_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > kHighestNumber) return kHighestNumber + 1;
  }
  return n;
}

// The change stamp of a directory; false when it cannot be read.
bool dir_stamp(const std::string& dir, Msgs::StarMsgDir& out) {
  const dos::Resolved r = dos::resolve(dir);
  struct stat st {};
  if (r.err != dos::Err::ok || ::stat(r.host.c_str(), &st) != 0) return false;
  out.seconds = st.st_mtim.tv_sec;
  out.nanoseconds = st.st_mtim.tv_nsec;
  out.inode = static_cast<std::int64_t>(st.st_ino);
  return true;
}

bool same_stamp(const Msgs::StarMsgDir& a, const Msgs::StarMsgDir& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds && a.inode == b.inode;
}

// True when "<number>.MSG" exists in the host directory in any spelling of
// its extension (the digits have no case).
bool taken_in_any_case(const std::string& host_dir, std::uint32_t number) {
  const std::string stem = host_dir + "/" + std::to_string(number) + ".";
  for (int variant = 0; variant < 8; ++variant) {
    std::string name = stem;
    name += (variant & 1) ? 'm' : 'M';
    name += (variant & 2) ? 's' : 'S';
    name += (variant & 4) ? 'g' : 'G';
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) return true;
  }
  return false;
}

std::uint32_t highest_number(const std::string& dir) {
  std::uint32_t highest = 0;
  dos::Finder find;
  dos::FindData fd;
  for (bool more = find.first(dir + "*.MSG", 0, fd); more; more = find.next(fd))
    if (std::uint32_t n = name_number(fd.name); n > highest) highest = n;
  return highest;
}


// A message file written whole before it has its name: a file of the
// directory without a name where the file system makes them (a kill leaves
// nothing), else one under a temporary name that is no message's (".$$$").
class PendingMessage {
 public:
  PendingMessage() = default;
  PendingMessage(const PendingMessage&) = delete;
  PendingMessage& operator=(const PendingMessage&) = delete;
  ~PendingMessage() { drop(); }

  bool written() const { return fd_ >= 0 || !temp_.empty(); }

  // Writes `bytes` into a new file of the host directory.
  dos::Err write(const std::string& host_dir, const std::string& bytes) {
    bytes_ = &bytes;
    dir_ = host_dir;
    int fd = ::open(host_dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return write_named();
    if (!write_all(fd, bytes)) {
      const int e = errno;
      ::close(fd);
      return dos::err_from_errno(e);
    }
    fd_ = fd;
    return dos::Err::ok;
  }

  // Gives the file the host name `target`; Err::exists when that name is
  // taken, which is never replaced.
  dos::Err name(const std::string& target) {
    if (fd_ >= 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        drop();
        return dos::Err::ok;
      }
      if (errno == EEXIST) return dos::Err::exists;
      // No way to name it here: the same bytes under a temporary name.
      drop();
      if (const dos::Err e = write_named(); e != dos::Err::ok) return e;
    }
    const dos::Err e = dos::rename_file(temp_, target);
    if (e == dos::Err::ok) temp_.clear();
    return e;
  }

 private:
  static bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  dos::Err write_named() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    for (unsigned k = 0; k < 100; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "TEV%05u.$$$", (pid + k) % 100000);
      const std::string temp = dir_ + "/" + name;
      const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return dos::err_from_errno(errno);
      temp_ = temp;
      const bool ok = write_all(fd, *bytes_);
      const int e = errno;
      ::close(fd);
      if (!ok) {
        drop();
        return dos::err_from_errno(e);
      }
      return dos::Err::ok;
    }
    return dos::Err::exists;
  }

  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  const std::string* bytes_ = nullptr;
  std::string dir_;
  int fd_ = -1;
  std::string temp_;
};

}  // namespace

bool msg_post(Msgs& m, PostRequest r) {
  TextSource text;
  if (!text.open(r.text_path)) {
    m.util.logf(kLogMinimal, "? %s Unable to open '%s'", kTag, r.text_path.c_str());
    return false;
  }
  std::string dir = r.area.msg_path();
  StrUtil::add_backslash(dir);

  // The highest number: from the last post into the directory while the
  // directory is unchanged since, else from its listing.
  Msgs::StarMsgDir now;
  const bool stamped = dir_stamp(dir, now);
  auto known = m.star_msg_dirs.find(dir);
  bool listed = !(stamped && known != m.star_msg_dirs.end() && same_stamp(known->second, now));
  std::uint32_t highest = listed ? highest_number(dir) : known->second.highest;
  m.star_msg_dirs.erase(dir);

  // The message is written whole before it gets its name, so no reader
  // ever takes a part of it for a message, and the name is given only where
  // none is (an existing message, of any spelling, is never replaced).  A
  // number taken meanwhile sends us back to the listing.  The name is given
  // by its host name in the directory found once, so a large directory is
  // not searched for the name's spelling; the spellings of the extension
  // are tested instead.
  const dos::Resolved host = dos::resolve(dir);
  std::string host_dir = host.err == dos::Err::ok ? host.host : std::string();
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();

  FidoMsgHeader h;
  h.set_from(r.from);
  h.set_to(r.to);
  h.set_subject(r.subject);
  h.set_date(m.now.format_date(14));
  h.set_attr(kFidoPrivateLocal);
  std::string bytes(reinterpret_cast<const char*>(h.data()), h.size());
  for (char buf[256];;) {
    const long got = text.read(buf, sizeof buf);
    if (got < 0) {
      m.util.logf(kLogMinimal, "? %s Unable to read '%s' - (%s)", kTag, r.text_path.c_str(),
                  dos::err_text(text.error()));
      return false;
    }
    if (got == 0) break;
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  bytes.push_back('\0');

  std::string path;
  PendingMessage out;
  for (;;) {
    if (highest >= kHighestNumber) {
      m.util.logf(kLogMinimal, "! %s No message number left above %u in '%s'", kTag, highest, dir.c_str());
      return false;
    }
    const std::uint32_t number = highest + 1;
    path = dir + std::to_string(number) + ".MSG";
    if (host_dir.empty()) {
      m.util.logf(kLogMinimal, "! %s Unable to create '%s'", kTag, path.c_str());
      return false;
    }
    const bool taken = taken_in_any_case(host_dir, number);
    dos::Err named = dos::Err::exists;
    if (!taken) {
      if (!out.written()) {
        if (const dos::Err e = out.write(host_dir, bytes); e != dos::Err::ok) {
          m.util.logf(kLogMinimal, "? %s Unable to write '%s' - (%s)", kTag, path.c_str(), dos::err_text(e));
          return false;
        }
      }
      named = out.name(host_dir + "/" + std::to_string(number) + ".MSG");
      if (named == dos::Err::ok) break;
    }
    if (listed || named != dos::Err::exists) {
      m.util.logf(kLogMinimal, "! %s Unable to create '%s'", kTag, path.c_str());
      return false;
    }
    listed = true;
    highest = highest_number(dir);
  }
  Msgs::StarMsgDir after;
  if (dir_stamp(dir, after)) {
    after.highest = highest + 1;
    m.star_msg_dirs[dir] = after;
  }
  return true;
}

}  // namespace msgbase
