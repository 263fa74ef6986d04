// DOS find first / find next over a host directory.
//
// The directory is read whole at first() and its matches sorted by their DOS
// name (then by host name), so that every run sees the same order whatever
// the host file system returns.  When two host names differ only in case,
// the one that comes first in byte order is yielded; it is also the one
// resolve() picks for that name.
#include "platform/dos_find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"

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

std::vector<FindData> find_all(std::string_view pattern, std::uint8_t attrib_mask) {
  std::vector<FindData> found;
  std::string wild = file_part(pattern);
  if (wild.empty()) return found;
  std::string dir = dir_part(pattern);
  Resolved r = resolve(dir.empty() ? std::string(".") : dir);
  if (r.err != Err::ok) return found;
  DIR* d = ::opendir(r.host.c_str());
  if (!d) return found;
  std::string prefix = r.host == "/" ? "/" : r.host + "/";
  while (dirent* e = ::readdir(d)) {
    std::string_view host_name = e->d_name;
    if (!is_83_name(host_name)) continue;  // also drops "." and ".."
    std::string name = upper_name(host_name);
    if (!wildcard_match(wild, name)) continue;
    FindData fd;
    fd.host = prefix + std::string(host_name);
    struct stat st;
    if (::lstat(fd.host.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // Followed to a file; a link to a directory (or nowhere) is left out.
      if (::stat(fd.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!(attrib_mask & attr_directory)) continue;
      fd.attrib = attr_directory;
    } else if (S_ISREG(st.st_mode)) {
      fd.attrib = attr_archive;
    } else {
      continue;  // devices, pipes and sockets have no DOS counterpart
    }
    if (!(st.st_mode & S_IWUSR)) fd.attrib |= attr_readonly;
    LocalTime t = local_from_time_t(st.st_mtime);
    fd.date = dos_date(t);
    fd.time = dos_time(t);
    fd.size64 = static_cast<std::int64_t>(st.st_size);
    fd.size = fd.size64 > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(fd.size64);
    fd.name = std::move(name);
    found.push_back(std::move(fd));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const FindData& a, const FindData& b) {
    return a.name != b.name ? a.name < b.name : a.host < b.host;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const FindData& a, const FindData& b) { return a.name == b.name; }),
              found.end());
  return found;
}

}  // namespace dos
