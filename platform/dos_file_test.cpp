/*
 * Runs the DOS file layer against real host files under a sandbox mounted as drive C:, comparing
 * each result with the DOS error or value expected. Most tests seed a file through the sandbox,
 * act on it through a DOS path, then look at the host side again to see what really changed. The
 * sharing tests hold one open while trying another, first within one process, then across forked
 * ones, from a common table of cases. Later tests cover byte locks, whole-file operations,
 * attributes and error mapping.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "testing/sandbox.h"

using dos::Access;
using dos::Create;
using dos::Err;
using dos::File;
using dos::Share;
using testing_support::Sandbox;

namespace {

TEST(DosFile, OpenReportsWhyItFailed) {
  // The drive table is built from the TEV_DRIVE_ variables and then cached, so a Q mapping in the
  // caller's environment has to be gone before it is loaded.
  testing_support::EnvGuard no_q("TEV_DRIVE_Q", nullptr);
  Sandbox sb('C');
  sb.write("X.DAT", "data");
  sb.mkdir("DIR");
  // A missing last component gives not_found, a missing directory before it path_not_found, and so
  // does a file used as a directory (X.DAT\Y). The create_new case asks for x.dat and still
  // collides with X.DAT, because names match without regard to case.
  struct Case {
    const char* path;
    Access access;
    Create create;
    Err want;
  } cases[] = {
      {"C:\\MISSING.DAT", Access::read, Create::open_existing, Err::not_found},
      {"C:\\NODIR\\X.DAT", Access::read, Create::open_existing, Err::path_not_found},
      {"C:\\NODIR\\X.DAT", Access::write, Create::create_truncate, Err::path_not_found},
      {"C:\\X.DAT\\Y", Access::read, Create::open_existing, Err::path_not_found},
      {"Q:\\X.DAT", Access::read, Create::open_existing, Err::drive_unmapped},
      {"C:\\DIR", Access::read, Create::open_existing, Err::access},
      {"C:\\DIR", Access::read_write, Create::open_or_create, Err::access},
      {"C:\\x.dat", Access::write, Create::create_new, Err::exists},
  };
  for (const auto& c : cases) {
    File f;
    EXPECT_FALSE(f.open(c.path, c.access, Share::deny_none, c.create)) << c.path;
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.error(), c.want) << c.path;
  }
  // The refused create_new on x.dat must not have emptied or rewritten the existing file.
  EXPECT_EQ(sb.read("X.DAT"), "data");
}

TEST(DosFile, CreateModesAndPositions) {
  Sandbox sb('C');
  // The host name is mixed case, so opening KEEP.DAT below has to find this file and not create a
  // second one beside it.
  sb.write("Keep.Dat", "0123456789");
  {
    File f;
    ASSERT_TRUE(f.open("C:\\KEEP.DAT", Access::read_write, Share::deny_none, Create::open_or_create));
    EXPECT_EQ(f.size(), 10);  // never truncated
    EXPECT_EQ(f.host_path(), sb.host("Keep.Dat"));
    ASSERT_TRUE(f.seek(4));
    // Writing two bytes at offset 4 replaces "45", leaves the size at 10 and moves the position to
    // 6.
    EXPECT_TRUE(f.write("ab"));
    EXPECT_EQ(f.tell(), 6);
    ASSERT_TRUE(f.seek(0));
    // Zero-filled and larger than the file, so the ten bytes read are already terminated for the
    // string comparison.
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 10);
    EXPECT_STREQ(buf, "0123ab6789");
    // End of file is a count of 0, distinct from the -1 that a closed File returns.
    EXPECT_EQ(f.read(buf, sizeof buf), 0);
    ASSERT_TRUE(f.seek(8));
    EXPECT_FALSE(f.read_exact(buf, 3));  // only two bytes left
    EXPECT_TRUE(f.truncate(3));
    EXPECT_EQ(f.size(), 3);
    EXPECT_TRUE(f.seek_end());
    EXPECT_EQ(f.tell(), 3);
    EXPECT_FALSE(f.seek(-1));
  }
  {
    File f;
    ASSERT_TRUE(f.open("C:\\New.Dat", Access::write, Share::deny_none, Create::open_or_create));
    EXPECT_TRUE(f.write("n"));
  }
  EXPECT_EQ(sb.read("New.Dat"), "n");  // created with the name as given
  {
    File f;
    // Truncation also goes through the case-insensitive look-up: KEEP.DAT empties Keep.Dat.
    ASSERT_TRUE(f.open("C:\\KEEP.DAT", Access::write, Share::deny_none, Create::create_truncate));
    EXPECT_EQ(f.size(), 0);
  }
  {
    File f;
    ASSERT_TRUE(f.open("C:\\FRESH.DAT", Access::write, Share::deny_none, Create::create_new));
  }
  EXPECT_TRUE(sb.exists("FRESH.DAT"));

  // A moved File keeps its descriptor; the source is left closed.
  File a;
  ASSERT_TRUE(a.open("C:\\KEEP.DAT", Access::read));
  File b = std::move(a);
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(b.is_open());
  // A closed File reports -1 even for a zero-byte read, so the null buffer is not a valid empty
  // read here.
  EXPECT_EQ(a.read(nullptr, 0), -1);
}

// Whether a second open may proceed while a first one is held, as DOS SHARE
// decides it.
struct ShareCase {
  // The first pair is the open already held, the second pair the one attempted while it is held.
  Access a1;
  Share s1;
  Access a2;
  Share s2;
  // When false, the second open must fail with Err::sharing in particular, not just fail.
  bool ok;
};
// Two opens are compatible when neither one's share mode denies the access the other uses, so the
// check runs both ways. A held write with deny_none still blocks a later read with deny_write,
// since the newcomer denies what the holder is doing. In the last row each side denies only what
// the other does not do, so both proceed.
const ShareCase kShareCases[] = {
    {Access::read, Share::deny_none, Access::read_write, Share::deny_none, true},
    {Access::read, Share::deny_write, Access::read, Share::deny_none, true},
    {Access::read, Share::deny_write, Access::read, Share::deny_write, true},
    {Access::read, Share::deny_write, Access::write, Share::deny_none, false},
    {Access::read, Share::deny_write, Access::read_write, Share::deny_none, false},
    {Access::write, Share::deny_none, Access::read, Share::deny_write, false},
    {Access::read, Share::deny_none, Access::read, Share::deny_read, false},
    {Access::write, Share::deny_read, Access::write, Share::deny_none, true},
    {Access::write, Share::deny_read, Access::read, Share::deny_none, false},
    {Access::read_write, Share::deny_all, Access::read, Share::deny_none, false},
    {Access::read, Share::deny_none, Access::read, Share::deny_all, false},
    {Access::read_write, Share::deny_none, Access::read_write, Share::deny_none, true},
    {Access::write, Share::deny_write, Access::read, Share::deny_read, true},
};

// The enums are printed as their numbers, access before share, to identify the failing row.
std::string describe(const ShareCase& c) {
  return std::to_string(static_cast<int>(c.a1)) + "/" + std::to_string(static_cast<int>(c.s1)) + " then " +
         std::to_string(static_cast<int>(c.a2)) + "/" + std::to_string(static_cast<int>(c.s2));
}

// Classic POSIX record locks belong to the process and never conflict inside it, so passing the
// two-process test would not prove this one.
TEST(DosFileSharing, BetweenTwoFilesOfOneProcess) {
  Sandbox sb('C');
  sb.write("SHARED.DAT", "abc");
  for (const auto& c : kShareCases) {
    File first, second;
    ASSERT_TRUE(first.open("C:\\SHARED.DAT", c.a1, c.s1));
    EXPECT_EQ(second.open("C:\\SHARED.DAT", c.a2, c.s2), c.ok) << describe(c);
    if (!c.ok) {
      EXPECT_EQ(second.error(), Err::sharing) << describe(c);
    }
    second.close();
    // The first File must be closed before the retry, otherwise the denied rows would be denied
    // again.
    first.close();
    // Closing drops the marks: the second open now always succeeds.
    EXPECT_TRUE(second.open("C:\\SHARED.DAT", c.a2, c.s2)) << describe(c);
  }
}

TEST(DosFileSharing, BetweenProcesses) {
  Sandbox sb('C');
  sb.write("SHARED.DAT", "abc");
  for (const auto& c : kShareCases) {
    // The child uses ready to say its open is done, and the parent uses done to let it go, so the
    // second open falls while the first is held.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      File f;
      char r = f.open("C:\\SHARED.DAT", c.a1, c.s1) ? 'y' : 'n';
      (void)!::write(ready[1], &r, 1);
      (void)!::read(done[0], &r, 1);
      // Leaves without running destructors or the test framework's exit work in the child; the
      // kernel closes the descriptor and so ends the hold.
      _exit(0);
    }
    char r = 0;
    // Blocks until the child has tried its open; 'y' means the file is now held.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    File second;
    EXPECT_EQ(second.open("C:\\SHARED.DAT", c.a2, c.s2), c.ok) << describe(c);
    if (!c.ok) {
      EXPECT_EQ(second.error(), Err::sharing);
    }
    second.close();
    (void)!::write(done[1], "x", 1);
    int status = 0;
    // Waiting for the child guarantees its hold is gone before the next row opens the same file.
    waitpid(pid, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  }
}

// Several processes racing for a deny_all open: never two at once.
TEST(DosFileSharing, RacingExclusiveOpensNeverOverlap) {
  Sandbox sb('C');
  sb.write("RACE.DAT", "r");
  // A marker that exists only while some process holds the exclusive open.
  std::string holder = sb.host("HOLDER");
  std::vector<pid_t> kids;
  for (int k = 0; k < 4; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int wins = 0;
      for (int i = 0; i < 300; ++i) {
        File f;
        // Read-only opens take the other path through the scheme.
        Access a = (k % 2) ? Access::read : Access::read_write;
        // Losing the race is normal, so a refusal just uses up one of the 300 tries.
        if (!f.open("C:\\RACE.DAT", a, Share::deny_all)) continue;
        // O_EXCL makes creation fail if the marker exists, which means another process is inside
        // its own deny_all open.
        int fd = ::open(holder.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) _exit(2);  // someone else holds it too
        ::close(fd);
        // The marker goes away while f is still open, as f closes at the end of the iteration.
        // Removed after that, it could still be there for the next winner and look like an
        // overlap.
        ++wins;
        ::unlink(holder.c_str());
      }
      // Status 3 marks a child that never got the file; the parent fails only on 2, since
      // scheduling may starve a child.
      _exit(wins > 0 ? 0 : 3);
    }
    // Children are collected first and waited for later, so that they run against each other and
    // not in turn.
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "two deny_all opens at once";
  }
}

TEST(DosFileSharing, RefusedTruncateLeavesTheFileAlone) {
  Sandbox sb('C');
  sb.write("LIST.TXT", "contents");
  File reader;
  ASSERT_TRUE(reader.open("C:\\LIST.TXT", Access::read, Share::deny_write));
  File writer;
  // A host open with O_TRUNC empties the file at once, so the sharing check has to come before the
  // truncation.
  EXPECT_FALSE(writer.open("C:\\LIST.TXT", Access::write, Share::deny_none, Create::create_truncate));
  EXPECT_EQ(writer.error(), Err::sharing);
  EXPECT_EQ(sb.read("LIST.TXT"), "contents");
}

TEST(DosFileSharing, ReadOnlyHostFileStillHonoursDenials) {
  // Root bypasses permission bits, so the write open at the end would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root can write read-only files";
  Sandbox sb('C');
  sb.write("RO.DAT", "r");
  // An fcntl write lock needs a descriptor open for writing, which mode 0444 refuses; the denial
  // must hold all the same.
  ASSERT_EQ(chmod(sb.host("RO.DAT").c_str(), 0444), 0);
  File a, b;
  ASSERT_TRUE(a.open("C:\\RO.DAT", Access::read, Share::deny_read));
  EXPECT_FALSE(b.open("C:\\RO.DAT", Access::read, Share::deny_none));
  EXPECT_EQ(b.error(), Err::sharing);
  File w;
  // The held deny_read does not bar a writer, so the error is the missing permission, not sharing.
  EXPECT_FALSE(w.open("C:\\RO.DAT", Access::write));
  EXPECT_EQ(w.error(), Err::access);
}

TEST(DosFileLocks, ByteLocksConflictAndStayClearOfSharing) {
  Sandbox sb('C');
  sb.write("MSGHDR.BBS", std::string(100, '\0'));
  File a, b;
  ASSERT_TRUE(a.open("C:\\MSGHDR.BBS", Access::read_write, Share::deny_none));
  ASSERT_TRUE(b.open("C:\\MSGHDR.BBS", Access::read_write, Share::deny_none));
  EXPECT_TRUE(a.lock(10, 1));
  EXPECT_FALSE(b.lock(10, 1));
  EXPECT_EQ(b.error(), Err::sharing);
  EXPECT_TRUE(b.lock(11, 1));
  EXPECT_TRUE(a.unlock(10, 1));
  EXPECT_TRUE(b.lock(10, 1));
  // fcntl takes length 0 as "to the end of the file and beyond", which would run over the sharing
  // bytes.
  EXPECT_FALSE(a.lock(5, 0));  // no whole-file locks

  // The largest lock allowed ends just below the sharing bytes: new opens
  // are unaffected by it.
  File c;
  ASSERT_TRUE(c.open("C:\\MSGHDR.BBS", Access::read_write, Share::deny_none));
  // b still holds bytes 10 and 11; closing it has to release them, or the lock from 0 below would
  // conflict.
  b.close();
  a.close();
  EXPECT_TRUE(c.lock(0, 0x7FFF000000000000LL));
  // Starting one byte later puts the end at 0x7FFF000000000001, one past the limit, so the range
  // itself is refused.
  EXPECT_FALSE(c.lock(1, 0x7FFF000000000000LL));
  File d;
  EXPECT_TRUE(d.open("C:\\MSGHDR.BBS", Access::read_write, Share::deny_none));
  File e;  // and a conflict is still seen through the sharing bytes
  EXPECT_FALSE(e.open("C:\\MSGHDR.BBS", Access::read, Share::deny_write));
  EXPECT_EQ(e.error(), Err::sharing);
}

TEST(DosFileOps, WholeFileOperations) {
  Sandbox sb('C');
  sb.write("A/One.Txt", "12345");
  sb.write("B/Taken.Txt", "t");
  sb.mkdir("Empty");

  EXPECT_TRUE(dos::exists("C:\\A\\ONE.TXT"));
  EXPECT_TRUE(dos::exists("C:\\A"));
  EXPECT_FALSE(dos::exists("C:\\A\\TWO.TXT"));
  EXPECT_TRUE(dos::is_directory("C:\\A"));
  EXPECT_FALSE(dos::is_directory("C:\\A\\ONE.TXT"));
  // A link to a directory is not reported as a directory, in line with the find functions.
  ASSERT_EQ(symlink(sb.host("A").c_str(), sb.host("LINK").c_str()), 0);
  EXPECT_FALSE(dos::is_directory("C:\\LINK"));
  EXPECT_EQ(dos::file_size("C:\\A\\ONE.TXT"), 5);
  EXPECT_EQ(dos::file_size("C:\\A\\TWO.TXT"), -1);

  EXPECT_EQ(dos::remove_file("C:\\EMPTY"), Err::access);
  EXPECT_TRUE(sb.exists("Empty"));
  EXPECT_EQ(dos::remove_file("C:\\NOPE.TXT"), Err::not_found);
  EXPECT_EQ(dos::remove_file("C:\\NODIR\\NOPE.TXT"), Err::path_not_found);

  // POSIX rename() would silently replace the target; here an existing one is an error and keeps
  // its contents.
  EXPECT_EQ(dos::rename_file("C:\\A\\ONE.TXT", "C:\\B\\TAKEN.TXT"), Err::exists);
  EXPECT_EQ(sb.read("B/Taken.Txt"), "t");
  EXPECT_EQ(dos::rename_file("C:\\A\\ONE.TXT", "C:\\B\\MOVED.TXT"), Err::ok);
  EXPECT_EQ(sb.read("B/MOVED.TXT"), "12345");
  EXPECT_EQ(dos::rename_file("C:\\A\\ONE.TXT", "C:\\B\\X.TXT"), Err::not_found);
  EXPECT_EQ(dos::rename_file("C:\\B\\MOVED.TXT", "C:\\NODIR\\X.TXT"), Err::path_not_found);
  EXPECT_EQ(dos::remove_file("C:\\b\\moved.txt"), Err::ok);
  EXPECT_FALSE(sb.exists("B/MOVED.TXT"));

  EXPECT_EQ(dos::make_dir("C:\\NewDir"), Err::ok);
  EXPECT_TRUE(sb.exists("NewDir"));
  EXPECT_EQ(dos::make_dir("C:\\NEWDIR"), Err::exists);
  EXPECT_EQ(dos::remove_dir("C:\\B"), Err::exists);  // not empty
  // Removing a file as a directory is a path error, the same result ENOTDIR maps to.
  EXPECT_EQ(dos::remove_dir("C:\\B\\TAKEN.TXT"), Err::path_not_found);
  EXPECT_EQ(dos::remove_dir("C:\\NEWDIR"), Err::ok);
  EXPECT_FALSE(sb.exists("NewDir"));

  EXPECT_GT(dos::free_space("C:\\"), 0);
  // Only the drive has to be mapped; the rest of the path need not exist.
  EXPECT_GT(dos::free_space("C:\\NODIR\\NOFILE"), 0);
  EXPECT_EQ(dos::free_space("Q:\\"), -1);
}

TEST(DosFileOps, Attributes) {
  Sandbox sb('C');
  sb.write("F.TXT", "x");
  sb.write(".hidden", "x");
  sb.mkdir("D");
  EXPECT_EQ(dos::get_attributes("C:\\F.TXT"), dos::attr_archive);
  EXPECT_EQ(dos::get_attributes("C:\\D"), dos::attr_directory);
  EXPECT_EQ(dos::get_attributes("C:\\.HIDDEN"), dos::attr_archive | dos::attr_hidden);
  EXPECT_EQ(dos::get_attributes("C:\\NONE"), -1);
  EXPECT_EQ(dos::set_attributes("C:\\F.TXT", dos::attr_readonly | dos::attr_hidden), Err::ok);
  // The hidden bit is accepted but does not read back, as it follows from a leading dot in the
  // host name. Archive is reported although it was not in the mask.
  EXPECT_EQ(dos::get_attributes("C:\\F.TXT"), dos::attr_archive | dos::attr_readonly);
  EXPECT_EQ(dos::set_attributes("C:\\F.TXT", 0), Err::ok);
  EXPECT_EQ(dos::get_attributes("C:\\F.TXT"), dos::attr_archive);
  EXPECT_EQ(dos::set_attributes("C:\\NONE", 0), Err::not_found);
}

TEST(DosFileOps, ErrorTexts) {
  EXPECT_STREQ(dos::err_text(Err::not_found), strerror(ENOENT));
  EXPECT_STREQ(dos::err_text(Err::access), strerror(EACCES));
  EXPECT_STREQ(dos::err_text(Err::exists), strerror(EEXIST));
  EXPECT_STREQ(dos::err_text(Err::no_space), strerror(ENOSPC));
  EXPECT_EQ(dos::err_from_errno(ENOENT), Err::not_found);
  EXPECT_EQ(dos::err_from_errno(ENOTDIR), Err::path_not_found);
  // Several host errors share one DOS error: a read-only file system reads as access denied, like
  // EACCES.
  EXPECT_EQ(dos::err_from_errno(EROFS), Err::access);
  EXPECT_EQ(dos::err_from_errno(EIO), Err::io);
}

}  // namespace
