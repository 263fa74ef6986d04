/*
 * Checks DOS wildcard matching on plain strings, then directory searches on a sandbox tree built
 * to hold the awkward entries: long names, names differing only in case, links and a pipe. The
 * fixture rebuilds that tree for each of its tests, and most results are reduced to their name
 * lists so that content and order are compared together. The last test uses its own directory to
 * pin down the sort order.
 */
#include "platform/dos_find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_file.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

using testing_support::Sandbox;

namespace {

TEST(DosFind, WildcardRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},          // "*.*" also takes names without a dot
      {"*.*", "A.TXT", true},
      {"*", "README", true},
      {"*", "A.TXT", false},            // no extension in the pattern: none in the name
      {"*.", "README", true},
      {"A?.TXT", "A.TXT", true},        // '?' matches the end of the half
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"*A.TXT", "XYZ.TXT", true},      // what follows '*' in a half is ignored
      {"FILE*.B?S", "FILES.BBS", true},
      {"files.bbs", "FILES.BBS", true},
      {"FILES.BBS", "FILES.BB", false},
      {"????????.???", "12345678.123", true},
      {"*.ZIP", "A.ZI", false},
      {"*.Z*", "A.ZI", true},
      {"*.Z*", "A", false},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},  // halves are cut to 8 and 3
  };
  for (const auto& c : cases) EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Keeps the order of the results, so comparing lists also checks the sorting.
std::vector<std::string> names(const std::vector<dos::FindData>& v) {
  std::vector<std::string> out;
  for (const auto& f : v) out.push_back(f.name);
  return out;
}

class DosFindDir : public ::testing::Test {
 protected:
  void SetUp() override {
    sb.write("Dir/files.bbs", "list");
    sb.write("Dir/A.ZIP", "12345");
    sb.write("Dir/b.zip", "");
    // Twelve characters before the dot do not fit 8.3, so no search may yield this one.
    sb.write("Dir/LongFileName.zip", "");
    sb.write("Dir/dup.txt", "lower");
    sb.write("Dir/DUP.TXT", "upper");
    sb.write("Dir/NOEXT", "");
    sb.write("Dir/Sub/INNER.TXT", "");
    // The three links cover each outcome: one to a directory and one to nowhere are left out, one
    // to a file is followed.
    ASSERT_EQ(symlink("Sub", sb.host("Dir/LNK").c_str()), 0);
    ASSERT_EQ(symlink("A.ZIP", sb.host("Dir/LNKF.ZIP").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", sb.host("Dir/DANGLE").c_str()), 0);
    // A pipe is neither file nor directory, so it must stay out whatever the mask.
    ASSERT_EQ(mkfifo(sb.host("Dir/PIPE").c_str(), 0600), 0);
  }
  Sandbox sb{'C'};
};

TEST_F(DosFindDir, ListsEightDotThreeNamesSortedAndUpperCased) {
  using V = std::vector<std::string>;
  EXPECT_EQ(names(dos::find_all("C:\\DIR\\*.*", 0)), (V{"A.ZIP", "B.ZIP", "DUP.TXT", "FILES.BBS", "LNKF.ZIP", "NOEXT"}));
  EXPECT_EQ(names(dos::find_all("c:/dir/*.*", dos::attr_directory)),
            (V{"A.ZIP", "B.ZIP", "DUP.TXT", "FILES.BBS", "LNKF.ZIP", "NOEXT", "SUB"}));
  EXPECT_EQ(names(dos::find_all("C:\\DIR\\*.ZIP", dos::attr_directory)), (V{"A.ZIP", "B.ZIP", "LNKF.ZIP"}));
  // "*" leaves the extension half blank, so only names without an extension match.
  EXPECT_EQ(names(dos::find_all("C:\\DIR\\*", dos::attr_directory)), (V{"NOEXT", "SUB"}));
  EXPECT_EQ(names(dos::find_all("C:\\DIR\\SUB", dos::attr_directory)), (V{"SUB"}));
  EXPECT_TRUE(dos::find_all("C:\\DIR\\SUB", 0).empty());
  EXPECT_TRUE(dos::find_all("C:\\DIR\\LNK", dos::attr_directory).empty());
  // A trailing separator leaves no file part, and an empty pattern finds nothing rather than
  // everything.
  EXPECT_TRUE(dos::find_all("C:\\DIR\\", dos::attr_directory).empty());

  // Of two names differing in case, the one resolve() picks is yielded.
  auto dup = dos::find_all("C:\\DIR\\DUP.TXT", 0);
  ASSERT_EQ(dup.size(), 1u);
  // 'D' is below 'd' in byte order, so DUP.TXT wins over dup.txt.
  EXPECT_EQ(dup[0].host, sb.host("Dir/DUP.TXT"));
  EXPECT_EQ(dup[0].host, dos::host_path("C:\\DIR\\DUP.TXT"));
}

TEST_F(DosFindDir, FillsSizeTimeAndAttributes) {
  // DOS times count in steps of two seconds; the even 10 survives the round trip.
  std::uint16_t d = dos::dos_date({2010, 5, 6}), t = dos::dos_time({2010, 5, 6, 7, 8, 10});
  ASSERT_TRUE(dos::set_file_time("C:\\DIR\\A.ZIP", d, t));
  ASSERT_EQ(chmod(sb.host("Dir/b.zip").c_str(), 0444), 0);
  dos::Finder f;
  dos::FindData fd;
  // A single '?' admits one-letter names only, which keeps LNKF.ZIP out and leaves exactly two
  // results.
  ASSERT_TRUE(f.first("C:\\DIR\\?.ZIP", 0, fd));
  EXPECT_EQ(fd.name, "A.ZIP");
  EXPECT_EQ(fd.host, sb.host("Dir/A.ZIP"));
  EXPECT_EQ(fd.size, 5u);
  EXPECT_EQ(fd.size64, 5);
  EXPECT_EQ(fd.date, d);
  EXPECT_EQ(fd.time, t);
  EXPECT_EQ(fd.attrib, dos::attr_archive);
  ASSERT_TRUE(f.next(fd));
  EXPECT_EQ(fd.name, "B.ZIP");
  EXPECT_EQ(fd.host, sb.host("Dir/b.zip"));
  EXPECT_EQ(fd.attrib, dos::attr_archive | dos::attr_readonly);
  EXPECT_FALSE(f.next(fd));

  // Calling first() again on the same Finder drops the exhausted search and starts over.
  ASSERT_TRUE(f.first("C:\\DIR\\*.*", dos::attr_directory, fd));
  while (fd.name != "SUB") ASSERT_TRUE(f.next(fd));
  EXPECT_EQ(fd.attrib & dos::attr_directory, dos::attr_directory);

  // No match, a missing directory and an unmapped drive all give the same plain false.
  EXPECT_FALSE(f.first("C:\\DIR\\*.ARJ", 0, fd));
  EXPECT_FALSE(f.first("C:\\NODIR\\*.*", 0, fd));
  testing_support::EnvGuard no_q("TEV_DRIVE_Q", nullptr);
  EXPECT_FALSE(f.first("Q:\\*.*", 0, fd));
}

TEST_F(DosFindDir, RelativeToTheCurrentDirectory) {
  // Patterns without a leading separator, "C:*.BBS" included, start from the drive's current
  // directory, which is derived from the host working directory.
  testing_support::CwdGuard cwd(sb.host("Dir"));
  using V = std::vector<std::string>;
  EXPECT_EQ(names(dos::find_all("*.ZIP", 0)), (V{"A.ZIP", "B.ZIP", "LNKF.ZIP"}));
  EXPECT_EQ(names(dos::find_all("SUB\\*.*", 0)), (V{"INNER.TXT"}));
  EXPECT_EQ(names(dos::find_all("C:*.BBS", 0)), (V{"FILES.BBS"}));
}

TEST_F(DosFindDir, TellsFollowedLinksFromFiles) {
  bool seen = false;
  for (const dos::FindData& fd : dos::find_all("C:\\DIR\\*.ZIP", 0)) {
    // Tests both directions: the link is flagged and the plain files are not.
    EXPECT_EQ(fd.link, fd.name == "LNKF.ZIP") << fd.name;
    if (fd.name != "LNKF.ZIP") continue;
    seen = true;
    EXPECT_EQ(fd.size, 5u);  // the size of the file it leads to
    EXPECT_EQ(fd.host, sb.host("Dir/LNKF.ZIP"));
  }
  // Without this the test would pass if the link were missing from the results.
  EXPECT_TRUE(seen);
}

TEST(DosFindOrder, NamesSortByTheirBytes) {
  Sandbox sb('C');
  // Shorter names before the longer ones they begin, the dot before
  // letters and digits, CP437 bytes after ASCII.
  for (const char* n : {"AB.C", "A", "AB", "A.B", "A0", "\x80X.TXT", "ZZZZZZZZ.ZZZ", "Z", "12345678.9AB"})
    sb.write(std::string("D/") + n, "");
  using V = std::vector<std::string>;
  // '.' (0x2E) sorts before '0' (0x30), hence A.B before A0. The 0x80 name comes last only if
  // bytes compare as unsigned, and 12345678.9AB fills all 12 bytes of the sort key.
  EXPECT_EQ(names(dos::find_all("C:\\D\\*.*", 0)),
            (V{"12345678.9AB", "A", "A.B", "A0", "AB", "AB.C", "Z", "ZZZZZZZZ.ZZZ", "\x80X.TXT"}));
}

}  // namespace
