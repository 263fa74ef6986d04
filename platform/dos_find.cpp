// DOS find first / find next over a host directory.
//
// The directory is read whole at first() (or taken from the reading the
// path layer keeps of it while it is unchanged) and its matches sorted by
// their DOS name (then by host name), so that every run sees the same
// order whatever the host file system returns.  When two host names differ only in case,
// the one that comes first in byte order is yielded; it is also the one
// resolve() picks for that name.
#include "platform/dos_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/path_internal.h"

namespace dos {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_name(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// One half of a name or pattern as DOS keeps it: `width` characters padded
// with blanks; '*' turns the rest of the half into '?'.
std::string half(std::string_view s, std::size_t width) {
  std::string out(width, ' ');
  for (std::size_t i = 0; i < s.size() && i < width; ++i) {
    if (s[i] == '*') {
      std::fill(out.begin() + static_cast<long>(i), out.end(), '?');
      break;
    }
    out[i] = upper(s[i]);
  }
  return out;
}

void split(std::string_view s, std::string& name, std::string& ext) {
  std::size_t dot = s.find('.');
  name = half(s.substr(0, dot), 8);
  ext = half(dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1), 3);
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::string pn, pe, nn, ne;
  split(pattern, pn, pe);
  split(name, nn, ne);
  std::string p = pn + pe, n = nn + ne;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

struct Finder::Impl {
  std::vector<FindData> found;
  std::size_t next = 0;
};

Finder::Finder() : impl_(std::make_unique<Impl>()) {}
Finder::~Finder() = default;

bool Finder::first(std::string_view pattern, std::uint8_t attrib_mask, FindData& out) {
  impl_->found = find_all(pattern, attrib_mask);
  impl_->next = 0;
  return next(out);
}

bool Finder::next(FindData& out) {
  if (impl_->next >= impl_->found.size()) return false;
  out = impl_->found[impl_->next++];
  return true;
}

namespace {

// The DOS date and time words of a modification time.  Files of one
// directory often share their second, so the last conversion is kept.
void set_dos_stamp(std::time_t mtime, FindData& fd) {
  thread_local std::time_t last = 0;
  thread_local std::uint16_t last_date = 0, last_time = 0;
  thread_local bool known = false;
  if (!known || mtime != last) {
    LocalTime t = local_from_time_t(mtime);
    last = mtime;
    last_date = dos_date(t);
    last_time = dos_time(t);
    known = true;
  }
  fd.date = last_date;
  fd.time = last_time;
}

// The entries sorted by their DOS name, then by host name, and of equal
// DOS names only the first.  Sorted through keys of the names packed into
// two words (an 8.3 name has at most 12 bytes; the zero bytes behind a
// shorter name sort it before the longer names it begins), so that the
// entries themselves move once.
std::vector<FindData> sorted_by_name(std::vector<FindData>& found) {
  struct Key {
    std::uint64_t high;
    std::uint32_t low;
    std::uint32_t index;
  };
  std::vector<Key> keys(found.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    unsigned char bytes[12] = {};
    const std::string& n = found[i].name;
    std::copy_n(n.data(), std::min(n.size(), sizeof bytes), bytes);
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    for (int b = 0; b < 8; ++b) high = high << 8 | bytes[b];
    for (int b = 8; b < 12; ++b) low = low << 8 | bytes[b];
    keys[i] = {high, low, i};
  }
  std::sort(keys.begin(), keys.end(), [&found](const Key& a, const Key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return found[a.index].host < found[b.index].host;
  });
  std::vector<FindData> out;
  out.reserve(found.size());
  for (const Key& k : keys)
    if (out.empty() || out.back().name != found[k.index].name) out.push_back(std::move(found[k.index]));
  return out;
}

}  // namespace

std::vector<FindData> find_all(std::string_view pattern, std::uint8_t attrib_mask) {
  std::vector<FindData> found;
  std::string wild = file_part(pattern);
  if (wild.empty()) return found;
  std::string dir = dir_part(pattern);
  Resolved r = resolve(dir.empty() ? std::string(".") : dir);
  if (r.err != Err::ok) return found;
  const int dfd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return found;
  // The names from a reading the path layer keeps of the directory while it
  // is unchanged, or from a reading made now.
  const std::shared_ptr<const detail::DirNames> names = detail::directory_names(r.host);
  if (!names) {
    ::close(dfd);
    return found;
  }
  const bool want_dirs = (attrib_mask & attr_directory) != 0;
  const bool every_name = wild == "*.*";  // matches every 8.3 name
  const std::string prefix = r.host == "/" ? "/" : r.host + "/";
  for (const detail::DirNames::Entry& e : names->entries) {
    // Entries whose type the directory tells and that are never yielded
    // cost no stat().
    switch (e.type) {
      case DT_DIR:
        if (!want_dirs) continue;
        break;
      case DT_REG:
      case DT_LNK:
      case DT_UNKNOWN:
        break;
      default:
        continue;  // devices, pipes and sockets have no DOS counterpart
    }
    if (!is_83_name(e.name)) continue;
    std::string name = upper_name(e.name);
    if (!every_name && !wildcard_match(wild, name)) continue;
    // Looked at through the directory's descriptor: one look-up of the name
    // instead of a walk down the whole path.
    struct stat st;
    if (::fstatat(dfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FindData fd;
    if (S_ISLNK(st.st_mode)) {
      // Followed to a file; a link to a directory (or nowhere) is left out.
      if (::fstatat(dfd, e.name.c_str(), &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
      fd.link = true;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!want_dirs) continue;
      fd.attrib = attr_directory;
    } else if (S_ISREG(st.st_mode)) {
      fd.attrib = attr_archive;
    } else {
      continue;
    }
    if (!(st.st_mode & S_IWUSR)) fd.attrib |= attr_readonly;
    set_dos_stamp(st.st_mtime, fd);
    fd.size64 = static_cast<std::int64_t>(st.st_size);
    fd.size = fd.size64 > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(fd.size64);
    fd.host.reserve(prefix.size() + e.name.size());
    fd.host = prefix;
    fd.host += e.name;
    fd.name = std::move(name);
    found.push_back(std::move(fd));
  }
  ::close(dfd);
  return sorted_by_name(found);
}

}  // namespace dos
