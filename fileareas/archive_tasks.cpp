// The archive tasks: REARC, SCAN, IMPORTDIZ, EXPORTDIZ and COMMENT, with the
// archives inside archives and the description files.
#include "fileareas/archive_tasks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/screen.h"
#include "core/tracking.h"
#include "fileareas/fdb_frame.h"
#include "platform/codec.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/text_file.h"
#include "templates/headers.h"

namespace {

using archive_tasks::kMaxUnpackLevels;

constexpr const char* kNoRearcName = "NOREARC.CTL";
constexpr const char* kAddName = "ADD.CTL";
constexpr const char* kTrashName = "TRASH.CTL";
constexpr const char* kCommentTemplate = "COMMENT.TXT";
constexpr const char* kCommentFile = "TEVTMP.CMT";
constexpr const char* kRearcCopy = "TMPARC.TEV";
constexpr const char* kNestCopy = "TMPNEST.";
constexpr const char* kDizName = "FILE_ID.DIZ";
constexpr const char* kSdiName = "DESC.SDI";

constexpr std::size_t kDizTextMax = 4999;    // longest text gathered from a description file
constexpr std::size_t kDizPiece = 2047;      // one read: at most 2046 characters
constexpr std::size_t kTemplatePiece = 254;  // one comment template line: at most 253 characters
constexpr std::size_t kMinExportLength = 10; // a description must be longer to be exported
constexpr unsigned char kDizFilterAbove = 173;
constexpr int kScannerRows = TEV_Config::kScannerRows;

// Tracking marks that keep an archive from being changed (secure and
// multi-volume archives get all three).
constexpr std::uint8_t kUnchangedMarks = kTrackComment | kTrackExportDiz | kTrackRearchived;

// TMPNEST.<n>: grows by one at every nesting call of the run.
int g_nest_counter = 0;

const TEV_Config& body() { return fdb::config_body(); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string with_backslash(std::string path) {
  StrUtil::add_backslash(path);
  return path;
}

bool is_commentable(int type) { return type == kArcARJ || type == kArcZIP || type == kArcRAR; }

// --- looks at the file system without following links ----------------------

enum class Kind { missing, regular, directory, link, other };

Kind kind_of_host(const std::string& host) {
  struct stat st;
  if (host.empty() || ::lstat(host.c_str(), &st) != 0) return Kind::missing;
  if (S_ISLNK(st.st_mode)) return Kind::link;
  if (S_ISREG(st.st_mode)) return Kind::regular;
  if (S_ISDIR(st.st_mode)) return Kind::directory;
  return Kind::other;
}

Kind kind_of(std::string_view dos_path) { return kind_of_host(dos::host_path(dos_path)); }

// True when two DOS paths name the same existing directory.
bool same_dir(std::string_view a, std::string_view b) {
  const std::string ha = dos::host_path(a), hb = dos::host_path(b);
  struct stat sa, sb;
  return !ha.empty() && !hb.empty() && ::stat(ha.c_str(), &sa) == 0 && ::stat(hb.c_str(), &sb) == 0 &&
         S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::int32_t size_of(std::string_view path) {
  const std::int64_t n = dos::file_size(path);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX));
}

// --- the current directory, the screen and the unpacking directory -----------

// Puts the current drive and directory back when the pass ends, and the
// directory of the work drive too when that is another drive.
class DirGuard {
 public:
  DirGuard() : drive_(dos::current_drive()), dir_(dos::current_dir()) {}
  ~DirGuard() {
    if (other_) {
      dos::change_drive(other_);
      dos::change_dir(other_dir_);
    }
    if (drive_) dos::change_drive(drive_);
    dos::change_dir(dir_);
  }
  DirGuard(const DirGuard&) = delete;
  DirGuard& operator=(const DirGuard&) = delete;

  // Notes the directory of `letter` before the pass changes it.
  void keep_drive(char letter) {
    letter = upper(std::string(1, letter))[0];
    if (letter == drive_ || other_ || !dos::change_drive(letter)) return;
    other_ = letter;
    other_dir_ = dos::current_dir();
    if (drive_) dos::change_drive(drive_);
  }

 private:
  char drive_;
  std::string dir_;
  char other_ = 0;
  std::string other_dir_;
};

// Saves the status screen once, at the first archive that needs work, and
// keeps the children from saving it again; restores it at the end.
class ScreenHold {
 public:
  ScreenHold() = default;
  ~ScreenHold() {
    if (!screen_) return;
    screen_->save_enabled = was_enabled_;
    if (!saved_.empty()) screen_->restore_screen(saved_);
  }
  ScreenHold(const ScreenHold&) = delete;
  ScreenHold& operator=(const ScreenHold&) = delete;

  void hold() {
    if (screen_) return;
    screen_ = &run_screen();
    was_enabled_ = screen_->save_enabled;
    screen_->save_screen(saved_);
    screen_->clear_screen();
    screen_->save_enabled = 0;
  }

 private:
  Screen* screen_ = nullptr;
  std::int16_t was_enabled_ = 1;
  std::vector<std::uint8_t> saved_;
};

// TMPDIR.TEV inside the current directory: made, entered and checked before
// anything in it is deleted; emptied, left and removed by the destructor.
class UnpackDir {
 public:
  UnpackDir() = default;
  ~UnpackDir() { leave(); }
  UnpackDir(const UnpackDir&) = delete;
  UnpackDir& operator=(const UnpackDir&) = delete;

  bool enter(Utility& log) {
    parent_ = dos::current_dir();
    path_ = with_backslash(parent_) + kUnpackDirName;
    if (kind_of(path_) == Kind::missing) made_ = dos::make_dir(path_) == dos::Err::ok;
    if (kind_of(path_) != Kind::directory) {
      log.logf(kLogMinimal, "! [ARCS] Unable to make the unpacking directory '%s'", path_.c_str());
      return false;
    }
    if (!dos::change_dir(path_) || !same_dir(dos::current_dir(), path_) ||
        kind_of_host(dos::host_path(dos::current_dir())) != Kind::directory) {
      log.logf(kLogMinimal, "! [ARCS] Unable to enter the unpacking directory '%s'", path_.c_str());
      dos::change_dir(parent_);
      return false;
    }
    entered_ = true;
    if (!clear()) {
      log.logf(kLogMinimal, "! [ARCS] Unable to empty the unpacking directory '%s'", path_.c_str());
      return false;
    }
    return true;
  }

  // Deletes everything below the directory.
  bool clear() const { return entered_ && FileUtil::delete_tree(path_) == 1; }

  void leave() {
    if (entered_) {
      FileUtil::delete_tree(path_);
      dos::change_dir(parent_);
      dos::remove_dir(path_);
    } else if (made_) {
      dos::remove_dir(path_);
    }
    entered_ = made_ = false;
  }

  const std::string& parent() const { return parent_; }

 private:
  std::string parent_, path_;
  bool made_ = false;
  bool entered_ = false;
};

// --- extraction ------------------------------------------------------------

// Removes what an extraction must not leave in the current (unpacking)
// directory: symbolic links, special files, and files with further hard
// links (which would carry a file from elsewhere into a new archive).  No
// link is followed.
void sweep_unpacked(FileArea& fa, std::string_view archive) {
  namespace fs = std::filesystem;
  const std::string root = dos::host_path(dos::current_dir());
  std::vector<fs::path> doomed;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink <= 1)) continue;
    doomed.push_back(it->path());
  }
  for (const fs::path& p : doomed) {
    std::error_code rec;
    fs::remove(p, rec);
    const std::string shown = p.lexically_relative(root).string();
    fa.util.logf(kLogNormal, "[ARCS] Note - Removed link '%s' unpacked from '%s'", shown.c_str(),
                 std::string(archive).c_str());
  }
}

std::set<std::string> names_in(const std::string& host_dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(host_dir, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// True when `host` is one of the run log's files, which a log line written
// while the unpacker ran may have made (the work directory can be the
// system directory).  Other names of the system's own files count as
// written by the unpacker: a control file there would steer the next tasks.
bool is_run_log_file(const std::string& host) {
  struct stat st, log;
  if (::lstat(host.c_str(), &st) != 0) return false;
  for (const std::string& path : {Utility::temp_log_path(), Utility::errors_path()}) {
    const std::string log_host = path.empty() ? std::string() : dos::host_path(path);
    if (!log_host.empty() && ::lstat(log_host.c_str(), &log) == 0 && log.st_dev == st.st_dev &&
        log.st_ino == st.st_ino)
      return true;
  }
  return false;
}

// Names that appeared in the directory beside the unpacking directory while
// an archiver ran were written outside it: they are removed (directories
// are only named).  The run log's own files do not count.  True when there
// was any.
bool removed_escapes(FileArea& fa, std::string_view archive, const std::string& parent_host,
                     const std::set<std::string>& before) {
  bool any = false;
  for (const std::string& name : names_in(parent_host)) {
    if (before.count(name)) continue;
    const std::string host = parent_host + "/" + name;
    if (is_run_log_file(host)) continue;
    any = true;
    if (kind_of_host(host) == Kind::directory) {
      fa.util.logf(kLogMinimal, "! [ARCS] '%s' unpacked the directory '%s' outside the unpacking directory",
                   std::string(archive).c_str(), host.c_str());
    } else {
      ::unlink(host.c_str());
      fa.util.logf(kLogMinimal, "! [ARCS] '%s' unpacked '%s' outside the unpacking directory, removed",
                   std::string(archive).c_str(), host.c_str());
    }
  }
  return any;
}

enum class Unpacked {
  ok,       // the unpacker ran and reported success
  damaged,  // the unpacker ran and reported the archive itself damaged
  failed,   // nothing usable: no unpacker, no room, no start, a warning or
            // another error, or files written outside
};

struct Extraction {
  Unpacked result = Unpacked::failed;
  std::int16_t errorlevel = 0;
};

// Unpacks a whole archive into the current directory, which is the
// unpacking directory whose parent is `parent`.
Extraction extract_checked(FileArea& fa, const std::string& archive, int type, const std::string& parent) {
  if (type < 0 || type > kArcRAR) return {};
  const std::string decompressor = body().archiver(type).dos().decompressor();
  if (decompressor.empty()) {
    fa.util.logf(kLogMinimal, "! [ARCS] No decompressor set up for '%s'", archive.c_str());
    return {};
  }
  // The same test as archive_extract's, to tell its refusal from the
  // unpacker's own errorlevel 1.
  const std::int64_t size = std::max<std::int64_t>(dos::file_size(archive), 0);
  const std::int64_t free = fa.programs.free_space ? fa.programs.free_space(dos::current_dir()) : -1;
  const bool room = free > 3 * size;

  const std::string parent_host = dos::host_path(parent);
  const std::set<std::string> before = names_in(parent_host);
  const std::int16_t rc = fa.programs.archive_extract(archive, type);
  sweep_unpacked(fa, archive);
  if (removed_escapes(fa, archive, parent_host, before)) return {Unpacked::failed, rc};
  if (rc == 0) return {Unpacked::ok, rc};
  if (rc < 0 || !room) return {Unpacked::failed, rc};
  // A damaged archive is one the unpacker could open and then called
  // damaged; it must still be there as a readable file.
  dos::File still;
  const bool readable = kind_of(archive) == Kind::regular &&
                        still.open(archive, dos::Access::read, dos::Share::deny_none);
  still.close();
  if (readable && archive_tasks::reports_damaged_archive(type, decompressor, rc)) return {Unpacked::damaged, rc};
  return {Unpacked::failed, rc};
}

// With "delete bad archives" on, says why an archive that did not unpack
// stays.
void note_kept(FileArea& fa, const std::string& archive, const Extraction& x) {
  if (!body().delete_bad_archives() || x.result != Unpacked::failed || x.errorlevel <= 0) return;
  fa.util.logf(kLogNormal, "[ARCS] Note - Errorlevel %d does not report '%s' damaged, keeping it",
               static_cast<int>(x.errorlevel), archive.c_str());
}

// --- scanning, rearchiving, exporting, comments --------------------------------

// Runs scanner rows 0-4 over the current directory.  True when every
// configured scanner ran (so the archive counts as scanned).
bool scan_here(FileArea& fa, const std::string& path) {
  bool all_ran = true;
  for (int row = 0; row < kScannerRows; ++row) {
    const std::int16_t r = fa.programs.virus_scan(row, path);
    if (r == kVirusFound)
      fa.util.logf(kLogMinimal, "! [VIRUS] Scanner %d reports virus in '%s'", row, path.c_str());
    else if (r == kScanFailed)
      all_ran = false;
  }
  return all_ran;
}

// Packs the current directory into an archive of the area's rearc type
// beside `old_path`.  `keep` is where an archive of the same name waits
// while it is rebuilt.  The new path on success, else nullopt with the old
// archive as it was.
std::optional<std::string> rearchive(FileArea& fa, const std::string& old_path, const std::string& keep, bool nested,
                                     bool name_listed) {
  const std::string sys = with_backslash(body().system_path());
  FileUtil::apply_file_list(sys + kAddName, 0);
  FileUtil::apply_file_list(sys + kTrashName, 1);

  const int to = fa.area.rearc_type();
  std::string new_path = old_path;
  FileUtil::set_archive_ext(new_path, to);
  if (nested)
    fa.util.logf(kLogNormal, "[REARC] Converting nested file '%s' to '%s'", old_path.c_str(), new_path.c_str());
  else
    fa.util.logf(kLogNormal, "[REARC] Converting '%s' to '%s'", old_path.c_str(), new_path.c_str());

  const bool same = upper(new_path) == upper(old_path);
  if (!same && (kind_of(new_path) != Kind::missing || name_listed)) {
    // Adding into it would mix two archives.
    fa.util.logf(kLogMinimal, "! [REARC] '%s' exists already, not converting '%s'", new_path.c_str(),
                 old_path.c_str());
    return std::nullopt;
  }
  if (same) {
    if (kind_of(keep) != Kind::missing) {
      fa.util.logf(kLogMinimal, "! [REARC] '%s' still holds an archive that was not restored, not converting '%s'",
                   keep.c_str(), old_path.c_str());
      return std::nullopt;
    }
    if (!FileUtil::copyfile(old_path, keep, &fa.util)) return std::nullopt;
    if (dos::Err e = dos::remove_file(old_path); e != dos::Err::ok) {
      fa.util.logf(kLogMinimal, "! [REARC] Unable to delete '%s' - (%s)", old_path.c_str(), dos::err_text(e));
      dos::remove_file(keep);
      return std::nullopt;
    }
  }

  const std::int16_t rc = fa.programs.archive_add(new_path, "*.*", to);
  if (rc == 0 && kind_of(new_path) == Kind::regular && dos::file_size(new_path) > 0) {
    if (same) {
      dos::remove_file(keep);
    } else if (dos::Err e = dos::remove_file(old_path); e != dos::Err::ok) {
      fa.util.logf(kLogMinimal, "! [REARC] Unable to delete '%s' - (%s)", old_path.c_str(), dos::err_text(e));
    }
    return new_path;
  }

  if (rc == 0)
    fa.util.logf(kLogMinimal, "! [REARC] '%s' was not made, keeping '%s'", new_path.c_str(), old_path.c_str());
  if (!same) {
    if (kind_of(new_path) != Kind::missing) dos::remove_file(new_path);  // it was not there before
  } else if (FileUtil::copyfile(keep, old_path, &fa.util)) {
    dos::remove_file(keep);
  } else {
    fa.util.logf(kLogMinimal, "! [REARC] Unable to restore '%s', the archive is kept in '%s'", old_path.c_str(),
                 keep.c_str());
  }
  return std::nullopt;
}

// Whether a description is worth exporting.  An empty missing-description
// text is found in every description, so it stops every export.
bool exportable(const std::string& description) {
  return description.find(body().missing_desc_text()) == std::string::npos &&
         description.size() > kMinExportLength;
}

// Writes the entry's description as FILE_ID.DIZ into the current directory.
bool write_diz(FileArea& fa, const FileEntry& e) {
  if (Kind k = kind_of(kDizName); k != Kind::missing && k != Kind::regular) dos::remove_file(kDizName);
  dos::File f;
  if (!f.open(kDizName, dos::Access::write, dos::Share::deny_write, dos::Create::create_truncate)) {
    fa.util.logf(kLogMinimal, "! [EXPORT] Unable to create '%s' - (%s)", kDizName, dos::err_text(f.error()));
    return false;
  }
  fa.util.logf(kLogNormal, "[EXPORT] Description exported for '%s'", e.name.c_str());
  const bool ok = f.write(archive_tasks::diz_file_text(e.description));
  f.close();
  if (!ok) fa.util.logf(kLogMinimal, "! [EXPORT] Unable to write '%s' for '%s'", kDizName, e.name.c_str());
  return ok;
}

enum class Commented { no_template, failed, done };

// Expands the area's comment template into TEVTMP.CMT and sets it as the
// archive comment.
Commented add_comment(FileArea& fa, const std::string& archive, int type) {
  const std::string sys = with_backslash(body().system_path());
  std::string tpl = sys + "COMMENT." + std::to_string(fa.area_number);
  if (kind_of(tpl) != Kind::regular) tpl = sys + kCommentTemplate;
  dos::TextReader in;
  if (!in.open(tpl)) {
    fa.util.logf(kLogMinimal, "! [COMMENT] Unable to open '%s'", (sys + kCommentTemplate).c_str());
    return Commented::no_template;
  }

  // The comment shows the area as it stands now.
  AreaTotals totals;
  area_totals(fa, totals);
  const HeaderTotals shown = to_header_totals(totals);
  TEV_Headers headers(&fa.area, &shown);

  const std::string out_path = sys + kCommentFile;
  dos::TextWriter out;
  if (!out.open(out_path, false)) {
    fa.util.logf(kLogMinimal, "! [COMMENT] Unable to create '%s' - (%s)", out_path.c_str(),
                 dos::err_text(out.error()));
    return Commented::failed;
  }
  std::string piece, line;
  while (in.read_piece(piece, kTemplatePiece)) {
    StrUtil::strip_eol(piece);
    headers.expand_macros(piece, line);
    out.write_line(line);
  }
  in.close();
  const bool written = out.close();
  const std::int16_t rc = written ? fa.programs.archive_comment(archive, type, out_path) : 1;
  dos::remove_file(out_path);
  if (rc != 0) {
    fa.util.logf(kLogMinimal, "! [COMMENT] Unable to add the comment to '%s'", archive.c_str());
    return Commented::failed;
  }
  return Commented::done;
}

// --- archives inside archives ----------------------------------------------------

// Runs in an unpacking directory of `level` (1 for the area's archive):
// every archive among its files is unpacked one level deeper, handled
// there (deeper archives first), scanned and rearchived.
void process_nested_archives(FileArea& fa, bool scan, bool rearc, int level, const std::string& top) {
  ++g_nest_counter;
  const TEV_FileAreaDef& a = fa.area;
  const int to = a.rearc_type();
  const bool valid_to = to >= kArcARC && to <= kArcRAR;

  if (level >= kMaxUnpackLevels) {
    for (const dos::FindData& f : dos::find_all("*.*", dos::attr_archive)) {
      if (FileUtil::archive_type_of(f.name) == kArcNone) continue;
      fa.util.logf(kLogNormal, "[ARCS] Note - Archives nested more than %d levels deep in '%s' are not unpacked",
                   kMaxUnpackLevels - 1, top.c_str());
      break;
    }
    return;
  }

  const std::string keep = with_backslash(body().work_path()) + kNestCopy + std::to_string(g_nest_counter);
  UnpackDir dir;
  if (!dir.enter(fa.util)) return;

  // The list is taken first: rearchiving changes the directory.
  std::vector<dos::FindData> files = dos::find_all("..\\*.*", dos::attr_archive);
  std::sort(files.begin(), files.end(), [](const dos::FindData& x, const dos::FindData& y) { return x.name < y.name; });
  for (const dos::FindData& f : files) {
    std::string path = "..\\" + f.name;
    if (kind_of(path) != Kind::regular) continue;
    std::uint16_t date = 0, time = 0;
    if (!dos::get_file_time(path, date, time)) continue;

    const int type = FileUtil::archive_type_of(path);
    if (type == kArcNone) continue;
    bool s = scan;
    bool r = rearc && valid_to && (type != to || a.rearc_force());
    if (a.honor_av() && r && FileUtil::is_secure_archive(path)) {
      r = false;
      fa.util.logf(kLogExtensive, "[REARC] Skipping secure nested archive '%s'", path.c_str());
    }
    if (!s && !r) continue;

    if (!dir.clear()) break;
    const Extraction x = extract_checked(fa, path, type, dir.parent());
    if (x.result == Unpacked::ok) {
      process_nested_archives(fa, scan, rearc, level + 1, top);
      if (s) {
        fa.util.logf(kLogNormal, "[VIRUS] Scanning nested archive '%s'", path.c_str());
        scan_here(fa, path);
      }
      if (r) {
        if (auto made = rearchive(fa, path, keep, true, false)) path = *made;
      }
      dir.clear();
    } else if (x.result == Unpacked::damaged && body().delete_bad_archives()) {
      fa.util.logf(kLogMinimal, "! [ARCS] Removing bad nested archive '%s'", path.c_str());
      dos::remove_file(path);
      continue;
    } else {
      note_kept(fa, path, x);
    }
    dos::set_file_time(path, date, time);
  }
}

// --- one entry of the area ---------------------------------------------------------

struct Tasks {
  bool rearc = false, scan = false, import = false, exp = false, comment = false;
  bool any() const { return rearc || scan || import || exp || comment; }
};

// Another entry of the list already carries `name`.
bool listed_elsewhere(const FileArea& fa, const FileEntry& self, const std::string& name) {
  for (const FileEntry* e = fa.head; e; e = e->next)
    if (e != &self && !e->is_removed() && !e->name.empty() && upper(e->name) == name) return true;
  return false;
}

std::string norearc_text(const FileArea& fa) {
  std::string text = "FILESBAK." + std::to_string(fa.area_number);
  dos::TextReader in;
  if (in.open(with_backslash(body().system_path()) + kNoRearcName, dos::Share::deny_write)) text += in.read_all();
  return upper(text);
}

class AreaPass {
 public:
  AreaPass(FileArea& fa, std::string norearc) : fa_(fa), a_(fa.area), norearc_(std::move(norearc)) {
    work_ = with_backslash(body().work_path());
  }

  // Works on one entry; true when the entry changed.
  bool entry(FileEntry& e);

 private:
  Tasks decide(int type, std::uint8_t& marks, const std::string& path, const FileEntry& e);
  bool add_gif_info(FileEntry& e, const std::string& path, std::uint8_t& marks);

  FileArea& fa_;
  TEV_FileAreaDef& a_;
  std::string norearc_;
  std::string work_;
  ScreenHold screen_;
};

Tasks AreaPass::decide(int type, std::uint8_t& marks, const std::string& path, const FileEntry& e) {
  Tasks t;
  const int to = a_.rearc_type();
  const bool archive = type != kArcNone;
  t.rearc = a_.do_rearc() && archive && to >= kArcARC && to <= kArcRAR &&
            (type != to || (a_.rearc_force() && !(marks & kTrackRearchived)));
  t.scan = a_.do_scan() && archive && !(marks & kTrackVirusScanned);
  t.import = a_.do_importdiz() && archive && !(marks & kTrackImportDiz);
  t.exp = a_.do_exportdiz() && archive && !(marks & kTrackExportDiz);
  t.comment = a_.do_comment() && is_commentable(type) && !(marks & kTrackComment);

  // Secure and multi-volume archives are never changed; their marks make the
  // note appear once.
  auto keep_unchanged = [&](const char* fmt) {
    if ((marks & kUnchangedMarks) != kUnchangedMarks) fa_.util.logf(kLogExtensive, fmt, path.c_str());
    t.rearc = t.comment = t.exp = false;
    marks |= kUnchangedMarks;
  };
  if (a_.honor_av() && (t.rearc || t.comment || t.exp) && FileUtil::is_secure_archive(path))
    keep_unchanged("[ARCS] Note - Not modifying secure file '%s'");
  if ((t.rearc || t.comment || t.exp) && FileUtil::is_multivolume_archive(path) == 1)
    keep_unchanged("[ARCS] Note - Not processing multivolume archive '%s'");

  if (t.rearc && norearc_.find(upper(e.name)) != std::string::npos) {
    fa_.util.logf(kLogNormal, "[REARC] '%s' found in %s, skipping", e.name.c_str(), kNoRearcName);
    t.rearc = false;
  }
  return t;
}

bool AreaPass::add_gif_info(FileEntry& e, const std::string& path, std::uint8_t& marks) {
  if (!a_.add_gif_info() || !a_.do_importdiz() || (marks & kTrackImportDiz)) return false;
  if (upper(e.name).find(".GIF") == std::string::npos) return false;
  marks |= kTrackImportDiz;
  const std::string info = gif_info(fa_, path, e);
  if (info.empty()) return false;
  e.description += info;
  fa_.util.logf(kLogNormal, "[IMPORT] Imported GIF information for '%s'", e.name.c_str());
  return true;
}

bool AreaPass::entry(FileEntry& e) {
  if (!dos::is_83_name(e.name)) {
    fa_.util.logf(kLogMinimal, "! [ARCS] Invalid file name '%s', skipping entry", e.name.c_str());
    return false;
  }
  const std::optional<std::string> dir = fa_.area_file_dir(e.name);
  if (!dir) return false;
  const std::string path = *dir + e.name;

  {
    dos::File probe;
    if (kind_of(path) != Kind::regular || !probe.open(path, dos::Access::read, dos::Share::deny_none)) {
      fa_.util.logf(kLogMinimal, "! [ARCS] '%s' does not exist, skipping entry", path.c_str());
      return false;
    }
  }
  std::uint16_t date = 0, time = 0;
  const bool dated = dos::get_file_time(path, date, time);

  int type = FileUtil::archive_type_of(path);
  TEV_FileTracking rec = find_tracking_entry(path);
  std::uint8_t marks = rec.flags();
  const std::uint8_t marks_found = marks;
  bool changed = false;

  if (type == kArcNone) changed = add_gif_info(e, path, marks);
  Tasks t = decide(type, marks, path, e);
  if (!t.any()) {
    if (marks != marks_found) {
      rec.set_flags(marks);
      update_tracking_entry(rec);
    }
    return changed;
  }

  screen_.hold();
  UnpackDir unpack;
  if (!unpack.enter(fa_.util)) return changed;

  std::string working = path;
  bool rearchived = false, scanned = false, imported = false, exported = false, commented = false;
  if (t.scan || t.rearc) {
    const Extraction x = extract_checked(fa_, path, type, unpack.parent());
    if (x.result == Unpacked::ok) {
      marks |= kTrackRearchived;
      if (!body().skip_nested()) process_nested_archives(fa_, t.scan, t.rearc, 1, path);
      if (t.scan) {
        fa_.util.logf(kLogNormal, "[VIRUS] Scanning '%s'", path.c_str());
        scanned = scan_here(fa_, path);
        if (scanned) marks |= kTrackVirusScanned;
      }
      if (t.import) {
        marks |= kTrackImportDiz;
        imported = true;
        if (get_diz(fa_, 0, e)) {
          fa_.util.logf(kLogNormal, "[IMPORT] Description imported for '%s'", e.name.c_str());
          changed = true;
        }
      }
      bool diz_written = false;
      if (t.exp && exportable(e.description)) {
        diz_written = write_diz(fa_, e);
        if (diz_written && !t.rearc) {
          exported = fa_.programs.archive_add(path, kDizName, type) == 0;
          if (!exported) fa_.util.logf(kLogMinimal, "! [EXPORT] Unable to add %s to '%s'", kDizName, path.c_str());
        }
      }
      if (t.rearc) {
        const std::string new_name = upper(FileUtil::archive_name_for(e.name, a_.rearc_type()));
        if (auto made = rearchive(fa_, path, work_ + kRearcCopy, false, listed_elsewhere(fa_, e, new_name))) {
          rearchived = true;
          const std::string name = upper(dos::file_part(*made));
          if (name != upper(e.name)) {
            e.name = name;
            changed = true;
          }
        }
        exported = diz_written && rearchived;  // it went into the new archive
        working = *dir + e.name;
        type = FileUtil::archive_type_of(working);
      }
      if (exported) marks |= kTrackExportDiz;
    } else if (x.result == Unpacked::damaged && body().delete_bad_archives()) {
      fa_.util.logf(kLogMinimal, "! [ARCS] Removing bad archive '%s'", path.c_str());
      dos::remove_file(path);
      t = Tasks{};
    } else {
      note_kept(fa_, path, x);
    }
  } else {
    if (t.import) {
      // The whole archive is unpacked: unpackers that match member names
      // with their case (lhasa) would not find a "file_id.diz" when asked
      // for FILE_ID.DIZ.  Only an archive that unpacked counts as done.
      if (extract_checked(fa_, path, type, unpack.parent()).result == Unpacked::ok) {
        marks |= kTrackImportDiz;
        imported = true;
        if (get_diz(fa_, 0, e)) {
          fa_.util.logf(kLogNormal, "[IMPORT] Description imported for '%s'", e.name.c_str());
          changed = true;
        }
      }
      // The export below starts from an empty directory.
      unpack.clear();
    }
    if (t.exp && exportable(e.description) && write_diz(fa_, e)) {
      exported = fa_.programs.archive_add(path, kDizName, type) == 0;
      if (exported) marks |= kTrackExportDiz;
      else fa_.util.logf(kLogMinimal, "! [EXPORT] Unable to add %s to '%s'", kDizName, path.c_str());
    }
  }

  // A conversion into a type without comments leaves the comment out.
  if (t.comment && is_commentable(type)) {
    fa_.util.logf(kLogNormal, "[COMMENT] Adding comment to '%s'", e.name.c_str());
    commented = add_comment(fa_, working, type) == Commented::done;
    if (commented) marks |= kTrackComment;
  }

  if (kind_of(working) == Kind::regular) {
    if (dated) dos::set_file_time(working, date, time);
    const std::int32_t size = size_of(working);
    if (size != e.size) {
      e.size = size;
      changed = true;
    }
  }
  unpack.leave();

  rec.set_flags(marks);
  update_tracking_entry(rec);
  if (rearchived) {
    TEV_FileTracking now = find_tracking_entry(working);
    std::uint8_t f = now.flags() | kTrackRearchived;
    if (imported) f |= kTrackImportDiz;
    if (exported) f |= kTrackExportDiz;
    if (commented) f |= kTrackComment;
    if (scanned) f |= kTrackVirusScanned;
    now.set_flags(f);
    update_tracking_entry(now);
  }
  return changed;
}

// Errorlevels by which an unpacker reports the archive itself damaged, from
// each program's documentation.  An unpacker that is not listed here, and
// every other errorlevel (warnings, a full disk, write errors, memory,
// options, passwords, a break), never counts as damage.  Lhasa is not
// listed: it ends with 1 for every failure, a full disk included.
struct DamageLevels {
  int type;             // ArchiveType the unpacker serves
  const char* program;  // its name without directory and extension, upper case
  std::array<int, 4> levels;  // 0 ends the list
};
constexpr DamageLevels kDamageLevels[] = {
    // Info-ZIP unzip: 2 error in the zipfile format, 3 severe error in the
    // zipfile format, 9 no zipfile directory (of a file that exists: it is no
    // ZIP file, or only a piece of one), 51 unexpected end of the zipfile.
    // Not: 1 warning, 4-7 memory or tty, 10 options, 11 no matching files,
    // 50 disk full, 80 break, 81 unsupported method, 82 bad password.
    {kArcZIP, "UNZIP", {2, 3, 9, 51}},
    // ARJ: 2 fatal error (a bad header, an unexpected end of the archive),
    // 3 CRC error, 9 not an ARJ archive.  Not: 1 warning, 4 security, 5 disk
    // full or write error, 6 cannot open, 7 user error, 8 memory, 11 break.
    {kArcARJ, "ARJ", {2, 3, 9, 0}},
    {kArcARJ, "ARJ32", {2, 3, 9, 0}},
    // RAR and UnRAR: 3 CRC error.  Not: 1 warning, 2 fatal, 4 locked, 5 write
    // error, 6 open error, 7 user error, 8 memory, 9 create error, 10 no
    // files, 11 bad password.
    {kArcRAR, "UNRAR", {3, 0, 0, 0}},
    {kArcRAR, "RAR", {3, 0, 0, 0}},
};

// "C:\UTIL\UNZIP.EXE", "/usr/bin/unzip", "unzip" -> "UNZIP".
std::string program_base(std::string_view program) {
  const std::size_t at = program.find_last_of("\\/:");
  std::string name = upper(at == std::string_view::npos ? program : program.substr(at + 1));
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace

namespace archive_tasks {

bool reports_damaged_archive(int type, std::string_view decompressor, int errorlevel) {
  if (errorlevel <= 0) return false;
  const std::string name = program_base(decompressor);
  for (const DamageLevels& d : kDamageLevels) {
    if (d.type != type || name != d.program) continue;
    return std::find(d.levels.begin(), d.levels.end(), errorlevel) != d.levels.end();
  }
  return false;
}

std::string diz_line_break(int storage_type, bool multiline) {
  switch (storage_type) {
    case kFdbRemoteAccess:
    case kFdbLora:
      return "\r\n";
    case kFdbConcord:
    case kFdbEzycom:
      return "\r";
    case kFdbTelegard302:
    case kFdbTelegard309:
      return "\n";
    default:
      return multiline ? "\n" : " ";
  }
}

std::size_t diz_max_length(int storage_type, bool multiline, int max_desc_length) {
  switch (storage_type) {
    case kFdbRemoteAccess:
    case kFdbLora:
      return 4096;
    case kFdbConcord:
      return 1024;
    case kFdbEzycom:
      return 2048;
    default:
      return multiline ? 2049 : static_cast<std::size_t>(std::max(max_desc_length, 0));
  }
}

std::string diz_file_text(std::string_view description) {
  std::string out;
  std::size_t i = 0;
  while (i < description.size()) {
    std::size_t brk = description.find_first_of("\r\n", i);
    if (brk == std::string_view::npos) {
      out += description.substr(i);
      out += "\r\n";
      break;
    }
    out += description.substr(i, brk - i);
    out += "\r\n";
    if (description[brk] == '\r' && brk + 1 < description.size() && description[brk + 1] == '\n') ++brk;
    i = brk + 1;
  }
  return out;
}

}  // namespace archive_tasks

bool process_archives(FileArea& fa) {
  TEV_FileAreaDef& a = fa.area;
  if (a.area_flags() & TEV_FileAreaDef::kFlagCdrom) {
    a.set_do_rearc(0);
    a.set_do_exportdiz(0);
    a.set_do_comment(0);
  }
  if (!a.do_rearc() && !a.do_scan() && !a.do_comment() && !a.do_importdiz() && !a.do_exportdiz()) return false;

  DirGuard guard;
  const std::string work = with_backslash(body().work_path());
  if (dos::has_drive(work)) {
    guard.keep_drive(work[0]);
    Utility::change_to_dir(work);
  }
  if (!dos::has_drive(work) || !same_dir(dos::current_dir(), work)) {
    fa.util.logf(kLogMinimal, "! [ARCS] Unable to change to the work directory '%s'", work.c_str());
    return false;
  }

  bool changed = false;
  // TRACKING.TEV is opened once for the area's pass, not for every look-up.
  TrackingHold tracking;
  AreaPass pass(fa, norearc_text(fa));
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->name.empty() || e->is_removed()) continue;
    if (pass.entry(*e)) changed = true;
  }
  return changed;
}

bool get_diz(FileArea& fa, bool unpack, FileEntry& entry) {
  const TEV_Config& cfg = body();

  // Unpacked description files go again whatever happens.
  struct Cleanup {
    bool on;
    ~Cleanup() {
      if (!on) return;
      for (const char* name : {kDizName, kSdiName}) {
        const Kind k = kind_of(name);
        if (k == Kind::missing || k == Kind::directory) continue;
        if (k == Kind::regular) dos::set_attributes(name, 0);
        dos::remove_file(name);
      }
    }
  } cleanup{unpack};

  if (unpack) {
    if (!dos::is_83_name(entry.name)) return false;
    const std::optional<std::string> dir = fa.area_file_dir(entry.name);
    if (!dir) return false;
    const std::string path = *dir + entry.name;
    // The whole archive, so that the description file is found whatever
    // the case of its stored name.
    const std::string here = dos::current_dir();
    if (extract_checked(fa, path, FileUtil::archive_type_of(path), with_backslash(here) + "..").result !=
        Unpacked::ok)
      return false;
  }

  const char* file = kDizName;
  if (kind_of(file) != Kind::regular) file = kSdiName;
  if (kind_of(file) != Kind::regular) return false;
  dos::TextReader in;
  if (!in.open(file)) return false;

  const std::string brk = archive_tasks::diz_line_break(fa.area.storage_type(), cfg.multiline_desc() != 0);
  const int max_lines = cfg.diz_max_lines();
  const int max_width = cfg.diz_max_width();
  std::string text, piece;
  int lines = 0;
  while (in.read_piece(piece, kDizPiece)) {
    StrUtil::strip_eol(piece);
    if (max_width > 0 && piece.size() > static_cast<std::size_t>(max_width)) piece.resize(max_width);
    piece += brk;
    text += piece.substr(0, kDizTextMax - std::min(text.size(), kDizTextMax));
    ++lines;
    if (max_lines > 0 && lines >= max_lines) break;
  }
  in.close();

  const std::size_t longest =
      archive_tasks::diz_max_length(fa.area.storage_type(), cfg.multiline_desc() != 0, cfg.max_desc_length());
  if (text.size() > longest) {
    text.resize(longest);
    fa.util.logf(kLogMinimal, "! [GET_DIZ] '%s' for '%s' too large, truncating", file, entry.name.c_str());
  }
  const bool filter = fa.area.diz_filter() != 0;
  std::erase_if(text, [filter](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x08 || (filter && b > kDizFilterAbove);
  });
  // A file without text keeps the description the listing has.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  entry.description = std::move(text);
  return true;
}

std::string gif_info(FileArea&, std::string_view path, const FileEntry& entry) {
  if (upper(entry.name).find(".GIF") == std::string::npos) return {};
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_none)) return {};
  std::uint8_t head[11];
  if (!f.read_exact(head, sizeof head) || std::memcmp(head, "GIF", 3) != 0) return {};
  const std::string width = std::to_string(codec::u16(head, sizeof head, 6));
  const std::string height = std::to_string(codec::u16(head, sizeof head, 8));
  const std::string colours = std::to_string(1 << ((head[10] & 0x07) + 1));
  const std::string& d = entry.description;
  if (d.find(width) != std::string::npos && d.find(height) != std::string::npos &&
      d.find(colours) != std::string::npos)
    return {};
  return " (" + width + "x" + height + "x" + colours + ")";
}
