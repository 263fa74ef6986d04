// How the listing tasks scale with the size of an area.
//
//   listing_bench [entries] [tracked]      (defaults 100000 and entries)
//
// Builds a RemoteAccess area of `entries` entries and a directory of as
// many files on a scratch drive: nine in ten of the files are listed, the
// other tenth of the list names files that are gone, one entry in twenty
// carries the BBS's deleted mark, and half of the files have lower-case
// host names (found without regard to case).  Then it times sort_area,
// adopt_files, remove_orphans and pack_area, each on a freshly loaded list,
// beside a plain std::sort of the same names, and `tracked` look-ups in
// TRACKING.TEV (first appending a record per file, then finding them all).
//
// Everything runs at the full size and at a tenth of it: a step that grows
// by more than kMaxGrowth for ten times the work is no n log n step.  The
// exit code is 1 when one of them grows faster.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_random.h"
#include "core/tracking.h"
#include "fileareas/filearea.h"
#include "fileareas/listing_tasks.h"
#include "testing/fdb_fixtures.h"

namespace {

using testing_support::FdbEnv;
using testing_support::RaEntry;

// n log n gives about 12 for ten times the work; quadratic 100.
constexpr double kMaxGrowth = 30.0;

using Random = BenchRandom;

const char* const kExts[] = {".ZIP", ".ARJ", ".LZH", ".EXE", ".TXT", ".RAR", ".GIF", ""};

// `count` different 8.3 names in no particular order.
std::vector<std::string> make_names(std::size_t count, Random& r) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string n;
    const int len = 3 + r.below(6);
    for (int i = 0; i < len; ++i) n += kChars[r.below(sizeof kChars - 1)];
    n += kExts[r.below(sizeof kExts / sizeof kExts[0])];
    // Names that the listing tasks leave out on purpose are not wanted here.
    if (n.starts_with("FILES") || !seen.insert(n).second) continue;
    out.push_back(n);
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The best of `runs` runs of `body`, each after `prepare` (not timed).
double best_of(int runs, const std::function<void()>& prepare, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

struct Figures {
  std::size_t entries = 0;
  double std_sort = 0, read = 0, sort = 0, adopt = 0, orphans = 0, pack = 0, write = 0;
  std::size_t tracked = 0;
  double track_new = 0, track_found = 0, track_update = 0;
  std::size_t adopted = 0, orphaned = 0, packed = 0;
};

Figures run(std::size_t entries, std::size_t tracked, int runs) {
  Figures fig;
  fig.entries = entries;
  fig.tracked = tracked;
  FdbEnv env;
  env.box.mkdir("FILES");

  Random r(20240305);
  const std::size_t listed = entries - entries / 10;  // the rest of the files wait for adoption
  const std::vector<std::string> files = make_names(entries + entries / 10, r);
  // files[0, entries) are on disk; files[entries, ...) are only listed.
  const std::string dir = env.box.host("FILES") + "/";
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string host = i % 2 ? lower(files[i]) : files[i];
    const int fd = ::open((dir + host).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) std::abort();
    ::close(fd);
  }

  std::vector<RaEntry> list;
  std::vector<std::string> list_names;
  auto add = [&](const std::string& name, std::size_t i) {
    RaEntry e;
    e.name = name;
    e.size = 1;
    e.file_date = testing_support::dos_date(1990 + static_cast<int>(i % 30), 1 + static_cast<int>(i % 12), 1);
    e.upload_date = e.file_date;
    e.attr = i % 20 == 7 ? 0x01 : 0;
    e.description = "A file\r\n";
    list.push_back(std::move(e));
    list_names.push_back(name);
  };
  for (std::size_t i = 0; i < listed; ++i) add(files[i], i);
  for (std::size_t i = entries; list.size() < entries; ++i) add(files[i], i);
  {
    testing_support::RaFiles db = testing_support::build_ra(list);
    env.box.write("FDB/HDR/FDB1.HDR", db.hdr);
    env.box.write("FDB/IDX/FDB1.IDX", db.idx);
    env.box.write("FDB/TXT/FDB1.TXT", db.txt);
  }

  TEV_FileAreaDef rec;
  rec.set_area_name("Bench");
  rec.set_storage_type(kFdbRemoteAccess);
  rec.set_download_path("C:\\FILES\\");
  FileArea fa;
  auto load = [&] {
    fa.free_entries();
    fa.area = rec;
    fa.area_number = 1;
    if (!fa.open_area(kOpenRead)) std::abort();
    if (fa.read_area() != 0) std::abort();
    fa.close_area();
  };
  auto count = [&](bool removed) {
    std::size_t n = 0;
    for (FileEntry* e = fa.head; e; e = e->next) n += removed ? e->is_removed() : 1;
    return n;
  };

  fig.std_sort = best_of(
      runs, [] {},
      [&] {
        std::vector<std::string> names = list_names;
        std::sort(names.begin(), names.end());
      });
  fig.read = best_of(runs, [&] { fa.free_entries(); }, load);
  fig.sort = best_of(runs, load, [&] { sort_area(fa, 0); });
  fig.adopt = best_of(runs, load, [&] { adopt_files(fa); });
  fig.adopted = count(false) - entries;
  fig.orphans = best_of(runs, load, [&] { remove_orphans(fa); });
  fig.orphaned = count(true);
  fig.pack = best_of(runs, load, [&] { pack_area(fa); });
  fig.packed = count(true);
  fig.write = best_of(runs, load, [&] {
    if (!fa.open_area(kOpenRewrite)) std::abort();
    fa.write_area();
    fa.close_area();
  });
  fa.free_entries();

  if (tracked) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < tracked; ++i) paths.push_back("C:\\FILES\\" + files[i % files.size()] +
                                                              (i < files.size() ? "" : std::to_string(i)));
    // As an area's archive pass does: the file is held for the stretch.
    TrackingHold hold;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& p : paths)
      if (find_tracking_entry(p).record_no() == 0) std::abort();
    fig.track_new = seconds_since(start);
    const auto again = std::chrono::steady_clock::now();
    for (const std::string& p : paths)
      if (find_tracking_entry(p).record_no() == 0) std::abort();
    fig.track_found = seconds_since(again);
    const auto update = std::chrono::steady_clock::now();
    for (const std::string& p : paths) {
      TEV_FileTracking& t = find_tracking_entry(p);
      t.set_flags(kTrackVirusScanned);
      if (!update_tracking_entry(t)) std::abort();
    }
    fig.track_update = seconds_since(update);
  }
  return fig;
}

// The cost a look-up may have while TRACKING.TEV is held.
constexpr double kMaxLookupMicros = 2.0;

bool row(const char* what, double small, double big, double base) {
  const double growth = small > 0 ? big / small : 0;
  const bool ok = small < 1e-3 || growth <= kMaxGrowth;  // too short to tell: fine
  std::printf("  %-26s %10.4f s %10.4f s %8.1fx %9.1f%s\n", what, small, big, growth, base > 0 ? big / base : 0.0,
              ok ? "" : "   <-- grows faster than n log n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const std::size_t tracked = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : entries;
  if (entries < 100) {
    std::fprintf(stderr, "usage: listing_bench [entries >= 100] [tracked]\n");
    return 2;
  }
  const Figures small = run(entries / 10, tracked / 10, 3);
  const Figures big = run(entries, tracked, 3);

  std::printf("Listing tasks, best of 3 runs, each on a freshly loaded list\n");
  std::printf("  %-26s %12s %12s %9s %9s\n", "", std::to_string(small.entries).c_str(),
              std::to_string(big.entries).c_str(), "growth", "/std::sort");
  bool ok = true;
  row("std::sort of the names", small.std_sort, big.std_sort, big.std_sort);
  row("read_area (not a task)", small.read, big.read, big.std_sort);
  ok &= row("sort_area", small.sort, big.sort, big.std_sort);
  ok &= row("adopt_files", small.adopt, big.adopt, big.std_sort);
  ok &= row("remove_orphans", small.orphans, big.orphans, big.std_sort);
  ok &= row("pack_area", small.pack, big.pack, big.std_sort);
  row("write_area (not a task)", small.write, big.write, big.std_sort);
  std::printf("  adopted %zu, orphans %zu, packed %zu of %zu entries\n", big.adopted, big.orphaned, big.packed,
              big.entries);
  if (big.tracked) {
    std::printf("TRACKING.TEV, one pass over %zu and %zu paths\n", small.tracked, big.tracked);
    ok &= row("find_tracking_entry, new", small.track_new, big.track_new, big.std_sort);
    ok &= row("find_tracking_entry, found", small.track_found, big.track_found, big.std_sort);
    ok &= row("found and updated", small.track_update, big.track_update, big.std_sort);
    const double per_lookup_us = big.track_found / static_cast<double>(big.tracked) * 1e6;
    const bool fast = per_lookup_us <= kMaxLookupMicros;
    std::printf("  %.2f us per look-up of a found path (goal %.0f us), %.2f us with its update%s\n", per_lookup_us,
                kMaxLookupMicros, big.track_update / static_cast<double>(big.tracked) * 1e6,
                fast ? "" : "   <-- over the goal");
    ok &= fast;
  }
  std::printf(ok ? "every step n log n or better\n" : "a step grows faster than n log n\n");
  return ok ? 0 : 1;
}
