// The real tev program, run as a child process without a terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "testing/sandbox.h"

#ifndef TEV_BINARY
#error "TEV_BINARY must name the tev program"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::Sandbox;

// The code stays -1 when no pipe could be made, which no exit status of a child can equal.
struct Result {
  int code = -1;
  std::string out;  // standard output and error together
};

// Runs tev with `args` in `cwd`, standard input from /dev/null, the
// environment of the test (TEV and the drive mapping included).
Result run_tev_binary(const std::vector<std::string>& args, const std::string& cwd) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit() on failure, so it neither flushes the test's copied output
    // buffers nor runs its exit handlers. 126 means the directory could not be entered, 127 that
    // the program could not be started.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // Both outputs share one pipe, which keeps their text in the order it was written.
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    std::vector<char*> argv{const_cast<char*>(TEV_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv() needs a null pointer behind the last argument.
    argv.push_back(nullptr);
    execv(TEV_BINARY, argv.data());
    _exit(127);
  }
  // The parent must give up its own write end, or read() would never report the end of the data
  // and the loop would hang.
  close(fds[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // otherwise block while the parent waits for it.
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, so signal 11 yields 139 and cannot pass
  // for success.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Collects paths alone, so comparing two trees reveals files added or removed but not changed
// contents.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) names.insert(e.path().string());
  return names;
}

// Splits the log at its empty lines; a block keeps the CR LF of its last line.
// "A\r\n\r\nB\r\n\r\n" gives "A\r\n" and "B\r\n", and no empty third block, because the start then
// equals the size. Text without a closing empty line still counts as a block.
std::vector<std::string> blocks_of(const std::string& log) {
  std::vector<std::string> blocks;
  std::size_t start = 0, end;
  while ((end = log.find("\r\n\r\n", start)) != std::string::npos) {
    blocks.push_back(log.substr(start, end + 2 - start));
    start = end + 4;
  }
  if (start < log.size()) blocks.push_back(log.substr(start));
  return blocks;
}

// Starts the program in HOME, apart from the system directory, so it has to find its configuration
// through TEV. The variable is set before the body runs because create_config() depends on it too.
class TevBinary : public ::testing::Test {
 protected:
  TevBinary() : box_('C'), tev_("TEV", "C:\\TEV"), term_("TERM", "dumb") {
    box_.mkdir("TEV");
    box_.mkdir("SEMA");
    box_.mkdir("HOME");
    // A BBS without areas and users yet; its definitions are imported by the
    // first run.
    box_.write("BBS/FILES.RA", "");
    box_.write("BBS/MESSAGES.RA", "");
    box_.write("BBS/USERS.BBS", "");
    Config cfg;
    EXPECT_EQ(cfg.create_config(), 1) << cfg.create_error();
    cfg.body.set_log_level(1);
    cfg.body.set_bbs_path("C:\\BBS\\");
    cfg.body.set_user_path("C:\\BBS\\");
    cfg.body.set_area_change_action(2);
    cfg.close_config_file(kConfigMain);
    cfg.pack_config_files(true);
    // The second line carries blanks and a backslash, so the log shows whether the name was
    // cleaned.
    box_.write("TEV/SEMAPHOR.CTL", "C:\\SEMA\\TEVBUSY.SEM\r\n  C:\\SEMA\\NOMAIL.SEM\\  \r\n");
  }
  Result run(const std::vector<std::string>& args) { return run_tev_binary(args, box_.host("HOME")); }
  std::string log() const { return box_.read("TEV/TEV.LOG"); }

  Sandbox box_;
  EnvGuard tev_, term_;
};

TEST_F(TevBinary, NormalRunsAppendOneBlockEach) {
  for (int i = 0; i < 2; ++i) {
    Result r = run({});
    EXPECT_EQ(r.code, 0) << r.out;
    // A normal run without a terminal prints nothing; its report goes to the log.
    EXPECT_EQ(r.out, "");
  }
  const std::vector<std::string> blocks = blocks_of(log());
  ASSERT_EQ(blocks.size(), 2u) << log();
  for (const std::string& b : blocks) {
    EXPECT_NE(b.find("  ---- TEV 3.20 (DOS Version) : Feb  7 1999\r\n"), std::string::npos);
    EXPECT_NE(b.find("  Free memory   : "), std::string::npos);
    EXPECT_NE(b.find("  BBS Software  : RemoteAccess 2.02\r\n"), std::string::npos);
    EXPECT_NE(b.find("  Command line  : ''\r\n"), std::string::npos);
    EXPECT_NE(b.find("  [STARTUP] Creating semaphore 'C:\\SEMA\\TEVBUSY.SEM'\r\n"), std::string::npos);
    EXPECT_NE(b.find("  [STARTUP] Creating semaphore 'C:\\SEMA\\NOMAIL.SEM'\r\n"), std::string::npos);
    EXPECT_NE(b.find("  [SHUTDOWN] Removing semaphore 'C:\\SEMA\\NOMAIL.SEM'\r\n"), std::string::npos);
    EXPECT_NE(b.find("; Failed operations: 0\r\n"), std::string::npos);
    // Both texts exist in the block by now, and this fixes their order.
    EXPECT_LT(b.find("---- TEV"), b.find("Elapsed time"));
  }
  // The empty line behind the last block is what lets the next run's block be told apart.
  EXPECT_TRUE(log().ends_with("Failed operations: 0\r\n\r\n"));
  EXPECT_TRUE(fs::is_empty(box_.host("SEMA")));
  EXPECT_FALSE(box_.exists("TEV/TEV.L$G"));
  EXPECT_FALSE(box_.exists("TEV/ERRORS.TEV"));
}

TEST_F(TevBinary, WordThatIsNoOption) {
  // "-?" gives help when it stands alone, but behind another word it is refused.
  Result r = run({"SORT", "-?"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "Incorrect parameter(s) as follows, run TEV -? for help:\n'-?'\n");
  EXPECT_NE(log().find("  ! Incorrect parameters, run TEV -? for help: '-?'\r\n"), std::string::npos);
  EXPECT_NE(log().find("; Failed operations: 1\r\n\r\n"), std::string::npos);
  // The refusal is logged and counted as a failed operation, yet it comes before startup, so no
  // semaphore is made.
  EXPECT_EQ(log().find("[STARTUP]"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(box_.host("SEMA")));
}

TEST_F(TevBinary, NoConfiguration) {
  box_.mkdir("EMPTY");
  EnvGuard other("TEV", "C:\\EMPTY");
  Result r = run({"SORT"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Unable to open configuration\n");
  // Without a configuration not even a log may be created, neither where TEV points nor in the
  // working directory.
  EXPECT_TRUE(fs::is_empty(box_.host("EMPTY")));
  EXPECT_TRUE(fs::is_empty(box_.host("HOME")));
}

TEST_F(TevBinary, ConfigurationNamedByAHostPath) {
  // TEV may name the configuration directory in host form too; its
  // spelling is kept.
  box_.mkdir("HostTev");
  const std::string dir = box_.host("HostTev");
  EnvGuard host_tev("TEV", dir.c_str());
  {
    Config cfg;
    ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
    // The host directory is kept as spelled, with a DOS backslash added at its end.
    EXPECT_EQ(cfg.body.system_path(), dir + "\\");
    cfg.close_config_file(kConfigMain);
  }
  Result r = run({"SORT"});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string log = box_.read("HostTev/TEV.LOG");
  // The logged command line has a blank before the word, while a run without words logs an empty
  // pair of quotes.
  EXPECT_NE(log.find("  Command line  : ' SORT'\r\n"), std::string::npos) << log;
  EXPECT_TRUE(box_.exists("HostTev/CONFIG.TEV"));
}

TEST_F(TevBinary, OlderConfiguration) {
  std::string cfg = box_.read("TEV/CONFIG.TEV");
  // Changing the first byte alone is enough for the file to be reported as an older version.
  cfg[0] = 9;
  box_.write("TEV/CONFIG.TEV", cfg);
  Result r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("! 'C:\\TEV\\CONFIG.TEV' is for an older version.  Aborting."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Run 'TEVCFG -UPGRADE' to upgrade the configuration."), std::string::npos);
  // The program stops before it logs anything, so the message is found in its output alone.
  EXPECT_FALSE(box_.exists("TEV/TEV.LOG"));
}

TEST_F(TevBinary, HelpPagesCreateNothing) {
  // The snapshot is taken after the fixture's own files exist, so a difference can come only from
  // the help run.
  const std::set<std::string> before = tree(box_.host());
  Result r = run({"-?"});
  EXPECT_EQ(r.code, 0);
  for (const char* title : {"Help screen (Page 1/3)", "Help screen (Page 2/3)", "Help screen (Page 3/3)"})
    EXPECT_NE(r.out.find(title), std::string::npos) << title;
  EXPECT_NE(r.out.find("OKFILExxxxx   Create list of directories with security <= xxxxx\n"), std::string::npos);
  EXPECT_EQ(tree(box_.host()), before);
}

}  // namespace
