#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/sandbox.h"

using testing_support::Sandbox;

namespace {

namespace fs = std::filesystem;

struct stat stat_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

bool is_link(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class ReplaceTest : public ::testing::Test {
 protected:
  std::string path(std::string_view rel = {}) const { return box.host(rel); }
  void put(std::string_view rel, std::string_view bytes) const { box.write(rel, bytes); }
  std::string get(std::string_view rel) const { return box.read(rel); }

  Sandbox box;
};

TEST_F(ReplaceTest, KeepsModeOwnerAndGroup) {
  put("DATA.DAT", "old");
  put("DATA.NEW", "new bytes");
  ASSERT_EQ(::chmod(path("DATA.DAT").c_str(), 0640), 0);
  // Root may give the file any owner; anyone else keeps their own but
  // still the group.
  const bool root = ::geteuid() == 0;
  const uid_t uid = root ? 4321 : ::geteuid();
  const gid_t gid = root ? 8765 : ::getegid();
  ASSERT_EQ(::chown(path("DATA.DAT").c_str(), uid, gid), 0);

  ASSERT_EQ(dos::replace_with_temp(path("DATA.NEW"), path("DATA.DAT")), dos::Err::ok);
  EXPECT_EQ(get("DATA.DAT"), "new bytes");
  EXPECT_FALSE(box.exists("DATA.NEW"));
  const struct stat st = stat_of(path("DATA.DAT"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
}

TEST_F(ReplaceTest, MissingTargetIsCreated) {
  put("DATA.NEW", "new");
  ASSERT_EQ(dos::replace_with_temp(path("DATA.NEW"), path("DATA.DAT")), dos::Err::ok);
  EXPECT_EQ(get("DATA.DAT"), "new");
  EXPECT_FALSE(box.exists("DATA.NEW"));
}

TEST_F(ReplaceTest, SymbolicLinkStaysALinkAndItsFileIsRewritten) {
  // A link in one directory to a file in another, and a link to that link.
  put("REAL/DATA.DAT", "old");
  ASSERT_EQ(::chmod(path("REAL/DATA.DAT").c_str(), 0604), 0);
  box.mkdir("BBS");
  fs::create_symlink("../REAL/DATA.DAT", path("BBS/LINK1"));
  fs::create_symlink("LINK1", path("BBS/DATA.DAT"));

  EXPECT_EQ(dos::real_host_path(path("BBS/DATA.DAT")), path("BBS") + "/../REAL/DATA.DAT");
  const std::string temp = dos::temp_beside(path("BBS/DATA.DAT"), ".$$$");
  EXPECT_EQ(fs::path(temp).parent_path(), fs::path(path("BBS/../REAL")));
  {
    std::ofstream f(temp, std::ios::binary);
    f << "new";
  }
  ASSERT_EQ(dos::replace_with_temp(temp, path("BBS/DATA.DAT")), dos::Err::ok);
  EXPECT_TRUE(is_link(path("BBS/DATA.DAT")));
  EXPECT_TRUE(is_link(path("BBS/LINK1")));
  EXPECT_EQ(fs::read_symlink(path("BBS/DATA.DAT")), "LINK1");
  EXPECT_EQ(get("REAL/DATA.DAT"), "new");
  EXPECT_EQ(stat_of(path("REAL/DATA.DAT")).st_mode & 07777, 0604u);
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(ReplaceTest, LinkToAMissingFileCreatesThatFile) {
  box.mkdir("REAL");
  fs::create_symlink("REAL/DATA.DAT", path("DATA.DAT"));
  const std::string temp = dos::temp_beside(path("DATA.DAT"), ".$$$");
  EXPECT_EQ(temp, path("REAL/DATA.DAT.$$$"));
  put("REAL/DATA.DAT.$$$", "new");
  ASSERT_EQ(dos::replace_with_temp(temp, path("DATA.DAT")), dos::Err::ok);
  EXPECT_TRUE(is_link(path("DATA.DAT")));
  EXPECT_EQ(get("REAL/DATA.DAT"), "new");
}

TEST_F(ReplaceTest, FileWithSeveralLinksIsRewrittenInPlace) {
  put("A.DAT", "old, and longer than the new bytes");
  fs::create_hard_link(path("A.DAT"), path("B.DAT"));
  const ino_t inode = stat_of(path("A.DAT")).st_ino;
  put("A.NEW", "new");
  // The temporary's date is what the caller gave the new file.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("A.NEW").c_str(), times, 0), 0);

  ASSERT_EQ(dos::replace_with_temp(path("A.NEW"), path("A.DAT")), dos::Err::ok);
  EXPECT_EQ(get("A.DAT"), "new");
  EXPECT_EQ(get("B.DAT"), "new");
  const struct stat st = stat_of(path("A.DAT"));
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_FALSE(box.exists("A.NEW"));
}

TEST_F(ReplaceTest, TemporaryOnAnotherFileSystemIsCopiedBesideTheTarget) {
  // /dev/shm is a file system of its own on most machines.
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system to write to";
  const std::string temp = "/dev/shm/tevreplace." + std::to_string(::getpid());
  {
    std::ofstream f(temp, std::ios::binary);
    f << "new";
  }
  put("DATA.DAT", "old");
  ASSERT_EQ(::chmod(path("DATA.DAT").c_str(), 0600), 0);
  ASSERT_EQ(dos::replace_with_temp(temp, path("DATA.DAT")), dos::Err::ok);
  EXPECT_EQ(get("DATA.DAT"), "new");
  EXPECT_EQ(stat_of(path("DATA.DAT")).st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(box.exists("DATA.DAT.$$R"));
}

TEST(Replace, SyncToDiskTakesDosPathsLinksAndDevices) {
  Sandbox box('C');
  box.write("Data/Data.Dat", "bytes");
  const auto path = [&](const char* rel) { return box.host(rel); };
  ASSERT_EQ(::symlink(path("Data/Data.Dat").c_str(), path("LINK.DAT").c_str()), 0);
  const struct {
    std::string path;
    bool ok;
  } cases[] = {
      {"C:\\DATA\\DATA.DAT", true}, {path("LINK.DAT"), true}, {"/dev/null", true},
      {"C:\\DATA\\NONE.DAT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::sync_to_disk(c.path) == dos::Err::ok, c.ok) << c.path;
}

TEST_F(ReplaceTest, DirectoryIsNeverReplaced) {
  box.mkdir("DATA.DAT");
  put("DATA.NEW", "new");
  EXPECT_EQ(dos::replace_with_temp(path("DATA.NEW"), path("DATA.DAT")), dos::Err::access);
  EXPECT_TRUE(fs::is_directory(path("DATA.DAT")));
  EXPECT_EQ(get("DATA.NEW"), "new");
}

// A set of three files, replaced through a journal.
class ReplaceSetTest : public ReplaceTest {
 protected:
  ReplaceSetTest() {
    for (const char* n : {"A", "B", "C"}) {
      put(std::string(n) + ".DAT", std::string("old ") + n);
      put(std::string(n) + ".NEW", std::string("new ") + n);
      set.push_back({path(std::string(n) + ".NEW"), path(std::string(n) + ".DAT")});
    }
  }
  std::string state() const { return get("A.DAT") + "|" + get("B.DAT") + "|" + get("C.DAT"); }
  std::string journal() const { return path("A.DAT.$$J"); }

  std::vector<dos::Replacement> set;
};

TEST_F(ReplaceSetTest, AllFilesAreReplacedAndTheJournalRemoved) {
  ASSERT_EQ(dos::replace_all(journal(), set), dos::Err::ok);
  EXPECT_EQ(state(), "new A|new B|new C");
  for (const char* p : {"A.NEW", "B.NEW", "C.NEW", "A.DAT.$$J"}) EXPECT_FALSE(box.exists(p)) << p;
  EXPECT_EQ(dos::recover_replacements(journal()), dos::Err::ok);  // nothing left to do
  EXPECT_EQ(state(), "new A|new B|new C");
}

TEST_F(ReplaceSetTest, RecoveryFinishesASetStoppedPartWay) {
  // B cannot be replaced (a directory stands in its place): A is new, and
  // the journal stays for the rest.
  fs::remove(path("B.DAT"));
  box.mkdir("B.DAT");
  EXPECT_EQ(dos::replace_all(journal(), set), dos::Err::access);
  EXPECT_EQ(get("A.DAT"), "new A");
  EXPECT_TRUE(box.exists("A.DAT.$$J"));
  const std::string saved = get("A.DAT.$$J");
  // While the obstacle stands, recovery fails and keeps the journal.
  EXPECT_EQ(dos::recover_replacements(journal()), dos::Err::access);
  EXPECT_TRUE(box.exists("A.DAT.$$J"));

  fs::remove(path("B.DAT"));
  ASSERT_EQ(dos::recover_replacements(journal()), dos::Err::ok);
  EXPECT_EQ(state(), "new A|new B|new C");
  for (const char* p : {"A.NEW", "B.NEW", "C.NEW", "A.DAT.$$J"}) EXPECT_FALSE(box.exists(p)) << p;

  // A journal found again after its set was finished changes nothing.
  put("A.DAT.$$J", saved);
  ASSERT_EQ(dos::recover_replacements(journal()), dos::Err::ok);
  EXPECT_EQ(state(), "new A|new B|new C");
  EXPECT_FALSE(box.exists("A.DAT.$$J"));
}

TEST_F(ReplaceSetTest, JournalOfATreeMovedElsewhereIsStillRecovered) {
  // The set lies in two directories below TREE; TREE is then moved (a
  // drive mapped to another place) before the set is finished.
  std::vector<dos::Replacement> tree;
  for (const char* n : {"HDR/A", "TXT/B"}) {
    put(std::string("TREE/") + n + ".DAT", "old");
    put(std::string("TREE/") + n + ".NEW", "new");
    tree.push_back({path(std::string("TREE/") + n + ".NEW"), path(std::string("TREE/") + n + ".DAT")});
  }
  fs::remove(path("TREE/TXT/B.DAT"));
  box.mkdir("TREE/TXT/B.DAT");
  EXPECT_NE(dos::replace_all(path("TREE/HDR/A.DAT.$$J"), tree), dos::Err::ok);
  fs::rename(path("TREE"), path("MOVED"));
  fs::remove(path("MOVED/TXT/B.DAT"));
  ASSERT_EQ(dos::recover_replacements(path("MOVED/HDR/A.DAT.$$J")), dos::Err::ok);
  EXPECT_EQ(get("MOVED/HDR/A.DAT"), "new");
  EXPECT_EQ(get("MOVED/TXT/B.DAT"), "new");
  EXPECT_FALSE(box.exists("MOVED/TXT/B.NEW"));
  EXPECT_FALSE(box.exists("MOVED/HDR/A.DAT.$$J"));
}

TEST_F(ReplaceSetTest, JournalCutShortIsDroppedWithItsTemporaries) {
  // The journal a complete set writes, found cut at every length before its
  // end: the run was killed while writing it, so no file had been replaced.
  std::string whole;
  {
    // A set whose first target is a directory stops before replacing
    // anything and leaves its whole journal.
    fs::remove(path("A.DAT"));
    box.mkdir("A.DAT");
    ASSERT_NE(dos::replace_all(journal(), set), dos::Err::ok);
    whole = get("A.DAT.$$J");
    fs::remove(path("A.DAT"));
    put("A.DAT", "old A");
  }
  ASSERT_GT(whole.size(), 10u);
  for (std::size_t len : {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(len);
    for (const char* n : {"A", "B", "C"}) put(std::string(n) + ".NEW", std::string("new ") + n);
    put("A.DAT.$$J", whole.substr(0, len));
    ASSERT_EQ(dos::recover_replacements(journal()), dos::Err::ok);
    EXPECT_EQ(state(), "old A|old B|old C");
    EXPECT_FALSE(box.exists("A.DAT.$$J"));
    if (len == whole.size() - 1) {
      for (const char* p : {"A.NEW", "B.NEW", "C.NEW"}) EXPECT_FALSE(box.exists(p)) << p;
    }
  }
  // A journal whose end line does not match what stands before it is not
  // taken either.
  std::string changed = whole;
  changed[changed.find("B.NEW")] = 'X';
  put("A.DAT.$$J", changed);
  ASSERT_EQ(dos::recover_replacements(journal()), dos::Err::ok);
  EXPECT_EQ(state(), "old A|old B|old C");
}

TEST_F(ReplaceSetTest, JournalThatExistsRefusesANewSet) {
  put("A.DAT.$$J", "something");
  EXPECT_EQ(dos::replace_all(journal(), set), dos::Err::exists);
  EXPECT_EQ(state(), "old A|old B|old C");
  EXPECT_EQ(get("A.DAT.$$J"), "something");
}

}  // namespace
