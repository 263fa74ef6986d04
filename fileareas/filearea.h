// A file area in memory: the working copy of its FILEAREA.TEV record, the
// open files of its file database and the file list read from it.
//
// The list is a doubly linked chain of FileEntry records, one per file line,
// comment line or header line of the listing.  The FileArea owns every entry
// (and its description); free_entries() is the only way they are released.
//
// Calling order for one area:
//   select_area (or copy a record into `area` and set `area_number`),
//   open_area(kOpenRead), read_area, close_area, the tasks on the list,
//   then when `modified` is set: open_area(kOpenRewrite), write_area,
//   close_area, and last free_entries.
//
// The storage formats plug into the frame of fdb_frame.h: one reader and one
// writer per FileBaseType.  Each keeps the record buffers of its format
// itself; the FileArea holds only the open files and the list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc32.h"
#include "core/datetime.h"
#include "core/extprog.h"
#include "core/bbs_types.h"
#include "core/records.h"
#include "core/strutil.h"
#include "core/utility.h"
#include "platform/codec.h"
#include "platform/dos_file.h"

class TEV_Headers;
class Tgfdb;

// FileEntry::flags.
enum FileEntryFlag : std::uint16_t {
  kEntryRemoved = 0x01,  // not written back
  kEntryComment = 0x02,  // comment line: empty name, the description is the line
  kEntryHeader = 0x04,   // header line: empty name, the description holds a backspace
  kEntryLocked = 0x08,
};

// Line break characters found in descriptions.
inline constexpr char kHeaderMark = '\x08';  // a backspace marks a header line

// One line of a listing.  A new entry is all zero / empty.
//
// The texts are strings sized to what they hold.  What a storage type keeps
// of the BBS's own record beyond the fields below (the RemoteAccess text
// field and keywords, the LoraBBS keyword text, and every byte the system
// does not handle, such as the file CRC of a RemoteAccess header) is in
// `kept_bytes`, tagged with the storage type it was read from: a database of
// that type writes it back, any other type writes zeros (fdb_frame.h).
struct FileEntry {
  // The name as the database gives it (an 8.3 name, or a longer one that
  // the BBS accepted), upper-cased; empty for comment and header lines.
  std::string name;
  std::string uploader;  // as long as the database gives it (35 characters in most)
  // The description, lines separated by the line break of the storage type
  // (RemoteAccess and Concord CR LF, LoraBBS LF, Ezycom CR, FILES.BBS LF).
  std::string description;
  std::int32_t size = 0;           // bytes; -1 while not known
  std::int32_t desc_offset = 0;    // offset of the description in the text file as read; -1 none
  std::array<std::int32_t, 5> index_values{};  // RemoteAccess index record, kept through
  std::uint16_t downloads = 0;
  std::uint16_t bbs_attr = 0;      // attribute of the BBS's own record
  std::uint16_t bbs_word = 0;      // one further word of the BBS's record, kept through
  std::uint16_t flags = 0;         // FileEntryFlag bits
  // Dates start unset (every field -1); a date the database does not give
  // validly stays unset and is written back as zero.
  DateTime upload_date;
  DateTime file_date;
  DateTime last_dl_date;
  std::int32_t carry_a = 0;        // kept for LoraBBS and Telegard
  std::uint16_t carry_b = 0;       // kept for LoraBBS
  std::int16_t kept_type = -1;     // FileBaseType that `kept_bytes` came from; -1 none
  std::int32_t carry_c = 0;        // kept for LoraBBS
  std::int32_t carry_d = 0;        // kept for LoraBBS
  std::string kept_bytes;          // bytes of the BBS's record kept as read; empty when all were 0
  FileEntry* next = nullptr;
  FileEntry* prev = nullptr;

  bool is_removed() const { return flags & kEntryRemoved; }
  bool is_comment() const { return flags & kEntryComment; }
  bool is_header() const { return flags & kEntryHeader; }
  bool is_locked() const { return flags & kEntryLocked; }
  // Neither a comment nor a header line.
  bool is_plain() const { return !(flags & (kEntryComment | kEntryHeader)); }
};

// Totals of a loaded area, filled by area_totals() and printed by the
// header macros.
struct AreaTotals {
  double area_bytes = 0;
  double area_files = 0;
  double area_downloads = 0;
  double total_bytes = 0;      // running totals of a list (the list writer keeps them)
  double total_files = 0;
  double total_downloads = 0;
  double top_downloads = 0;    // downloads of the most downloaded file
  double top_size = 0;         // size of that file
  std::int32_t area_number = 0;
  std::string top_name;        // name of that file; "[None]" when nothing was downloaded
};

// One file of an area's database while it is open.  A file opened for
// rewriting is written beside its real name (`temp_path`) and renamed into
// place when it is closed; when a write to it failed, the rewrite is dropped
// and the old file stays.  Writes are gathered in a buffer.
struct FdbFile {
  dos::File file;
  std::string path;       // DOS name of the database file
  std::string temp_path;  // while rewriting: the file written beside it
  bool failed = false;    // a write failed
  dos::Err error = dos::Err::ok;  // why the last open failed

  bool is_open() const { return file.is_open(); }
  explicit operator bool() const { return is_open(); }
  // Writes all bytes (through the buffer); a failure marks the file failed.
  bool write(const void* data, std::size_t n);
  bool write(std::string_view s) { return write(s.data(), s.size()); }
  bool write(const codec::Record& r) { return write(r.data(), r.size()); }
  // Writes out what the buffer holds; false (and failed) when that fails.
  bool flush();
  // Drops what the buffer holds and releases it.
  void drop_buffer() { std::string().swap(out_); }

 private:
  std::string out_;
};

// How open_area() opens a database: for reading, or for rewriting (every
// file of it is then written anew beside the old one).  Reading may first
// copy each file to its backup name, or first copy the backups back over
// the files; a rewrite takes neither.
struct OpenMode {
  bool rewrite = false;
  bool backup_first = false;
  bool restore_first = false;
};
inline constexpr OpenMode kOpenRead{};
inline constexpr OpenMode kOpenRewrite{.rewrite = true};
inline constexpr OpenMode kOpenBackup{.backup_first = true};
inline constexpr OpenMode kOpenRestore{.restore_first = true};

namespace fdb {

// Results of FileArea::read_area() and of a storage type's reader.
enum ReadResult : std::int16_t {
  kReadComplete = 0,
  kReadNoMemory = 1,
  kReadDamaged = 2,
};

}  // namespace fdb

// Where the files of an area lie (FileArea::area_dirs).
struct AreaDirs {
  // The directories, each with a trailing backslash, in the order they are
  // searched: the download path, or the directories a directory list names
  // (an empty line of a list names no directory).
  std::vector<std::string> dirs;
  // Whether the download path named a directory list.
  bool from_list = false;
  // For a list: the directory that area_file_dir() gives for a file that no
  // listed directory holds, the last line of the list as C's fgets reads it
  // (a lone backslash when the list ends with a line break).
  std::string last_tried;
};

class FileArea {
 public:
  FileArea();
  ~FileArea();
  FileArea(const FileArea&) = delete;
  FileArea& operator=(const FileArea&) = delete;

  // Reads record `n` of FILEAREA.TEV (which must be open) into `area` and
  // sets `area_number`.
  void select_area(std::int16_t n);

  // Opens the selected area's database as `mode` says.  True when every
  // file of the database is open.
  bool open_area(OpenMode mode);
  // Reads the open database into a new list.  kReadComplete when the list is
  // complete; kReadNoMemory when memory ran out (the list is then freed);
  // kReadDamaged when the reader found the database damaged (error lines
  // were logged): the list then holds what could be read, for a look only,
  // since nothing of such a database may be written back.
  fdb::ReadResult read_area();
  // Writes every entry that is not removed into the database opened for
  // rewriting.  The files are replaced when close_area() closes them.
  void write_area();
  // Closes the database files (a rewritten file is renamed into place) and
  // sets `rewritten`.
  void close_area();

  // Links a chain (linked through `next`; its back links are set here)
  // behind the tail of the list.
  void append_entries(FileEntry* first);
  // Releases every entry and clears the list pointers.
  void free_entries();

  // NAME.EXT text of an 11-character Concord name field.
  static std::string concord_to_name(const std::uint8_t* field);
  // Fills the name field (bytes 0-10) of a Concord header record.
  static void name_to_concord(codec::Record& header, std::string_view name);
  // Fills an 11-byte Concord name field.
  static void put_concord_name(std::uint8_t* field, std::string_view name);

  // Files, bytes and downloads of an area (zeros when it cannot be read).
  void area_info(std::int16_t n, double out[3]);
  // Where the area's files lie, the one rule every task follows.  With BBS
  // type ProBoard (or with `any_bbs_type`, as ADOPT asks), a download path
  // that holds the name FA_<n>.CTL (n the area number) is a list of
  // directories, one a line; otherwise the download path is the one
  // directory (upper-cased for ProBoard).  nullopt when such a list cannot
  // be read (it is missing, a directory or locked).  Changes nothing.
  std::optional<AreaDirs> area_dirs(bool any_bbs_type = false) const;
  // Directory that holds a listed file, with a trailing backslash: the
  // download path, or the first listed directory that holds the file, else
  // the list's `last_tried`.  nullopt when a directory list cannot be read.
  // Gives the download path of `area` its trailing backslash (and for
  // ProBoard upper-cases it).
  std::optional<std::string> area_file_dir(std::string_view file_name);
  // The directories of area_dirs(), with the download path settled as
  // area_file_dir() does.
  std::optional<std::vector<std::string>> area_file_dirs();
  // Gives the download path of `area` the form area_file_dir() settles: a
  // trailing backslash, and for ProBoard upper-cased.
  void settle_download_path();
  // Shortens the name part of a path (name cut to 6 + "~1" when longer than
  // 8, extension to 3 characters).
  static void make_short_name(std::string& path);

  // New zeroed entry linked behind `last_read` (the read loop of every
  // storage type uses it); nullptr when memory ran out.
  FileEntry* new_entry();

  AreaTotals totals;
  TEV_Headers* headers = nullptr;  // made by the macro-expanding tasks
  Tgfdb* tgfdb = nullptr;          // description splitter of the Telegard writers
  ExternalPrograms programs;       // archivers and scanners
  Utility util;
  StrUtil strutil;
  Crc32 crc;
  DateTime today;

  // Database files: FILES.BBS; the main record file of the other types;
  // the RemoteAccess index (the Ezycom count file while it is updated); the
  // description file of RemoteAccess, Concord, Ezycom and Telegard.
  FdbFile filesbbs_file;
  FdbFile main_file;
  FdbFile index_file;
  FdbFile text_file;

  std::int16_t area_number = 0;
  bool modified = false;  // a task changed the list: it is to be written back
  // Set by the reader when it reported the database damaged (read_area then
  // ends with kReadDamaged).
  bool read_damaged = false;
  // Set by close_area(): true when it put a rewrite of the database in place
  // whole, false after every other close.
  bool rewritten = false;
  // Set by process_area(): whether it wrote the loaded list back.
  bool written_back = false;
  std::string log_line;
  std::string macro_out;  // output block of the macro-expanding tasks

  TEV_FileAreaDef area;

  FileEntry* head = nullptr;
  FileEntry* cursor = nullptr;
  FileEntry* last_read = nullptr;
  FileEntry* scratch = nullptr;
  FileEntry* tail = nullptr;

 private:
  // Closes the database files without putting a rewrite in place.
  void drop_open_files();
};

// Whether a listed name is unfit to build a path or a command from: empty,
// "." or "..", or holding a path separator, a drive colon, a wildcard or a
// control character, so that it could name something outside the area's
// directory or change a command.  With `dos_name` (the name goes to a DOS
// program), any name that is no valid 8.3 DOS name too.
bool unsafe_file_name(std::string_view name, bool dos_name = false);
// A name as it may be shown in a log line (control characters as '?').
std::string printable_name(std::string_view name);
// Logs that a text of an entry (`what`: "description", "uploader", "name")
// did not fit its database and was cut to `kept` (`unit`: "bytes",
// "characters", "lines").
void note_cut(FileArea& fa, const FileEntry& e, const char* what, std::size_t kept, const char* unit = "characters");

// Fills `t` with the files, bytes and downloads of the loaded list of `fa`
// and its most downloaded file.
void area_totals(FileArea& fa, AreaTotals& t);
