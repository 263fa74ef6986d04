// FileArea: the area object, its list and the operations on names and
// directories.  The database operations are in fdb_frame.cpp.
#include "fileareas/filearea.h"

#include <cstdio>
#include <new>

#include "core/config.h"
#include "fileareas/fdb_frame.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

constexpr std::size_t kConcordNameWidth = 11;

void upper_ascii(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

namespace {
constexpr std::size_t kWriteBuffer = 64 * 1024;
}  // namespace

// True means the name is refused. Separators, a colon or the names . and .. could lead out of the
// directory the name is joined to, and wildcards could match other files. The unsigned cast keeps
// bytes from 0x80 up from counting as control codes.
bool unsafe_file_name(std::string_view name, bool dos_name) {
  if (name.empty() || name == "." || name == "..") return true;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return true;
  }
  return dos_name && !dos::is_83_name(name);
}

void note_cut(FileArea& fa, const FileEntry& e, const char* what, std::size_t kept, const char* unit) {
  const std::string who = e.name.empty() ? std::string("a comment line") : "'" + printable_name(e.name) + "'";
  fa.util.logf(kLogMinimal, "[WRITE_AREA] Note - the %s of %s in area #%d is cut to %zu %s", what, who.c_str(),
               fa.area_number, kept, unit);
}

std::string printable_name(std::string_view name) {
  std::string out;
  for (char c : name) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return out;
}

// True can mean merely buffered, so a disk error may show up at a later write or at flush(). Once
// failed is set, further writes are refused.
bool FdbFile::write(const void* data, std::size_t n) {
  if (!file.is_open() || failed) {
    failed = true;
    return false;
  }
  // Waiting bytes must go out before a large block is written directly, or the file would be out
  // of order. With one byte waiting, a block of 65536 already forces this flush.
  if (out_.size() + n > kWriteBuffer && !flush()) return false;
  if (n >= kWriteBuffer) {
    if (!file.write(data, n)) failed = true;
    return !failed;
  }
  if (out_.capacity() < kWriteBuffer) out_.reserve(kWriteBuffer);
  out_.append(static_cast<const char*>(data), n);
  return true;
}

bool FdbFile::flush() {
  if (out_.empty()) return !failed;
  if (!file.is_open() || failed || !file.write(out_.data(), out_.size())) failed = true;
  out_.clear();
  return !failed;
}

FileArea::FileArea() { today.set_now(); }

FileArea::~FileArea() {
  // Files still open are closed without putting a half-written rewrite in
  // place; the list goes with the object.
  drop_open_files();
  free_entries();
}

// Without a configuration the number changes but area keeps its former settings. The record must
// be read before file_area() is taken from the configuration.
void FileArea::select_area(std::int16_t n) {
  area_number = n;
  Config* cfg = run_config();
  if (!cfg) return;
  cfg->read_config_record(kFileAreas, n);
  area = cfg->file_area();
}

// Takes over a chain of entries made with new, which free_entries() later deletes. If the list is
// not empty, tail must already point at its last entry; new_entry() moves head and last_read but
// not tail.
void FileArea::append_entries(FileEntry* first) {
  if (!first) return;
  if (!head) {
    head = cursor = tail = first;
    first->prev = nullptr;
  } else {
    tail->next = first;
    first->prev = tail;
    cursor = first;
  }
  // The chain need only be linked through `next`; its back links are made
  // on the way to its end.
  while (cursor->next) {
    cursor->next->prev = cursor;
    cursor = cursor->next;
  }
  tail = cursor;
}

// The next entry is fetched before the delete, and the list pointers are cleared because
// new_entry() and append_entries() would otherwise link to deleted entries.
void FileArea::free_entries() {
  FileEntry* e = head;
  while (e) {
    scratch = e;
    e = e->next;
    delete scratch;
  }
  head = cursor = last_read = scratch = tail = nullptr;
}

FileEntry* FileArea::new_entry() {
  FileEntry* e = new (std::nothrow) FileEntry();
  if (!e) return nullptr;
  e->prev = last_read;
  e->next = nullptr;
  if (last_read) last_read->next = e;
  if (!head) head = e;
  last_read = e;
  return e;
}

// Sets rewritten to true just when a file with a temporary path was open, the flushes worked and
// closing added no error. Flushing comes first, since close_database() puts the files in place and
// buffered bytes would be missing from them.
void FileArea::close_area() {
  bool rewriting = false, written = true;
  for (FdbFile* f : {&filesbbs_file, &main_file, &index_file, &text_file}) {
    if (!f->is_open() || f->temp_path.empty()) continue;
    rewriting = true;
    if (!f->flush()) written = false;
  }
  // Putting the files in place reports its own failures as error lines.
  const int errors = run_error_count();
  fdb::close_database(*this);
  rewritten = rewriting && written && run_error_count() == errors;
}

// The field holds 8 characters of stem and 3 of extension, without a dot. FOO, seven blanks and C
// give FOO.C: the stem stops at 3, the blanks run to 10 and C is left. Without an extension the
// dot still stays at the end.
std::string FileArea::concord_to_name(const std::uint8_t* field) {
  if (!field || field[0] == ' ' || field[0] == 0) return {};
  std::size_t i = 0;
  std::string out;
  while (i < 8 && field[i] != ' ' && field[i] != 0) out += static_cast<char>(field[i++]);
  out += '.';
  while (i < kConcordNameWidth && field[i] == ' ') ++i;
  std::string ext;
  while (i < kConcordNameWidth && field[i] != 0) ext += static_cast<char>(field[i++]);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return out + ext;
}

// The extension is set flush right: the C of FOO.C goes to 11 - 1 = 10. The first dot splits the
// name, longer parts are cut to 8 and 3, and the field must have room for 11 bytes.
void FileArea::put_concord_name(std::uint8_t* field, std::string_view name) {
  for (std::size_t i = 0; i < kConcordNameWidth; ++i) field[i] = ' ';
  std::size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  for (std::size_t i = 0; i < stem.size() && i < 8; ++i) field[i] = static_cast<std::uint8_t>(stem[i]);
  if (dot == std::string_view::npos) return;
  std::string_view ext = name.substr(dot + 1, 3);
  std::size_t at = kConcordNameWidth - ext.size();
  for (std::size_t i = 0; i < ext.size(); ++i) field[at + i] = static_cast<std::uint8_t>(ext[i]);
}

void FileArea::name_to_concord(codec::Record& header, std::string_view name) {
  if (header.size() >= kConcordNameWidth) put_concord_name(header.data(), name);
}

void area_totals(FileArea& fa, AreaTotals& t) {
  t = AreaTotals{};
  t.area_number = fa.area_number;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->name.empty() || e->is_removed()) continue;
    t.area_downloads += e->downloads;
    t.area_files += 1;
    t.area_bytes += e->size;
    // With >= the later of two equal entries wins: downloads of 3, 5 and 5 pick the third. Entries
    // at 0 match at first too, which the check after the loop undoes.
    if (e->downloads >= t.top_downloads) {
      t.top_downloads = e->downloads;
      t.top_name = e->name;
      t.top_size = e->size;
    }
  }
  if (t.top_downloads == 0) {
    t.top_name = "[None]";
    t.top_size = 0;
  }
}

// Fills out with files, bytes and downloads, or leaves zeros when the area cannot be opened or was
// not read completely. Area n stays selected, and once opened its list is freed at the end.
void FileArea::area_info(std::int16_t n, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  select_area(n);
  if (!open_area(kOpenRead)) {
    util.logf(kLogMinimal, "! [AREA_INFO] Unable to open area #%d", n);
    return;
  }
  if (read_area() != fdb::kReadComplete) {
    util.logf(kLogMinimal, "! [AREA_INFO] Unable to read area #%d", n);
  } else {
    area_totals(*this, totals);
    out[0] = totals.area_files;
    out[1] = totals.area_bytes;
    out[2] = totals.area_downloads;
  }
  free_entries();
  close_area();
}

namespace {

// The lines of a directory list as C's fgets would give them (at most 253
// characters each), each cut at its line end.  The last one is the read
// that runs into the end of the text (an empty line when the list ends
// with a line break).
std::vector<std::string> list_lines(const std::string& list) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  bool at_end = false;
  // Runs at least once, so an empty list gives one empty line. A line of 300 characters comes out
  // as pieces of 253 and 47.
  do {
    std::string line;
    while (line.size() < 253) {
      if (pos >= list.size()) {
        at_end = true;
        break;
      }
      char c = list[pos++];
      line += c;
      if (c == '\n') break;
    }
    StrUtil::strip_eol(line);
    lines.push_back(std::move(line));
  } while (!at_end);
  return lines;
}

bool proboard() {
  const Config* cfg = run_config();
  return cfg && cfg->body.bbs_type() == kBbsProBoard;
}

}  // namespace

// Gives the download path as the one directory, or the directories named in a list file when the
// path contains FA_n.CTL with the area's number. No value means the list could not be read, unlike
// a list that names no directory.
std::optional<AreaDirs> FileArea::area_dirs(bool any_bbs_type) const {
  std::string path = area.download_path();
  AreaDirs out;
  const bool pb = proboard();
  if (!pb && !any_bbs_type) {
    StrUtil::add_backslash(path);
    out.dirs.push_back(std::move(path));
    return out;
  }
  if (pb) upper_ascii(path);
  std::string list = path;
  upper_ascii(list);
  // settle_download_path() adds a backslash behind the path even when it names a list file, so it
  // has to come off before the file is read.
  StrUtil::strip_backslash(list);
  char fa_name[32];
  std::snprintf(fa_name, sizeof fa_name, "FA_%d.CTL", area_number);
  if (list.find(fa_name) == std::string::npos) {
    StrUtil::add_backslash(path);
    out.dirs.push_back(std::move(path));
    return out;
  }
  // A list that is missing, or is a directory, cannot be read: the tasks
  // then search nowhere rather than somewhere the sysop did not mean.
  std::string text;
  if (dos::is_directory(list) || !dos::read_text_file(list, text)) return std::nullopt;
  out.from_list = true;
  for (std::string& line : list_lines(text)) {
    // Emptiness is noted before the backslash is added. An empty line names no directory but still
    // sets last_tried, which is copied before the line is moved away.
    const bool names_dir = !line.empty();
    StrUtil::add_backslash(line);
    out.last_tried = line;
    if (names_dir) out.dirs.push_back(std::move(line));
  }
  return out;
}

void FileArea::settle_download_path() {
  std::string path = area.download_path();
  if (proboard()) upper_ascii(path);
  StrUtil::add_backslash(path);
  area.set_download_path(path);
}

std::optional<std::vector<std::string>> FileArea::area_file_dirs() {
  settle_download_path();
  std::optional<AreaDirs> d = area_dirs();
  if (!d) return std::nullopt;
  return std::move(d->dirs);
}

// Without a list the directory is returned whether or not the file is there; a list is searched in
// its own order.
std::optional<std::string> FileArea::area_file_dir(std::string_view file_name) {
  settle_download_path();
  std::optional<AreaDirs> d = area_dirs();
  if (!d) return std::nullopt;
  if (!d->from_list) return d->dirs.front();
  // A directory list: the first directory that holds the file, else the
  // last one tried.
  for (const std::string& dir : d->dirs) {
    std::string path = dir + std::string(file_name);
    if (dos::exists(path) && !dos::is_directory(path)) return dir;
  }
  return d->last_tried;
}

// Works on the text alone, without looking at the disk. LONGFILENAME.HTML becomes LONGFI~1.HTM: a
// name over 8 characters keeps 6 and gets ~1, and the extension keeps its dot and 3 characters.
// The last dot counts, so A.B.C has the name A.B.
void FileArea::make_short_name(std::string& path) {
  std::string drive;
  std::string_view rest = path;
  if (dos::has_drive(rest)) {
    drive = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  std::size_t sep = rest.find_last_of("\\/");
  std::string dir = sep == std::string_view::npos ? std::string() : std::string(rest.substr(0, sep + 1));
  std::string_view file = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  std::size_t dot = file.rfind('.');
  std::string name(file.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(file.substr(dot));
  if (name.size() > 8) name = name.substr(0, 6) + "~1";
  if (ext.size() > 4) ext.resize(4);
  path = drive + dir + name + ext;
}
