// DOS paths on a Linux host: the drive table, the current drive and
// directories, and the case-insensitive mapping to host paths.
#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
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
  // A name that is not there as given is compared with every entry; in a
  // large directory the kept reading spares reading it again.
  auto names = detail::directory_names(base);
  if (!names) return std::nullopt;
  if (const detail::DirNames::Entry* e = names->find_folded(name)) return e->name;
  return std::nullopt;
}

// --- kept directory readings ---

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && same_time(a.st_mtim, b.st_mtim) &&
         same_time(a.st_ctim, b.st_ctim);
}

std::int64_t ns_of(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// How long before a reading a directory must have been changed last for
// the reading to be kept.  Changes are stamped from a clock that advances
// by ticks of a few milliseconds, cut to the file system's granularity;
// that granularity is guessed from the trailing zero digits of the
// nanoseconds (FAT keeps modification times in 2 seconds, ext3 in
// seconds).
std::int64_t settle_ns(const struct stat& st) {
  constexpr std::int64_t kTickMargin = 20'000'000;  // 20 ms: twice the tick at 100 Hz
  std::int64_t grain = 1;
  const long a = st.st_mtim.tv_nsec, b = st.st_ctim.tv_nsec;
  if (a == 0 && b == 0) return 3'000'000'000;
  while (grain < 1'000'000'000 && a % (grain * 10) == 0 && b % (grain * 10) == 0) grain *= 10;
  return kTickMargin + 2 * grain;
}

// Readings of fewer entries are not kept: reading them again costs little.
// At most kKept readings of at most kKeptNames names in all are kept.
constexpr std::size_t kKeepFrom = 128;
constexpr std::size_t kKept = 4;
constexpr std::size_t kKeptNames = 250'000;

struct KeptReading {
  std::string dir;
  struct stat st;
  std::shared_ptr<const detail::DirNames> names;
};

struct KeptReadings {
  std::mutex mu;
  std::vector<KeptReading> list;  // the most recently used last
};

// Never destroyed: freeing the names of large directories at exit would
// only cost time.
KeptReadings& kept_readings() {
  static KeptReadings* k = new KeptReadings;
  return *k;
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

namespace {

// The bytes a DOS name may not hold: control characters, DEL, blanks,
// dots (but the one before the extension), wildcards and separators.
constexpr std::array<bool, 256> kBadNameByte = [] {
  std::array<bool, 256> bad{};
  for (int c = 0; c < 0x20; ++c) bad[c] = true;
  bad[0x7F] = true;
  for (char c : std::string_view("\"*+,/:;<=>?[\\]| ."))
    bad[static_cast<unsigned char>(c)] = true;
  return bad;
}();

}  // namespace

bool is_83_name(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;  // also "." and ".."
  const std::size_t dot = name.find('.');
  const std::size_t stem = dot == std::string_view::npos ? name.size() : dot;
  if (stem == 0 || stem > 8 || (dot != std::string_view::npos && name.size() - dot - 1 > 3)) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (i != dot && kBadNameByte[static_cast<unsigned char>(name[i])]) return false;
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

const DirNames::Entry* DirNames::find_folded(std::string_view name) const {
  constexpr unsigned kLookUpsBeforeMap = 8;
  if (entries.size() < kKeepFrom || look_ups_.fetch_add(1, std::memory_order_relaxed) < kLookUpsBeforeMap) {
    const Entry* best = nullptr;
    for (const Entry& e : entries)
      if (same_name(e.name, name) && (!best || e.name < best->name)) best = &e;
    return best;
  }
  std::call_once(folded_once_, [this] {
    folded_.reserve(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      std::string key = entries[i].name;
      for (char& c : key) c = upper(c);
      auto [it, fresh] = folded_.try_emplace(std::move(key), i);
      if (!fresh && entries[i].name < entries[it->second].name) it->second = i;
    }
  });
  std::string key(name);
  for (char& c : key) c = upper(c);
  auto it = folded_.find(key);
  return it == folded_.end() ? nullptr : &entries[it->second];
}

std::shared_ptr<const DirNames> directory_names(const std::string& host_dir) {
  const int fd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat before;
  if (::fstat(fd, &before) != 0) {
    ::close(fd);
    return nullptr;
  }
  KeptReadings& kept = kept_readings();
  {
    std::lock_guard<std::mutex> lk(kept.mu);
    for (auto it = kept.list.begin(); it != kept.list.end(); ++it) {
      if (it->dir != host_dir) continue;
      if (!same_state(it->st, before)) {
        kept.list.erase(it);
        break;
      }
      std::shared_ptr<const DirNames> names = it->names;
      std::rotate(it, it + 1, kept.list.end());
      ::close(fd);
      return names;
    }
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return nullptr;
  }
  auto names = std::make_shared<DirNames>();
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names->entries.push_back({std::string(n), e->d_type});
  }
  struct stat after;
  const bool unchanged = ::fstat(::dirfd(d), &after) == 0 && same_state(before, after);
  ::closedir(d);
  const std::int64_t last_change = std::max(ns_of(before.st_mtim), ns_of(before.st_ctim));
  if (unchanged && names->entries.size() >= kKeepFrom && ns_of(now) - last_change >= settle_ns(before)) {
    std::lock_guard<std::mutex> lk(kept.mu);
    kept.list.push_back({host_dir, before, names});
    std::size_t total = 0;
    for (const KeptReading& k : kept.list) total += k.names->entries.size();
    while (kept.list.size() > 1 && (kept.list.size() > kKept || total > kKeptNames)) {
      total -= kept.list.front().names->entries.size();
      kept.list.erase(kept.list.begin());
    }
  }
  return names;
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
