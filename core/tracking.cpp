#include "core/tracking.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "core/utility.h"
#include "platform/dos_file.h"

namespace {

constexpr std::int64_t kRec = static_cast<std::int64_t>(TEV_FileTracking::kSize);

// What tells one state of the file from another: a record appended or
// written by anyone, or the file replaced, changes at least one of these.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t size = -1;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

bool stamp_of(const dos::File& f, Stamp& s) {
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return false;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = static_cast<std::int64_t>(st.st_size);
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return true;
}

// The keys of TRACKING.TEV, read once and kept in step with the appends
// and updates made here.  It stands for the file only while the file's
// stamp is the one taken after the last read or write made here; a file
// that changed behind it is read again.
struct Index {
  bool valid = false;
  std::string path;  // DOS path of the file it was read from
  Stamp stamp;
  std::int64_t whole = 0;                                   // whole records in the file
  std::unordered_map<std::uint32_t, std::uint32_t> first;  // key -> number of its first record

  void drop() {
    valid = false;
    first.clear();
  }
  bool matches(const std::string& p, const Stamp& s) const { return valid && path == p && stamp == s; }
};

Index g_index;
std::uint64_t g_records_read = 0;

// The file a TrackingHold keeps open, and how many holds are alive.
struct Held {
  int depth = 0;
  std::string path;
  dos::File file;
};
Held g_held;

// Reads every whole record of the open file into the index.  A torn last
// record (an append cut short) is not a record: it is left out, and the
// next append goes over it.
bool load_index(Index& ix, dos::File& f, const std::string& path, const Stamp& stamp) {
  ix.drop();
  const std::int64_t whole = stamp.size / kRec;
  constexpr std::int64_t kChunkRecords = 4096;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kChunkRecords * kRec));
  if (!f.seek(0)) return false;
  ix.first.reserve(static_cast<std::size_t>(whole));
  for (std::int64_t done = 0; done < whole; done += kChunkRecords) {
    const std::int64_t n = std::min(kChunkRecords, whole - done);
    if (!f.read_exact(buf.data(), static_cast<std::size_t>(n * kRec))) {
      ix.drop();
      return false;
    }
    g_records_read += static_cast<std::uint64_t>(n);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint32_t key = codec::u32(buf.data() + i * kRec, TEV_FileTracking::kSize, TEV_FileTracking::Off::key);
      ix.first.try_emplace(key, static_cast<std::uint32_t>(done + i + 1));
    }
  }
  ix.path = path;
  ix.stamp = stamp;
  ix.whole = whole;
  ix.valid = true;
  return true;
}

// Both the search and the update hold the file alone, so two runs can never
// append the same path twice or write over each other's records.
bool open_tracking(dos::File& f, const std::string& path, dos::Create create) {
  if (path.empty()) return false;
  return f.open(path, dos::Access::read_write, dos::Share::deny_all, create);
}

// One record at a byte position, in one system call each.
bool read_at(dos::File& f, std::int64_t at, codec::Record& rec) {
  return ::pread(f.fd(), rec.data(), rec.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(rec.size());
}
bool write_at(dos::File& f, std::int64_t at, const codec::Record& rec) {
  return ::pwrite(f.fd(), rec.data(), rec.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(rec.size());
}

// The open file for a call: the held one when a hold is alive for the same
// path (`held` then tells that it may not be closed), else one opened here.
dos::File* file_for(const std::string& path, dos::File& own, dos::Create create, bool& held) {
  held = g_held.depth > 0 && g_held.file.is_open() && g_held.path == path;
  if (held) return &g_held.file;
  return open_tracking(own, path, create) ? &own : nullptr;
}

}  // namespace

TrackingHold::TrackingHold() {
  if (g_held.depth++ > 0) return;
  g_held.path = tracking_file_path();
  if (!open_tracking(g_held.file, g_held.path, dos::Create::open_or_create)) {
    g_held.file.close();
    return;
  }
  // What changed before the hold began is read anew.
  Stamp now;
  if (!stamp_of(g_held.file, now) || !g_index.matches(g_held.path, now)) g_index.drop();
}

TrackingHold::~TrackingHold() {
  if (--g_held.depth > 0) return;
  g_held.file.close();
  // Others may change the file from now on: the index is checked again.
  g_index.drop();
}

std::string tracking_file_path() {
  Config* cfg = run_config();
  if (!cfg) return {};
  std::string dir = cfg->body.system_path();
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  return dir + "TRACKING.TEV";
}

std::uint64_t tracking_records_read() { return g_records_read; }

TEV_FileTracking& find_tracking_entry(std::string_view file_path) {
  static TEV_FileTracking rec;
  rec.clear();
  const std::uint32_t key = Crc32::crc32_upper(file_path);

  const std::string path = tracking_file_path();
  dos::File own;
  bool held = false;
  dos::File* fp = file_for(path, own, dos::Create::open_or_create, held);
  if (!fp) return rec;
  dos::File& f = *fp;
  Index& ix = g_index;
  // While the file is held nobody else can change it: the index stands
  // without a look at the file's stamp.
  Stamp stamp;
  if (held && ix.valid && ix.path == path) stamp = ix.stamp;
  else if (!stamp_of(f, stamp)) return rec;

  // A found record is read from its place, so flags written by others are
  // seen; should its key not be the one looked for, the file changed in a
  // way its stamp did not show, and it is read anew once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if ((attempt > 0 || !ix.matches(path, stamp)) && !load_index(ix, f, path, stamp)) return rec;
    auto it = ix.first.find(key);
    if (it == ix.first.end()) break;
    const std::uint32_t n = it->second;
    if (!read_at(f, (static_cast<std::int64_t>(n) - 1) * kRec, rec)) {
      rec.clear();
      ix.drop();
      return rec;
    }
    ++g_records_read;
    if (rec.key() == key) {
      // The number is the record's place in the file, whatever was stored.
      rec.set_record_no(n);
      return rec;
    }
    rec.clear();
    if (attempt > 0) {
      ix.drop();
      return rec;
    }
  }

  const std::int64_t whole = ix.whole;
  if (whole >= 0xFFFFFFFFLL) return rec;
  rec.set_key(key);
  rec.set_record_no(static_cast<std::uint32_t>(whole + 1));
  if (!f.seek(whole * kRec) || !f.write(rec.data(), rec.size())) {
    f.truncate(whole * kRec);
    rec.clear();
    ix.drop();
    return rec;
  }
  ix.first.emplace(key, static_cast<std::uint32_t>(whole + 1));
  ix.whole = whole + 1;
  if (held) ix.stamp.size = ix.whole * kRec;
  else if (!stamp_of(f, ix.stamp)) ix.drop();
  return rec;
}

int update_tracking_entry(const TEV_FileTracking& rec) {
  const std::uint32_t n = rec.record_no();
  if (n < 1) return 0;
  const std::string path = tracking_file_path();
  dos::File own;
  bool held = false;
  dos::File* fp = file_for(path, own, dos::Create::open_existing, held);
  if (!fp) return 0;
  dos::File& f = *fp;
  const std::int64_t at = (static_cast<std::int64_t>(n) - 1) * kRec;
  Index& ix = g_index;
  const bool held_in_step = held && ix.valid && ix.path == path;
  const std::int64_t size = held_in_step ? ix.whole * kRec : f.size();
  if (size < 0 || at + kRec > size) return 0;

  Stamp before;
  const bool in_step = held_in_step || (stamp_of(f, before) && ix.matches(path, before));
  if (!write_at(f, at, rec)) {
    ix.drop();
    return 0;
  }
  // The index stays good when the record keeps the key it had there.
  auto it = in_step ? ix.first.find(rec.key()) : ix.first.end();
  if (it == ix.first.end() || it->second != n) ix.drop();
  else if (!held && !stamp_of(f, ix.stamp)) ix.drop();
  return 1;
}
