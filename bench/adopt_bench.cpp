// How close a real run of tev comes to the cost of listing a directory.
//
//   adopt_bench [files]      (default 100000)
//
// A scratch drive holds one FILES.BBS area of the given number of files.
// Timed side by side, best of three runs each:
//   - `find DIR -printf '%s %T@ %f\n'`: listing the directory with sizes and
//     dates, the floor of any task that looks at every file;
//   - `tev ADOPT[1]` into an empty FILES.BBS (log level 0, one log line per
//     adopted file);
//   - `tev ORPHAN[1]` over the listing ADOPT made (every file is there).
// Goal: each run of tev at most 3 times the listing.  The exit code is 1
// when a goal is missed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/config.h"
#include "core/records.h"
#include "core/utility.h"
#include "testing/sandbox.h"

extern char** environ;

namespace {

constexpr double kGoal = 3.0;

using testing_support::Sandbox;

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a program with its output going nowhere; its exit status.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class Prepare>
double best_of_3(const std::vector<std::string>& argv, Prepare prepare) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    prepare();
    const double t0 = now_s();
    if (run(argv) != 0) {
      std::fprintf(stderr, "adopt_bench: %s failed\n", argv[0].c_str());
      std::exit(2);
    }
    best = std::min(best, now_s() - t0);
  }
  return best;
}

std::size_t lines_of(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  if (files < 1) {
    std::fprintf(stderr, "usage: adopt_bench [files]\n");
    return 2;
  }
  Sandbox box('C');
  for (const char* d : {"TEV", "WORK", "FILES"}) box.mkdir(d);
  for (long i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILES/F%07ld.ZIP", i);
    std::ofstream(box.host(name), std::ios::binary) << "archive " << i;
  }
  box.write("FILES/FILES.BBS", "");

  setenv("TEV", "C:\\TEV", 1);
  {
    Config cfg;
    if (!cfg.create_config()) return std::fprintf(stderr, "adopt_bench: %s\n", cfg.create_error().c_str()), 2;
    TEV_Config& b = cfg.body;
    b.set_system_path("C:\\TEV\\");
    b.set_work_path("C:\\WORK\\");
    b.set_log_file("C:\\TEV\\TEV.LOG");
    b.set_log_level(kLogNormal);
    b.set_bbs_type(0);
    cfg.pack_config_files(true);
    if (!cfg.open_config_file(kFileAreas)) return 2;
    TEV_FileAreaDef& a = cfg.file_area();
    a.clear();
    a.set_area_name("Bench");
    a.set_storage_type(kFdbFilesBbs);
    a.set_download_path("C:\\FILES\\");
    a.set_list_file("C:\\FILES\\FILES.BBS");
    if (!cfg.append_config_record(kFileAreas, 1)) return 2;
    cfg.close_config_file(kFileAreas);
  }
  setenv("TEV_DRIVE_C", box.host().c_str(), 1);

  const std::string tev = TEV_BINARY;
  const std::string dir = box.host("FILES");
  const std::string listing = box.host("FILES/FILES.BBS");
  auto nothing = [] {};
  // The first listing also warms the cache for everything after it.
  run({"find", dir, "-printf", "%s %T@ %f\n"});
  const double find_s = best_of_3({"find", dir, "-printf", "%s %T@ %f\n"}, nothing);
  const double adopt_s = best_of_3({tev, "ADOPT[1]"}, [&] {
    box.write("FILES/FILES.BBS", "");
    std::filesystem::remove(box.host("TEV/TEV.LOG"));
  });
  const std::size_t adopted = lines_of(listing);
  const double orphan_s = best_of_3({tev, "ORPHAN[1]"}, [&] { std::filesystem::remove(box.host("TEV/TEV.LOG")); });
  const std::size_t kept = lines_of(listing);

  std::printf("One area of %ld files, best of 3 runs\n", files);
  std::printf("  %-36s %8.3f s\n", "find -printf '%s %T@ %f' (the floor)", find_s);
  const bool adopt_ok = adopt_s <= kGoal * find_s;
  const bool orphan_ok = orphan_s <= kGoal * find_s;
  std::printf("  %-36s %8.3f s %6.2fx%s\n", "tev ADOPT[1] into an empty FILES.BBS", adopt_s, adopt_s / find_s,
              adopt_ok ? "" : "   <-- over the goal");
  std::printf("  %-36s %8.3f s %6.2fx%s\n", "tev ORPHAN[1] over that listing", orphan_s, orphan_s / find_s,
              orphan_ok ? "" : "   <-- over the goal");
  std::printf("  adopted %zu files; %zu listed after ORPHAN (goal: at most %.0fx the listing)\n", adopted, kept, kGoal);
  if (adopted != static_cast<std::size_t>(files) || kept != adopted) {
    std::printf("the runs did not list every file\n");
    return 1;
  }
  return adopt_ok && orphan_ok ? 0 : 1;
}
