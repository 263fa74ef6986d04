// Tasks on the loaded file list: orphans, adoption, packing, header lines,
// sorting and the compression of text files.
#include "fileareas/listing_tasks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/strutil.h"
#include "fileareas/fdb_frame.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"
#include "templates/headers.h"

namespace area_tasks {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::vector<DirEntry>> list_directory(std::string_view dos_dir) {
  dos::Resolved r = dos::resolve(dos_dir.empty() ? std::string_view(".") : dos_dir);
  if (r.err != dos::Err::ok) return std::nullopt;
  DIR* d = ::opendir(r.host.c_str());
  if (!d) return std::nullopt;
  std::vector<DirEntry> out;
  std::string prefix = r.host.ends_with('/') ? r.host : r.host + "/";
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The entry's type from the directory spares a stat() of every file;
    // links (followed) and file systems that give no type are asked.
    bool regular = e->d_type == DT_REG;
    if (e->d_type != DT_REG && e->d_type != DT_DIR) {
      struct stat st;
      regular = ::stat((prefix + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    out.push_back({std::move(name), regular});
  }
  ::closedir(d);
  return out;
}

}  // namespace area_tasks

namespace {

using area_tasks::upper_ascii;

constexpr std::size_t kHeaderLineWidth = 147;
constexpr std::uint16_t kTelegardAdoptAttr = 12;

const TEV_Config& body() { return fdb::config_body(); }

// A name as it may be shown in a log line.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return out;
}

bool is_file(std::string_view path) { return dos::exists(path) && !dos::is_directory(path); }

// --- directory listings ------------------------------------------------------

// A name that the path layer takes as one component of a directory.
bool single_component(std::string_view name) {
  static constexpr std::string_view kSeparators("\\/:\0", 4);
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparators) == std::string_view::npos;
}

// One listing of a directory that answers, for a name in it, what
// dos::exists() and is_file() would answer for the directory followed by
// the name: the name is taken exactly when the directory holds it, else the
// first host name (in byte order) equal to it without regard to case, as
// dos::resolve() matches names.
class DirListing {
 public:
  // False when the directory cannot be listed.
  bool load(std::string_view dos_dir) {
    exact_.clear();
    folded_.clear();
    dos::Resolved r = dos::resolve(dos_dir.empty() ? std::string_view(".") : dos_dir);
    if (r.err != dos::Err::ok) return false;
    DIR* d = ::opendir(r.host.c_str());
    if (!d) return false;
    const std::string prefix = r.host.ends_with('/') ? r.host : r.host + "/";
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      add(std::move(name), kind_of(prefix + e->d_name, e->d_type));
    }
    ::closedir(d);
    return true;
  }

  bool exists(std::string_view name) const {
    const Kind* k = find(name);
    return k && k->exists;
  }
  bool is_file(std::string_view name) const {
    const Kind* k = find(name);
    return k && k->file;
  }

  // Keeps the listing in step with a file made in the directory under its
  // host name, and with the removal of what a name resolves to.
  void add_file(std::string host_name) { add(std::move(host_name), Kind{true, true}); }
  void remove(std::string_view name) {
    const std::string host = resolved(name);
    if (host.empty()) return;
    exact_.erase(host);
    auto f = folded_.find(upper_ascii(host));
    if (f == folded_.end()) return;
    auto& names = f->second;
    names.erase(std::remove(names.begin(), names.end(), host), names.end());
    if (names.empty()) folded_.erase(f);
  }

 private:
  struct Kind {
    bool exists;  // stat() finds it (a dangling link does not exist)
    bool file;    // exists and is no real directory
  };

  static Kind kind_of(const std::string& host, unsigned char type) {
    struct stat st;
    switch (type) {
      case DT_DIR:
        return {true, false};
      case DT_REG:
        return {true, true};
      case DT_LNK: {
        const bool ok = ::stat(host.c_str(), &st) == 0;
        return {ok, ok};
      }
      case DT_UNKNOWN:
        if (::lstat(host.c_str(), &st) != 0) return {false, false};
        if (S_ISDIR(st.st_mode)) return {true, false};
        if (S_ISLNK(st.st_mode)) {
          const bool ok = ::stat(host.c_str(), &st) == 0;
          return {ok, ok};
        }
        return {true, true};
      default:
        return {true, true};  // devices, pipes and sockets exist and are no directories
    }
  }

  void add(std::string name, Kind k) {
    auto& names = folded_[upper_ascii(name)];
    auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at == names.end() || *at != name) names.insert(at, name);
    exact_[std::move(name)] = k;
  }

  // The host name that `name` resolves to; empty when there is none.
  std::string resolved(std::string_view name) const {
    const std::string n(name);
    if (exact_.count(n)) return n;
    auto f = folded_.find(upper_ascii(name));
    return f == folded_.end() || f->second.empty() ? std::string() : f->second.front();
  }

  const Kind* find(std::string_view name) const {
    auto e = exact_.find(resolved(name));
    return e == exact_.end() ? nullptr : &e->second;
  }

  std::unordered_map<std::string, Kind> exact_;
  // Upper-cased name -> the host names that fold to it, in byte order.
  std::unordered_map<std::string, std::vector<std::string>> folded_;
};

// Finds listed files as area_file_dir() and the path layer would, from one
// listing of each directory (made on first use), so a task over a whole
// list costs no search of a directory per file.
class FileLocator {
 public:
  explicit FileLocator(FileArea& fa) : fa_(fa) {}

  // The listing of a directory; null when it cannot be listed.
  DirListing* listing(const std::string& dir) {
    auto [it, fresh] = listings_.try_emplace(dir);
    if (fresh) {
      it->second.emplace();
      if (!it->second->load(dir)) it->second.reset();
    }
    return it->second ? &*it->second : nullptr;
  }

  // What area_file_dir(name) gives.
  std::optional<std::string> dir_of(std::string_view name) {
    if (!ready_) {
      ready_ = true;
      // As area_file_dir() does, once: the download path is settled and the
      // directories are then tried here.
      fa_.settle_download_path();
      dirs_ = fa_.area_dirs();
    }
    if (!dirs_) return std::nullopt;
    if (!dirs_->from_list) return dirs_->dirs.front();
    for (const std::string& d : dirs_->dirs)
      if (is_file(d, name)) return d;
    return dirs_->last_tried;
  }

  // is_file() and dos::exists() of dir + name.
  bool is_file(const std::string& dir, std::string_view name) {
    if (!single_component(name)) return ::is_file(dir + std::string(name));
    if (DirListing* l = listing(dir)) return l->is_file(name);
    return ::is_file(dir + std::string(name));
  }
  bool exists(const std::string& dir, std::string_view name) {
    if (!single_component(name)) return dos::exists(dir + std::string(name));
    if (DirListing* l = listing(dir)) return l->exists(name);
    return dos::exists(dir + std::string(name));
  }

 private:
  FileArea& fa_;
  bool ready_ = false;
  std::optional<AreaDirs> dirs_;
  std::unordered_map<std::string, std::optional<DirListing>> listings_;
};

// --- adoption ----------------------------------------------------------------

// The file names that belong to the area's own listing and its backups.
bool own_listing_name(const FileArea& fa, const std::string& name) {
  if (name == "FILES.BBS" || name == "FILES.BAK" || name.starts_with("FILESBAK.")) return true;
  std::string list = upper_ascii(dos::file_part(fa.area.list_file()));
  if (list.empty()) return false;
  if (name == list) return true;
  // The Telegard databases are named by a path without extension.
  const int type = fa.area.storage_type();
  if ((type == kFdbTelegard302 || type == kFdbTelegard309) && list.find('.') == std::string::npos)
    return dos::base_name(name) == list;
  return false;
}

// "FILESBAK.<n>" followed by the whole of NOADOPT.CTL, upper-cased.
std::string adopt_exclusions(const FileArea& fa) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "FILESBAK.%d", fa.area_number);
  std::string text = buf;
  dos::TextReader r;
  if (r.open(body().system_path() + "NOADOPT.CTL", dos::Share::deny_write)) text += r.read_all();
  return upper_ascii(text);
}

// The real host paths of the area's directories: a file adopted through a
// symbolic link must lie below one of them.
std::vector<std::string> real_directories(const std::vector<std::string>& dirs) {
  std::vector<std::string> out;
  for (const std::string& d : dirs) {
    dos::Resolved r = dos::resolve(d.empty() ? std::string_view(".") : std::string_view(d));
    if (r.err != dos::Err::ok) continue;
    if (char* real = ::realpath(r.host.c_str(), nullptr)) {
      std::string s = real;
      std::free(real);
      if (!s.ends_with('/')) s += '/';
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Whether a found file is a symbolic link whose file lies outside every
// directory of the area.
bool links_outside(const std::string& host, const std::vector<std::string>& roots) {
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  char* real = ::realpath(host.c_str(), nullptr);
  if (!real) return true;
  const std::string target = real;
  std::free(real);
  for (const std::string& root : roots)
    if (target.starts_with(root)) return false;
  return true;
}

// Adopts the unlisted files of one directory (with a trailing backslash).
// False when memory ran out.
bool adopt_directory(FileArea& fa, const std::string& dir, std::unordered_set<std::string>& listed,
                     const std::vector<std::string>& roots) {
  const std::string exclusions = adopt_exclusions(fa);

  // The notes are logged only at the extensive level; below it the
  // directory is not listed for them.
  if (auto entries = body().log_level() >= kLogExtensive ? area_tasks::list_directory(dir) : std::nullopt)
    for (const area_tasks::DirEntry& d : *entries)
      if (d.regular && !d.name.starts_with('.') && !dos::is_83_name(d.name))
        fa.util.logf(kLogExtensive, "[ADOPT] Note - Skipping '%s%s', not a DOS file name", dir.c_str(),
                     printable(d.name).c_str());

  const std::vector<dos::FindData> found = dos::find_all(dir + "*.*", dos::attr_archive);
  listed.reserve(listed.size() + found.size());
  for (const dos::FindData& f : found) {
    if (f.attrib & dos::attr_directory) continue;
    const std::string name = upper_ascii(f.name);
    if (exclusions.find(name) != std::string::npos) continue;
    if (own_listing_name(fa, name) || FileUtil::is_own_file(name)) continue;
    if (listed.count(name)) continue;
    if (f.link && links_outside(f.host, roots)) {
      fa.util.logf(kLogMinimal, "[ADOPT] Note - Skipping '%s%s', a link to a file outside the area's directories",
                   dir.c_str(), printable(f.name).c_str());
      continue;
    }

    FileEntry* e = new (std::nothrow) FileEntry();
    if (!e) {
      fa.util.write_log("! [ADOPT] Unable to allocate memory for adopted file", kLogMinimal);
      return false;
    }
    e->name = name;
    e->uploader = "TEV";
    fdb::set_dos_date(e->file_date, f.date, f.time);
    e->last_dl_date = e->file_date;
    e->upload_date = fa.today;
    e->size = f.size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(f.size);
    e->description = body().missing_desc_text();
    const int type = fa.area.storage_type();
    if (type == kFdbTelegard302 || type == kFdbTelegard309) e->bbs_attr = kTelegardAdoptAttr;
    fa.append_entries(e);
    fa.last_read = fa.tail;
    listed.insert(name);
    fa.util.logf(kLogNormal, "[ADOPT] Adopting '%s'", name.c_str());
  }
  return true;
}

// The names compared byte by byte with the letters a-z upper-cased, as the
// upper-cased texts would compare.
int compare_names(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare_dates(std::int64_t a, std::int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Splits a header-file line into the pieces that become header lines.
std::vector<std::string> header_pieces(std::string line) {
  StrUtil::strip_eol(line);
  std::vector<std::string> out;
  std::size_t pos = 0;
  do {
    out.push_back(line.substr(pos, kHeaderLineWidth));
    pos += kHeaderLineWidth;
  } while (pos < line.size());
  return out;
}

}  // namespace

// --- ORPHAN ------------------------------------------------------------------

void remove_orphans(FileArea& fa) {
  auto dirs = fa.area_file_dirs();
  if (!dirs) {
    fa.util.logf(kLogMinimal, "! [ORPHAN] Unable to read the directory list of area #%d, skipping area",
                 fa.area_number);
    return;
  }
  if (dirs->empty()) {
    // Searching nowhere would take every listed file for an orphan.
    fa.util.logf(kLogMinimal, "! [ORPHAN] The directory list of area #%d names no directory, skipping area",
                 fa.area_number);
    return;
  }
  FileLocator files(fa);
  for (const std::string& d : *dirs)
    if (!files.listing(d)) {
      fa.util.logf(kLogMinimal, "! [ORPHAN] Unable to list directory '%s', skipping area #%d", d.c_str(),
                   fa.area_number);
      return;
    }
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (!e->is_plain() || e->name.empty() || e->is_removed()) continue;
    if (unsafe_file_name(e->name)) {
      fa.util.logf(kLogMinimal, "! [ORPHAN] Invalid file name '%s', skipping entry", printable_name(e->name).c_str());
      continue;
    }
    auto dir = files.dir_of(e->name);
    if (!dir) continue;
    if (files.is_file(*dir, e->name)) continue;
    fa.util.logf(kLogNormal, "[ORPHAN] Removing '%s'", e->name.c_str());
    e->flags |= kEntryRemoved;
  }
}

// --- ADOPT -------------------------------------------------------------------

void adopt_files(FileArea& fa) {
  std::unordered_set<std::string> listed;
  for (FileEntry* e = fa.head; e; e = e->next)
    if (!e->name.empty()) listed.insert(upper_ascii(e->name));

  // A directory list is followed whatever the BBS type; the area's download
  // path stays as it is.  A list that cannot be read adopts nothing.
  const std::optional<AreaDirs> dirs = fa.area_dirs(true);
  if (!dirs) return;
  const std::vector<std::string> roots = real_directories(dirs->dirs);
  for (const std::string& d : dirs->dirs)
    if (!adopt_directory(fa, d, listed, roots)) return;
}

// --- PACK --------------------------------------------------------------------

void pack_area(FileArea& fa) {
  std::uint16_t mark = 0;
  switch (fa.area.storage_type()) {
    case kFdbRemoteAccess:
      mark = 0x01;
      break;
    case kFdbEzycom:
      mark = 0x20;
      break;
    case kFdbLora:
      mark = 0x8000;
      break;
    default:
      return;
  }
  for (FileEntry* e = fa.head; e; e = e->next)
    if (e->bbs_attr & mark) e->flags |= kEntryRemoved;
}

// --- HEADERS -----------------------------------------------------------------

void strip_headers(FileArea& fa) {
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (!e->name.empty()) continue;
    std::size_t mark = e->description.find('\xFF');
    if (mark == std::string::npos) continue;
    e->description.erase(0, mark);
    e->description[0] = kHeaderMark;
    e->flags |= kEntryHeader;
  }
}

void add_headers(FileArea& fa) {
  const std::string sys = body().system_path();
  char own[64];
  std::snprintf(own, sizeof own, "TEV%d.HDR", fa.area_number);
  std::string path = sys + own;
  if (!dos::exists(path)) path = sys + "TEV.HDR";

  dos::TextReader in;
  if (!in.open(path, dos::Share::deny_write)) {
    fa.util.logf(kLogMinimal, "! [HEADERS] Unable to open '%s' - (%s)", path.c_str(), dos::err_text(in.error()));
    return;
  }

  for (FileEntry* e = fa.head; e; e = e->next)
    if (e->is_header()) e->flags |= kEntryRemoved;

  HeaderTotals totals = to_header_totals(fa.totals);
  TEV_Headers headers(&fa.area, &totals);
  fa.headers = &headers;
  FileEntry* first = nullptr;
  FileEntry* last = nullptr;
  std::string line;
  while (in.read_line(line)) {
    for (const std::string& piece : header_pieces(line)) {
      FileEntry* e = new (std::nothrow) FileEntry();
      if (!e) continue;
      headers.expand_macros(piece, fa.macro_out);
      e->description = std::string("  ") + kHeaderMark + fa.macro_out;
      e->flags = kEntryHeader;
      if (last) {
        last->next = e;
        e->prev = last;
      } else {
        first = e;
      }
      last = e;
    }
  }
  fa.headers = nullptr;
  fa.macro_out.clear();
  if (!first) return;

  last->next = fa.head;
  if (fa.head) fa.head->prev = last;
  else fa.tail = fa.last_read = last;
  fa.head = first;
}

// --- SORT --------------------------------------------------------------------

std::int16_t compare_sort_keys(const SortKey* a, const SortKey* b, std::int16_t sort_order) {
  int r = 0;
  switch (sort_order) {
    case 0:
      r = compare_names(a->name, b->name);
      break;
    case 1:
      r = compare_names(b->name, a->name);
      break;
    case 2:
      r = compare_dates(b->date, a->date);
      break;
    case 3:
      r = compare_dates(a->date, b->date);
      if (r == 0) r = compare_names(a->name, b->name);
      break;
    case 4:
      r = compare_dates(b->date, a->date);
      if (r == 0) r = compare_names(b->name, a->name);
      break;
    case 5:
      r = compare_dates(a->date, b->date);
      break;
    default:
      break;
  }
  return static_cast<std::int16_t>(r);
}

void sort_area(FileArea& fa, std::int16_t sort_order) {
  const auto key_less = [sort_order](const SortKey& a, const SortKey& b) {
    return compare_sort_keys(&a, &b, sort_order) < 0;
  };
  FileEntry* e = fa.head;
  while (e) {
    if (!e->is_plain()) {
      e = e->next;
      continue;
    }
    FileEntry* before = e->prev;
    FileEntry* after = e;
    std::size_t n = 0;
    while (after && after->is_plain()) {
      after = after->next;
      ++n;
    }
    std::vector<SortKey> keys;
    try {
      keys.reserve(n);
    } catch (const std::bad_alloc&) {
      fa.util.write_log("! [SORT] Unable to allocate sorting array", kLogMinimal);
      return;
    }
    for (FileEntry* p = e; p != after; p = p->next) {
      SortKey k;
      k.name = p->name;
      k.date = p->file_date.year() < 0 ? 0 : p->file_date.unix_time();
      k.entry = p;
      keys.push_back(std::move(k));
    }
    std::stable_sort(keys.begin(), keys.end(), key_less);

    FileEntry* prev = before;
    for (SortKey& k : keys) {
      k.entry->prev = prev;
      if (prev) prev->next = k.entry;
      else fa.head = k.entry;
      prev = k.entry;
    }
    prev->next = after;
    if (after) after->prev = prev;
    else fa.tail = fa.last_read = prev;
    e = after;
  }
}

// --- COMPTXT -----------------------------------------------------------------

void comp_txt(FileArea& fa) {
  if (fa.area.area_flags() & TEV_FileAreaDef::kFlagCdrom) {
    fa.util.write_log("! [COMP_TXT] This option not for use on CD areas", kLogMinimal);
    return;
  }
  std::string text;
  if (!dos::read_text_file(body().system_path() + "ZIPTEXT.CTL", text)) {
    fa.util.logf(kLogMinimal, "! [COMP_TXT] '%s' not found, aborting", "ZIPTEXT.CTL");
    return;
  }
  text = upper_ascii(text);
  const int type = fa.area.comptxt_type();

  std::unordered_set<std::string> listed;
  for (FileEntry* e = fa.head; e; e = e->next)
    if (!e->name.empty() && !e->is_removed()) listed.insert(upper_ascii(e->name));

  FileLocator files(fa);
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->name.empty() || e->is_locked() || e->is_removed()) continue;
    const std::string ext = upper_ascii(dos::extension(e->name));
    if (ext.size() < 2 || text.find(ext.substr(1)) == std::string::npos) continue;
    // The name goes into the archiver's command line.
    if (unsafe_file_name(e->name, true)) {
      fa.util.logf(kLogMinimal, "! [COMP_TXT] Invalid file name '%s', skipping entry",
                   printable_name(e->name).c_str());
      continue;
    }
    auto dir = files.dir_of(e->name);
    if (!dir) continue;
    const std::string source = *dir + e->name;
    std::string archive = source;
    FileUtil::set_archive_ext(archive, type);
    const std::string archive_part = dos::file_part(archive);
    const std::string new_name = upper_ascii(archive_part);
    if (upper_ascii(archive) == upper_ascii(source)) continue;
    const bool in_dir = archive == *dir + archive_part;
    if ((in_dir ? files.exists(*dir, archive_part) : dos::exists(archive)) || listed.count(new_name)) {
      fa.util.logf(kLogExtensive, "[COMP_TXT] Note - '%s' already exists, not compressing '%s'", archive.c_str(),
                   source.c_str());
      continue;
    }
    fa.util.logf(kLogNormal, "[COMP_TXT] Compressing '%s' to '%s'", source.c_str(), archive.c_str());
    if (fa.programs.archive_add(archive, source, type) != 0 || !is_file(archive)) continue;
    const bool removed = dos::remove_file(source) == dos::Err::ok;
    if (DirListing* l = in_dir && single_component(archive_part) ? files.listing(*dir) : nullptr) {
      l->add_file(dos::file_part(dos::host_path(archive)));
      if (removed && single_component(e->name)) l->remove(e->name);
    }
    listed.erase(upper_ascii(e->name));
    listed.insert(new_name);
    e->name = new_name;
  }
}
