// Replacing files by complete temporaries, one at a time or as a set
// through a journal.
#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dos {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path walk
constexpr std::string_view kJournalMagic = "TEVJOURNAL 1\n";

std::string dir_of(const std::string& host) {
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

Err last_error() { return err_from_errno(errno); }

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now; false when the close reported an error.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Flushes a directory, so that a rename or an unlink in it is on disk.
void sync_dir(const std::string& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.ok()) ::fsync(d.get());
}

Err sync_file(const std::string& host) {
  Fd f(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.ok()) return last_error();
  if (::fsync(f.get()) != 0) return last_error();
  return Err::ok;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies every byte of `from` into `to` from its start, cuts `to` to that
// length, and flushes it.
Err copy_into(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0) return last_error();
  char buf[64 * 1024];
  off_t total = 0;
  for (;;) {
    ssize_t got = ::read(from, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    if (!write_all(to, buf, static_cast<std::size_t>(got))) return last_error();
    total += got;
  }
  if (::ftruncate(to, total) != 0 || ::fsync(to) != 0) return last_error();
  return Err::ok;
}

// Gives a file the owner, group and mode of `st`.  The owner is taken only
// where the process may give it; the group then still is, when it may.
void take_identity(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  // After the owner: a change of owner clears the set-id bits.
  (void)::fchmod(fd, st.st_mode & 07777);
}

// The times of `from` onto `to`: the temporary carries the date the caller
// gave the new file.
void take_times(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  (void)::futimens(to, times);
}

std::string follow_links(std::string p) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return p;
    link.resize(static_cast<std::size_t>(n));
    p = link[0] == '/' ? link : dir_of(p) + "/" + link;
  }
  return p;
}

// Paths in a journal are relative to its directory, so that a tree moved
// as a whole (a drive mapped elsewhere) is still recovered.
std::string relative_to(const std::string& host, const std::string& dir) {
  const std::string rel = std::filesystem::path(host).lexically_relative(dir).string();
  return rel.empty() ? host : rel;
}

std::string absolute_from(const std::string& path, const std::string& dir) {
  return !path.empty() && path[0] == '/' ? path : dir + "/" + path;
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string end_line(std::string_view body, std::size_t count) {
  char line[64];
  std::snprintf(line, sizeof line, "END %zu %016" PRIx64 "\n", count, fnv1a(body));
  return line;
}

// Parses a journal: false when it is not complete (no end line, or one that
// does not match what stands before it).
bool parse_journal(const std::string& text, std::vector<Replacement>& set) {
  set.clear();
  if (!text.starts_with(kJournalMagic)) return false;
  std::size_t pos = kJournalMagic.size();
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;
    std::string_view line(text.data() + pos, nl - pos);
    if (line.starts_with("END ")) {
      return nl + 1 == text.size() && text.substr(pos) == end_line(std::string_view(text).substr(0, pos), set.size());
    }
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    set.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    pos = nl + 1;
  }
  return false;
}

// replace_with_temp() over host paths.
Err replace_host(const std::string& temp, const std::string& target) {
  const std::string real = follow_links(target);
  Fd in(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return last_error();
  if (::fsync(in.get()) != 0) return last_error();

  struct stat st;
  const bool exists = ::stat(real.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return last_error();
  if (exists && !S_ISREG(st.st_mode)) return Err::access;

  if (exists && st.st_nlink > 1) {
    // Every name of the file must see the new bytes: copy them in.
    Fd out(::open(real.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out.ok()) return last_error();
    if (Err e = copy_into(in.get(), out.get()); e != Err::ok) return e;
    take_times(in.get(), out.get());
    if (!out.close()) return last_error();
    in.close();
    if (::unlink(temp.c_str()) != 0) return last_error();
    sync_dir(dir_of(temp));
    return Err::ok;
  }

  if (exists) take_identity(in.get(), st);
  if (::rename(temp.c_str(), real.c_str()) == 0) {
    sync_dir(dir_of(real));
    if (dir_of(temp) != dir_of(real)) sync_dir(dir_of(temp));
    return Err::ok;
  }
  if (errno != EXDEV) return last_error();

  // The temporary lies on another file system than the file: copy it beside
  // the file first.
  const std::string beside = real + ".$$R";
  Fd out(::open(beside.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.ok()) return last_error();
  Err e = copy_into(in.get(), out.get());
  if (e == Err::ok) {
    take_times(in.get(), out.get());
    if (exists) take_identity(out.get(), st);
    if (!out.close()) e = last_error();
  }
  if (e == Err::ok && ::rename(beside.c_str(), real.c_str()) != 0) e = last_error();
  if (e != Err::ok) {
    ::unlink(beside.c_str());
    return e;
  }
  sync_dir(dir_of(real));
  in.close();
  ::unlink(temp.c_str());
  sync_dir(dir_of(temp));
  return Err::ok;
}

bool host_of(std::string_view path, std::string& host, Err& err) {
  Resolved r = resolve(path);
  host = r.host;
  err = r.err;
  return r.err == Err::ok;
}

}  // namespace

std::string real_host_path(std::string_view path) {
  Resolved r = resolve(path);
  if (r.err != Err::ok) return {};
  return follow_links(r.host);
}

std::string temp_beside(std::string_view path, std::string_view suffix) {
  std::string real = real_host_path(path);
  if (real.empty()) return {};
  return real + std::string(suffix);
}

Err replace_with_temp(std::string_view temp, std::string_view target) {
  std::string t, g;
  Err err;
  if (!host_of(temp, t, err) || !host_of(target, g, err)) return err;
  return replace_host(t, g);
}

Err replace_all(std::string_view journal, const std::vector<Replacement>& set) {
  std::string jhost;
  Err err;
  if (!host_of(journal, jhost, err)) return err;
  std::vector<Replacement> hosts;
  std::string text(kJournalMagic);
  for (const Replacement& r : set) {
    Replacement h;
    if (!host_of(r.temp, h.temp, err) || !host_of(r.target, h.target, err)) return err;
    for (const std::string* s : {&h.temp, &h.target})
      if (s->find_first_of("\t\n") != std::string::npos) return Err::invalid;
    // Every temporary is on disk before the journal says it is to be used.
    if (Err e = sync_file(h.temp); e != Err::ok) return e;
    text += relative_to(h.temp, dir_of(jhost)) + "\t" + relative_to(h.target, dir_of(jhost)) + "\n";
    hosts.push_back(std::move(h));
  }
  text += end_line(text, hosts.size());

  {
    Fd j(::open(jhost.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!j.ok()) return last_error();
    const bool ok = write_all(j.get(), text.data(), text.size()) && ::fsync(j.get()) == 0;
    const Err why = ok ? Err::ok : last_error();
    if (!j.close() || !ok) {
      ::unlink(jhost.c_str());
      return why != Err::ok ? why : Err::io;
    }
  }
  sync_dir(dir_of(jhost));

  for (const Replacement& h : hosts)
    if (Err e = replace_host(h.temp, h.target); e != Err::ok) return e;
  if (::unlink(jhost.c_str()) != 0) return last_error();
  sync_dir(dir_of(jhost));
  return Err::ok;
}

Err recover_replacements(std::string_view journal) {
  std::string jhost;
  Err err;
  if (!host_of(journal, jhost, err)) return err;
  std::string text;
  {
    Fd j(::open(jhost.c_str(), O_RDONLY | O_CLOEXEC));
    if (!j.ok()) return errno == ENOENT ? Err::ok : last_error();
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(j.get(), buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return last_error();
      if (got == 0) break;
      text.append(buf, static_cast<std::size_t>(got));
    }
  }
  std::vector<Replacement> set;
  const bool whole = parse_journal(text, set);
  for (Replacement& r : set) {
    r.temp = absolute_from(r.temp, dir_of(jhost));
    r.target = absolute_from(r.target, dir_of(jhost));
  }
  if (!whole) {
    // Cut short while it was written: no file was replaced yet.
    for (const Replacement& r : set) ::unlink(r.temp.c_str());
  } else {
    for (const Replacement& r : set) {
      struct stat st;
      if (::lstat(r.temp.c_str(), &st) != 0) continue;  // already in place
      if (Err e = replace_host(r.temp, r.target); e != Err::ok) return e;
    }
  }
  if (::unlink(jhost.c_str()) != 0 && errno != ENOENT) return last_error();
  sync_dir(dir_of(jhost));
  return Err::ok;
}

Err sync_to_disk(std::string_view path) {
  const std::string host = real_host_path(path);
  if (host.empty()) return Err::invalid;
  Fd f(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.ok()) return last_error();
  if (::fsync(f.get()) != 0 && errno != EINVAL && errno != EROFS) return last_error();
  sync_dir(dir_of(host));
  return Err::ok;
}

}  // namespace dos
