// End to end: the sample BBS made by mksample, runs of tev on it, and the
// user messages and enforcement notices read back from its message bases
// with readers written from the published formats; the changed levels read
// back from the user file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/msgbase_fixtures.h"
#include "testing/sandbox.h"

namespace {

namespace mb = testing_support::msgbase_files;
using testing_support::Sandbox;

// Runs a program in `dir` with the sample mapped as drive C: and
// TEV=C:\TEV, its output dropped; the exit code.
int run_program(const std::vector<std::string>& args, const std::string& root) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TEV_DRIVE_C", root.c_str(), 1);
    setenv("TEV", "C:\\TEV", 1);
    setenv("TERM", "dumb", 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int le16(const std::string& b, std::size_t off) {
  return static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8);
}

struct Seen {
  std::string to, subject, text_part;
};

bool has(const mb::Base& base, const Seen& s) {
  for (const mb::Message& m : base.messages)
    if (m.to == s.to && m.subject == s.subject && m.text.find(s.text_part) != std::string::npos) return true;
  return false;
}

TEST(UsersSample, ARunPostsTheUserMessagesAndNoticesIntoTheBases) {
  Sandbox box;
  const std::string root = box.host("BBS1");
  box.mkdir("BBS1");
  ASSERT_EQ(run_program({MKSAMPLE_BINARY, root}, root), 0);
  ASSERT_EQ(run_program({TEV_BINARY}, root), 0);

  const mb::Base users = mb::read_hudson(box, "BBS1/BBS/MSGBASE");
  EXPECT_EQ(users.problem, "");
  const Seen user_messages[] = {
      {"Jane Roe", "Newuser", "Welcome to The Sample BBS, Jane!"},
      {"John Doe", "Files uploaded", "Thank you for your uploads, John (61 files so far)."},
      {"Jane Roe", "Improper logoff", "Jane, please log off properly next time."},
      {"Jane Roe", "Happy birthday!", "Happy birthday, Jane Roe!"},
      {"Old Member", "Subscription expiration", "Your subscription ended on"},
      {"Old Member", "Low credit", "Your credit is down to 3."},
      {"John Doe", "Security level change", "John Doe, your security level is now 20."},
      {"John Doe", "Security level change", "John Doe, your security level is now 30."},
      {"Old Member", "Security level change", "Old Member, your security level is now 5."},
  };
  for (const Seen& s : user_messages) EXPECT_TRUE(has(users, s)) << s.to << ": " << s.subject;
  EXPECT_EQ(users.messages.size(), std::size(user_messages));
  for (const mb::Message& m : users.messages) EXPECT_EQ(m.from, "Sample Sysop") << m.subject;

  // The sysop's copies went into the JAM area with the run's reports.
  const mb::Base reports = mb::read_jam(box, "BBS1/BBS/MSGBASE/TEVREP");
  EXPECT_EQ(reports.problem, "");
  EXPECT_TRUE(has(reports, {"Sample Sysop", "Newuser", "Sent to Jane Roe of Oslo."}));
  EXPECT_TRUE(has(reports, {"Sample Sysop", "Happy birthday!", "Sent to Jane Roe of Oslo."}));
  EXPECT_TRUE(has(reports, {"Sample Sysop", "Security level change", "Sent to Old Member of Rome."}));

  const std::string file = box.read("BBS1/BBS/USERS.BBS");
  ASSERT_EQ(file.size(), 4u * 1016);
  EXPECT_EQ(le16(file, 450), 30);             // John Doe
  EXPECT_EQ(le16(file, 1016 + 450), 10);      // Jane Roe
  EXPECT_EQ(le16(file, 2 * 1016 + 450), 5);   // Old Member
  EXPECT_EQ(le16(file, 3 * 1016 + 450), 255);  // the sysop
  EXPECT_FALSE(box.exists("BBS1/TEV/TMPUSERS.TEV"));  // the end of the run removed the index
  EXPECT_FALSE(box.exists("BBS1/TEV/USERINFO.TEV"));

  // A second run the same day sends no user message again.
  ASSERT_EQ(run_program({TEV_BINARY}, root), 0);
  EXPECT_EQ(mb::read_hudson(box, "BBS1/BBS/MSGBASE").messages.size(), std::size(user_messages));
}

}  // namespace
