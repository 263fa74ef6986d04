#include "core/tracking.h"

#include <algorithm>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "core/utility.h"
#include "platform/dos_file.h"

namespace {

constexpr std::int64_t kRec = static_cast<std::int64_t>(TEV_FileTracking::kSize);

// Both the search and the update hold the file alone, so two runs can never
// append the same path twice or write over each other's records.
bool open_tracking(dos::File& f, dos::Create create) {
  std::string path = tracking_file_path();
  if (path.empty()) return false;
  return f.open(path, dos::Access::read_write, dos::Share::deny_all, create);
}

}  // namespace

std::string tracking_file_path() {
  Config* cfg = run_config();
  if (!cfg) return {};
  std::string dir = cfg->body.system_path();
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  return dir + "TRACKING.TEV";
}

TEV_FileTracking& find_tracking_entry(std::string_view file_path) {
  static TEV_FileTracking rec;
  rec.clear();
  const std::uint32_t key = Crc32::crc32_upper(file_path);

  dos::File f;
  if (!open_tracking(f, dos::Create::open_or_create)) return rec;
  const std::int64_t size = f.size();
  if (size < 0) return rec;
  // A torn last record (an append cut short) is not a record: it is left
  // out of the search and the next append goes over it.
  const std::int64_t whole = size / kRec;

  constexpr std::int64_t kChunkRecords = 512;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kChunkRecords * kRec));
  if (!f.seek(0)) return rec;
  for (std::int64_t first = 0; first < whole; first += kChunkRecords) {
    const std::int64_t n = std::min(kChunkRecords, whole - first);
    if (!f.read_exact(buf.data(), static_cast<std::size_t>(n * kRec))) return rec;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* p = buf.data() + i * kRec;
      if (codec::u32(p, TEV_FileTracking::kSize, TEV_FileTracking::Off::key) != key) continue;
      std::copy(p, p + kRec, rec.data());
      // The number is the record's place in the file, whatever was stored.
      rec.set_record_no(static_cast<std::uint32_t>(first + i + 1));
      return rec;
    }
  }

  if (whole >= 0xFFFFFFFFLL) return rec;
  rec.set_key(key);
  rec.set_record_no(static_cast<std::uint32_t>(whole + 1));
  if (!f.seek(whole * kRec) || !f.write(rec.data(), rec.size())) {
    f.truncate(whole * kRec);
    rec.clear();
  }
  return rec;
}

int update_tracking_entry(const TEV_FileTracking& rec) {
  const std::uint32_t n = rec.record_no();
  if (n < 1) return 0;
  dos::File f;
  if (!open_tracking(f, dos::Create::open_existing)) return 0;
  const std::int64_t at = (static_cast<std::int64_t>(n) - 1) * kRec;
  const std::int64_t size = f.size();
  if (size < 0 || at + kRec > size) return 0;
  if (!f.seek(at) || !f.write(rec.data(), rec.size())) return 0;
  return 1;
}
