// The file-database frame: what every storage type shares, and the table
// through which FileArea::open_area / read_area / write_area reach the type
// of the selected area.
//
// A storage type is one StorageOps row, defined in its own source file:
//   fdb_ra.cpp        kRemoteAccessOps   (type 0)
//   fdb_concord.cpp   kConcordOps        (type 1)
//   fdb_filesbbs.cpp  kFilesBbsOps       (type 2)
//   fdb_lora.cpp      kLoraOps           (type 3)
//   fdb_ezycom.cpp    kEzycomOps         (type 4)
//   fdb_telegard.cpp  kTelegard302Ops, kTelegard309Ops (types 5, 6)
//
// Opening: a type lists its files (`files`) and the common frame opens them
// (backup / restore copies, creation of missing files, error lines), or it
// brings an open of its own (`open`).  A file opened for rewriting
// is written beside its name and put in its place by close_area(), so a
// failed rewrite leaves the old database.  The files of a database of
// several files are put in place all together or not at all: a journal
// beside the main file ("<main file>.$$J") lists them while they are
// replaced, and the next open of the area (for reading too) finishes what a
// killed run left of it before it opens a file.
//
// Reading: `read` runs the loop over the open database.  For each record it
// takes a new entry with FileArea::new_entry(), fills it, and calls
// finish_entry().  Everything read from the file is checked: a length is
// clamped to its field, a text longer than its cap is skipped past, an
// offset outside the file gives an error line and no text, a record cut
// short ends the loop with an error line.  A type whose records are not of
// fixed size (so that a bad length would put the rest out of step) stops at
// once.  Every such error line (damaged()) makes the read end as
// kReadDamaged, and nothing is written back over such a database.
//
// Writing: `write` writes the list from the head; removed entries are never
// written.  The frame has already applied REPLACE.CTL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileareas/filearea.h"

class TEV_Config;

namespace fdb {

// ReadResult, the result of FileArea::read_area() and of a type's `read`,
// is declared in filearea.h.

// The longest description a reader takes: as much as the 16-bit length
// fields of the formats can give.  Only a RemoteAccess text (whose file
// holds no lengths) can be longer; it is cut here with a note.
inline constexpr std::size_t kMaxText = 0xFFFF;

// Which FdbFile of the FileArea a database file is opened into.
enum class Slot { filesbbs, main, index, text };
FdbFile& slot(FileArea& fa, Slot s);

// One file of a database for the common open frame.
struct DbFile {
  std::string path;    // DOS name of the file
  std::string backup;  // its backup name; empty: no backup or restore
  Slot slot;
};

struct StorageOps {
  const char* name;
  // The database files in open order (for the common open frame).
  std::vector<DbFile> (*files)(FileArea& fa);
  // An open of the type's own; null: the common frame over `files`.  True
  // when every file is open.
  bool (*open)(FileArea& fa, OpenMode mode);
  // Reads the open database into the list.
  ReadResult (*read)(FileArea& fa);
  // Writes the list into the database opened for rewriting.
  void (*write)(FileArea& fa);
};

extern const StorageOps kRemoteAccessOps;
extern const StorageOps kConcordOps;
extern const StorageOps kFilesBbsOps;
extern const StorageOps kLoraOps;
extern const StorageOps kEzycomOps;
extern const StorageOps kTelegard302Ops;
extern const StorageOps kTelegard309Ops;

// The row of a storage type; nullptr outside 0-6.
const StorageOps* storage_ops(int type);

// --- configuration -------------------------------------------------------

// The body of the run's configuration (an empty body when none is set).
const TEV_Config& config_body();
// The number of the numbered database files (RemoteAccess, LoraBBS,
// Ezycom): the area's `bbs_area` with BBS type 3 (RemoteAccess 2.52), else
// its `area_number`.
int database_number(const FileArea& fa);

// --- opening and closing -------------------------------------------------

// The common open frame: for each file in order, the backup or restore
// copy, the open in the mode's access, creation of a missing file when
// `create_missing_lists` is set (a file that exists is never emptied by
// it), and on a failure the error line, the files opened so far closed
// again and false.  True when every file is open.
bool open_files(FileArea& fa, const std::vector<DbFile>& files, OpenMode mode);
// Opens one database file, deny-none: for reading, or with `rewrite` for
// rewriting (a new file beside it; an existing file that cannot be written
// fails with Err::access, as DOS would).  False with the reason in
// f.file.error().
bool open_file(FdbFile& f, std::string_view path, bool rewrite);
// Closes a file.  A rewritten file is renamed into place unless `discard`
// is set or a write to it failed; then the new file is removed and the old
// one stays.  A failure to put it in place is logged.
void close_file(FileArea& fa, FdbFile& f, bool discard = false);
// Closes every file of the area's database.  When files were rewritten and
// every write succeeded they are put in place, several of them through one
// journal so that the database is the old one or the new one whatever
// moment a run is killed at; when a write failed, no file is replaced.
void close_database(FileArea& fa);
// Finishes (or drops, when it never became complete) a rewrite of the
// database whose journal lies beside its main file.  False with an error
// line when it cannot be finished: the database must then not be opened.
bool recover_database(FileArea& fa, const std::vector<DbFile>& files);
// Name of the file written beside `path` while it is rewritten (when the
// path names no symbolic link).
std::string temp_name(std::string_view path);
// Name of the journal of a rewrite whose main file is `path`.
std::string journal_name(std::string_view path);

// --- reading ---------------------------------------------------------------

// Reads a database file through a window of its bytes, so that a record or
// a text costs a copy, not a system call.  Sequential reads move through the
// file; read_at() and text_at() read at an offset and leave the position.
class Reader {
 public:
  explicit Reader(dos::File& f);
  // The size of the file when the reader was made (-1 on an error).
  std::int64_t size() const { return size_; }
  std::int64_t tell() const { return pos_; }
  void seek(std::int64_t pos) { pos_ = pos; }
  // Up to n bytes at the position, which moves past them; the count read.
  std::size_t read(void* buf, std::size_t n);
  // The next record (cleared first); the count of bytes read as
  // read_record() below.
  std::size_t read_record(codec::Record& r);
  // Up to n bytes at `offset`; the count read (0 outside the file).
  std::size_t read_at(std::int64_t offset, void* buf, std::size_t n);
  // The text of at most n bytes at `offset`, up to its first NUL.
  std::string text_at(std::int64_t offset, std::size_t n);

 private:
  // Makes the window start at `offset`; false when nothing lies there.
  bool fill(std::int64_t offset);

  dos::File& file_;
  std::int64_t size_ = -1;
  std::int64_t pos_ = 0;
  std::vector<char> window_;
  std::int64_t win_at_ = 0;
  std::size_t win_len_ = 0;
};

// Sets the entry's name, upper-cased, from a name read from the database.
// Every name is kept as the BBS listed it (a long name too); the tasks that
// build a path or a command from a name check it first (unsafe_file_name,
// filearea.h).  True.
bool take_name(FileArea& fa, FileEntry& e, std::string_view name);
// Derives the flags every type shares: an empty name makes a comment line,
// and an empty name with a backspace in the description a header line.
void finish_entry(FileEntry& e);
// Sets `d` from DOS date and time words when they form a valid date and
// time; otherwise `d` stays unset.
void set_dos_date(DateTime& d, std::uint16_t date, std::uint16_t time);
// The DOS words of a date; 0 and 0 for an unset date or one outside the
// DOS range (1980-2107).
void dos_words(const DateTime& d, std::uint16_t& date, std::uint16_t& time);
// Reads the next record of a fixed-size record file into `r` (cleared
// first); the count of bytes read: r.size() for a whole record, 0 at the
// end, anything between for a record cut short.
std::size_t read_record(dos::File& f, codec::Record& r);
// Reads up to n bytes at `offset`; the count read (0 at the end, or on an
// error).
std::size_t read_at(dos::File& f, std::int64_t offset, void* buf, std::size_t n);
// The text of a buffer up to its first NUL (or all of it).
std::string text_to_nul(const void* buf, std::size_t n);
// Logs "? [READ_AREA] Damaged file '<file>' in area #<n>: <what>".  The
// read then ends as kReadDamaged, so nothing of the database is rewritten.
void damaged(FileArea& fa, const FdbFile& f, std::string_view what);

// --- bytes of the BBS's records kept as read -----------------------------

// A range of a record that an entry keeps as read (FileEntry::kept_bytes):
// bytes the system does not handle, and the fields that are only kept
// through (the RemoteAccess text field and keywords, the LoraBBS keyword
// text).
struct KeptSpan {
  std::uint16_t offset;
  std::uint16_t length;
};

// The total length of a list of spans.
std::size_t kept_length(std::span<const KeptSpan> spans);
// Appends the bytes of `spans` of a record read from a database of storage
// type `type` to the entry's kept bytes.
void keep_bytes(FileEntry& e, int type, const codec::Record& r, std::span<const KeptSpan> spans);
// Ends the kept bytes of an entry just read: bytes that are all 0 are not
// kept at all (they are what the writer puts there anyway).
void finish_kept(FileEntry& e);
// Copies the kept bytes of an entry, from position `from` of them, into the
// spans of a record being written for storage type `type`; nothing when
// the entry was not read from a database of that type (the bytes then stay
// 0).  Header lines take nothing: their records hold only what the system
// writes.
void restore_bytes(const FileEntry& e, int type, codec::Record& r, std::span<const KeptSpan> spans,
                   std::size_t from = 0);

// The RemoteAccess text field and keyword k (0-4) of an entry read from a
// RemoteAccess database, and the LoraBBS keyword text of one read from a
// LoraBBS database; empty otherwise.
std::string ra_text(const FileEntry& e);
std::string ra_keyword(const FileEntry& e, int k);
std::string lora_keywords(const FileEntry& e);

// --- writing ---------------------------------------------------------------

// The description of an entry up to its first NUL.
std::string_view desc_text(const FileEntry& e);

}  // namespace fdb
