// The real tev program under a file-size limit: a write beyond it fails like
// a write to a full disk, and the run ends normally.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "testing/fdb_fixtures.h"
#include "testing/sandbox.h"

#ifndef TEV_BINARY
#error "TEV_BINARY must name the tev program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr rlim_t kLimit = 64 * 1024;

// Runs tev with `args` in `cwd` under the file-size limit; the exit code, or
// 128 + the signal that ended it.
int run_limited(const std::vector<std::string>& args, const std::string& cwd) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // The signal's own action, as a shell would leave it.
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kLimit;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    std::vector<char*> argv{const_cast<char*>(TEV_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TEV_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TevFileSizeLimit, WriteBeyondTheLimitIsAWriteError) {
  Sandbox box('C');
  EnvGuard tev("TEV", "C:\\TEV"), term("TERM", "dumb");
  for (const char* d : {"TEV", "SEMA", "HOME", "FILES", "FDB/HDR", "FDB/IDX", "FDB/TXT"}) box.mkdir(d);
  box.write("BBS/FILES.RA", "");
  box.write("BBS/MESSAGES.RA", "");
  {
    Config cfg;
    ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
    cfg.body.set_log_level(1);
    cfg.body.set_bbs_path("C:\\BBS\\");
    cfg.body.set_filebase_path("C:\\FDB\\");
    cfg.body.set_area_change_action(1);
    cfg.close_config_file(kConfigMain);
    cfg.pack_config_files(true);
    ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
    ASSERT_EQ(cfg.append_config_record(kFileAreas, 0), 1);
    TEV_FileAreaDef& a = cfg.file_area();
    a.set_area_name("Large area");
    a.set_download_path("C:\\FILES\\");
    a.set_storage_type(kFdbRemoteAccess);
    a.set_do_sort(1);
    ASSERT_EQ(cfg.write_config_record(kFileAreas, 1), 1);
    cfg.close_config_file(kFileAreas);
  }
  box.write("TEV/SEMAPHOR.CTL", "C:\\SEMA\\TEVBUSY.SEM\r\n");
  // A header file larger than the limit, out of order so that SORT rewrites it.
  std::vector<RaEntry> entries;
  for (int i = 0; i < 600; ++i) {
    RaEntry e;
    e.name = "F" + std::to_string(999 - i) + ".ZIP";
    e.description = "File " + std::to_string(i) + "\r\n";
    entries.push_back(e);
  }
  const RaFiles db = build_ra(entries);
  ASSERT_GT(db.hdr.size(), kLimit);
  box.write("FDB/HDR/FDB1.HDR", db.hdr);
  box.write("FDB/IDX/FDB1.IDX", db.idx);
  box.write("FDB/TXT/FDB1.TXT", db.txt);

  EXPECT_EQ(run_limited({"SORT"}, box.host("HOME")), 0);
  const std::string log = box.read("TEV/TEV.LOG");
  EXPECT_NE(log.find("? [WRITE_AREA] Error writing 'C:\\FDB\\HDR\\FDB1.HDR', file left as it was"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Elapsed time"), std::string::npos) << log;
  EXPECT_EQ(box.read("FDB/HDR/FDB1.HDR"), db.hdr);
  EXPECT_EQ(box.read("FDB/IDX/FDB1.IDX"), db.idx);
  EXPECT_EQ(box.read("FDB/TXT/FDB1.TXT"), db.txt);
  // Nothing of the run is left behind: no semaphore, no temporary.
  EXPECT_TRUE(fs::is_empty(box.host("SEMA")));
  for (const auto& e : fs::recursive_directory_iterator(box.host("FDB")))
    EXPECT_TRUE(e.is_directory() || e.path().extension() != ".$$$") << e.path();
  EXPECT_FALSE(box.exists("TEV/TEV.L$G"));
}

}  // namespace
