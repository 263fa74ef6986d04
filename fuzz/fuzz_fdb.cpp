// The file-database readers, one storage type per harness (FUZZ_FDB_TYPE is
// its FileBaseType): the area is read, written back and read again, so the
// writer also meets whatever the reader made of the input.
//
// Input: one option byte, then the files of the storage type in the order
// of its row below, separated by kNextFile; a missing part is a missing
// file.  The option byte sets, for every type, the CD-ROM flag of the area
// (bit 0), the CD-ROM listing layout (bits 1-2) and FILES.BBS continuation
// lines marked with '+', '-', '!' or '|' (bit 3).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/config.h"
#include "core/utility.h"
#include "fileareas/fdb_lora.h"
#include "fileareas/filearea.h"
#include "fuzz/fuzz_support.h"
#include "testing/fdb_fixtures.h"

#ifndef FUZZ_FDB_TYPE
#error FUZZ_FDB_TYPE names the storage type of the harness
#endif

namespace {

// Where an area of the type keeps its files.
struct TypeSetup {
  FileBaseType type;
  std::int16_t area_number;
  const char* list_file;      // the area's list_file field
  const char* download_path;  // the area's download_path field
  const char* lora_tag;
  std::vector<const char*> files;  // the files the input parts become
};

const TypeSetup& type_setup() {
  static const TypeSetup rows[] = {
      {kFdbRemoteAccess, 1, "", "C:\\FILES\\", "", {"FDB/HDR/FDB1.HDR", "FDB/IDX/FDB1.IDX", "FDB/TXT/FDB1.TXT"}},
      {kFdbConcord, 7, "AREA7", "C:\\FILES\\", "", {"FDB/AREA7.HDR", "FDB/AREA7.TXT"}},
      {kFdbFilesBbs, 3, "C:\\FILES\\FILES.BBS", "C:\\FILES\\", "", {"FILES/FILES.BBS"}},
      {kFdbLora, 2, "", "C:\\FILES\\", "GAMES", {"FDB/$$$2.FDB"}},
      {kFdbEzycom, 7, "", "C:\\FILES\\", "", {"FDB/AREA1/FLH00007.BBS", "FDB/AREA1/FLT00007.BBS", "FDB/FLCOUNT.BBS"}},
      {kFdbTelegard302, 4, "C:\\TG\\GAMES", "C:\\FILES\\", "", {"TG/GAMES.FB", "TG/GAMES.FBE"}},
      {kFdbTelegard309, 4, "C:\\TG\\GAMES", "C:\\FILES\\", "", {"TG/GAMES.FA", "TG/GAMES.FAD"}},
  };
  for (const TypeSetup& r : rows)
    if (r.type == FUZZ_FDB_TYPE) return r;
  __builtin_trap();
}

struct Setup {
  testing_support::FdbEnv env;
  Setup() {
    for (const char* d : {"FILES", "TG", "FDB/AREA1"}) env.box.mkdir(d);
    // Files on disk that a listing may name.
    env.box.write("FILES/FOO.ZIP", std::string(100, 'x'));
    env.box.write("FILES/BAR.TXT", "text\r\n");
    env.cfg.set_count(kFileAreas, 10);
    fdb::set_lora_open_fatal(false);
  }
};

// Reads the area into `fa`: true when the list is complete.
bool load(FileArea& fa) {
  if (!fa.open_area(kOpenRead)) return false;
  const std::int16_t r = fa.read_area();
  fa.close_area();
  return r == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  const TypeSetup& t = type_setup();
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const auto parts = fuzz::split_parts(data + 1, size - 1, t.files.size());
  for (std::size_t i = 0; i < t.files.size(); ++i) fuzz::put_part(s.env.box, parts, i, t.files[i]);
  fuzz::remove_file(s.env.box, "TEV/TEV.L$G");
  reset_run_error_count();
  run_settings().continuation_chars = (options & 0x08) ? "+-!|" : "";
  run_settings().continuation_column = 31;

  try {
    FileArea fa;
    fa.area.set_area_name("Fuzzed area");
    fa.area.set_storage_type(t.type);
    fa.area.set_list_file(t.list_file);
    fa.area.set_download_path(t.download_path);
    fa.area.set_lora_tag(t.lora_tag);
    fa.area.set_area_flags((options & 0x01) ? TEV_FileAreaDef::kFlagCdrom : 0);
    fa.area.set_cd_list_format(static_cast<std::int16_t>((options >> 1) & 0x03));
    fa.area_number = t.area_number;
    if (load(fa)) {
      if (fa.open_area(kOpenRewrite)) {
        fa.write_area();
        fa.close_area();
      }
      fa.free_entries();
      load(fa);
    }
    fa.free_entries();
  } catch (const RunAbort&) {
    // A task may end the run; the run's entry catches this.
  }
  return 0;
}
