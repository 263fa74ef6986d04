// Work done in a child process, for tests of what a kill or a full disk
// leaves behind.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace testing_support {

// Runs `work` in a child process and returns the child's wait status.
// `file_limit` > 0 caps the size of every file it writes, as a full disk
// would (SIGXFSZ ignored, so writes fail instead); `kill_after_us` >= 0
// kills it with SIGKILL after that many microseconds (it may have ended by
// then).  The child ends with exit code 0 when `work` returns.
template <class Work>
int run_in_child(Work work, long kill_after_us = -1, rlim_t file_limit = 0) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (file_limit > 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = file_limit;
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    work();
    _exit(0);
  }
  if (kill_after_us >= 0) {
    usleep(static_cast<useconds_t>(kill_after_us));
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace testing_support
