// Area definitions of the sixteen BBS types, read one area per call.
#include "core/bbsinfo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/bbs_layouts.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/strutil.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"

namespace {

// Concord keeps its record sizes in CONFIG.DAT; the records must at least
// hold every field read from them.
constexpr std::size_t kConcordSizeAt[2] = {14, 16};  // file areas, message areas
// Where the last field read ends: 311 + 41 = 352 for a file area, 191 + 2 = 193 for a message
// area. Adding a later field to the Concord layouts means raising these.
constexpr int kConcordMinSize[2] = {352, 193};

// The message-base type word of an area whose base the import does not know.
constexpr std::int16_t kNoBase = 10;

// Paths from the BBS's files are DOS paths: a '/' is a DOS separator, so it
// never turns a path into a host path.
std::string dos_separators(std::string s) {
  // Just the separators change; upper-casing is left to the callers because list names keep their
  // case.
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The path without its leading backslashes, behind the BBS directory.
std::string under_dir(const std::string& dir, std::string path) {
  while (!path.empty() && path[0] == '\\') path.erase(0, 1);
  // The directory must already end in a backslash, as bbs_path_ does. "C:\BBS\" and "\files" give
  // "C:\BBS\files"; without the stripping the backslash would be doubled.
  return dir + path;
}

// Case matters here, so callers upper-case the text first and pass upper-case patterns.
bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// A length-prefixed text as read through a layout: a NUL among its
// characters ends it.
std::string z(std::string s) {
  // A length byte may count characters behind a NUL; cutting there keeps them out of comparisons
  // and joined paths.
  if (auto n = s.find('\0'); n != std::string::npos) s.resize(n);
  return s;
}

// Takes a format with one or two %s; with one, the second argument is ignored. Results over 511
// characters are cut, which is acceptable for log lines but not for building paths.
std::string text_of_format(const char* fmt, const std::string& a, const std::string& b = {}) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

// Why a definition file did not open; a directory in its place says so
// rather than "Permission denied".
std::string open_error(const std::string& path, dos::Err err) {
  // The directory test runs after the failed open and merely chooses the wording.
  return dos::is_directory(path) ? std::string("Is a directory") : std::string(dos::err_text(err));
}

// An empty path means that no temporary file was made, which is the normal state for the types
// with binary records.
void remove_if_there(const std::string& path) {
  if (!path.empty() && dos::exists(path)) dos::remove_file(path);
}

// A key that tells two names of one file apart from two files.
std::string file_identity(const std::string& path) {
  // Works on the host path, resolving links and "..", and also accepts names that do not exist
  // yet. If resolving fails, the unresolved host path serves as key, so the comparison is then by
  // spelling.
  std::string host = dos::host_path(path);
  std::error_code ec;
  std::filesystem::path canon = std::filesystem::weakly_canonical(host, ec);
  return ec ? host : canon.string();
}

}  // namespace

// Reads nothing from the configuration yet; open_source() fetches type and path each time, so the
// object may be made before the configuration is loaded.
BBSInfo::BBSInfo(Config& cfg) : cfg_(cfg) {}

// Closing both sources also deletes a temporary Maximus copy that is still around when the caller
// leaves early.
BBSInfo::~BBSInfo() {
  close_source(file_);
  close_source(msg_);
}

// ---------------------------------------------------------------------------
// Opening and closing

int BBSInfo::open_file_areas() { return open_source(file_, true); }
int BBSInfo::open_msg_areas() { return open_source(msg_, false); }
void BBSInfo::close_file_areas() { close_source(file_); }
void BBSInfo::close_msg_areas() { close_source(msg_); }

// May be called on a source that is not open, and open_source() relies on that. The text reader is
// closed before the temporary file it reads is deleted. The date, the time and the number of areas
// read stay until the next open.
void BBSInfo::close_source(Source& src) {
  src.main.close();
  src.second.close();
  src.text.close();
  remove_if_there(src.temp_path);
  src.temp_path.clear();
  src.open = false;
}

// Opens the definition file of the configured BBS type and returns 1, or logs a reason and returns
// 0. The type's table row decides the rest: binary records, a second file beside them, record
// sizes from CONFIG.DAT, or Maximus text.
int BBSInfo::open_source(Source& src, bool file_areas) {
  // Drops whatever a previous open left behind, so opening again restarts at the first area.
  close_source(src);
  src.date = src.time = 0;
  src.areas_read = 0;
  src.failed = false;
  src.maximus = false;
  src.record_size = src.second_size = 0;

  // The configuration may have been loaded after this object was made.
  bbs_type_ = cfg_.body.bbs_type();
  // Null for codes without a row, such as 7 and 14; those end at the check of def below.
  row_ = type_row(bbs_type_);
  bbs_path_ = cfg_.body.bbs_path();
  if (!bbs_path_.empty()) StrUtil::add_backslash(bbs_path_);

  const AreaSourceDef* def = row_ ? (file_areas ? &row_->file_areas : &row_->msg_areas) : nullptr;
  if (!def) {
    char line[96];
    std::snprintf(line, sizeof line, "! [IMPORT] No area definitions for BBS type %d", bbs_type_);
    log_.write_log(line, kLogMinimal);
    return 0;
  }
  src.path = bbs_path_ + def->file;
  src.record_size = def->record_size;
  src.second_size = def->second_size;

  // Concord is the one type whose record size is not fixed. The sizes in the table serve when
  // CONFIG.DAT cannot be opened.
  if (row_->sizes_in_config_dat) {
    const int which = file_areas ? 0 : 1;
    const std::string cfg_dat = bbs_path_ + "CONFIG.DAT";
    dos::File c;
    if (c.open(cfg_dat, dos::Access::read, dos::Share::deny_none)) {
      std::uint8_t word[2] = {0, 0};
      int size = 0;
      // If the word cannot be read, size stays 0 and fails the check below, so a CONFIG.DAT that
      // is too short stops the import instead of falling back to the table.
      if (c.seek(static_cast<std::int64_t>(kConcordSizeAt[which])) && c.read_exact(word, 2))
        size = word[0] | (word[1] << 8);
      c.close();
      // The lower bound keeps each field of the view inside the record; the upper bound limits the
      // buffer allocated per record.
      if (size < kConcordMinSize[which] || size > kMaxRecordSize) {
        char line[160];
        std::snprintf(line, sizeof line, "! [IMPORT] Bad record size %d in '%s'", size, cfg_dat.c_str());
        log_.write_log(line, kLogMinimal);
        return 0;
      }
      src.record_size = size;
    }
  }

  // A record size of 0 in the table marks a text control file.
  if (def->record_size == 0) {
    if (!open_maximus(src, src.path)) return 0;
  } else {
    if (!src.main.open(src.path, dos::Access::read, dos::Share::deny_none)) {
      log_.write_log(text_of_format("! Unable to open '%s' - (%s)", src.path, open_error(src.path, src.main.error())),
                     kLogMinimal);
      return 0;
    }
    // Just EzyCom names a second file, FILEPATH.EZY, and its message areas do without it.
    if (file_areas && def->second) {
      const std::string second = bbs_path_ + def->second;
      if (!src.second.open(second, dos::Access::read, dos::Share::deny_none)) {
        log_.write_log(text_of_format("! Unable to open '%s' - (%s)", second, open_error(second, src.second.error())),
                       kLogMinimal);
        // Leaves no half-open source behind: the main file was opened successfully before the
        // second one failed.
        src.main.close();
        return 0;
      }
    }
  }
  // The date and time of the BBS's own file (for Maximus the control file,
  // not the expanded copy).
  dos::get_file_time(src.path, src.date, src.time);
  // Set last, so the read calls return 0 after an open that failed on the way.
  src.open = true;
  return 1;
}

// Copies the control file with its INCLUDE files expanded into MAXTMP.TEV in the work directory,
// then opens that copy for reading. Sections can therefore be read straight through, even when
// they are spread over several files.
bool BBSInfo::open_maximus(Source& src, std::string_view control_file) {
  src.maximus = true;
  const std::string temp = cfg_.body.work_path() + "MAXTMP.TEV";
  dos::TextWriter out;
  if (!out.open(temp, false)) {
    log_.write_log(text_of_format("! Unable to open '%s' - (%s)", temp, dos::err_text(out.error())), kLogMinimal);
    return false;
  }
  // Noted as soon as the file exists, so close_source() deletes it on each failure below as well.
  // Before this point there is nothing to delete.
  src.temp_path = temp;
  const bool expanded = expand_includes(out, control_file);
  // Closing has to come before the copy is opened again, and its result shows whether the buffered
  // text was written in full.
  const bool written = out.close();
  if (expanded && !written)
    log_.write_log(text_of_format("! [IMPORT] Unable to write '%s'", temp), kLogMinimal);
  // The order of the tests matters: the copy is opened just when it is complete, so a partial
  // expansion is never read as if it were the whole list.
  if (!expanded || !written || !src.text.open(temp)) {
    if (expanded && written)
      log_.write_log(text_of_format("! Unable to open '%s' - (%s)", temp, dos::err_text(src.text.error())),
                     kLogMinimal);
    close_source(src);
    return false;
  }
  return true;
}

// Sets bbs_path_ itself rather than relying on an earlier open, since relative INCLUDE names are
// resolved against it.
bool BBSInfo::expand_includes(dos::TextWriter& out, std::string_view path) {
  std::vector<std::string> stack;
  bbs_path_ = cfg_.body.bbs_path();
  if (!bbs_path_.empty()) StrUtil::add_backslash(bbs_path_);
  return expand(out, std::string(path), 0, stack);
}

// Copies one file line by line and calls itself for each INCLUDE, so the included text lands
// exactly where the statement stood. The first failure ends the whole expansion.
bool BBSInfo::expand(dos::TextWriter& out, const std::string& path, int depth, std::vector<std::string>& stack) {
  // The control file itself is depth 0, so kMaxIncludeDepth levels of INCLUDE files are allowed
  // beneath it.
  if (depth > kMaxIncludeDepth) {
    log_.write_log(text_of_format("! [IMPORT] INCLUDE files nested too deeply at '%s'", path), kLogMinimal);
    return false;
  }
  const std::string id = file_identity(path);
  // The stack holds just the chain of files now being expanded. Including the same file twice in a
  // row is therefore fine; including it from within itself is refused.
  if (std::find(stack.begin(), stack.end(), id) != stack.end()) {
    log_.write_log(text_of_format("! [IMPORT] '%s' is included within itself", path), kLogMinimal);
    return false;
  }
  dos::TextReader in;
  if (!in.open(path)) {
    log_.write_log(text_of_format("! Unable to open '%s' - (%s)", path, dos::err_text(in.error())), kLogMinimal);
    return false;
  }
  stack.push_back(id);
  std::string line;
  while (in.read_line(line)) {
    std::string t = line;
    // Trimming is done on a copy; the line written out below keeps its original indentation.
    StrUtil::strip_eol(t);
    StrUtil::trim_left(t);
    const std::size_t sep = t.find_first_of(" \t");
    // The whole first word must match, in any case. Without a blank, sep is npos and substr()
    // takes the full line.
    if (StrUtil::upper_ascii(t.substr(0, sep)) == "INCLUDE") {
      // INCLUDE without a file name is dropped.
      if (sep == std::string::npos) continue;
      std::string name = t.substr(sep + 1);
      StrUtil::trim_left(name);
      StrUtil::trim_right(name);
      if (name.empty()) continue;
      name = dos_separators(name);
      std::string target = name;
      if (!dos::has_drive(name) && !bbs_path_.empty()) {
        // A name without a drive is looked for in the BBS directory first.
        const std::string under = under_dir(bbs_path_, name);
        // The BBS directory also wins when the file exists in neither place, so the error line
        // then names the path in the BBS directory.
        if (dos::exists(under) || !dos::exists(name)) target = under;
      }
      if (!expand(out, target, depth + 1, stack)) return false;
      continue;
    }
    if (!out.write_line(line)) return false;
  }
  // Reached just on success. A failure leaves the stack as it is, which does no harm because the
  // expansion ends there.
  stack.pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// Reading

int BBSInfo::next_record(Source& src, codec::Record& rec) {
  // Gathers partial reads until the record is full. Returns 1 for a whole record, 0 when not one
  // byte came, and -1 for a cut record: with 168-byte records, a file of 218 bytes gives 1 and
  // then -1.
  std::size_t got = 0;
  while (got < rec.size()) {
    long n = src.main.read(rec.data() + got, rec.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return 0;
  return got == rec.size() ? 1 : -1;
}

// Logs the reason and marks the source as failed, so further reads return 0. The false it returns
// becomes the 0 of the read calls; src.failed is what tells this apart from a normal end.
bool BBSInfo::stop(Source& src, const std::string& line) {
  log_.write_log(line, kLogMinimal);
  src.failed = true;
  return false;
}

// Finds the next section and collects its lines as key and value pairs, keys in upper case and
// values as written. Returns false when no further section starts.
bool BBSInfo::next_section(Source& src, std::string_view start, std::string_view end,
                           std::vector<std::pair<std::string, std::string>>& lines) {
  lines.clear();
  std::string line;
  for (;;) {
    if (!src.text.read_line(line)) return false;
    StrUtil::strip_eol(line);
    const std::string up = StrUtil::upper_ascii(line);
    // The end line contains the start word too, and would also match the start pattern if a blank
    // followed it, so it is ruled out explicitly.
    if (contains(up, start) && !contains(up, end)) break;
  }
  // A section that runs to the end of the file without an end line is still returned with what it
  // holds.
  while (src.text.read_line(line)) {
    StrUtil::strip_eol(line);
    if (contains(StrUtil::upper_ascii(line), end)) break;
    StrUtil::trim_left(line);
    // The key ends at the first blank or tab; a line without one holds no
    // value and is passed over.
    const std::size_t sep = line.find_first_of(" \t");
    if (sep == std::string::npos) continue;
    std::string value = line.substr(sep + 1);
    StrUtil::trim_left(value);
    StrUtil::trim_right(value);
    // "  Desc  Games" becomes the pair "DESC" and "Games". Repeated keys are all kept in file
    // order, so the last one wins in the converters.
    lines.emplace_back(StrUtil::upper_ascii(line.substr(0, sep)), std::move(value));
  }
  return true;
}

// Translates a Maximus access name into its number, ignoring case: "sysop" gives 10. The whole
// name must match. An empty optional means unknown, which cannot be expressed by a number because
// 0 and -2 are valid levels.
std::optional<int> BBSInfo::parse_access_level(std::string_view name) {
  static const std::pair<const char*, int> kLevels[] = {
      {"TWIT", -2},  {"DISGRACE", 0}, {"LIMITED", 1}, {"NORMAL", 2},     {"WORTHY", 3}, {"PRIVIL", 4},
      {"FAVORED", 5}, {"EXTRA", 6},   {"CLERK", 7},   {"ASSTSYSOP", 8}, {"SYSOP", 10}, {"HIDDEN", 11},
  };
  const std::string key = StrUtil::upper_ascii(std::string(name));
  std::optional<int> level;
  for (const auto& [text, value] : kLevels)
    if (key == text) level = value;
  return level;
}

// Fills the record with the next area and returns 1, or returns 0 at the end or on a failure.
// Fields that the BBS does not define are left as the caller passed them, so the caller must hand
// in a record reset to the template each time.
int BBSInfo::read_file_area(TEV_FileAreaDef& a) {
  Source& src = file_;
  if (!src.open || src.failed) return 0;
  // Counted before the read because the converters use it as the 1-based position of the area.
  // After the end of the file it is one higher than the number of areas returned.
  ++src.areas_read;
  // Cleared first so that a tag in the passed record does not survive for a BBS without tags. The
  // area number 0 asks finish_file_area() to fill in the position.
  a.set_lora_tag_crc(0);
  a.set_lora_tag("");
  a.set_bbs_area(0);
  if (src.maximus) {
    std::vector<std::pair<std::string, std::string>> lines;
    if (!next_section(src, "FILEAREA ", "END FILEAREA", lines)) return 0;
    // Checked after a section was found, so a file with exactly kMaxAreas areas still ends
    // normally.
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    maximus_file_area(a, lines);
  } else {
    codec::Record rec(static_cast<std::size_t>(src.record_size));
    const int got = next_record(src, rec);
    if (got == 0) return 0;
    if (got < 0) return stop(src, text_of_format("! [IMPORT] Last record of '%s' is cut short", src.path));
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    convert_file_record(a, rec);
  }
  // Runs for both routes and needs the converted fields, so the converters may store names and
  // paths as the BBS wrote them.
  finish_file_area(a);
  return 1;
}

// The message-area counterpart of read_file_area(). The board is not reset here, and
// finish_msg_area() replaces just values of 0 or less, so a board left in the passed record would
// be kept.
int BBSInfo::read_msg_area(TEV_MsgAreaDef& m) {
  Source& src = msg_;
  if (!src.open || src.failed) return 0;
  ++src.areas_read;
  // Preset for a Maximus section without a usable STYLE line; the record converters set the base
  // themselves.
  m.set_msg_base_type(kNoBase);
  if (src.maximus) {
    std::vector<std::pair<std::string, std::string>> lines;
    if (!next_section(src, "MSGAREA ", "END MSGAREA", lines)) return 0;
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    maximus_msg_area(m, lines);
  } else {
    codec::Record rec(static_cast<std::size_t>(src.record_size));
    const int got = next_record(src, rec);
    if (got == 0) return 0;
    if (got < 0) return stop(src, text_of_format("! [IMPORT] Last record of '%s' is cut short", src.path));
    if (src.areas_read > kMaxAreas) return stop(src, text_of_format("! [IMPORT] Too many areas in '%s'", src.path));
    convert_msg_record(m, rec);
  }
  finish_msg_area(m);
  return 1;
}

// ---------------------------------------------------------------------------
// File-area records

namespace {

// Flag bits of a file area that the import sets.
constexpr std::uint16_t kCd = TEV_FileAreaDef::kFlagCdrom;
// Set for a nonzero second attribute byte, which the RemoteAccess 2.x, Concord and EzyCom
// converters read.
constexpr std::uint16_t kSecond = TEV_FileAreaDef::kFlagImported;

}  // namespace

// Lets the converter of the BBS type fill the record, then applies the flags and storage type it
// reported in bits. Collecting them there keeps the flag masking in one place.
void BBSInfo::convert_file_record(TEV_FileAreaDef& a, const codec::Record& r) {
  ImportedBits bits;
  // Reset for each area because just the Concord converter sets it.
  concord_default_list_ = false;
  if (row_ && row_->file_record) (this->*row_->file_record)(a, r, bits);
  // Clears the two imported bits and keeps the rest. With 0x06 from the template and an area that
  // has just the CD flag: 0x06 becomes 0x04, then 0x05.
  std::uint16_t flags = static_cast<std::uint16_t>(a.area_flags() & ~(kCd | kSecond));
  if (bits.cdrom) flags |= kCd;
  if (bits.second) flags |= kSecond;
  a.set_area_flags(flags);
  // A converter that says nothing about the storage leaves the default that ImportedBits starts
  // with.
  a.set_storage_type(bits.storage);
}

using namespace bbs_layout;
using RecordIn = const codec::Record;

// Serves both 2.02 and 2.52. The layout has no list name, so the list file in the passed record
// stays.
void BBSInfo::ra2_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  Ra2FileArea<RecordIn> v(&r, 0);
  a.set_area_name(z(v.name()));
  a.set_download_path(z(v.path()));
  a.set_access_level(v.download_level());
  bits.second = v.attributes2() != 0;
  bits.cdrom = v.attributes() & 0x08;
  bits.storage = kFdbRemoteAccess;
  // Just 2.52 takes the area number from the record; for 2.02 it stays 0 and becomes the position.
  // A stored 0 is treated the same way.
  if (bbs_type_ == kBbsRemoteAccess252) a.set_bbs_area(v.area_number());
}

void BBSInfo::sbbs_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits&) {
  SbbsFileArea<RecordIn> v(&r, 0);
  a.set_area_name(z(v.name()));
  a.set_download_path(z(v.path()));
  a.set_list_file(z(v.list()));
  // Read as a signed word, unlike the QuickBBS and RemoteAccess levels: 0xFFFF is passed on as -1
  // here and as 65535 there.
  a.set_access_level(v.level());
}

void BBSInfo::qbbs_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits&) {
  QbbsFileArea<RecordIn> v(&r, 0);
  a.set_area_name(z(v.name()));
  a.set_download_path(z(v.path()));
  a.set_list_file(z(v.list()));
  a.set_access_level(v.level());
}

void BBSInfo::ra1_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits&) {
  Ra1FileArea<RecordIn> v(&r, 0);
  a.set_area_name(z(v.name()));
  a.set_download_path(z(v.path()));
  // RemoteAccess 1.11 keeps its listings as FILES.<n> in the CD-ROM path.
  char list[96];
  std::snprintf(list, sizeof list, "%sFILES.%d", cfg_.body.cdrom_path().c_str(), file_.areas_read);
  a.set_list_file(list);
  a.set_access_level(v.level());
}

// One attribute bit decides whether the area is listed in a text file or in Concord's own
// database. The storage type and the meaning of the list file both follow from it.
void BBSInfo::concord_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  ConcordFileArea<RecordIn> v(&r, 0);
  const std::uint16_t attr = v.attributes();
  a.set_area_name(z(v.name()));
  a.set_download_path(z(v.path()));
  a.set_access_level(v.level());
  bits.second = v.attributes2() != 0;
  bits.cdrom = attr & 0x40;
  if (attr & 0x200) {
    a.set_list_file(z(v.list()));
    // An empty list name stands for FILES.BBS in the download directory. That path is not final
    // yet, so the default is just noted here and filled in by finish_file_area().
    concord_default_list_ = a.list_file().empty();
  } else {
    // For a database area the list file holds the database path instead of a text listing.
    bits.storage = kFdbConcord;
    a.set_list_file(z(v.database_path()));
  }
}

void BBSInfo::proboard_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  ProBoardFileArea<RecordIn> v(&r, 0);
  a.set_area_name(v.name());
  a.set_download_path(v.path());
  a.set_list_file(v.list());
  a.set_access_level(v.level());
  // Just the value 1 counts, whereas LoraBBS 2.99 accepts any nonzero byte.
  bits.cdrom = v.cdrom() == 1;
}

void BBSInfo::lora240_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  Lora240FileArea<RecordIn> v(&r, 0);
  a.set_area_name(v.name());
  a.set_download_path(v.path());
  a.set_list_file(v.list());
  a.set_access_level(v.level());
  bits.cdrom = v.flags() & 0x01;
}

void BBSInfo::lora299_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  Lora299FileArea<RecordIn> v(&r, 0);
  a.set_area_name(v.name());
  a.set_download_path(v.path());
  a.set_list_file(v.list());
  a.set_access_level(v.level());
  bits.cdrom = v.cdrom() != 0;
  // Areas kept purely as a listing use the FILES.BBS storage; the others use LoraBBS's own.
  bits.storage = v.listing_only() == 1 ? kFdbFilesBbs : kFdbLora;
  a.set_lora_tag(v.tag());
  // Taken from the tag as stored in the area, not from the source field, so the CRC belongs to the
  // text that is kept.
  a.set_lora_tag_crc(Crc32::crc32_upper_raw(a.lora_tag()));
}

// Name and level are in FILES.EZY, the paths and flags in a record of FILEPATH.EZY. The name must
// be set before the paths are read, because read_ezycom_paths() uses it to tell an unused area
// from one lacking its path.
void BBSInfo::ezycom_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  EzycomFileArea<RecordIn> v(&r, 0);
  a.set_area_name(z(v.name()));
  a.set_access_level(v.level());
  read_ezycom_paths(a, v.path_record(), bits);
  bits.storage = kFdbEzycom;
}

void BBSInfo::telegard_file_area(TEV_FileAreaDef& a, const codec::Record& r, ImportedBits& bits) {
  TelegardFileArea<RecordIn> v(&r, 0);
  a.set_area_name(z(v.name()));
  a.set_download_path(z(v.path()));
  // Directory and file name are joined as they are, so the directory has to carry its own closing
  // backslash.
  a.set_list_file(z(v.list_dir()) + z(v.list_name()));
  // Fixed value, as the layout reads no level for Telegard areas.
  a.set_access_level(65535);
  bits.cdrom = v.flags() & 0x08;
  // Both versions share one record layout; the storage type is all that differs.
  bits.storage = bbs_type_ == kBbsTelegard302 ? kFdbTelegard302 : kFdbTelegard309;
}

// Fills in paths and flags from record n of FILEPATH.EZY. A missing record is logged but does not
// mark the source as failed: the area is still imported, with empty paths.
void BBSInfo::read_ezycom_paths(TEV_FileAreaDef& a, std::uint16_t n, ImportedBits& bits) {
  // Cleared first, as otherwise an area without a path record would keep the paths of the passed
  // record.
  a.set_download_path("");
  a.set_list_file("");
  if (n == 0) {
    // An unused area names no path record; a named area without one gets
    // no download path (so the run leaves it alone), and the log says so.
    if (!a.area_name().empty()) {
      char line[240];
      std::snprintf(line, sizeof line, "[IMPORT] Note - area %d names no record of '%sFILEPATH.EZY', no download path",
                    file_.areas_read, bbs_path_.c_str());
      log_.write_log(line, kLogMinimal);
    }
    return;
  }
  codec::Record p(static_cast<std::size_t>(file_.second_size));
  // Records are numbered from 1: with 256-byte records, n = 3 starts at byte 512. The caller has
  // excluded 0, which would give a negative offset.
  const std::int64_t at = static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(p.size());
  if (!file_.second.seek(at) || !file_.second.read_exact(p.data(), p.size())) {
    char line[200];
    std::snprintf(line, sizeof line, "! [IMPORT] No record %u in '%sFILEPATH.EZY' for area %d", n, bbs_path_.c_str(),
                  file_.areas_read);
    log_.write_log(line, kLogMinimal);
    return;
  }
  EzycomFilePath<RecordIn> v(&p, 0);
  a.set_download_path(z(v.path()));
  a.set_list_file(z(v.list()));
  bits.cdrom = v.attributes() & 0x01;
  bits.second = v.attributes2() != 0;
}

// Applies the lines of one section in file order. Keys are matched by substring and the first
// matching branch takes the line, so a new key has to be placed with the existing words in mind.
void BBSInfo::maximus_file_area(TEV_FileAreaDef& a, const std::vector<std::pair<std::string, std::string>>& lines) {
  // Maximus areas bypass convert_file_record(), so the two imported bits are cleared here as well.
  std::uint16_t flags = static_cast<std::uint16_t>(a.area_flags() & ~(kCd | kSecond));
  std::optional<std::string> unknown_level;
  concord_default_list_ = false;
  for (const auto& [key, value] : lines) {
    if (contains(key, "TYPE")) {
      if (contains(StrUtil::upper_ascii(value), "CD")) flags |= kCd;
    } else if (contains(key, "ACS")) {
      if (auto level = parse_access_level(value)) {
        a.set_access_level(*level);
      } else {
        // An unknown name gets kHiddenLevel, so a misspelt level does not leave the area at the
        // template's level.
        a.set_access_level(kHiddenLevel);
        // Kept for the log line after the loop, because the DESC line with the area's name may
        // come later than the ACS line.
        unknown_level = value;
      }
    } else if (contains(key, "DESC")) {
      a.set_area_name(value);
    } else if (contains(key, "DOWNLOAD")) {
      a.set_download_path(value);
    } else if (contains(key, "FILELIST")) {
      a.set_list_file(value);
    }
  }
  a.set_area_flags(flags);
  a.set_storage_type(kFdbFilesBbs);
  if (unknown_level)
    log_.write_log(text_of_format("[IMPORT] Unknown access level '%s' of file area '%s', set to HIDDEN",
                                  *unknown_level, a.area_name()),
                   kLogMinimal);
}

void BBSInfo::finish_file_area(TEV_FileAreaDef& a) {
  if (a.bbs_area() == 0) a.set_bbs_area(static_cast<std::int16_t>(file_.areas_read));

  std::string name = a.area_name();
  StrUtil::strip_eol(name);
  StrUtil::trim_right(name);
  a.set_area_name(name);

  std::string path = dos_separators(a.download_path());
  if (!path.empty()) {
    // Removed for the existence tests and the length limit below, then added again, so the stored
    // path ends in a backslash whichever way the BBS wrote it.
    StrUtil::strip_backslash(path);
    path = StrUtil::upper_ascii(path);
    if (!path.empty() && !dos::has_drive(path) && !bbs_path_.empty()) {
      // A path without a drive is taken in the BBS directory, unless only
      // the path as given exists.
      const std::string under = under_dir(bbs_path_, path);
      // When neither place exists, the BBS directory is taken.
      if (dos::exists(under) || !dos::exists(path)) path = under;
    }
    // "\" alone names no directory: the path stays empty.
    if (!path.empty()) {
      // One of the two places held back is for the backslash appended next; cutting after
      // appending could lose it.
      const std::size_t room = TEV_FileAreaDef::Width::download_path - 2;
      if (path.size() > room) path.resize(room);
      StrUtil::add_backslash(path);
    }
  }
  a.set_download_path(path);
  // Just the separators are adapted: the list name keeps its case and is not moved into the BBS
  // directory.
  a.set_list_file(dos_separators(a.list_file()));

  if (concord_default_list_ && a.list_file().empty() && !path.empty()) a.set_list_file(path + "FILES.BBS");
  concord_default_list_ = false;
}

// ---------------------------------------------------------------------------
// Message-area records

namespace {

// Each BBS numbers its bases differently, hence one function per format: code 1 is JAM here but
// Squish in ProBoard and LoraBBS 2.99. Unknown codes become kNoBase rather than a guess.
std::int16_t concord_base(std::uint8_t v) {
  switch (v) {
    case 0: return kMsgHudson;
    case 1: return kMsgJam;
    case 2: return kMsgStarMsg;
    case 3: return kMsgSquish;
    default: return kNoBase;
  }
}
std::int16_t proboard_base(std::uint8_t v) {
  switch (v) {
    case 0: return kMsgHudson;
    case 1: return kMsgSquish;
    case 2: return kMsgStarMsg;
    case 3: return kMsgJam;
    default: return kNoBase;
  }
}
// The numbering has gaps: 2 and 4 fall through to kNoBase.
std::int16_t lora299_base(std::uint16_t v) {
  switch (v) {
    case 0: return kMsgJam;
    case 1: return kMsgSquish;
    case 3: return kMsgStarMsg;
    case 5: return kMsgHudson;
    case 6: return kMsgGoldBase;
    default: return kNoBase;
  }
}
// Starts at 1, so a zeroed byte gives kNoBase, unlike the other formats, where 0 is a real base.
std::int16_t telegard_base(std::uint8_t v) {
  switch (v) {
    case 1: return kMsgJam;
    case 2: return kMsgSquish;
    default: return kNoBase;
  }
}

}  // namespace

void BBSInfo::convert_msg_record(TEV_MsgAreaDef& m, const codec::Record& r) {
  // The Maximus rows hold no converter, as their areas are read from sections instead.
  if (row_ && row_->msg_record) (this->*row_->msg_record)(m, r);
}

void BBSInfo::ra2_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  Ra2MsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_path(z(v.path()));
  m.set_msg_level(v.level());
  m.set_msg_base_type((v.attributes() & 0x80) ? kMsgJam : kMsgHudson);
  // As with the file areas, just 2.52 takes the number from the record; otherwise the board is
  // filled in from the position.
  if (bbs_type_ == kBbsRemoteAccess252) m.set_msg_board(v.board());
}

void BBSInfo::sbbs_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  SbbsMsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_level(v.level());
  // Fixed, as no base type is read from this layout. Path and board are not read either, so the
  // board becomes the area's position.
  m.set_msg_base_type(kMsgHudson);
}

void BBSInfo::qbbs_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  QbbsMsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_level(v.level());
  // The record is the same for each QuickBBS type; just the configured type tells which message
  // base is in use.
  m.set_msg_base_type(bbs_type_ == kBbsQuickBbs285GoldBase ? kMsgGoldBase : kMsgHudson);
}

void BBSInfo::ra1_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  Ra1MsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_level(v.level());
  m.set_msg_base_type(kMsgHudson);
}

void BBSInfo::concord_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  ConcordMsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_path(z(v.path()));
  m.set_msg_level(v.level());
  m.set_msg_base_type(concord_base(v.base_type()));
  // Tests the base just stored, so the order of these two lines matters. A board number has a
  // meaning for Hudson alone; for other bases the position is used later.
  if (m.msg_base_type() == kMsgHudson && v.board() > 0) m.set_msg_board(v.board());
}

void BBSInfo::proboard_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  ProBoardMsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(v.name());
  m.set_msg_path(v.path());
  m.set_msg_level(v.level());
  m.set_msg_base_type(proboard_base(v.base_type()));
  if (m.msg_base_type() == kMsgHudson) {
    m.set_msg_board(v.board());
    // A positive second board takes precedence: boards 3 and 9 give 9, boards 3 and 0 keep 3.
    if (v.board2() > 0) m.set_msg_board(v.board2());
  }
}

void BBSInfo::lora240_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  Lora240MsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(v.name());
  m.set_msg_path(v.path());
  m.set_msg_level(v.level());
  // The base is worked out from three fields, the later ones overriding: the attribute bit chooses
  // Squish or *.MSG, a Hudson board makes it Hudson, and a GoldBase board wins over both.
  std::int16_t base = (v.attributes() & 0x40) ? kMsgSquish : kMsgStarMsg;
  if (v.hudson_board() != 0) base = kMsgHudson;
  if (v.goldbase_board() != 0) base = kMsgGoldBase;
  m.set_msg_base_type(base);
  if (base == kMsgHudson) m.set_msg_board(v.hudson_board());
  if (base == kMsgGoldBase) m.set_msg_board(v.goldbase_board());
}

void BBSInfo::lora299_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  Lora299MsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(v.name());
  m.set_msg_path(v.path());
  m.set_msg_level(v.level());
  m.set_msg_base_type(lora299_base(v.base_type()));
  // The board field is ignored for path-based types: a JAM area with board 12 still gets its
  // position as number.
  if (m.msg_base_type() == kMsgHudson || m.msg_base_type() == kMsgGoldBase) m.set_msg_board(v.board());
}

void BBSInfo::ezycom_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  EzycomMsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_level(v.level());
  m.set_msg_base_type(kMsgEzycom);
}

void BBSInfo::telegard_msg_area(TEV_MsgAreaDef& m, const codec::Record& r) {
  TelegardMsgArea<RecordIn> v(&r, 0);
  m.set_msg_area_name(z(v.name()));
  m.set_msg_path(z(v.path_dir()) + z(v.path_name()));
  // The word 0xFFFF in a signed 16-bit field reads back as -1.
  m.set_msg_level(static_cast<std::int16_t>(0xFFFF));
  m.set_msg_base_type(telegard_base(v.base_type()));
}

// Works like maximus_file_area(), with the base taken from the STYLE line. Without a recognised
// style the preset kNoBase stays.
void BBSInfo::maximus_msg_area(TEV_MsgAreaDef& m, const std::vector<std::pair<std::string, std::string>>& lines) {
  std::optional<std::string> unknown_level;
  for (const auto& [key, value] : lines) {
    if (contains(key, "STYLE")) {
      const std::string style = StrUtil::upper_ascii(value);
      if (contains(style, "SQUISH")) m.set_msg_base_type(kMsgSquish);
      // Tested on its own rather than as an alternative, so a style line naming both ends up as
      // *.MSG.
      if (contains(style, "*.MSG")) m.set_msg_base_type(kMsgStarMsg);
    } else if (contains(key, "ACS")) {
      if (auto level = parse_access_level(value)) {
        m.set_msg_level(static_cast<std::int16_t>(*level));
      } else {
        m.set_msg_level(kHiddenLevel);
        unknown_level = value;
      }
    } else if (contains(key, "DESC")) {
      m.set_msg_area_name(value);
    } else if (contains(key, "PATH")) {
      m.set_msg_path(value);
    }
  }
  // The name is cut to 35 characters here because finish_msg_area(), which shortens the stored
  // one, has not run yet.
  if (unknown_level)
    log_.write_log(text_of_format("[IMPORT] Unknown access level '%s' of message area '%s', set to HIDDEN",
                                  *unknown_level, m.msg_area_name().substr(0, 35)),
                   kLogMinimal);
}

// Completes a message area after conversion. Base paths end without a backslash because file
// extensions are appended to them; a *.MSG area is a directory and gets one.
void BBSInfo::finish_msg_area(TEV_MsgAreaDef& m) {
  std::string name = m.msg_area_name();
  // Cut before trimming, so a blank that ends up last through the cut is removed as well.
  if (name.size() > 35) name.resize(35);
  StrUtil::strip_eol(name);
  StrUtil::trim_right(name);
  m.set_msg_area_name(name);

  // Covers converters that left the board at 0 as well as records holding 0 or a negative number.
  if (m.msg_board() <= 0) m.set_msg_board(static_cast<std::int16_t>(msg_.areas_read));

  std::string path = StrUtil::upper_ascii(dos_separators(m.msg_path()));
  StrUtil::strip_backslash(path);
  if (!path.empty()) {
    const std::int16_t base = m.msg_base_type();
    // A Squish or JAM path is a base name without extension, so one of its files is looked for.
    // For the other types the path itself is tested.
    const char* ext = base == kMsgSquish ? ".SQD" : base == kMsgJam ? ".JHR" : "";
    if (!dos::has_drive(path) && !bbs_path_.empty()) {
      // A path without a drive is taken in the BBS directory when the base
      // is found there; otherwise it stays as it was.
      const std::string under = under_dir(bbs_path_, path);
      if (dos::exists(under + ext)) path = under;
    }
    if (base == kMsgStarMsg) {
      // One of the places held back is used by the backslash, as for download paths.
      const std::size_t room = TEV_MsgAreaDef::Width::msg_path - 2;
      if (path.size() > room) path.resize(room);
      StrUtil::add_backslash(path);
    }
  }
  m.set_msg_path(path);
}

// ---------------------------------------------------------------------------
// Change tests

bool BBSInfo::file_areas_changed() {
  // A source that cannot be opened counts as unchanged, so it does not trigger an import; the
  // reason is in the log.
  if (!open_file_areas()) return false;
  // Any difference counts, not just a newer time, so restoring an older definition file is noticed
  // too.
  const bool changed = file_.date != cfg_.header.file_area_date() || file_.time != cfg_.header.file_area_time();
  close_file_areas();
  return changed;
}

bool BBSInfo::msg_areas_changed() {
  if (!open_msg_areas()) return false;
  // Compared with the values the last successful message-area import put into the header,
  // separately from those of the file areas.
  const bool changed = msg_.date != cfg_.header.msg_area_date() || msg_.time != cfg_.header.msg_area_time();
  close_msg_areas();
  return changed;
}

// ---------------------------------------------------------------------------
// The BBS types

// clang-format off
const BbsTypeRow BBSInfo::kTypeRows[] = {
    {kBbsRemoteAccess202, "RemoteAccess 2.02", "RemoteAccess 2.02", {"RA", nullptr},
     {"FILES.RA", 168, nullptr, 0}, {"MESSAGES.RA", 224, nullptr, 0}, false,
     &BBSInfo::ra2_file_area, &BBSInfo::ra2_msg_area},
    {kBbsSuperBbs, "SuperBBS 1.17", "SuperBBS 1.17", {nullptr, nullptr},
     {"FLSEARCH.BBS", 253, nullptr, 0}, {"BOARDS.BBS", 70, nullptr, 0}, false,
     &BBSInfo::sbbs_file_area, &BBSInfo::sbbs_msg_area},
    {kBbsQuickBbs276, "QuickBBS 2.76", "QuickBBS 2.76", {"QUICK", nullptr},
     {"FILECFG.DAT", 234, nullptr, 0}, {"MSGCFG.DAT", 148, nullptr, 0}, false,
     &BBSInfo::qbbs_file_area, &BBSInfo::qbbs_msg_area},
    {kBbsRemoteAccess252, "RemoteAccess 2.52", "RemoteAccess 2.52", {"RA", nullptr},
     {"FILES.RA", 168, nullptr, 0}, {"MESSAGES.RA", 224, nullptr, 0}, false,
     &BBSInfo::ra2_file_area, &BBSInfo::ra2_msg_area},
    {kBbsRemoteAccess111, "RemoteAccess 1.11", "RemoteAccess 1.11", {"RA", nullptr},
     {"FILES.RA", 126, nullptr, 0}, {"MESSAGES.RA", 128, nullptr, 0}, false,
     &BBSInfo::ra1_file_area, &BBSInfo::ra1_msg_area},
    {kBbsQuickBbs285Hudson, "QuickBBS 2.85/Hudson", "QuickBBS 2.85/Classic", {"QUICK", nullptr},
     {"FILECFG.DAT", 234, nullptr, 0}, {"MSGCFG.DAT", 148, nullptr, 0}, false,
     &BBSInfo::qbbs_file_area, &BBSInfo::qbbs_msg_area},
    {kBbsQuickBbs285GoldBase, "QuickBBS 2.85/GoldBase", "QuickBBS 2.85/GoldBase", {"QUICK", nullptr},
     {"FILECFG.DAT", 234, nullptr, 0}, {"MSGCFG.DAT", 148, nullptr, 0}, false,
     &BBSInfo::qbbs_file_area, &BBSInfo::qbbs_msg_area},
    {kBbsConcord, "Concord 0.01", "Concord 0.01", {"CONCORD", nullptr},
     {"FAREAS.DAT", 391, nullptr, 0}, {"MAREAS.DAT", 344, nullptr, 0}, true,
     &BBSInfo::concord_file_area, &BBSInfo::concord_msg_area},
    {kBbsProBoard, "ProBoard 2.16", "ProBoard 2.16", {"PROBOARD", nullptr},
     {"FILECFG.PRO", 266, nullptr, 0}, {"MESSAGES.PB", 500, nullptr, 0}, false,
     &BBSInfo::proboard_file_area, &BBSInfo::proboard_msg_area},
    {kBbsLora240, "LoraBBS 2.40", "LoraBBS 2.40", {"LORA", nullptr},
     {"SYSFILE.DAT", 640, nullptr, 0}, {"SYSMSG.DAT", 512, nullptr, 0}, false,
     &BBSInfo::lora240_file_area, &BBSInfo::lora240_msg_area},
    {kBbsMaximus202, "Maximus 2.02", "Maximus 2.02", {"MAX", "MAXIMUS"},
     {"FILEAREA.CTL", 0, nullptr, 0}, {"MSGAREA.CTL", 0, nullptr, 0}, false,
     nullptr, nullptr},
    {kBbsMaximus301, "Maximus 3.01", "Maximus 3.01", {"MAX", "MAXIMUS"},
     {"FILEAREA.CTL", 0, nullptr, 0}, {"MSGAREA.CTL", 0, nullptr, 0}, false,
     nullptr, nullptr},
    {kBbsLora299, "LoraBBS 2.99", "LoraBBS 2.99", {"LORA", nullptr},
     {"FILE.DAT", 738, nullptr, 0}, {"MSG.DAT", 755, nullptr, 0}, false,
     &BBSInfo::lora299_file_area, &BBSInfo::lora299_msg_area},
    {kBbsEzycom, "EzyCom 1.20/1.48g", "EzyCom 1.20/1.48g", {"EZY", nullptr},
     {"FILES.EZY", 128, "FILEPATH.EZY", 256}, {"MESSAGES.EZY", 272, nullptr, 0}, false,
     &BBSInfo::ezycom_file_area, &BBSInfo::ezycom_msg_area},
    {kBbsTelegard302, "Telegard 3.02", "Telegard 3.02", {nullptr, nullptr},
     {"FAREAS.DAT", 411, nullptr, 0}, {"MAREAS.DAT", 380, nullptr, 0}, false,
     &BBSInfo::telegard_file_area, &BBSInfo::telegard_msg_area},
    {kBbsTelegard309, "Telegard 3.09g", "Telegard 3.09g", {nullptr, nullptr},
     {"FAREAS.DAT", 411, nullptr, 0}, {"MAREAS.DAT", 380, nullptr, 0}, false,
     &BBSInfo::telegard_file_area, &BBSInfo::telegard_msg_area},
};
// clang-format on

const BbsTypeRow* BBSInfo::type_row(int type) {
  // Searched by code instead of indexed, because the codes have gaps: type 8 is at index 7 of the
  // table. The returned pointer refers to the static table and stays valid.
  for (const BbsTypeRow& row : kTypeRows)
    if (row.type == type) return &row;
  // Callers must check for this: open_source() turns it into a log line and a failed open.
  return nullptr;
}
