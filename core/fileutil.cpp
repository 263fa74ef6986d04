/*
 * Does the file work of a DOS-style program on a POSIX host: flag bits, archive names, looks into
 * archive headers, free space, and the copying, deleting and recognising of files. Paths arrive as
 * DOS or host names; the dos layer opens, searches and resolves them, while tree deletion and
 * parts of the copy work on host descriptors and inodes. Archive type numbers are indexes into one
 * extension table, shared by the code that reads a type from a name and the code that builds a
 * name from a type. A text list of file masks can drive the copy routine or a removal for every
 * match. The archive checks answer 1 or 0, and a file that cannot be opened or read counts as 0.
 */
#include "core/fileutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/strutil.h"
#include "core/utility.h"
#include "platform/codec.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "platform/replace.h"
#include "platform/dos_time.h"
#include "platform/text_file.h"

namespace {

// The position in this table is the type number, so ".ARC" is 0, ".ZIP" is 6 and ".RAR" is 9; a
// new entry in the middle would renumber those after it. Entries stay in upper case with their
// dot, because archive_type_of compares them with upper-cased text that starts at the dot.
constexpr std::array<const char*, 10> kArchiveExts = {".ARC", ".ARJ", ".HAP", ".LZH", ".PAK",
                                                      ".SQZ", ".ZIP", ".ZOO", ".UC2", ".RAR"};

// The colon counts too, so "C:FILE.ZIP" splits into "C:" and "FILE.ZIP".
bool is_sep(char c) { return c == '\\' || c == '/' || c == ':'; }

// Start of the last path component.
std::size_t last_component(std::string_view path) {
  // Scans back from the end: "C:\A\B.ZIP" gives 5, a path without separators gives 0, and one that
  // ends in a separator gives its full length, which means an empty name.
  std::size_t i = path.size();
  while (i > 0 && !is_sep(path[i - 1])) --i;
  return i;
}

// Reads up to n bytes at `pos`; the count read (0 on any failure).
std::size_t read_at(dos::File& f, std::int64_t pos, std::uint8_t* buf, std::size_t n) {
  if (!f.seek(pos)) return 0;
  std::size_t got = 0;
  // One read may bring fewer bytes than asked for, so it goes on until n are in or the file ends.
  // Callers compare the count with what they need.
  while (got < n) {
    long r = f.read(buf + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// --- delete_tree helpers ---------------------------------------------------

// True when the directory open at `fd` is the directory (dev, ino) or lies
// below it, judged by walking ".." up from it.
bool is_at_or_below(int fd, dev_t dev, ino_t ino) {
  // Walks on a duplicate, so closing each step leaves the caller's descriptor open.
  int cur = dup(fd);
  if (cur < 0) return false;
  bool found = false;
  // The cap bounds the walk; running out of steps counts as not below.
  for (int depth = 0; depth < 256; ++depth) {
    struct stat st;
    if (fstat(cur, &st) != 0) break;
    // An inode number is unique only within its device, so both must match.
    if (st.st_dev == dev && st.st_ino == ino) {
      found = true;
      break;
    }
    int up = openat(cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0) break;
    struct stat ust;
    // In the root directory ".." leads back to the root itself, so an unchanged identity means
    // there is nothing higher to look at.
    bool at_root = fstat(up, &ust) == 0 && ust.st_dev == st.st_dev && ust.st_ino == st.st_ino;
    close(cur);
    cur = up;
    if (at_root) break;
  }
  close(cur);
  return found;
}

// Removes everything inside the directory open at `fd` without following
// any symbolic link.  True when all of it went.
bool clear_directory(int fd, int depth) {
  // Each level keeps a descriptor open and a stack frame in use, so the nesting is limited. The
  // level that goes too deep reports failure and its contents stay.
  if (depth > 64) return false;
  std::vector<std::string> names;
  {
    // closedir also closes the descriptor given to fdopendir. The duplicate takes that end, and fd
    // stays usable for the calls below.
    int dfd = dup(fd);
    if (dfd < 0) return false;
    DIR* d = fdopendir(dfd);
    if (!d) {
      close(dfd);
      return false;
    }
    // Names are collected before anything is removed, so deletions cannot disturb the directory
    // reading, and the stream is closed before going deeper.
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    // Looks at the entry itself: a link to a directory is seen as a link and unlinked below, and
    // what it points to is left alone.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(fd, name.c_str(), 0) != 0) ok = false;
      continue;
    }
    // O_NOFOLLOW makes this fail if the name has become a symbolic link since the check above.
    int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0 && errno == EACCES) {
      // A directory without read permission: give it back to its owner.
      fchmodat(fd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
      sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (sub < 0) {
      ok = false;
      continue;
    }
    // Removing entries needs write and search permission on the directory that holds them, so the
    // owner gets full rights before the descent.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(sub, (st.st_mode & 07777) | S_IRWXU);
    if (!clear_directory(sub, depth + 1)) ok = false;
    close(sub);
    // Only an empty directory can be removed, so anything left inside makes this fail as well. The
    // loop still goes on with the remaining entries.
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
  }
  return ok;
}

// --- copyfile helpers ------------------------------------------------------

std::string host_dir_of(const std::string& host) {
  // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result is never empty.
  std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// Opens a new file beside the target for the copy.  Its name begins with a
// dot, so it never shows in a DOS directory search.
bool open_temp_beside(const std::string& target_host, dos::File& out, std::string& temp_host) {
  // Kept across calls and raised on every attempt, so together with the process id each try gets a
  // new name.
  static unsigned counter = 0;
  const std::string dir = host_dir_of(target_host);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_host = dir + "/.tevcopy." + std::to_string(getpid()) + "." + std::to_string(++counter);
    if (out.open(temp_host, dos::Access::write, dos::Share::deny_none, dos::Create::create_new)) return true;
    // Only a name already taken is worth another number; any other error is left in out for the
    // caller to report.
    if (out.error() != dos::Err::exists) return false;
  }
  return false;
}

// Fixed names of the files the system keeps in its directories.
constexpr const char* kOwnNames[] = {
    // configuration
    "CONFIG.TEV", "LISTS.TEV", "ARCHIVES.TEV", "ENFORCE.TEV", "LOGS.TEV", "FILEAREA.TEV", "BULLETIN.TEV",
    "USERMSGS.TEV", "MSGAREA.TEV", "MAINT.TEV", "NEWCFG.$$$",
    // statistics and state
    "XUPDINFO.TEV", "XBULINFO.TEV", "CALLINFO.TEV", "USERINFO.TEV", "MSGBINFO.TEV", "DOORINFO.TEV",
    "TMPUSERS.TEV", "BIRTHDAY.TEV", "SUBEXP.TEV", "CREDIT.TEV", "TRACKING.TEV", "ERRORS.TEV",
    "READLOGS.TEV", "READLOGS.TEV.$$$", "XUPDPOS.TEV", "TMPCUT.TEV", "TMPCUT.TEV.$$$",
    // temporaries
    "TEVVIRUS.MSG", "MAXTMP.TEV", "TMPPOST.TXT", "TMPARC.TEV", "TMPDIR.TEV", "TEVTMP.CMT", "TMPTRACK.TEV",
    "TEVTGT.TXT",
    // control files, templates and help
    "REPLACE.CTL", "NOADOPT.CTL", "NOREARC.CTL", "ADD.CTL", "TRASH.CTL", "LOCKED.CTL", "ZIPTEXT.CTL",
    "NOPOST.CTL", "CARRIER.CTL", "SWITCH.CTL", "SEMAPHOR.CTL", "COMMENT.TXT", "TEV.HDR", "TEVDOC.IDX",
    "TEV.DOC"};

// Numbered names: prefix, one or more digits, suffix.
struct NumberedName {
  const char* prefix;
  const char* suffix;
};
// An empty suffix accepts whatever follows the digits, so "TMPNEST.3" matches, while "ALL12.$$$"
// needs its exact ending.
constexpr NumberedName kOwnNumbered[] = {
    {"ALL", ".$$$"}, {"TMPNEST.", ""}, {"COMMENT.", ""}, {"TEV", ".HDR"}};

bool contains_numbered(std::string_view text, const NumberedName& n) {
  const std::string_view prefix = n.prefix, suffix = n.suffix;
  // Tries every place where the prefix occurs: in "TEVTEV1.HDR" the first "TEV" has no digit after
  // it, but the second one matches.
  for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
    std::size_t i = at + prefix.size(), digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    // For "TEV12.HDR" the digits end at index 5 and the rest is ".HDR". When the digits end the
    // text, substr gives an empty view, which fits only an empty suffix.
    if (digits > 0 && text.substr(i).starts_with(suffix)) return true;
  }
  return false;
}

}  // namespace

// --- bits ------------------------------------------------------------------

std::uint16_t FileUtil::toggle_bits(std::uint16_t& word, std::uint16_t mask) {
  word ^= mask;
  return word;
}

// One shared bit is enough: value 0x06 with mask 0x02 gives 1.
int FileUtil::test_bit(std::uint32_t value, std::uint32_t mask) { return (value & mask) ? 1 : 0; }

void FileUtil::set_bit(std::uint16_t& word, std::uint16_t mask) { word |= mask; }

std::uint16_t FileUtil::clear_bit(std::uint16_t& word, std::uint16_t mask) {
  // The complement is computed as an int, so the result is narrowed back to 16 bits.
  word = static_cast<std::uint16_t>(word & ~mask);
  return word;
}

// Any non-zero flag becomes 0, so 5 turns into 0 and then into 1.
void FileUtil::toggle_flag(std::int16_t& flag) { flag = flag ? 0 : 1; }

// --- archive names ---------------------------------------------------------

int FileUtil::archive_type_of(std::string_view path) {
  // Drops the directories first, so the dot in "C:\A.ZIP\FILE" is not taken for an extension.
  std::string_view name = path.substr(last_component(path));
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kArcNone;
  const std::string ext = StrUtil::upper_ascii(name.substr(dot));
  for (std::size_t i = 0; i < kArchiveExts.size(); ++i)
    if (ext == kArchiveExts[i]) return static_cast<int>(i);
  return kArcNone;
}

// A number outside the table gives an empty string; set_archive_ext then leaves the path alone,
// and archive_name_for adds nothing.
const char* FileUtil::archive_ext(int type) {
  if (type < 0 || type >= static_cast<int>(kArchiveExts.size())) return "";
  return kArchiveExts[static_cast<std::size_t>(type)];
}

void FileUtil::set_archive_ext(std::string& path, int type) {
  const char* ext = archive_ext(type);
  if (!*ext) return;
  const std::size_t start = last_component(path);
  const std::size_t dot = path.rfind('.');
  // The last dot counts only inside the file name; in "C:\A.B\FILE" it belongs to a directory, and
  // the extension is simply added.
  if (dot != std::string::npos && dot >= start) path.erase(dot);
  path += ext;
}

std::string FileUtil::archive_name_for(std::string_view name, int type) {
  const std::size_t start = last_component(name);
  // Cuts at the first dot of the file name, unlike set_archive_ext: with type 6, "A.B.C" becomes
  // "A.ZIP" here but "A.B.ZIP" there. Without a dot the whole name is kept.
  const std::size_t dot = name.find('.', start);
  std::string out(name.substr(0, dot));
  out += archive_ext(type);
  return out;
}

// --- looks inside archives -------------------------------------------------

int FileUtil::is_secure_archive(std::string_view path) {
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_write)) return 0;
  std::uint8_t head[128] = {};
  const std::size_t n = read_at(f, 0, head, sizeof head);
  // The format is told by the leading bytes, not by the file name. Each test first checks that
  // enough bytes were read for the highest one it uses; either of the two bits is enough here.
  if (n >= 9 && head[0] == 0x60 && head[1] == 0xEA) return (head[8] & (0x02 | 0x40)) ? 1 : 0;
  if (n >= 2 && head[0] == 'P' && head[1] == 'K') {
    // Closed first because zip_has_av opens the same path again.
    f.close();
    return zip_has_av(path);
  }
  if (n >= 12 && head[0] == 0x52 && head[1] == 0x61 && head[2] == 0x72)
    return (codec::u16(head, n, 10) & 0x20) ? 1 : 0;
  return 0;
}

int FileUtil::zip_has_av(std::string_view path) {
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_write)) return 0;
  const std::int64_t size = f.size();
  if (size < 0) return 0;

  // Walk the local headers up to the first central-directory header.
  std::int64_t pos = 0;
  std::uint8_t h[46];
  for (;;) {
    // Running past the end, or a signature other than the two expected ones, ends the walk with 0.
    if (pos + 4 > size || read_at(f, pos, h, 4) != 4) return 0;
    if (h[0] != 'P' || h[1] != 'K') return 0;
    if (h[2] == 0x01 && h[3] == 0x02) break;
    if (h[2] != 0x03 || h[3] != 0x04) return 0;
    if (read_at(f, pos, h, 30) != 30) return 0;
    // The next header follows the 30 fixed bytes, the packed data, the name and the extra field:
    // from 0, with 100 bytes of data, a name of 8 and no extra field, it is at 138.
    const std::int64_t next = pos + 30 + static_cast<std::int64_t>(codec::u32(h, 30, 18)) +
                              codec::u16(h, 30, 26) + codec::u16(h, 30, 28);
    // A size field that points beyond the file ends the search.
    if (next <= pos || next > size) return 0;
    pos = next;
  }

  // In a central header the name follows the 46 fixed bytes and the extra field follows the name.
  // Only the first such header is read, and only the first field id in it.
  if (read_at(f, pos, h, 46) != 46) return 0;
  const std::uint16_t name_len = codec::u16(h, 46, 28);
  const std::uint16_t extra_len = codec::u16(h, 46, 30);
  if (extra_len < 4) return 0;  // no extra-field header at all
  std::uint8_t id[2];
  if (read_at(f, pos + 46 + name_len, id, 2) != 2) return 0;
  return codec::u16(id, 2, 0) == 0x0007 ? 1 : 0;
}

int FileUtil::is_multivolume_archive(std::string_view path) {
  std::int64_t at;
  std::uint8_t bit;
  // The search is case-sensitive, so the path must carry its extension in upper case.
  if (path.find(".ARJ") != std::string_view::npos) {
    at = 8;
    bit = 0x04;
  } else if (path.find(".RAR") != std::string_view::npos) {
    at = 10;
    bit = 0x01;
  } else {
    return 0;
  }
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_write)) return 0;
  std::uint8_t b = 0;
  // A file too short to hold the byte counts as not multivolume.
  if (read_at(f, at, &b, 1) != 1) return 0;
  return (b & bit) ? 1 : 0;
}

int FileUtil::enough_free_space(std::uint32_t needed, std::string_view path) {
  // Picks the place to measure: a host path as it stands, else the root of the path's drive
  // ("C:\TEMP\X" gives "C:\"), else the root of the current drive, else the current directory.
  std::string where;
  if (dos::is_host_path(path)) {
    where = std::string(path);
  } else if (dos::has_drive(path)) {
    where = std::string(1, path[0]) + ":\\";
  } else if (char drive = dos::current_drive()) {
    where = std::string(1, drive) + ":\\";
  } else {
    where = ".";
  }
  const std::int64_t free = dos::free_space(where);
  if (free < 0) return 0;
  // The space must be strictly greater; exactly the needed amount gives 0. Comparing in 64 bits
  // covers the full range of needed.
  return free > static_cast<std::int64_t>(needed) ? 1 : 0;
}

// --- directories and file lists --------------------------------------------

int FileUtil::delete_tree(std::string_view dir) {
  // Empties dir only if it is the unpack directory under the configured work path or lies below
  // it; dir itself stays. Without a configuration or a work path there is nothing to compare with,
  // so nothing is deleted.
  Config* cfg = run_config();
  if (!cfg) return 0;
  std::string unpack = cfg->body.work_path();
  if (unpack.empty()) return 0;
  if (!is_sep(unpack.back())) unpack += '\\';
  unpack += kUnpackDirName;

  const std::string unpack_host = dos::host_path(unpack);
  const std::string dir_host = dos::host_path(dir);
  if (unpack_host.empty() || dir_host.empty()) return 0;

  // O_NOFOLLOW refuses a symbolic link as the last part of either path.
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int ufd = open(unpack_host.c_str(), flags);
  if (ufd < 0) return 0;
  struct stat ust;
  const bool have_unpack = fstat(ufd, &ust) == 0;
  // Only the identity from fstat is needed from here on, not the open directory.
  close(ufd);
  if (!have_unpack) return 0;

  int fd = open(dir_host.c_str(), flags);
  if (fd < 0) return 0;
  int result = 0;
  // The check and the clearing use the same descriptor, so both concern the same directory even if
  // the path is renamed in between.
  if (is_at_or_below(fd, ust.st_dev, ust.st_ino)) result = clear_directory(fd, 0) ? 1 : 0;
  close(fd);
  return result;
}

void FileUtil::delete_matching(std::string_view pattern) {
  // Unlinking needs no write permission on the file itself, so a read-only
  // file goes too without touching its mode (which would follow a link).
  for (const dos::FindData& fd : dos::find_all(pattern, dos::attr_archive)) dos::remove_file(fd.host);
}

void FileUtil::apply_file_list(std::string_view list_path, int mode) {
  dos::TextReader list;
  if (!list.open(list_path, dos::Share::deny_write)) return;
  std::string line;
  while (list.read_piece(line, 254)) {
    if (std::size_t lf = line.find('\n'); lf != std::string::npos) line.erase(lf);
    if (std::size_t cr = line.find('\r'); cr != std::string::npos) line.erase(cr);
    std::size_t b = line.find_first_not_of(" \t");
    // Skips blank lines, which also guarantees that line[0] exists below.
    if (b == std::string::npos) continue;
    std::size_t e = line.find_last_not_of(" \t");
    line = line.substr(b, e - b + 1);
    if (line[0] == ';') continue;

    // Keeps the trailing separator, so a found name can be appended directly: "C:\A\*.TXT" gives
    // "C:\A\".
    const std::string dir = line.substr(0, last_component(line));
    for (const dos::FindData& fd : dos::find_all(line, dos::attr_archive)) {
      // Mode 0 copies each match to its bare name, without the listed directory. Mode 1 removes
      // that bare name, not the listed source. Other modes do nothing.
      if (mode == 0)
        copyfile(dir + fd.name, fd.name);
      else if (mode == 1)
        dos::remove_file(fd.name);
    }
  }
}

int FileUtil::copyfile(std::string_view source, std::string_view target, Utility* log) {
  // Stands in when the caller passes no log, so the code below can report without testing for
  // null.
  Utility local;
  Utility& u = log ? *log : local;
  const std::string src(source), dst(target);

  dos::File in;
  if (!in.open(src, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) {
    u.logf(-1, "! [COPYFILE] Could not open source file '%s' - (%s)", src.c_str(), dos::err_text(in.error()));
    return 0;
  }
  auto target_failed = [&](dos::Err e) {
    u.logf(-1, "! [COPYFILE] Could not open target file '%s' - (%s)", dst.c_str(), dos::err_text(e));
    return 0;
  };

  const dos::Resolved rt = dos::resolve(dst);
  if (rt.err != dos::Err::ok) return target_failed(rt.err);
  struct stat ss, ts;
  if (fstat(in.fd(), &ss) != 0) return target_failed(dos::Err::io);
  const bool target_exists = ::stat(rt.host.c_str(), &ts) == 0;
  if (target_exists) {
    // Comparing device and inode also catches two spellings of one path, links and hard links,
    // before anything is written.
    if (ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) {
      u.logf(-1, "! [COPYFILE] Source and target are the same file '%s'", dst.c_str());
      return 0;
    }
    // The old target must be open to writing, as it would be for a copy
    // straight into it (not read-only, not held by a program that denies it).
    const int attrs = dos::get_attributes(rt.host);
    if (attrs >= 0 && (attrs & dos::attr_readonly)) return target_failed(dos::Err::access);
    dos::File probe;
    // Opens without creating or writing, only to learn whether writing would be allowed; the probe
    // goes out of scope before the copy starts.
    if (!probe.open(rt.host, dos::Access::write, dos::Share::deny_none, dos::Create::open_existing))
      return target_failed(probe.error());
  }

  // The copy is made beside the file the target finally names (through any
  // symbolic links) and then put in its place keeping the target's mode,
  // owner and links (platform/replace.h).
  dos::File out;
  std::string temp;
  if (!open_temp_beside(dos::real_host_path(rt.host), out, temp)) return target_failed(out.error());
  auto write_failed = [&](dos::Err e) {
    // From here on a failure must also remove the temporary file. The target has not been written
    // to, since the data goes only to the temporary.
    out.close();
    ::unlink(temp.c_str());
    u.logf(-1, "! [COPYFILE] Could not write target file '%s' - (%s)", dst.c_str(), dos::err_text(e));
    return 0;
  };

  std::vector<char> buf(4096);
  for (;;) {
    // A negative count is a read error and zero is the end of the file; an empty source therefore
    // gives an empty copy.
    const long n = in.read(buf.data(), buf.size());
    if (n < 0) {
      out.close();
      ::unlink(temp.c_str());
      u.logf(-1, "! [COPYFILE] Could not read source file '%s' - (%s)", src.c_str(), dos::err_text(in.error()));
      return 0;
    }
    if (n == 0) break;
    if (!out.write(buf.data(), static_cast<std::size_t>(n))) return write_failed(out.error());
  }
  // Flushed before closing, so a late write error is noticed while the old target is still in
  // place.
  if (!out.flush()) return write_failed(out.error());
  out.close();

  // The source's date and time go onto the finished temporary, after the last write, which would
  // change them, and before it takes the target's place.
  std::uint16_t date = 0, time = 0;
  if (!dos::get_file_time(src, date, time) || !dos::set_file_time(temp, date, time))
    return write_failed(dos::Err::io);
  if (dos::Err e = dos::replace_with_temp(temp, rt.host); e != dos::Err::ok) return write_failed(e);
  return 1;
}

int FileUtil::is_own_file(std::string_view name) {
  std::string text = StrUtil::upper_ascii(name.substr(last_component(name)));
  // A name without a dot is tested with the default extension, so "config" is looked up as
  // "CONFIG.TEV".
  if (text.find('.') == std::string::npos) text += ".TEV";
  // A fixed name counts wherever it occurs in the text, not only when it is the whole name.
  for (const char* own : kOwnNames)
    if (text.find(own) != std::string::npos) return 1;
  for (const NumberedName& n : kOwnNumbered)
    if (contains_numbered(text, n)) return 1;
  if (text.ends_with(".L$G")) return 1;
  return 0;
}
