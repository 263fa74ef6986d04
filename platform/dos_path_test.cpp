#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/dos_find.h"
#include "platform/env.h"
#include "testing/sandbox.h"

using testing_support::CwdGuard;
using testing_support::EnvGuard;
using testing_support::Sandbox;

namespace {

TEST(DosPath, ResolvesComponentsWithoutRegardToCase) {
  EnvGuard no_d("TEV_DRIVE_D", nullptr);
  Sandbox sb('C');
  sb.write("Bbs/Files.bbs", "x");
  sb.write("Bbs/README", "1");
  sb.write("Bbs/Readme", "2");
  struct Case {
    const char* dos;
    const char* host;  // relative to the sandbox
  } cases[] = {
      {"C:\\BBS\\FILES.BBS", "Bbs/Files.bbs"},
      {"c:/bbs/files.bbs", "Bbs/Files.bbs"},
      {"C:\\BBS\\Readme", "Bbs/Readme"},            // exact match first
      {"C:\\BBS\\README", "Bbs/README"},
      {"C:\\BBS\\readme", "Bbs/README"},            // else the first in byte order
      {"C:\\BBS\\New.Txt", "Bbs/New.Txt"},          // new files keep the name given
      {"C:\\NoDir\\bbs\\X", "NoDir/bbs/X"},         // below a missing dir nothing is matched
      {"C:\\..\\..\\BBS\\.\\FILES.BBS", "Bbs/Files.bbs"},  // never above the root
      {"C:\\BBS\\SUB\\..\\FILES.BBS", "Bbs/Files.bbs"},
      {"C:\\BBS\\", "Bbs"},
      {"C:\\", ""},
      {"C:", ""},  // the drive's current directory
  };
  for (const auto& c : cases) {
    dos::Resolved r = dos::resolve(c.dos);
    EXPECT_EQ(r.err, dos::Err::ok) << c.dos;
    std::string want = *c.host ? sb.host(c.host) : sb.host();
    EXPECT_EQ(r.host, want) << c.dos;
  }

  EXPECT_EQ(dos::resolve("/some/Host/Path").host, "/some/Host/Path");
  // A host directory with a name joined in DOS form.
  EXPECT_EQ(dos::resolve("/srv/Tev\\CONFIG.TEV").host, "/srv/Tev/CONFIG.TEV");
  EXPECT_EQ(dos::resolve("D:\\X").err, dos::Err::drive_unmapped);
  EXPECT_EQ(dos::host_path("D:\\X"), "");
  EXPECT_EQ(dos::unmapped_drive_text('d'), "drive D: is not mapped (set TEV_DRIVE_D)");
  EXPECT_EQ(dos::resolve("").err, dos::Err::invalid);
  EXPECT_EQ(dos::resolve("C:\\A:B").err, dos::Err::invalid);
  EXPECT_EQ(dos::drive_root('c'), sb.host());
  EXPECT_FALSE(dos::drive_root('D'));
}

TEST(DosPath, CurrentDriveAndDirectory) {
  Sandbox sb('C');
  sb.write("Bbs/Files/A.ZIP", "z");
  sb.mkdir("Other");
  {
    CwdGuard cwd(sb.host("Bbs"));
    EXPECT_EQ(dos::current_drive(), 'C');
    EXPECT_EQ(dos::current_dir(), "C:\\Bbs");
    EXPECT_EQ(dos::host_path("FILES\\a.zip"), sb.host("Bbs/Files/A.ZIP"));
    EXPECT_EQ(dos::host_path("\\OTHER"), sb.host("Other"));

    EXPECT_TRUE(dos::change_dir("files"));
    EXPECT_EQ(dos::current_dir(), "C:\\Bbs\\Files");
    EXPECT_EQ(dos::host_path("A.ZIP"), sb.host("Bbs/Files/A.ZIP"));
    EXPECT_EQ(dos::host_path("C:A.ZIP"), sb.host("Bbs/Files/A.ZIP"));
    EXPECT_TRUE(dos::change_dir("..\\..\\.."));
    EXPECT_EQ(dos::current_dir(), "C:\\");
    EXPECT_FALSE(dos::change_dir("NOPE"));
    EXPECT_FALSE(dos::change_dir("Bbs\\Files\\A.ZIP"));  // a file, not a directory
    EXPECT_EQ(dos::current_dir(), "C:\\");
  }
  // Back outside every mapped root: no current drive.
  EXPECT_EQ(dos::current_drive(), 0);
  EXPECT_TRUE(dos::change_dir("C:\\BBS"));   // sets C's directory only
  EXPECT_EQ(dos::current_drive(), 0);
  EXPECT_TRUE(dos::change_drive('c'));
  EXPECT_EQ(dos::current_dir(), "C:\\Bbs");
  EXPECT_FALSE(dos::change_drive('Q'));
  EXPECT_EQ(dos::current_drive(), 'C');
}

TEST(DosPath, DeepestMappedRootIsCurrentAndHostDirOtherwise) {
  Sandbox sb('C');
  sb.mkdir("Bbs/Sub");
  EnvGuard d("TEV_DRIVE_D", sb.host("Bbs/").c_str());  // a trailing slash is fine
  {
    CwdGuard cwd(sb.host("Bbs/Sub"));
    EXPECT_EQ(dos::current_drive(), 'D');
    EXPECT_EQ(dos::current_dir(), "D:\\Sub");
  }
  Sandbox plain;  // not mapped
  plain.write("Dir/File.Txt", "t");
  CwdGuard cwd(plain.host());
  EXPECT_EQ(dos::current_drive(), 0);
  EXPECT_EQ(dos::current_dir(), plain.host());
  EXPECT_EQ(dos::host_path("DIR\\FILE.TXT"), plain.host("Dir/File.Txt"));
}

TEST(DosPath, DriveTableComesFromTheEnvironmentSeam) {
  dos::MapEnvironment env;
  env.vars["TEV_DRIVE_E"] = "/srv/e";
  dos::set_environment(&env);
  dos::reset_path_state();
  EXPECT_EQ(dos::drive_root('E'), "/srv/e");
  EXPECT_EQ(dos::host_path("E:\\X\\Y"), "/srv/e/X/Y");
  EXPECT_EQ(dos::getenv("TEV_DRIVE_E"), "/srv/e");
  EXPECT_FALSE(dos::getenv("PATH"));
  dos::set_environment(nullptr);
  dos::reset_path_state();
  EXPECT_FALSE(dos::drive_root('E') && *dos::drive_root('E') == "/srv/e");
}

TEST(DosPath, TextHelpers) {
  struct Case {
    const char* path;
    const char* file;
    const char* dir;
    const char* base;
    const char* ext;
  } cases[] = {
      {"C:\\BBS\\FILES.BBS", "FILES.BBS", "C:\\BBS\\", "FILES", ".BBS"},
      {"C:FILES.BBS", "FILES.BBS", "C:", "FILES", ".BBS"},
      {"dir/sub.d/NAME", "NAME", "dir/sub.d/", "NAME", ""},
      {"A.B.C", "A.B.C", "", "A.B", ".C"},
      {"C:\\BBS\\", "", "C:\\BBS\\", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::file_part(c.path), c.file) << c.path;
    EXPECT_EQ(dos::dir_part(c.path), c.dir) << c.path;
    EXPECT_EQ(dos::base_name(c.path), c.base) << c.path;
    EXPECT_EQ(dos::extension(c.path), c.ext) << c.path;
  }
  EXPECT_TRUE(dos::has_drive("c:x"));
  EXPECT_FALSE(dos::has_drive("1:x"));
  EXPECT_TRUE(dos::is_host_path("/x"));
  EXPECT_FALSE(dos::is_host_path("\\x"));

  for (const char* ok : {"A", "FILES.BBS", "12345678.123", "lower.txt", "NAME.", "\x80\x9A.X", "A-B_C~1.$$$"})
    EXPECT_TRUE(dos::is_83_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", ".profile", "123456789", "A.1234", "A.B.C", "A B", "A*.X", "A?", "C:X",
                          "A\\B", "A/B", "A\tB", "LongFileName.txt", "A.B ", "A\x7F", "ABCDEFGH.AB.", "A..B", "A;1"})
    EXPECT_FALSE(dos::is_83_name(bad)) << bad;
  EXPECT_FALSE(dos::is_83_name(std::string_view("A\0B", 3)));
}

// A large directory whose reading the path layer keeps: every change made
// after the reading, by this process or another, is seen by the next
// look-up of a name that is not there as given and by the next search.
TEST(DosPath, KeptReadingsOfALargeDirectoryFollowItsChanges) {
  Sandbox sb('C');
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Big/f%04d.zip", i);
    sb.write(name, "");
  }
  // Readings are kept only of a directory left alone for a while.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); };
  auto found = [](const char* pattern) { return dos::find_all(pattern, 0).size(); };
  settle();
  EXPECT_EQ(dos::host_path("C:\\BIG\\NEW.TXT"), sb.host("Big/NEW.TXT"));
  EXPECT_EQ(found("C:\\BIG\\*.TXT"), 0u);

  struct Step {
    const char* change;  // what is done on the host, as a shell would
    const char* from;
    const char* to;      // empty: remove `from`; else create or rename to it
    const char* host;    // what C:\BIG\NEW.TXT resolves to afterwards
    std::size_t texts;   // *.TXT found
  } steps[] = {
      {"created", nullptr, "Big/new.txt", "Big/new.txt", 1},
      {"renamed", "Big/new.txt", "Big/nEw.txt", "Big/nEw.txt", 1},
      {"second spelling", nullptr, "Big/New.txt", "Big/New.txt", 1},  // first in byte order
      {"removed", "Big/New.txt", "", "Big/nEw.txt", 1},
      {"removed", "Big/nEw.txt", "", "Big/NEW.TXT", 0},
  };
  for (const Step& st : steps) {
    for (bool settled : {false, true}) {
      if (!st.from) sb.write(st.to, "");
      else if (*st.to) ASSERT_EQ(std::rename(sb.host(st.from).c_str(), sb.host(st.to).c_str()), 0);
      else ASSERT_EQ(::unlink(sb.host(st.from).c_str()), 0);
      if (settled) settle();
      EXPECT_EQ(dos::host_path("C:\\BIG\\NEW.TXT"), sb.host(st.host)) << st.change << " " << st.to;
      EXPECT_EQ(found("C:\\BIG\\*.TXT"), st.texts) << st.change << " " << st.to;
      EXPECT_EQ(found("C:\\BIG\\*.ZIP"), 300u);
      // Undone, for the settled round of the same change.
      if (!settled) {
        if (!st.from) ASSERT_EQ(::unlink(sb.host(st.to).c_str()), 0);
        else if (*st.to) ASSERT_EQ(std::rename(sb.host(st.to).c_str(), sb.host(st.from).c_str()), 0);
        else sb.write(st.from, "");
        settle();
        // The reading made now is kept.
        dos::host_path("C:\\BIG\\NOSUCH.TXT");
      }
    }
  }
  // Many look-ups on one kept reading.
  for (int i = 0; i < 40; ++i) {
    char dos_name[32], host_name[32];
    std::snprintf(dos_name, sizeof dos_name, "C:\\BIG\\F%04d.ZIP", i * 7);
    std::snprintf(host_name, sizeof host_name, "Big/f%04d.zip", i * 7);
    EXPECT_EQ(dos::host_path(dos_name), sb.host(host_name));
    EXPECT_EQ(dos::host_path("C:\\BIG\\NEW.TXT"), sb.host("Big/NEW.TXT"));
  }
}

}  // namespace
