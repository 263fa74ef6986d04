#include "platform/dos_path.h"

#include <gtest/gtest.h>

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
                          "A\\B", "A/B", "A\tB", "LongFileName.txt"})
    EXPECT_FALSE(dos::is_83_name(bad)) << bad;
}

}  // namespace
