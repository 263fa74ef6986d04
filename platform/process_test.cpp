/*
 * Runs real child programs through spawn_wait and checks what it reports and what the child could
 * see. Most cases hand /bin/sh a short script, and the evidence comes back either as the exit
 * status or as a file the script writes into the test's own sandbox. Where a script writes a bare
 * name such as "got", opt.cwd must point into the sandbox for box.read to find it. Descriptor 0
 * and the SIGINT disposition belong to the whole test process, so they have to be as before once a
 * test ends.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/sandbox.h"

namespace {

using proc::shell_command;
using proc::shell_quote;
using proc::spawn_wait;
using testing_support::Sandbox;

TEST(SpawnWait, ExitStatusIsReturned) {
  struct Case {
    const char* script;
    // An exit status fits in 0 to 255, so the -1 of a failed start or a signal can't be mistaken
    // for one.
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 3", 3}, {"exit 255", 255}};
  for (const Case& c : cases) {
    proc::SpawnResult r = spawn_wait(shell_command(c.script));
    EXPECT_TRUE(r.started) << c.script;
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.error, "") << c.script;
  }
}

TEST(SpawnWait, ProgramThatCannotStartGivesMinusOneWithReason) {
  Sandbox box;
  box.write("plain.txt", "not a program\n");
  struct Case {
    // The empty vector is turned away with ENOENT before any fork; in the other cases execvp fails
    // in the child, which sends its errno back through the pipe.
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{box.host("missing")}, "No such file or directory"},
      {{"no-such-program-anywhere"}, "No such file or directory"},
      {{box.host("plain.txt")}, "Permission denied"},
      {{}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    proc::SpawnResult r = spawn_wait(c.argv);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(SpawnWait, EndedBySignalIsFailure) {
  // The shell expands $$ to its own process id, so the direct child itself dies of the signal and
  // no exit status exists.
  proc::SpawnResult r = spawn_wait(shell_command("kill -TERM $$"));
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.error, "Terminated");
}

TEST(SpawnWait, ArgumentsArriveVerbatim) {
  Sandbox box;
  // After the -c script, sh takes the next word as $0, here the output path, and the rest as "$@".
  // printf repeats its format for each of them, so five arguments give five lines.
  std::string out = box.host("args");
  // Words a shell would split, expand or redirect stay single arguments.
  proc::SpawnResult r = spawn_wait({"/bin/sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", out,
                                    "NEWCFG.$$$", "a b", "*.*", "<in", "it's"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(box.read("args"), "NEWCFG.$$$\na b\n*.*\n<in\nit's\n");
}

TEST(SpawnWait, WorkingDirectory) {
  Sandbox box;
  box.mkdir("work dir");
  proc::SpawnOptions opt;
  opt.cwd = box.host("work dir");
  ASSERT_EQ(spawn_wait(shell_command("pwd > here"), opt).status, 0);
  EXPECT_EQ(box.read("work dir/here"), box.host("work dir") + "\n");

  opt.cwd = box.host("no such dir");
  // The chdir fails in the child after the fork, yet the result is the same as for a program that
  // was never found, because exec is skipped and the errno is reported.
  proc::SpawnResult r = spawn_wait(shell_command("exit 0"), opt);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.error, "No such file or directory");
}

TEST(SpawnWait, StandardInputFromText) {
  Sandbox box;
  proc::SpawnOptions opt;
  opt.cwd = box.host();
  opt.stdin_text = std::string("line one\r\nline 'two' $HOME\n");
  ASSERT_EQ(spawn_wait(shell_command("cat > got"), opt).status, 0);
  EXPECT_EQ(box.read("got"), *opt.stdin_text);

  // A child that never reads a large input neither blocks nor breaks the
  // caller.
  opt.stdin_text = std::string(1 << 20, 'x');
  // The text is 1048576 bytes, more than a Linux pipe holds by default. It sits in a memory file
  // written before the fork, so no writer waits for a reader.
  EXPECT_EQ(spawn_wait(shell_command("exit 4"), opt).status, 4);
}

TEST(SpawnWait, StandardInputFromFile) {
  Sandbox box;
  box.write("comment.txt", "comment text\n");
  proc::SpawnOptions opt;
  opt.cwd = box.host();
  opt.stdin_file = box.host("comment.txt");
  ASSERT_EQ(spawn_wait(shell_command("cat > got"), opt).status, 0);
  EXPECT_EQ(box.read("got"), "comment text\n");

  opt.stdin_file = box.host("missing.txt");
  // The file is opened before the fork, so this failure creates no child.
  proc::SpawnResult r = spawn_wait(shell_command("exit 0"), opt);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, "No such file or directory");
}

TEST(SpawnWait, StandardInputWhenThisProcessHasNone) {
  // Started with its standard input closed, this process gets descriptor 0
  // for the child's input file itself; the child must still receive it.
  Sandbox box;
  box.write("comment.txt", "from a file\n");
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  proc::SpawnOptions text, file;
  text.cwd = file.cwd = box.host();
  text.stdin_text = std::string("from a text\n");
  file.stdin_file = box.host("comment.txt");
  // Both statuses are only stored here and checked once descriptor 0 is back. spawn_wait closes
  // its input on return, which frees descriptor 0 for the second call to meet the same case.
  const int text_status = spawn_wait(shell_command("cat > got_text"), text).status;
  const int file_status = spawn_wait(shell_command("cat > got_file"), file).status;
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(text_status, 0);
  EXPECT_EQ(box.read("got_text"), "from a text\n");
  EXPECT_EQ(file_status, 0);
  EXPECT_EQ(box.read("got_file"), "from a file\n");
}

TEST(SpawnWait, OpenFilesAreNotInherited) {
  Sandbox box;
  box.write("held", "x");
  int fd = ::open(box.host("held").c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  // Descriptors 0 to 2 are meant to pass to the child; close-on-exec is set from 3 upwards.
  ASSERT_GE(fd, 3);
  std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(spawn_wait(shell_command(probe)).status, 1);
  ::close(fd);
  // The standard handles are inherited.
  EXPECT_EQ(spawn_wait(shell_command("test -e /proc/self/fd/0")).status, 0);
}

TEST(ShellQuote, PathWithQuoteAndSpacesReachesTheProgramIntact) {
  Sandbox box;
  const std::string name = "it's a \"file\" $HOME `x` \\ NEWCFG.$$$";
  box.write(name, "content\n");
  std::string line = "cat " + shell_quote(box.host(name)) + " > " + shell_quote(box.host("out"));
  ASSERT_EQ(spawn_wait(shell_command(line)).status, 0);
  EXPECT_EQ(box.read("out"), "content\n");
  // The quoted part is closed, an escaped quote added and a new part opened: 'a' then \' then 'b',
  // which the shell joins into one word.
  EXPECT_EQ(shell_quote("a'b"), "'a'\\''b'");
  // Empty text still needs the two quotes, or the argument would vanish from the command line.
  EXPECT_EQ(shell_quote(""), "''");
}

TEST(SpawnWait, InterruptDispositionIsRestoredAfterTheChild) {
  struct sigaction before {}, after {};
  ::sigaction(SIGINT, nullptr, &before);
  spawn_wait(shell_command("exit 0"));
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

}  // namespace
