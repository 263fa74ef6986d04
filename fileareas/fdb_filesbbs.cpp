// FILES.BBS listings (storage type 2): one text line per file with its name,
// the columns of a CD-ROM area, an optional download counter and the first
// description line; continuation lines for further description lines; and
// free comment lines.
//
// Reading takes LF with any CRs before it as the line end, passes over NUL
// and Ctrl-Z bytes, and counts a last line without a line end.  A line is
// read whole, however long.  Writing ends every line with CR LF, so that a
// listing written reads back as the list it was written from.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/strutil.h"
#include "fileareas/fdb_frame.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"

namespace fdb {

namespace {

constexpr std::size_t kNameWidth = 12;
constexpr const char* kDefaultMarks = "+-!|";
constexpr char kCtrlZ = 0x1A;

// CD-ROM column layouts.
enum CdLayout { kCdSizeDate = 0, kCdSize = 1, kCdNone = 2, kCdDateSize = 3, kCdDate = 4 };

// The settings of the configuration that shape a listing.
struct ListingSettings {
  int counter_width = 0;  // digits of the download counter; 0: no counter
  char counter_open = '[';
  char counter_close = ']';
  std::string marks;  // continuation set (';' added when semicolon continuation is on)
  std::size_t column = 1;  // 1-based column of the continuation mark
  bool cdrom = false;
  int cd_layout = kCdNone;
};

ListingSettings settings_of(const FileArea& fa) {
  const TEV_Config& body = config_body();
  ListingSettings s;
  s.counter_width = body.dl_counter_width() > 0 ? body.dl_counter_width() : 0;
  // A counter of more digits than a download count can have is no counter
  // layout anyone uses; keep lines bounded.
  if (s.counter_width > 32) s.counter_width = 32;
  // An unset mark character (a configuration that never had one) means the
  // usual brackets rather than a NUL byte in the listing.
  if (body.counter_open()) s.counter_open = body.counter_open();
  if (body.counter_close()) s.counter_close = body.counter_close();
  RunSettings run;
  run.derive(body);
  // An empty set of marks means the usual ones (';' is added to them when
  // semicolon continuation is on).
  std::string marks = body.continuation_chars();
  if (auto cut = marks.find(';'); cut != std::string::npos) marks.resize(cut);
  s.marks = marks.empty() ? std::string(kDefaultMarks) + run.continuation_chars : run.continuation_chars;
  s.column = static_cast<std::size_t>(run.continuation_column);
  s.cdrom = (fa.area.area_flags() & TEV_FileAreaDef::kFlagCdrom) != 0;
  s.cd_layout = fa.area.cd_list_format();
  return s;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// The first word of a line: up to its first blank, else its line end.
std::string_view first_word(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\n') ++end;
  return line.substr(0, end);
}

// The download directory with a trailing backslash (empty stays empty).
std::string download_dir(const FileArea& fa) {
  std::string d = fa.area.download_path();
  if (!d.empty()) StrUtil::add_backslash(d);
  return d;
}

// Lines of a listing.  A line ends at LF, and any CRs right before that LF
// belong to the line end (CR LF, and CR CR LF from a listing that went
// through two conversions, read alike); a last line without a line end ends
// at the end of the file or at a Ctrl-Z, trailing CRs dropped, and is given
// its LF.  NUL and Ctrl-Z bytes are otherwise passed over: a DOS end-of-file
// mark, and the marks inside a listing joined with "copy /b", end no
// listing, so no line behind them is lost.  A CR inside a line is a
// character of it.
class ListingReader {
 public:
  explicit ListingReader(dos::File& f) : file_(f), buf_(64 * 1024) {}

  // The next line, ending in LF; false at the end of the listing or on a
  // read error.
  bool next(std::string& line) {
    line.clear();
    bool any = false;
    std::size_t crs = 0;  // CRs seen and not yet placed
    for (;;) {
      if (pos_ == len_ && !refill()) break;
      // The run of plain characters up to the next one that needs a look:
      // an LF, a CR, Ctrl-Z or a NUL.
      const char* p = buf_.data() + pos_;
      std::size_t n = len_ - pos_;
      n = std::min(n, rare_at() - pos_);
      for (char stop : {'\n', '\r'})
        if (const void* at = std::memchr(p, stop, n)) n = static_cast<std::size_t>(static_cast<const char*>(at) - p);
      if (n) {
        any = true;
        place_crs(line, crs);
        line.append(p, n);
        pos_ += n;
        continue;
      }
      const char c = buf_[pos_++];
      if (c == kCtrlZ || c == 0) {
        ++pending_skips_;
        // A part of a joined listing that ends without a line end ends its
        // last line at the mark, so it is not run into the next part.
        if (c == kCtrlZ && any) {
          line += '\n';
          return true;
        }
        continue;
      }
      any = true;
      if (c == '\r') {
        ++crs;
        continue;
      }
      // An LF: the CRs before it are part of the line end.
      skips_inside_ += pending_skips_;
      pending_skips_ = 0;
      line += '\n';
      return true;
    }
    if (!any || error_) return false;
    line += '\n';
    return true;
  }
  bool error() const { return error_; }
  // NUL and Ctrl-Z bytes passed over that had more of the listing behind
  // them (those at its very end are the usual end-of-file mark).
  std::size_t skipped_inside() const { return skips_inside_; }

 private:
  // CRs followed by more text of the line are characters of it.
  void place_crs(std::string& line, std::size_t& crs) {
    skips_inside_ += pending_skips_;
    pending_skips_ = 0;
    line.append(crs, '\r');
    crs = 0;
  }

  // Where the next Ctrl-Z or NUL lies in the buffer (len_ when none): both
  // are rare, so the buffer is searched for them only when passed.
  std::size_t rare_at() {
    if (!rare_known_ || rare_ < pos_) {
      rare_known_ = true;
      rare_ = len_;
      for (char stop : {kCtrlZ, '\0'})
        if (const void* at = std::memchr(buf_.data() + pos_, stop, rare_ - pos_))
          rare_ = static_cast<std::size_t>(static_cast<const char*>(at) - buf_.data());
    }
    return rare_;
  }

  // Reads the next block; false at the end (or after an error).
  bool refill() {
    if (done_) return false;
    long r = file_.read(buf_.data(), buf_.size());
    if (r < 0) error_ = true;
    if (r <= 0) {
      done_ = true;
      pos_ = len_ = 0;
      return false;
    }
    len_ = static_cast<std::size_t>(r);
    pos_ = 0;
    rare_known_ = false;
    return true;
  }

  dos::File& file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  std::size_t rare_ = 0;  // see rare_at()
  bool rare_known_ = false;
  bool done_ = false, error_ = false;
  std::size_t pending_skips_ = 0, skips_inside_ = 0;
};

// The files of the area's directories, looked up by name.  Each directory
// is searched once, on its first lookup, so a listing costs one directory
// search and not one per line.
class DirIndex {
 public:
  explicit DirIndex(FileArea& fa) : dirs_(fa.area_file_dirs()) {}

  // The directory entry of a listed file (a normal or archive file, not a
  // directory) in the first directory that holds it; null when none does.
  const dos::FindData* find(std::string_view name) {
    if (!dirs_ || !dos::is_83_name(name)) return nullptr;
    return find_83(name);
  }
  // The same for a name known to be an 8.3 name.
  const dos::FindData* find_83(std::string_view name) {
    if (!dirs_) return nullptr;
    std::string key(name);
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& dir : *dirs_) {
      const Files& files = files_of(dir);
      auto it = files.find(key);
      if (it != files.end()) return &it->second;
    }
    return nullptr;
  }

 private:
  using Files = std::unordered_map<std::string, dos::FindData>;

  const Files& files_of(const std::string& dir) {
    auto it = index_.find(dir);
    if (it != index_.end()) return it->second;
    Files& files = index_[dir];
    for (dos::FindData& f : dos::find_all(dir + "*.*", dos::attr_archive)) {
      f.host.clear();  // only the name, size and date are looked at
      std::string key = f.name;
      files.emplace(std::move(key), std::move(f));
    }
    return files;
  }

  std::optional<std::vector<std::string>> dirs_;
  std::unordered_map<std::string, Files> index_;
};

// A date column "MM-DD-YY" (any separators); stays unset unless it is a
// real date.
void set_column_date(DateTime& d, std::string_view text) {
  d = DateTime();
  if (text.size() < 8) return;
  auto two = [&](std::size_t at) -> int {
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  int month = two(0), day = two(3), yy = two(6);
  if (month < 1 || month > 12 || day < 1 || yy < 0) return;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) return;
  DateTime probe;
  probe.set_fields(yy, month, day, 0, 0, 0);
  // 29 February of a year that is not a leap year rolls over: not a date.
  if (probe.month() != month || probe.day() != day) return;
  d = probe;
}

// Takes one word of the rest of a line and the blanks behind it.
std::string_view take_word(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\n') ++n;
  std::string_view word = rest.substr(0, n);
  rest.remove_prefix(n);
  skip_blanks(rest);
  return word;
}

// Takes the eight characters of a date column (never its line end) and the
// blanks behind them.
std::string_view take_date(std::string_view& rest) {
  std::size_t n = 0;
  while (n < 8 && n < rest.size() && rest[n] != '\n') ++n;
  std::string_view date = rest.substr(0, n);
  rest.remove_prefix(n);
  skip_blanks(rest);
  return date;
}

// Whether the rest of a line begins with a size column: a word of digits,
// perhaps with thousands separators.
bool size_column_at(std::string_view rest) {
  std::size_t n = 0;
  bool digit = false;
  while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\n') {
    const char c = rest[n++];
    if (c >= '0' && c <= '9') digit = true;
    else if (c != ',' && c != '.' && c != '\'') return false;
  }
  return digit;
}

// Whether the rest of a line begins with a date column: MM-DD-YY, digits
// with any separators, followed by a blank or the line end.
bool date_column_at(std::string_view rest) {
  if (rest.size() < 8) return false;
  auto digit = [&](std::size_t i) { return rest[i] >= '0' && rest[i] <= '9'; };
  auto sep = [&](std::size_t i) { return !digit(i) && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\n'; };
  if (!digit(0) || !digit(1) || !sep(2) || !digit(3) || !digit(4) || !sep(5) || !digit(6) || !digit(7)) return false;
  return rest.size() == 8 || rest[8] == ' ' || rest[8] == '\t' || rest[8] == '\n' || rest[8] == '\r';
}

void take_size(FileEntry& e, std::string_view word) {
  if (word.find_first_of("0123456789") == std::string_view::npos) return;
  e.size = StrUtil::digits_value(word);
}

// Size and date of a listed file from its directory entry; size 0 when it
// is not there.
void look_up_file(DirIndex& dirs, FileEntry& e) {
  e.size = 0;
  const dos::FindData* found = dirs.find_83(e.name);
  if (!found) return;
  e.size = found->size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(found->size);
  set_dos_date(e.file_date, found->date, found->time);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The download counter at the start of `rest`, when there is one: the open
// mark, digits and blanks only, and the close mark.  Anything else is no
// counter and stays in the description.
void take_counter(const ListingSettings& s, FileEntry& e, std::string_view& rest) {
  if (s.counter_width <= 0 || rest.empty() || rest.front() != s.counter_open) return;
  const std::size_t close = rest.find(s.counter_close, 1);
  if (close == std::string_view::npos) return;
  const std::string_view digits = rest.substr(1, close - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c == ' ' || is_digit(c); })) return;
  unsigned long value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned long>(c == ' ' ? 0 : c - '0');
    if (value > 0xFFFF) value = 0xFFFF;
  }
  e.downloads = static_cast<std::uint16_t>(value);
  rest.remove_prefix(close + 1);
  // One separating blank stands between the counter and the description.
  if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
}

// Fills a file entry from its line, the start of its description into
// `desc`.  False when the first word is no 8.3 name: the line is then a
// comment line.
bool read_file_line(DirIndex& dirs, const ListingSettings& s, FileEntry& e, std::string_view line, std::string& desc) {
  std::string_view name = first_word(line);
  if (!dos::is_83_name(name)) return false;
  e.name = std::string(name);
  for (char& c : e.name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  e.size = -1;
  std::string_view rest = line.substr(name.size());
  skip_blanks(rest);

  // A column is taken only when it is there: a line that lacks it keeps its
  // counter and its description whole.
  if (s.cdrom) {
    switch (s.cd_layout) {
      case kCdSizeDate:
        if (size_column_at(rest)) take_size(e, take_word(rest));
        if (date_column_at(rest)) set_column_date(e.file_date, take_date(rest));
        break;
      case kCdDateSize:
        if (date_column_at(rest)) set_column_date(e.file_date, take_date(rest));
        if (size_column_at(rest)) take_size(e, take_word(rest));
        break;
      case kCdSize:
        if (size_column_at(rest)) take_word(rest);
        break;
      case kCdDate:
        if (date_column_at(rest)) take_word(rest);
        break;
      default:
        break;
    }
  }
  if (e.size == -1) look_up_file(dirs, e);
  take_counter(s, e, rest);
  desc.assign(rest);
  return true;
}

enum class Continuation { none, mark, whole };

// Whether line N continues the description of entry `e`.
Continuation continuation_of(DirIndex& dirs, const ListingSettings& s, std::string_view n) {
  if (n.empty()) return Continuation::none;
  std::string_view rest = n;
  skip_blanks(rest);
  const bool candidate = is_white(n.front()) || (!rest.empty() && s.marks.find(rest.front()) != std::string::npos &&
                                                 !dirs.find(first_word(n)));
  if (!candidate) return Continuation::none;
  if (s.marks.find(' ') != std::string::npos && s.column >= 1 && s.column <= n.size() && n[s.column - 1] == ' ')
    return Continuation::whole;
  if (!rest.empty() && rest.front() != ' ' && s.marks.find(rest.front()) != std::string::npos)
    return Continuation::mark;
  return Continuation::none;
}

ReadResult filesbbs_read(FileArea& fa) {
  const ListingSettings s = settings_of(fa);
  DirIndex dirs(fa);
  ListingReader reader(fa.filesbbs_file.file);
  std::string line, desc, rest;
  bool have = reader.next(line);
  while (have) {
    FileEntry* e = fa.new_entry();
    if (!e) return kReadNoMemory;
    // Any white space at the start of a line makes it a comment line.
    const bool comment = line.empty() || is_white(line.front()) || line.find(kHeaderMark) != std::string::npos;
    if (comment || !read_file_line(dirs, s, *e, line, desc)) {
      e->name.clear();
      // A comment line is written up to its first CR: a CR inside it ends
      // it here too, and what follows the CRs is the next line.
      const std::size_t cr = line.find('\r');
      if (cr != std::string::npos) {
        rest = line.substr(line.find_first_not_of('\r', cr));
        line.resize(cr);
        line += '\n';
      }
      e->description = line;
      finish_entry(*e);
      if (cr != std::string::npos) {
        line.swap(rest);
        have = true;
      } else {
        have = reader.next(line);
      }
      continue;
    }
    bool whole_seen = false;
    while ((have = reader.next(line))) {
      Continuation c = continuation_of(dirs, s, line);
      if (c == Continuation::none) break;
      if (c == Continuation::whole) whole_seen = true;
      if (whole_seen) {
        desc += line;
      } else {
        std::string_view rest = line;
        skip_blanks(rest);
        rest.remove_prefix(1);  // the mark
        desc.append(rest);
      }
    }
    e->description.assign(desc);  // sized to the text
    finish_entry(*e);
  }
  if (reader.error()) {
    damaged(fa, fa.filesbbs_file, "read error");
    return kReadDamaged;
  }
  if (reader.skipped_inside())
    fa.util.logf(kLogMinimal, "[READ_AREA] Note - %zu NUL or Ctrl-Z bytes inside '%s' passed over", reader.skipped_inside(),
                 fa.filesbbs_file.path.c_str());
  return kReadComplete;
}

std::string size_column(std::int32_t size) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%10ld", static_cast<long>(size));
  return buf;
}

std::string date_column(const DateTime& d) {
  if (d.year() < 0 || d.month() < 1 || d.day() < 1) return "00-00-00";
  return d.format_date(0);
}

std::string columns_of(const ListingSettings& s, const FileEntry& e) {
  if (!s.cdrom) return {};
  switch (s.cd_layout) {
    case kCdSizeDate:
      return size_column(e.size) + " " + date_column(e.file_date);
    case kCdDateSize:
      return date_column(e.file_date) + " " + size_column(e.size);
    case kCdDate:
      return date_column(e.file_date);
    case kCdSize:
      return size_column(e.size);
    default:
      return {};
  }
}

void filesbbs_write(FileArea& fa) {
  const ListingSettings s = settings_of(fa);
  FdbFile& out = fa.filesbbs_file;
  std::string line;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->is_removed()) continue;
    std::string_view desc = desc_text(*e);
    if (e->name.empty()) {
      out.write(desc.substr(0, desc.find_first_of("\n\r")));
      out.write("\r\n");
      continue;
    }
    const std::string columns = columns_of(s, *e);
    if (e->name.size() < kNameWidth) e->name.append(kNameWidth - e->name.size(), ' ');
    line.assign(e->name).append(1, ' ');
    if (!columns.empty()) line.append(columns).append(1, ' ');
    if (s.counter_width > 0) {
      // The count in decimal, padded on the left with '0' to the width.
      const std::string digits = std::to_string(e->downloads);
      line += s.counter_open;
      if (digits.size() < static_cast<std::size_t>(s.counter_width))
        line.append(static_cast<std::size_t>(s.counter_width) - digits.size(), '0');
      line += digits;
      line += s.counter_close;
      line += ' ';
    }
    std::size_t lf = desc.find('\n');
    line.append(desc.substr(0, lf));
    line += "\r\n";
    while (lf != std::string_view::npos && lf + 1 < desc.size()) {
      std::size_t start = lf + 1;
      lf = desc.find('\n', start);
      std::string_view part = desc.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
      if (!s.marks.empty() && s.marks.front() != ' ') {
        line.append(s.column - 1, ' ');
        line += s.marks.front();
      }
      line.append(part);
      line += "\r\n";
    }
    out.write(line);
  }
}

// True when a listing exists but may not be written (read-only media).
bool read_only_listing(std::string_view path) {
  int attrs = dos::get_attributes(path);
  return attrs >= 0 && (attrs & dos::attr_readonly) && !(attrs & dos::attr_directory);
}

// Creates a missing listing: for reading an empty file (an existing one is
// never emptied), for rewriting the usual rewrite.
bool create_listing(FdbFile& f, std::string_view path, bool rewrite) {
  if (rewrite) return open_file(f, path, true);
  f.path = std::string(path);
  f.temp_path.clear();
  f.failed = false;
  if (f.file.open(path, dos::Access::read_write, dos::Share::deny_none, dos::Create::create_new)) return true;
  f.error = f.file.error();
  return false;
}

bool filesbbs_open(FileArea& fa, OpenMode mode) {
  const TEV_Config& body = config_body();
  const bool cdrom = (fa.area.area_flags() & TEV_FileAreaDef::kFlagCdrom) != 0;
  const std::string dl = download_dir(fa);
  if (fa.area.list_file().empty()) fa.area.set_list_file(dl + "FILES.BBS");
  std::string path = fa.area.list_file();

  char old_backup[32];
  std::snprintf(old_backup, sizeof old_backup, "FILESBAK.%d", fa.area_number);
  std::string backup_name;
  if (cdrom) {
    backup_name = dos::dir_part(path) + old_backup;
  } else {
    dos::remove_file(dos::dir_part(path) + old_backup);
    backup_name = dl + "FILES.BAK";
  }

  FdbFile& f = fa.filesbbs_file;
  bool open = open_file(f, path, mode.rewrite);
  if (!open) {
    if (read_only_listing(path)) return false;
    path = dl + "FILES.BBS";
    open = open_file(f, path, mode.rewrite);
  }
  if (!open && body.create_missing_lists()) {
    path = body.bbs_type() == kBbsRemoteAccess111 ? dl + "FILES.BBS" : fa.area.list_file();
    open = create_listing(f, path, mode.rewrite);
    if (open) fa.util.logf(kLogMinimal, "[OPEN_AREA] Note - creating '%s' for area #%d", path.c_str(), fa.area_number);
  }
  if (!open) {
    if (read_only_listing(path)) return false;
    fa.util.logf(kLogMinimal, "? [OPEN_AREA] Error opening '%s' - (%s)", path.c_str(), dos::err_text(f.error));
    return false;
  }

  if (mode.backup_first) {
    if (!cdrom) FileUtil::delete_matching(dl + "FILESBAK.*");
    FileUtil::copyfile(path, backup_name, &fa.util);
  }
  if (mode.restore_first && FileUtil::copyfile(backup_name, path, &fa.util)) {
    // The copy replaced the listing beside the open file: read the new one.
    close_file(fa, f, true);
    if (!open_file(f, path, false)) {
      fa.util.logf(kLogMinimal, "? [OPEN_AREA] Error opening '%s' - (%s)", path.c_str(), dos::err_text(f.error));
      return false;
    }
  }
  return true;
}

}  // namespace

const StorageOps kFilesBbsOps = {"FILES.BBS", nullptr, filesbbs_open, filesbbs_read, filesbbs_write};

}  // namespace fdb
