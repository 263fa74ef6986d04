#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proc {
namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The text for the child's standard input lives in an anonymous memory file:
// the child reads it at its own pace (or not at all) and nothing can block.
int text_input(std::string_view text, int& err) {
  int fd = ::memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (!write_all(fd, text) || ::lseek(fd, 0, SEEK_SET) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

SpawnResult not_started(int err) {
  SpawnResult r;
  r.error = std::strerror(err);
  return r;
}

// Ignores SIGINT and SIGQUIT while a child runs; the child gets the old
// dispositions back before it starts its program.
struct IgnoreInterrupts {
  struct sigaction old_int {}, old_quit {};
  IgnoreInterrupts() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &old_int);
    ::sigaction(SIGQUIT, &ign, &old_quit);
  }
  ~IgnoreInterrupts() {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
  }
};

}  // namespace

SpawnResult spawn_wait(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return not_started(ENOENT);

  // Everything the child needs is prepared here: between fork and exec only
  // async-signal-safe calls are made.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Fd input;
  int err = 0;
  if (options.stdin_text) {
    input.fd = text_input(*options.stdin_text, err);
    if (input.fd < 0) return not_started(err);
  } else if (!options.stdin_file.empty()) {
    input.fd = ::open(options.stdin_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) return not_started(errno);
  }

  // The child reports a failed chdir or exec through this pipe; a successful
  // exec closes it.
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return not_started(errno);
  Fd report_read{pipefd[0]}, report_write{pipefd[1]};

  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  IgnoreInterrupts interrupts;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);

  pid_t pid = ::fork();
  if (pid < 0) return not_started(errno);
  if (pid == 0) {
    ::sigaction(SIGINT, &interrupts.old_int, nullptr);
    ::sigaction(SIGQUIT, &interrupts.old_quit, nullptr);
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int e = 0;
    // When this process had no standard input, the input file itself is
    // descriptor 0: dup2 would leave its close-on-exec flag set.
    if (input.fd == 0 && ::fcntl(0, F_SETFD, 0) < 0) e = errno;
    if (input.fd > 0 && ::dup2(input.fd, 0) < 0) e = errno;
    if (e == 0 && cwd && ::chdir(cwd) != 0) e = errno;
    if (e == 0) {
      // No open file of this process (record files, locks, the terminal
      // library's descriptors) leaks into the child.
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execvp(args[0], args.data());
      e = errno;
    }
    ssize_t ignored = ::write(pipefd[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }

  ::close(report_write.fd);
  report_write.fd = -1;
  int child_err = 0;
  ssize_t got;
  do {
    got = ::read(report_read.fd, &child_err, sizeof child_err);
  } while (got < 0 && errno == EINTR);

  int wstatus = 0;
  pid_t w;
  do {
    w = ::waitpid(pid, &wstatus, 0);
  } while (w < 0 && errno == EINTR);

  if (got == static_cast<ssize_t>(sizeof child_err)) return not_started(child_err);
  SpawnResult r;
  r.started = true;
  if (w < 0) {
    r.error = std::strerror(errno);
  } else if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
    const char* name = ::strsignal(r.signal);
    r.error = name ? name : "Terminated by a signal";
  } else {
    r.error = "Unknown child status";
  }
  return r;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::vector<std::string> shell_command(std::string_view line) {
  return {kShell, "-c", std::string(line)};
}

}  // namespace proc
