// DOS paths on a Linux host: the drive table, the current drive and
// directories, and the case-insensitive mapping to host paths.
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/env.h"
#include "platform/path_internal.h"

namespace dos {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Case-insensitive over ASCII letters; other bytes (CP437) compare exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string host_cwd() {
  std::vector<char> buf(PATH_MAX);
  if (!::getcwd(buf.data(), buf.size())) return {};
  return buf.data();
}

std::string real_path(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return p;
  std::string s = r;
  std::free(r);
  return s;
}

struct Drive {
  std::optional<std::string> root;   // host directory, no trailing '/' (except "/")
  std::vector<std::string> cwd;      // current directory below the root
};

struct State {
  std::mutex mu;
  bool loaded = false;
  std::array<Drive, 26> drives;
  char current = 0;
};

State& state() {
  static State s;
  return s;
}

void load_locked(State& s) {
  s.current = 0;
  std::string cwd = host_cwd();
  std::string real_cwd = real_path(cwd);
  std::size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    Drive& d = s.drives[i];
    d = Drive{};
    std::string var = std::string("TEV_DRIVE_") + static_cast<char>('A' + i);
    auto v = dos::getenv(var);
    if (!v || v->empty()) continue;
    std::string root = *v;
    if (root[0] != '/') root = cwd + "/" + root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    d.root = root;

    // Does this root contain the working directory?  The deepest one wins.
    std::string rr = real_path(root);
    bool inside = false;
    std::string below;
    if (rr == "/") {
      inside = true;
      below = real_cwd.size() > 1 ? real_cwd.substr(1) : "";
    } else if (real_cwd == rr) {
      inside = true;
    } else if (real_cwd.size() > rr.size() && real_cwd.compare(0, rr.size(), rr) == 0 &&
               real_cwd[rr.size()] == '/') {
      inside = true;
      below = real_cwd.substr(rr.size() + 1);
    }
    if (inside && (s.current == 0 || rr.size() > best_len)) {
      s.current = static_cast<char>('A' + i);
      best_len = rr.size();
      std::vector<std::string> parts;
      std::size_t start = 0;
      while (start < below.size()) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        if (end > start) parts.push_back(below.substr(start, end - start));
        start = end + 1;
      }
      d.cwd = parts;
    }
  }
  s.loaded = true;
}

State& loaded_state(std::unique_lock<std::mutex>& lk) {
  State& s = state();
  lk = std::unique_lock<std::mutex>(s.mu);
  if (!s.loaded) load_locked(s);
  return s;
}

// Finds `name` in host directory `dir`: the exact name when it exists,
// otherwise the first (in byte order) entry equal without regard to case.
std::optional<std::string> find_component(const std::string& dir, const std::string& name) {
  std::string base = dir.empty() ? "." : dir;
  std::string exact = (base == "/" ? "" : base) + "/" + name;
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(base.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (same_name(n, name) && (!best || n < *best)) best = std::string(n);
  }
  ::closedir(d);
  return best;
}

std::string join(const std::string& root, const std::vector<std::string>& parts) {
  std::string s = root;
  for (const auto& p : parts) {
    if (s.empty() || s.back() != '/') s += '/';
    s += p;
  }
  return s;
}

}  // namespace

bool is_host_path(std::string_view path) { return !path.empty() && path[0] == '/'; }
bool has_drive(std::string_view path) { return path.size() >= 2 && is_letter(path[0]) && path[1] == ':'; }

std::string file_part(std::string_view path) {
  std::size_t p = path.find_last_of("\\/:");
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string dir_part(std::string_view path) {
  std::size_t p = path.find_last_of("\\/:");
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string base_name(std::string_view path) {
  std::string f = file_part(path);
  std::size_t dot = f.rfind('.');
  return dot == std::string::npos ? f : f.substr(0, dot);
}

std::string extension(std::string_view path) {
  std::string f = file_part(path);
  std::size_t dot = f.rfind('.');
  return dot == std::string::npos ? std::string() : f.substr(dot);
}

bool is_83_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3) return false;
  static constexpr std::string_view bad = "\"*+,/:;<=>?[\\]| .";
  for (std::string_view part : {stem, ext})
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || bad.find(c) != std::string_view::npos) return false;
  return true;
}

namespace detail {

// Splits a DOS path into drive, rooted-ness and components, applying "."
// and ".." (which never climbs above the root).
PathParts split_dos(std::string_view path) {
  PathParts out;
  std::string_view rest = path;
  if (has_drive(path)) {
    out.drive = upper(path[0]);
    rest = path.substr(2);
  }
  out.rooted = !rest.empty() && is_sep(rest[0]);
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    if (j > i) out.parts.emplace_back(rest.substr(i, j - i));
    i = j;
  }
  return out;
}

void apply_dots(std::vector<std::string>& base, const std::vector<std::string>& parts) {
  for (const auto& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(p);
  }
}

// The host path of a DOS path, with the matched components below the drive
// root (for change_dir).  `drive` is 0 for paths relative to the host
// working directory.
ResolvedParts resolve_parts(std::string_view path) {
  ResolvedParts r;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    r.err = Err::invalid;
    return r;
  }
  if (is_host_path(path)) {
    // The program joins names to directories with '\' (system_path +
    // "ERRORS.TEV"), so a host directory from the configuration or the TEV
    // variable gets DOS separators appended; they name directories here too.
    r.host = std::string(path);
    std::replace(r.host.begin(), r.host.end(), '\\', '/');
    return r;
  }
  PathParts pp = split_dos(path);
  for (const auto& p : pp.parts)
    if (p.find(':') != std::string::npos) {
      r.err = Err::invalid;
      return r;
    }

  std::string root;
  std::vector<std::string> comps;
  {
    std::unique_lock<std::mutex> lk;
    State& s = loaded_state(lk);
    char drive = pp.drive ? pp.drive : s.current;
    if (drive) {
      const Drive& d = s.drives[drive - 'A'];
      if (!d.root) {
        r.err = Err::drive_unmapped;
        r.drive = drive;
        return r;
      }
      root = *d.root;
      if (!pp.rooted) comps = d.cwd;
      r.drive = drive;
    } else {
      root = pp.rooted ? "/" : host_cwd();
    }
  }
  apply_dots(comps, pp.parts);

  // Match each existing component; once one is missing the rest keep their
  // spelling.
  std::string dir = root;
  bool missing = false;
  for (auto& c : comps) {
    if (!missing) {
      if (auto found = find_component(dir, c)) c = *found;
      else missing = true;
    }
    dir = join(dir, {c});
  }
  r.host = dir;
  r.parts = comps;
  return r;
}

}  // namespace detail

std::string unmapped_drive_text(char letter) {
  char l = upper(letter);
  return std::string("drive ") + l + ": is not mapped (set TEV_DRIVE_" + l + ")";
}

Resolved resolve(std::string_view path) {
  detail::ResolvedParts rp = detail::resolve_parts(path);
  Resolved r;
  r.err = rp.err;
  if (rp.err == Err::ok) r.host = std::move(rp.host);
  return r;
}

std::string host_path(std::string_view path) { return resolve(path).host; }

std::optional<std::string> drive_root(char letter) {
  if (!is_letter(letter)) return std::nullopt;
  std::unique_lock<std::mutex> lk;
  State& s = loaded_state(lk);
  return s.drives[upper(letter) - 'A'].root;
}

bool change_drive(char letter) {
  if (!is_letter(letter)) return false;
  std::unique_lock<std::mutex> lk;
  State& s = loaded_state(lk);
  char l = upper(letter);
  if (!s.drives[l - 'A'].root) return false;
  s.current = l;
  return true;
}

bool change_dir(std::string_view path) {
  detail::ResolvedParts rp = detail::resolve_parts(path);
  if (rp.err != Err::ok) return false;
  struct stat st;
  if (::stat(rp.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (rp.drive == 0) return ::chdir(rp.host.c_str()) == 0;  // no current drive: the host's
  std::unique_lock<std::mutex> lk;
  State& s = loaded_state(lk);
  s.drives[rp.drive - 'A'].cwd = rp.parts;
  return true;
}

char current_drive() {
  std::unique_lock<std::mutex> lk;
  return loaded_state(lk).current;
}

std::string current_dir() {
  std::unique_lock<std::mutex> lk;
  State& s = loaded_state(lk);
  if (!s.current) return host_cwd();
  std::string out = std::string(1, s.current) + ":\\";
  const auto& cwd = s.drives[s.current - 'A'].cwd;
  for (std::size_t i = 0; i < cwd.size(); ++i) {
    if (i) out += '\\';
    out += cwd[i];
  }
  return out;
}

void reset_path_state() {
  State& s = state();
  std::lock_guard<std::mutex> lk(s.mu);
  load_locked(s);
}

}  // namespace dos
