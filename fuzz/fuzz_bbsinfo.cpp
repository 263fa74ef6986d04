// The readers of the BBS software's own area definitions, every BBS type,
// through the import into FILEAREA.TEV and MSGAREA.TEV.
//
// Input: one byte choosing the BBS type (of the sixteen, in code order),
// then the file-area source, Ezycom's FILEPATH.EZY, the message-area
// source, Concord's CONFIG.DAT and C:\BBS\INC.CTL (for the INCLUDE lines of
// a Maximus control file), separated by kNextFile; a missing part is a
// missing file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/area_import.h"
#include "core/bbs_types.h"
#include "core/bbsinfo.h"
#include "core/config.h"
#include "core/utility.h"
#include "fuzz/fuzz_support.h"
#include "testing/bbs_fixtures.h"

namespace {

struct Setup {
  testing_support::bbs::BbsConfig env{kBbsRemoteAccess202};
  std::vector<int> types;
  Setup() {
    for (int t = 0; t < kBbsTypeLimit; ++t)
      if (valid_bbs_type(t)) types.push_back(t);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  if (size == 0) return 0;
  const int type = s.types[data[0] % s.types.size()];
  const auto parts = fuzz::split_parts(data + 1, size - 1, 5);
  namespace bbs = testing_support::bbs;
  const testing_support::Sandbox& box = s.env.box;
  // Sources of earlier inputs under other names are not left to be read.
  for (int t : s.types) {
    fuzz::remove_file(box, std::string("BBS/") + bbs::file_source_name(t));
    fuzz::remove_file(box, std::string("BBS/") + bbs::msg_source_name(t));
  }
  fuzz::put_part(box, parts, 0, std::string("BBS/") + bbs::file_source_name(type));
  fuzz::put_part(box, parts, 1, "BBS/FILEPATH.EZY");
  fuzz::put_part(box, parts, 2, std::string("BBS/") + bbs::msg_source_name(type));
  fuzz::put_part(box, parts, 3, "BBS/CONFIG.DAT");
  fuzz::put_part(box, parts, 4, "BBS/INC.CTL");
  for (const char* f : {"TEV/FILEAREA.TEV", "TEV/MSGAREA.TEV", "TEV/TEV.L$G", "WORK/MAXTMP.TEV"})
    fuzz::remove_file(box, f);
  reset_run_error_count();

  Config& cfg = s.env.cfg;
  cfg.body.set_bbs_type(static_cast<std::int16_t>(type));
  {
    BBSInfo info(cfg);
    (void)info.file_areas_changed();
    (void)info.msg_areas_changed();
  }
  update_file_areas(cfg);
  update_msg_areas(cfg);
  return 0;
}
