// mksample DIR: builds a small sample BBS in DIR, to be mapped as drive C:
//
//   C:\TEV\      configuration, system directory, SEMAPHOR.CTL
//   C:\BBS\      the BBS software's directory (message and file bases below)
//   C:\FILES\    the file areas
//   C:\WORK\     temporary files
//   C:\LOGS\     the run log TEV.LOG
//   C:\SEMA\     where the semaphore files of a run appear
//
// Run TEV on it with TEV_DRIVE_C=DIR and TEV=C:\TEV.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/utility.h"
#include "platform/dos_path.h"

namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

int fail(const std::string& why) {
  std::fprintf(stderr, "mksample: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksample DIR\n");
    return 2;
  }
  std::error_code ec;
  const fs::path root = fs::absolute(argv[1], ec);
  if (ec) return fail("bad directory " + std::string(argv[1]));
  for (const char* d : {"TEV", "BBS/MSGBASE", "BBS/FDB", "FILES/UPLOADS", "FILES/UTILS", "WORK", "LOGS", "SEMA"}) {
    fs::create_directories(root / d, ec);
    if (ec) return fail("cannot create " + (root / d).string() + ": " + ec.message());
  }

  setenv("TEV_DRIVE_C", root.c_str(), 1);
  setenv("TEV", "C:\\TEV", 1);
  dos::reset_path_state();
  set_run_log_enabled(false);

  Config cfg;
  if (!cfg.create_config()) return fail(cfg.create_error());
  TEV_Config& b = cfg.body;
  b.set_sysop_name("Sample Sysop");
  b.set_bbs_name("The Sample BBS");
  b.set_bbs_type(0);  // RemoteAccess 2.02
  b.set_bbs_path("C:\\BBS\\");
  b.set_filebase_path("C:\\BBS\\FDB\\");
  b.set_work_path("C:\\WORK\\");
  b.set_user_path("C:\\BBS\\");
  b.set_msgbase_path("C:\\BBS\\MSGBASE\\");
  b.set_log_file("C:\\LOGS\\TEV.LOG");
  b.set_log_level(kLogExtensive);
  cfg.pack_config_files(true);
  cfg.close_config_file(kConfigMain);

  // Two file areas; the second is deleted and left out of every walk.
  if (!cfg.open_config_file(kFileAreas)) return fail("cannot open FILEAREA.TEV");
  struct Area {
    const char* name;
    const char* dir;
    bool deleted;
  };
  for (const Area& a : {Area{"Sample uploads", "C:\\FILES\\UPLOADS\\", false},
                        Area{"Old utilities", "C:\\FILES\\UTILS\\", true}}) {
    TEV_FileAreaDef& rec = cfg.file_area();
    rec.clear();
    rec.set_area_name(a.name);
    rec.set_download_path(a.dir);
    rec.set_list_file(std::string(a.dir) + "FILES.BBS");
    rec.set_deleted(a.deleted);
    cfg.append_config_record(kFileAreas, 1);
  }
  cfg.close_config_file(kFileAreas);

  bool ok = write_file(root / "TEV" / "SEMAPHOR.CTL", "C:\\SEMA\\TEVBUSY.SEM\r\n  C:\\SEMA\\NOMAIL.SEM\\  \r\n") &&
            write_file(root / "FILES" / "UPLOADS" / "FILES.BBS", "SAMPLE.ZIP   A sample upload\r\n") &&
            write_file(root / "FILES" / "UPLOADS" / "SAMPLE.ZIP", "PK\x05\x06" + std::string(18, '\0'));
  if (!ok) return fail("cannot write the sample files");

  std::printf("Sample BBS in %s\n", root.c_str());
  std::printf("Run TEV on it with: TEV_DRIVE_C=%s TEV='C:\\TEV'\n", root.c_str());
  return 0;
}
