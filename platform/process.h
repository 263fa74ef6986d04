// Starting a child program and waiting for it.
//
// A child is started from an argument vector (argv[0] is the program: a path,
// or a name looked up in PATH), never through a shell unless the caller asks
// for one with shell_command().  The child inherits the environment and, by
// default, the standard handles; it does not inherit any other open file of
// this process.  While it runs, this process ignores SIGINT and SIGQUIT (as
// C's system() does), so Ctrl-C reaches the child alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace proc {

// The command processor: runs sysop-written command lines with "-c".
inline constexpr const char* kShell = "/bin/sh";

struct SpawnOptions {
  std::string cwd;                        // host directory to start in; empty: this process's
  std::optional<std::string> stdin_text;  // becomes the child's standard input
  std::string stdin_file;                 // host file opened as standard input (when no text)
};

struct SpawnResult {
  int status = -1;     // exit status 0-255; -1 when not started or ended by a signal
  bool started = false;
  int signal = 0;      // the signal that ended the child, else 0
  std::string error;   // why status is -1: the system's error text or the signal's name
};

// Starts argv[0] with the arguments argv[1..] and waits for its end.
SpawnResult spawn_wait(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// One shell word that stands for `text` literally: single-quoted, each
// embedded quote written as '\''.
std::string shell_quote(std::string_view text);

// The argument vector that has the command processor run one command line:
// {"/bin/sh", "-c", line}.
std::vector<std::string> shell_command(std::string_view line);

}  // namespace proc
