// How fast the log reader gets through a large BBS log.
//
//   logreader_bench [megabytes] [--reference DIR]      (default 200)
//
// Writes a RemoteAccess log of the given size into a scratch drive, reads
// it with read_logs from its start and compares that with `grep -c .` over
// the same file.  Then 1 MB of further calls is appended and the resumed
// read is compared with reading a 1 MB log from its start.  Every timing is
// the best of a few runs; the bytes the process read (from /proc/self/io)
// show that a resumed read seeks instead of reading the log again.
//
// Goals: the full read takes at most 3 times as long as grep, and the
// resumed read costs no more than reading the 1 MB that was added.  The exit
// code is 1 when a goal is missed.
//
// Every reading of the same log must write the same bytes: the statistics
// files and LOGS.TEV of each timed run are compared with those of the first.
// With --reference DIR they are also compared with the files an earlier
// build kept there (the first run with an empty DIR keeps them), so a
// faster reader is seen to write exactly what the old one wrote.  A
// difference is reported and makes the exit code 1.
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_random.h"
#include "batch/logreader.h"
#include "core/config.h"
#include "core/records.h"
#include "core/utility.h"
#include "platform/dos_file.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

using testing_support::EnvGuard;
using testing_support::Sandbox;

constexpr std::int64_t kMegabyte = 1024 * 1024;
// The full read against grep over the same file.
constexpr double kGrepGoal = 3.0;

using Random = BenchRandom;

const char* const kFirstNames[] = {"John", "Mary", "Peter", "Susan", "Mike", "Linda", "Dave", "Karen", "Bob",
                                   "Nancy", "Tom", "Lisa", "Frank", "Carol", "Joe", "Anne", "Ray", "Julie"};
const char* const kLastNames[] = {"Doe", "Smith", "Miller", "Jones", "Brown", "Wilson", "Taylor", "Clark",
                                  "Walker", "Young", "King", "Wright", "Scott", "Green", "Baker", "Adams"};
const char* const kAreas[] = {"General Chat", "Local Sysops", "Programming", "Hardware", "For Sale",
                              "Games", "FidoNet Netmail", "Questions", "Modems", "OS/2"};
const char* const kDirs[] = {"UTIL", "GAMES", "COMM", "TEXT", "GFX", "DOS", "WIN", "NEW", "BBS", "DEV"};
const char* const kStems[] = {"PKZ204G", "ARJ241A", "TELIX351", "DOOM19S", "QMODEM45", "LIST90",
                              "4DOS602", "SCAN221", "THD200", "FDNEWS", "NODEDIFF", "GIFVU21",
                              "TPFIX", "MEMTEST", "SPEEDY", "WOLF3D"};
const char* const kExts[] = {".ZIP", ".ARJ", ".LZH", ".EXE", ".TXT"};
const char* const kProtocols[] = {"Zmodem", "Ymodem-G", "Xmodem/1K", "Ymodem"};
const int kSpeeds[] = {2400, 9600, 14400, 16800, 19200, 28800, 33600};
const char* const kDoors[] = {"LORD", "TradeWars 2002", "BRE", "Usurper", "Pimp Wars"};
const char* const kNoise[] = {"Selected file area %d (%s)", "Searched file areas for '%s'", "Displayed bulletin %d",
                              "Time left: %d mins", "Paged the sysop (%s)", "Listed new files since %d days",
                              "Viewed archive contents (%s)", "Changed screen length to %d"};

template <std::size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.below(static_cast<int>(N))];
}

// Calls of a RemoteAccess log, one after another, with the day headers the
// BBS writes.
class LogWriter {
 public:
  explicit LogWriter(std::uint64_t seed) : rnd_(seed) {}

  // The text of calls until at least `bytes` have been written.
  std::string text(std::int64_t bytes) {
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes) + 4096);
    if (!started_) {
      day_header(out);
      started_ = true;
    }
    while (static_cast<std::int64_t>(out.size()) < bytes) call(out);
    return out;
  }

 private:
  void line(std::string& out, char mark, const char* fmt, ...) __attribute__((format(printf, 4, 5))) {
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char head[16];
    std::snprintf(head, sizeof head, "%c %02d:%02d:%02d ", mark, seconds_ / 3600 % 24, seconds_ / 60 % 60,
                  seconds_ % 60);
    out += head;
    out += text;
    out += "\r\n";
    seconds_ += 1 + rnd_.below(40);
  }
  void day_header(std::string& out) {
    char text[80];
    std::snprintf(text, sizeof text, "\r\n----------  Day %d, RemoteAccess 2.62\r\n", ++day_);
    out += text;
  }
  std::string file_path() {
    std::string p = "D:\\FILES\\";
    p += pick(rnd_, kDirs);
    p += '\\';
    p += pick(rnd_, kStems);
    p += pick(rnd_, kExts);
    return p;
  }
  void call(std::string& out) {
    if (seconds_ > 86400 * day_) day_header(out);
    std::string name = std::string(pick(rnd_, kFirstNames)) + " " + pick(rnd_, kLastNames);
    const int speed = kSpeeds[rnd_.below(7)];
    line(out, '+', "%s on-line at %d baud", name.c_str(), speed);
    line(out, ':', "Connect %d/ARQ/V42BIS", speed);
    line(out, ':', "Security level %d, %d mins left", 10 * (1 + rnd_.below(10)), 30 + rnd_.below(60));
    if (rnd_.chance(5)) {
      line(out, ':', "Asked new-user questions");
      line(out, '+', "Completed new-user procedure");
    }
    const int actions = 4 + rnd_.below(16);
    for (int i = 0; i < actions; ++i) {
      const int what = rnd_.below(100);
      if (what < 22) {
        line(out, ':', "Reading message area #%d (%s)", 1 + rnd_.below(60), pick(rnd_, kAreas));
      } else if (what < 30) {
        line(out, '+', "Message posted in area #%d (%s)", 1 + rnd_.below(60), pick(rnd_, kAreas));
      } else if (what < 42) {
        line(out, '+', "Download [%s] %s", pick(rnd_, kProtocols), file_path().c_str());
      } else if (what < 46) {
        line(out, '+', "Upload [%s] %s", pick(rnd_, kProtocols), file_path().c_str());
      } else if (what < 49) {
        const char* door = pick(rnd_, kDoors);
        line(out, '+', "Exit to DOS at errorlevel %d (%s)", 10 + rnd_.below(5), door);
        line(out, ':', "Returned from %s", door);
      } else if (what < 50) {
        line(out, '+', "DOS shell");
      } else {
        char arg[40];
        std::snprintf(arg, sizeof arg, "%s", pick(rnd_, kStems));
        const char* fmt = pick(rnd_, kNoise);
        if (std::strstr(fmt, "%d (%s)")) line(out, ':', fmt, 1 + rnd_.below(40), pick(rnd_, kAreas));
        else if (std::strstr(fmt, "%d")) line(out, ':', fmt, 1 + rnd_.below(40));
        else line(out, ':', fmt, arg);
      }
    }
    if (rnd_.chance(12)) line(out, '!', "Lost carrier");
    else line(out, '+', "%s off-line. Time used: %d mins", name.c_str(), 1 + rnd_.below(60));
    out += "\r\n";
  }

  Random rnd_;
  int seconds_ = 8 * 3600;
  int day_ = 0;
  bool started_ = false;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Bytes this process has read through the system calls so far.
std::int64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

struct Timing {
  double best = 0;
  std::int64_t bytes = 0;  // read by the best run
};

// The best of `runs` runs of `body`, each after `prepare` and before
// `after` (neither timed).
Timing best_of(int runs, const std::function<void()>& prepare, const std::function<void()>& body,
               const std::function<void()>& after = {}) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const std::int64_t before = bytes_read_so_far();
    const auto start = std::chrono::steady_clock::now();
    body();
    const double s = seconds_since(start);
    if (i == 0 || s < t.best) {
      t.best = s;
      t.bytes = bytes_read_so_far() - before;
    }
    if (after) after();
  }
  return t;
}

void append_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string logs_tev(const std::vector<TEV_LogDef>& recs) {
  std::string bytes;
  for (const TEV_LogDef& r : recs) bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  return bytes;
}

// The files one reading leaves in the system directory, by name.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const Sandbox& box) {
  Snapshot files;
  for (const char* name : {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile, kDoorInfoFile,
                           "LOGS.TEV", "READLOGS.TEV"}) {
    const std::string rel = std::string("TEV/") + name;
    if (box.exists(rel)) files[name] = box.read(rel);
  }
  return files;
}

// Names the files in which `got` differs from `want`; true when none does.
bool same_files(const char* what, const Snapshot& want, const Snapshot& got) {
  bool same = true;
  for (const auto* side : {&want, &got})
    for (const auto& [name, bytes] : *side) {
      const auto w = want.find(name), g = got.find(name);
      if (w != want.end() && g != got.end() && w->second == g->second) continue;
      if (side == &got && w != want.end() && g != got.end()) continue;  // reported once
      std::printf("DIFFERENT: %s: %s (%s)\n", what, name.c_str(),
                  w == want.end() ? "not expected" : g == got.end() ? "missing" : "other bytes");
      same = false;
    }
  return same;
}

// Compares `got` with the files kept in `dir` under `label`, or keeps them
// there when `dir` holds none of that label yet.
bool check_reference(const std::string& dir, const std::string& label, const Snapshot& got) {
  namespace fs = std::filesystem;
  const fs::path list = fs::path(dir) / (label + ".files");
  if (!fs::exists(list)) {
    fs::create_directories(dir);
    std::ofstream names(list, std::ios::trunc);
    for (const auto& [name, bytes] : got) {
      std::ofstream f(fs::path(dir) / (label + "." + name), std::ios::binary | std::ios::trunc);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      names << name << '\n';
    }
    std::printf("reference kept in %s (%s)\n", dir.c_str(), label.c_str());
    return true;
  }
  Snapshot want;
  std::ifstream names(list);
  for (std::string name; std::getline(names, name);) {
    std::ifstream f(fs::path(dir) / (label + "." + name), std::ios::binary);
    want[name] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return same_files(("reference " + label).c_str(), want, got);
}

TEV_LogDef log_def(const std::string& file) {
  TEV_LogDef r;
  r.set_file_name(file);
  r.set_kind(kLogRemoteAccess);
  r.set_enabled(1);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  long megabytes = 200;
  std::string reference;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reference" && i + 1 < argc) reference = argv[++i];
    else if (!arg.empty() && arg[0] != '-') megabytes = std::strtol(arg.c_str(), nullptr, 10);
    else usage = true;
  }
  if (megabytes < 1 || usage) {
    std::fprintf(stderr, "usage: logreader_bench [megabytes] [--reference DIR]\n");
    return 2;
  }

  Sandbox box('C');
  EnvGuard tev("TEV", "C:\\TEV");
  box.mkdir("TEV");
  box.mkdir("LOGS");
  Config cfg;
  cfg.body.set_system_path("C:\\TEV\\");
  cfg.body.set_log_file("C:\\TEV\\TEV.LOG");
  cfg.body.set_log_level(kLogNormal);
  set_run_config(&cfg);
  dos::FixedClock clock(dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2});
  dos::set_clock(&clock);
  box.write("TEV/CARRIER.CTL", "Logoff by door\r\nReturned from\r\n");

  const auto run = [&cfg] {
    LogReader reader;
    reader.read_logs(cfg);
  };
  const auto clear_stats = [&box] {
    for (const char* name : {kXferUpdFile, kXferBulFile, kCallInfoFile, kUserInfoFile, kMsgbInfoFile, kDoorInfoFile})
      std::remove(box.host(std::string("TEV/") + name).c_str());
  };

  // The big log, read from its start.
  LogWriter writer(20240305);
  const std::string big = box.host("LOGS/RA.LOG");
  {
    std::ofstream f(big, std::ios::binary | std::ios::trunc);
    for (std::int64_t written = 0; written < megabytes * kMegabyte;) {
      const std::string chunk = writer.text(std::min<std::int64_t>(4 * kMegabyte, megabytes * kMegabyte - written));
      f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      written += static_cast<std::int64_t>(chunk.size());
    }
  }
  const std::int64_t big_size = dos::file_size(big);
  const std::string fresh = logs_tev({log_def("C:\\LOGS\\RA.LOG")});
  // The files of the first reading of each log, and whether every other
  // reading of it left the same.
  bool same = true;
  const auto checked = [&](const char* what, Snapshot& first) {
    return [&box, &same, &first, what] {
      Snapshot got = snapshot(box);
      if (first.empty()) first = std::move(got);
      else if (!same_files(what, first, got)) same = false;
    };
  };
  Snapshot full_files, resumed_files, scratch_files;
  const Timing full = best_of(
      3,
      [&] {
        clear_stats();
        box.write("TEV/LOGS.TEV", fresh);
      },
      run, checked("full read", full_files));
  const std::string after_full = box.read("TEV/LOGS.TEV");
  const std::int64_t calls =
      dos::file_size(box.host("TEV/CALLINFO.TEV")) / static_cast<std::int64_t>(TEV_CallInfo::kSize);

  // grep over the same file.
  long grep_lines = -1;
  const std::string grep_cmd = "grep -c . '" + big + "'";
  const Timing grep = best_of(
      5, [] {},
      [&] {
        if (FILE* p = popen(grep_cmd.c_str(), "r")) {
          if (std::fscanf(p, "%ld", &grep_lines) != 1) grep_lines = -1;
          pclose(p);
        }
      });

  // 1 MB more calls, read by a resumed run.
  const std::string more = writer.text(kMegabyte);
  append_file(big, more);
  const Timing resumed = best_of(
      9,
      [&] {
        clear_stats();
        box.write("TEV/LOGS.TEV", after_full);
      },
      run, checked("resumed read", resumed_files));

  // The same 1 MB as a log of its own, read from its start.
  box.write("LOGS/ONE.LOG", "----------  Day 1, RemoteAccess 2.62\r\n" + more);
  const std::string one = logs_tev({log_def("C:\\LOGS\\ONE.LOG")});
  const Timing scratch = best_of(
      9,
      [&] {
        clear_stats();
        box.write("TEV/LOGS.TEV", one);
      },
      run, checked("1 MB read", scratch_files));

  dos::set_clock(nullptr);
  set_run_config(nullptr);

  const double ratio = grep.best > 0 ? full.best / grep.best : 0;
  std::printf("log: %.1f MB, %ld non-empty lines, %lld calls\n", static_cast<double>(big_size) / kMegabyte, grep_lines,
              static_cast<long long>(calls));
  std::printf("read_logs from the start : %8.3f s  (%lld bytes read)\n", full.best,
              static_cast<long long>(full.bytes));
  std::printf("grep -c .                : %8.3f s\n", grep.best);
  std::printf("ratio                    : %8.2f  (goal: at most %.0f)\n", ratio, kGrepGoal);
  std::printf("resumed, 1 MB added      : %8.2f ms (%lld bytes read)\n", resumed.best * 1000,
              static_cast<long long>(resumed.bytes));
  std::printf("1 MB log from the start  : %8.2f ms (%lld bytes read)\n", scratch.best * 1000,
              static_cast<long long>(scratch.bytes));

  // A resumed run reads the first block and the new lines, never the log
  // again; its time may differ from the 1 MB log's by timer noise.
  const bool ratio_ok = ratio > 0 && ratio <= kGrepGoal;
  const bool seek_ok = resumed.bytes <= scratch.bytes + 256 * 1024;
  const bool time_ok = resumed.best <= scratch.best * 1.25 + 0.002;
  if (!reference.empty()) {
    const std::string label = "mb" + std::to_string(megabytes);
    for (const auto& [part, files] :
         {std::pair<const char*, const Snapshot*>{"full", &full_files}, {"resumed", &resumed_files},
          {"scratch", &scratch_files}})
      if (!check_reference(reference, label + "." + part, *files)) same = false;
  }
  std::printf("goals: full read %s, resume reads %s, resume time %s, same files %s\n", ratio_ok ? "met" : "MISSED",
              seek_ok ? "met" : "MISSED", time_ok ? "met" : "MISSED", same ? "met" : "MISSED");
  return ratio_ok && seek_ok && time_ok && same ? 0 : 1;
}
