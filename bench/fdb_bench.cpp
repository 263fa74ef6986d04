// How fast and how lean the file databases are read and written back.
//
//   fdb_bench [entries]      (default 100000)
//
// For each of the seven storage types a database of the given number of
// entries is made in a scratch drive (descriptions of one to five lines,
// the RemoteAccess headers with a CRC word as the BBS keeps it), then read
// and written back through FileArea (open, read, close, open for
// rewriting, write, close), and the same files are copied with
// FileUtil::copyfile onto copies made before (so both replace existing
// files).  Timings are the best of three runs.  Each type runs
// in a child process of its own, so that its peak memory (the growth of
// ru_maxrss, and the heap the list holds by mallinfo2) is its own.
//
// Goals: read plus write at most 3 times the copy (2.5 times for
// FILES.BBS); peak memory at most twice the database's size on disk plus
// 16 MB.  The exit code is 1 when a goal is missed.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_random.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/records.h"
#include "core/utility.h"
#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "testing/sandbox.h"

namespace {

using testing_support::Sandbox;

constexpr double kMegabyte = 1024.0 * 1024.0;

using Random = BenchRandom;

const char* const kWords[] = {"The",    "best",    "shareware", "utility", "for",     "your",   "BBS",   "with",
                              "source", "archive", "manager",   "fast",    "new",     "version", "game",  "of",
                              "DOS",    "tools",   "doors",     "ANSI",    "editor",  "and",    "more",  "files",
                              "list",   "offline", "reader",    "QWK",     "support", "mail",   "fixes", "update"};
const char* const kUploaders[] = {"Sysop", "John Doe", "Mary Smith", "Anonymous", "Peter Miller", "Jane Roe"};

struct TypeCase {
  FileBaseType type;
  const char* name;
  const char* line_break;
  double goal;  // read plus write at most this many times the copy
};

const TypeCase kTypes[] = {
    {kFdbRemoteAccess, "RemoteAccess", "\r\n", 3.0}, {kFdbConcord, "Concord", "\r\n", 3.0},
    {kFdbFilesBbs, "FILES.BBS", "\n", 2.5},          {kFdbLora, "LoraBBS", "\n", 3.0},
    {kFdbEzycom, "Ezycom", "\r", 3.0},               {kFdbTelegard302, "Telegard 3.02", "\n", 3.0},
    {kFdbTelegard309, "Telegard 3.09g", "\n", 3.0},
};

// One description of one to five lines of at most 45 characters.
std::string description(Random& rnd, const char* line_break) {
  std::string out;
  const int lines = 1 + rnd.below(5);
  for (int l = 0; l < lines; ++l) {
    std::string line;
    for (;;) {
      const char* w = kWords[rnd.below(static_cast<int>(std::size(kWords)))];
      if (line.size() + 1 + std::string(w).size() > 45) break;
      if (!line.empty()) line += ' ';
      line += w;
    }
    out += line;
    out += line_break;
  }
  return out;
}

// The area record of the benchmark for a storage type.
void set_area(FileArea& fa, FileBaseType type) {
  fa.area = TEV_FileAreaDef();
  fa.area.set_area_name("Benchmark area");
  fa.area.set_storage_type(type);
  fa.area.set_download_path("C:\\FILES\\");
  fa.area.set_lora_tag("BENCH");
  if (type == kFdbConcord) fa.area.set_list_file("CONC");
  if (type == kFdbFilesBbs) fa.area.set_list_file("C:\\FILES\\FILES.BBS");
  if (type == kFdbTelegard302 || type == kFdbTelegard309) fa.area.set_list_file("C:\\TG\\AREA");
  fa.area_number = 1;
}

// The database files of a type (DOS names), as the writer makes them.
std::vector<std::string> database_files(FileBaseType type) {
  switch (type) {
    case kFdbRemoteAccess:
      return {"C:\\FDB\\HDR\\FDB1.HDR", "C:\\FDB\\IDX\\FDB1.IDX", "C:\\FDB\\TXT\\FDB1.TXT"};
    case kFdbConcord:
      return {"C:\\FDB\\CONC.HDR", "C:\\FDB\\CONC.TXT"};
    case kFdbFilesBbs:
      return {"C:\\FILES\\FILES.BBS"};
    case kFdbLora:
      return {"C:\\FDB\\$$$1.FDB"};
    case kFdbEzycom:
      return {"C:\\FDB\\AREA1\\FLH00001.BBS", "C:\\FDB\\AREA1\\FLT00001.BBS"};
    case kFdbTelegard302:
      return {"C:\\TG\\AREA.FB", "C:\\TG\\AREA.FBE"};
    case kFdbTelegard309:
      return {"C:\\TG\\AREA.FA", "C:\\TG\\AREA.FAD"};
  }
  return {};
}

// Builds the database of `count` entries through the writer, then gives
// every RemoteAccess header a CRC word at 17 as the BBS does (bytes the
// system keeps as read).
bool build(const TypeCase& t, int count) {
  Random rnd(12345);
  FileArea fa;
  set_area(fa, t.type);
  FileEntry* first = nullptr;
  FileEntry* last = nullptr;
  for (int i = 0; i < count; ++i) {
    FileEntry* e = new FileEntry();
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    e->name = name;
    e->uploader = kUploaders[rnd.below(static_cast<int>(std::size(kUploaders)))];
    e->description = description(rnd, t.line_break);
    e->size = 1000 + rnd.below(5000000);
    e->downloads = static_cast<std::uint16_t>(rnd.below(500));
    e->upload_date.set_fields(1990 + rnd.below(30), 1 + rnd.below(12), 1 + rnd.below(28), rnd.below(24),
                              rnd.below(60), 2 * rnd.below(30));
    e->file_date = e->upload_date;
    e->last_dl_date.set_fields(2020, 1 + rnd.below(12), 1 + rnd.below(28), 0, 0, 0);
    if (last) last->next = e;
    else first = e;
    last = e;
  }
  fa.append_entries(first);
  if (!fa.open_area(kOpenRewrite)) return false;
  fa.write_area();
  fa.close_area();
  fa.free_entries();

  if (t.type == kFdbRemoteAccess) {
    dos::File f;
    if (!f.open("C:\\FDB\\HDR\\FDB1.HDR", dos::Access::read_write)) return false;
    const std::int64_t records = f.size() / 194;
    std::vector<std::uint8_t> all(static_cast<std::size_t>(records * 194));
    if (!f.read_exact(all.data(), all.size())) return false;
    for (std::int64_t r = 0; r < records; ++r) codec::put_u32(all.data(), all.size(), r * 194 + 17, rnd.next() | 1);
    if (!f.seek(0) || !f.write(all.data(), all.size())) return false;
  }
  return true;
}

std::int64_t size_on_disk(FileBaseType type) {
  std::int64_t total = 0;
  for (const std::string& f : database_files(type)) total += std::max<std::int64_t>(0, dos::file_size(f));
  return total;
}

// The best of `runs` timings of a step; a step gives its own time through
// `took` when only a part of it counts.
double seconds_of(const std::function<bool(double& took)>& step, int runs, bool& ok) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    double took = -1;
    if (!step(took)) ok = false;
    if (took < 0) took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, took);
  }
  return best;
}

long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What a child reports back through its pipe.
struct Figures {
  bool ok = false;
  std::int64_t entries = 0;
  double read_write = 0;  // seconds
  long rss_growth_kb = 0;
  std::size_t list_heap = 0;  // bytes the loaded list holds
};

// Reads and writes back the database of one type in this process.
Figures read_and_write(FileBaseType type) {
  Figures f;
  f.ok = true;
  const long rss_before = max_rss_kb();
  const std::size_t heap_before = heap_in_use();
  FileArea fa;
  auto step = [&](double& took) {
    using clock = std::chrono::steady_clock;
    set_area(fa, type);
    const auto start = clock::now();
    if (!fa.open_area(kOpenRead)) return false;
    const std::int16_t r = fa.read_area();
    fa.close_area();
    if (r != 0) return false;
    const auto loaded = clock::now();
    // The bench's own look at the list is not timed.
    f.list_heap = std::max(f.list_heap, heap_in_use() - heap_before);
    std::int64_t n = 0;
    for (FileEntry* e = fa.head; e; e = e->next) ++n;
    f.entries = n;
    const auto writing = clock::now();
    if (!fa.open_area(kOpenRewrite)) return false;
    fa.write_area();
    fa.close_area();
    fa.free_entries();
    took = std::chrono::duration<double>(loaded - start).count() +
           std::chrono::duration<double>(clock::now() - writing).count();
    return true;
  };
  f.read_write = seconds_of(step, 3, f.ok);
  f.rss_growth_kb = max_rss_kb() - rss_before;
  return f;
}

// Builds a database in a child process, so that this process never holds
// a list and the children that measure start small.
bool build_in_child(const TypeCase& t, int count) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(build(t, count) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs read_and_write in a child process.
Figures in_child(FileBaseType type) {
  int fds[2];
  Figures f;
  if (pipe(fds) != 0) return f;
  const pid_t pid = fork();
  if (pid < 0) return f;
  if (pid == 0) {
    close(fds[0]);
    Figures got = read_and_write(type);
    ssize_t w = write(fds[1], &got, sizeof got);
    _exit(w == static_cast<ssize_t>(sizeof got) ? 0 : 1);
  }
  close(fds[1]);
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) f.ok = false;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: fdb_bench [entries]\n");
    return 2;
  }
  Sandbox box('C');
  for (const char* d : {"TEV", "FDB/HDR", "FDB/IDX", "FDB/TXT", "FDB/AREA1", "FILES", "TG"}) box.mkdir(d);
  Config cfg;
  cfg.body.set_system_path("C:\\TEV\\");
  cfg.body.set_log_file("C:\\TEV\\TEV.LOG");
  cfg.body.set_filebase_path("C:\\FDB\\");
  cfg.body.set_create_missing_lists(1);
  cfg.body.set_dl_counter_width(2);
  cfg.body.set_counter_open('[');
  cfg.body.set_counter_close(']');
  cfg.body.set_continuation_chars("+-!|");
  cfg.body.set_continuation_column(2);
  set_run_config(&cfg);
  set_run_log_enabled(false);

  std::printf("%d entries per database\n\n", count);
  std::printf("%-15s %9s %9s %9s %7s %5s %10s %10s %10s %8s %s\n", "type", "disk MB", "r+w ms", "copy ms", "ratio",
              "goal", "peak MB", "list MB", "limit MB", "B/entry", "goals");
  bool all_met = true;
  for (const TypeCase& t : kTypes) {
    if (!build_in_child(t, count)) {
      std::printf("%-15s could not build the database\n", t.name);
      all_met = false;
      continue;
    }
    const std::int64_t disk = size_on_disk(t.type);
    bool copy_ok = true;
    const std::vector<std::string> files = database_files(t.type);
    // A first copy makes the targets, so that every timed copy replaces an
    // existing file as the rewrite does.
    auto copy_all = [&](double&) {
      for (const std::string& f : files)
        if (!FileUtil::copyfile(f, f + ".CPY")) return false;
      return true;
    };
    seconds_of(copy_all, 1, copy_ok);
    const double copy = seconds_of(copy_all, 3, copy_ok);
    for (const std::string& f : files) dos::remove_file(f + ".CPY");
    const Figures got = in_child(t.type);
    if (!got.ok || !copy_ok || got.entries != count) {
      std::printf("%-15s failed (%lld entries read)\n", t.name, static_cast<long long>(got.entries));
      all_met = false;
      continue;
    }
    const double ratio = got.read_write / copy;
    const double peak_mb = got.rss_growth_kb / 1024.0;
    const double limit_mb = 2.0 * static_cast<double>(disk) / kMegabyte + 16.0;
    const bool met = ratio <= t.goal && peak_mb <= limit_mb;
    all_met = all_met && met;
    std::printf("%-15s %9.1f %9.1f %9.1f %7.2f %5.1f %10.1f %10.1f %10.1f %8.0f %s\n", t.name,
                static_cast<double>(disk) / kMegabyte, got.read_write * 1000, copy * 1000, ratio, t.goal, peak_mb,
                static_cast<double>(got.list_heap) / kMegabyte, limit_mb,
                static_cast<double>(got.list_heap) / count, met ? "met" : "MISSED");
    // The next type starts from an empty drive.
    for (const std::string& f : files) dos::remove_file(f);
  }
  std::printf("\nr+w: open, read, close, open for rewriting, write, close (best of 3); copy: copyfile of the\n"
              "same files (best of 3); peak: growth of ru_maxrss in a child doing the three runs; list: heap\n"
              "held by the loaded list (mallinfo2); limit: twice the size on disk plus 16 MB.\n");
  set_run_config(nullptr);
  return all_met ? 0 : 1;
}
