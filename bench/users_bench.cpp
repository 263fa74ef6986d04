// How fast and how lean the users task reads and writes back a user file.
//
//   users_bench [users]      (default 50000)
//
// For each BBS type a user file (and its companion) of the given number of
// users is made in a scratch directory; the users task reads it into its
// list, writes TMPUSERS.TEV, and writes back 1,000 changed users (level and
// city); the same files are copied with FileUtil::copyfile.  Timings are
// the best of three runs, each type in a child process of its own so that
// its peak memory (the growth of the resident set from before the task to
// its peak) is its own.
//
// Goals: read, index and write-back at most 3 times the copy; peak memory
// at most twice the user file plus 16 MB.  The exit code is 1 when a goal
// is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_random.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/utility.h"
#include "testing/sandbox.h"
#include "testing/user_fixtures.h"
#include "users/users.h"

namespace {

namespace uf = testing_support::userfile;

class NoPoster : public Poster {
 public:
  bool post_msg(const PostRequest&, const UserNode*) override { return true; }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A field of /proc/self/status in KB ("VmRSS", "VmHWM").
long status_kb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long v = 0;
  const std::size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') v = std::atol(line + n + 1);
  std::fclose(f);
  return v;
}

// Starts a new peak of the resident set (the peak is then the current size).
void reset_peak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

struct Figures {
  double task = 0, copy = 0;
  long grown_kb = 0;
  std::size_t bytes = 0;
  bool ok = false;
};

Figures measure(const users::UserFileFormat& shape, int count) {
  Figures f;
  testing_support::Sandbox box;
  {
    BenchRandom rnd(42);
    std::vector<uf::UserIn> people(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      uf::UserIn& u = people[static_cast<std::size_t>(i)];
      u.name = "User Number " + std::to_string(i);
      u.alias = rnd.chance(50) ? "Handle" + std::to_string(i) : "";
      u.city = rnd.chance(50) ? "new york" : "OSLO";
      u.security = 10 + rnd.below(100);
      u.calls = rnd.below(5000);
      u.uploads = rnd.below(300);
      u.downloads = rnd.below(900);
      u.birth = {1950 + rnd.below(50), 1 + rnd.below(12), 1 + rnd.below(28)};
      u.subscription = {2020 + rnd.below(7), 1 + rnd.below(12), 1 + rnd.below(28)};
    }
    for (const auto& [name, bytes] : uf::user_files(shape.type, people)) {
      box.write("BBS/" + name, bytes);
      f.bytes += bytes.size();
    }
  }
  box.mkdir("TEV");

  Config cfg;
  cfg.body.set_bbs_type(shape.type);
  cfg.body.set_user_path(box.host("BBS") + "/");
  cfg.body.set_system_path(box.host("TEV") + "/");
  NoPoster poster;
  Utility log;

  f.task = f.copy = 1e9;
  for (int round = 0; round < 3; ++round) {
    reset_peak();
    const long before = status_kb("VmRSS");
    auto t0 = std::chrono::steady_clock::now();
    users::Users task(cfg, poster, log);
    if (!task.read_user()) return f;
    auto& list = task.list();
    const std::size_t step = std::max<std::size_t>(1, list.size() / 1000);
    for (std::size_t i = 0; i < list.size(); i += step) {
      list[i].node.security = static_cast<std::uint16_t>(list[i].node.security + 1);
      list[i].node.city = users::Users::clean_city(list[i].node.city);
    }
    if (!task.update_user_file()) return f;
    task.free_user_list();
    f.task = std::min(f.task, seconds_since(t0));
    f.grown_kb = std::max(f.grown_kb, status_kb("VmHWM") - before);

    t0 = std::chrono::steady_clock::now();
    FileUtil::copyfile(box.host("BBS/" + std::string(shape.main_name)), box.host("TEV/COPY1"), &log);
    if (shape.companion != users::Companion::none)
      FileUtil::copyfile(box.host("BBS/" + std::string(shape.companion_name)), box.host("TEV/COPY2"), &log);
    f.copy = std::min(f.copy, seconds_since(t0));
  }
  f.ok = true;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
  set_run_log_enabled(false);
  bool all_ok = true;
  std::printf("%-28s %10s %10s %10s %7s %10s %10s\n", "BBS type", "file KB", "task s", "copy s", "ratio", "peak KB",
              "limit KB");
  for (const users::UserFileFormat& shape : users::user_file_formats()) {
    int fds[2];
    if (pipe(fds) != 0) return 2;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Figures f = measure(shape, count);
      if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(3);
      _exit(0);
    }
    close(fds[1]);
    Figures f;
    const bool got = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const long limit_kb = static_cast<long>(2 * f.bytes / 1024) + 16 * 1024;
    const double ratio = f.copy > 0 ? f.task / f.copy : 0;
    const bool ok = got && f.ok && ratio <= 3.0 && f.grown_kb <= limit_kb;
    all_ok = all_ok && ok;
    char name[32];
    std::snprintf(name, sizeof name, "%d (%s)", static_cast<int>(shape.type), shape.main_name);
    std::printf("%-28s %10zu %10.4f %10.4f %7.2f %10ld %10ld %s\n", name, f.bytes / 1024, f.task, f.copy, ratio,
                f.grown_kb, limit_kb, ok ? "" : "MISSED");
  }
  return all_ok ? 0 : 1;
}
