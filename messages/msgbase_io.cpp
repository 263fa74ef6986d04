/*
 * Opens the files of a message base, moves whole records to and from given positions, and takes
 * back what a broken-off post left behind. BaseFile::open stores each file's length and the later
 * steps measure against it: cut_back trims a leftover end and stores the shorter length, and
 * write_failed has the append log truncate the files noted in it. A file must therefore be opened
 * and noted before a failed write can be taken back.
 */
#include "messages/msgbase_io.h"

#include <cinttypes>

#include "messages/msgs.h"

namespace msgbase {

bool BaseFile::open(std::string_view p) {
  path.assign(p);
  if (!file.open(p, dos::Access::read_write, dos::Share::deny_none, dos::Create::open_existing)) return false;
  // A negative length fails the open although the handle is already open; undo skips such a file,
  // having no length to return to.
  size = file.size();
  return size >= 0;
}

bool read_at(dos::File& f, std::int64_t pos, codec::Record& rec) {
  return f.seek(pos) && f.read_exact(rec.data(), rec.size());
}

bool write_at(dos::File& f, std::int64_t pos, const codec::Record& rec) {
  return f.seek(pos) && f.write(rec.data(), rec.size());
}

void AppendLog::undo() {
  for (BaseFile* f : files_)
    if (f->file.is_open() && f->size >= 0) f->file.truncate(f->size);
}

// With n = 10 and record = 187 the base is 1870: size 1870 gives none, 1900 partial, 2057 record,
// while 1800 or 2058 gives other.
Tail tail_after(std::int64_t size, std::int64_t n, std::int64_t record) {
  const std::int64_t base = n * record;
  if (size == base) return Tail::none;
  if (size > base && size < base + record) return Tail::partial;
  if (size == base + record) return Tail::record;
  return Tail::other;
}

// Record, partial, none passes; none, partial does not, because a later file has grown while an
// earlier one has not. Starting `before` at record lets the first file end in a part.
bool torn_post(std::initializer_list<Tail> tails) {
  // Each file is written once, after the one before it is whole.
  Tail before = Tail::record;
  bool any = false;
  for (Tail t : tails) {
    if (t == Tail::other || (t != Tail::none && before != Tail::record)) return false;
    any = any || t != Tail::none;
    before = t;
  }
  return any;
}

bool TextSource::open(std::string_view path) {
  return file_.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing);
}

// On -1 some pieces may already be in `out`, so the caller has to cut it back.
std::int64_t TextSource::copy_to(dos::File& out) {
  char buf[256];
  std::int64_t total = 0;
  for (;;) {
    long got = file_.read(buf, sizeof buf);
    if (got < 0) return -1;
    if (got == 0) return total;
    if (!out.write(buf, static_cast<std::size_t>(got))) return -1;
    total += got;
  }
}

bool Writer::open_failed(const std::string& path, dos::Err why) {
  m_.util.logf(kLogMinimal, "? %s Unable to open '%s' - (%s)", tag_, path.c_str(), dos::err_text(why));
  return false;
}

bool Writer::open_failed(const std::string& path) {
  m_.util.logf(kLogMinimal, "? %s Unable to open '%s'", tag_, path.c_str());
  return false;
}

bool Writer::bad_length(const BaseFile& f, const char* what) {
  m_.util.logf(kLogMinimal, "? %s %s of '%s' (%" PRId64 " bytes), message not posted", tag_, what, f.path.c_str(),
               f.size);
  return false;
}

bool Writer::write_failed(const BaseFile& f) {
  m_.util.logf(kLogMinimal, "? %s Unable to write '%s' - (%s)", tag_, f.path.c_str(), dos::err_text(f.file.error()));
  appended_.undo();
  return false;
}

bool Writer::cut_back(std::initializer_list<Cut> cuts, const char* also) {
  std::string what;
  for (const Cut& c : cuts) {
    // A file another program changed meanwhile (one shared by every area)
    // is left to it.
    if (c.file->size <= c.length || c.file->file.size() != c.file->size) continue;
    if (!c.file->file.truncate(c.length)) return write_failed(*c.file);
    if (!what.empty()) what += ", ";
    what += "'" + c.file->path + "' to " + std::to_string(c.length) + " bytes";
    // The stored length follows the cut, so a later undo returns to the trimmed end and not to the
    // torn one.
    c.file->size = c.length;
  }
  if (also) what += what.empty() ? also : std::string(", ") + also;
  if (what.empty()) return true;
  m_.util.logf(kLogMinimal, "%s Unfinished message of an interrupted post removed: %s", tag_, what.c_str());
  return true;
}

bool Writer::lock_first_byte(BaseFile& f, ByteLock& guard, bool reason) {
  if (guard.take(f.file, 0)) return true;
  if (reason)
    m_.util.logf(kLogMinimal, "? %s Unable to lock '%s' - (%s)", tag_, f.path.c_str(), dos::err_text(f.file.error()));
  else
    m_.util.logf(kLogMinimal, "? %s Unable to lock '%s'", tag_, f.path.c_str());
  return false;
}

}  // namespace msgbase
