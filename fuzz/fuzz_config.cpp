// CONFIG.TEV and the record files of the configuration directory: loading
// the configuration, reading every record of every record file, and the
// compaction that walks them.
//
// Input: CONFIG.TEV, then the record files of kinds 0-9 in order (kind 6
// has none), separated by kNextFile; a missing part is a missing file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "fuzz/fuzz_support.h"
#include "testing/sandbox.h"

namespace {

struct Setup {
  testing_support::Sandbox box{'C'};
  testing_support::EnvGuard tev{"TEV", "C:\\TEV"};
  std::vector<int> kinds;
  Setup() {
    box.mkdir("TEV");
    for (int k = 0; k <= 9; ++k)
      if (record_kind_info(k)) kinds.push_back(k);
  }
};

// Records read of one file at most, so a large input stays quick.
constexpr int kMaxRecords = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  const auto parts = fuzz::split_parts(data, size, 1 + s.kinds.size());
  fuzz::put_part(s.box, parts, 0, "TEV/CONFIG.TEV");
  for (std::size_t i = 0; i < s.kinds.size(); ++i)
    fuzz::put_part(s.box, parts, i + 1, std::string("TEV/") + record_kind_info(s.kinds[i])->file);
  fuzz::remove_file(s.box, "TEV/NEWCFG.$$$");

  Config cfg;
  if (cfg.open_config_file(kConfigMain) && cfg.load_config()) {
    run_settings().derive(cfg.body);
    (void)cfg.bbs_type_name();
  }
  cfg.close_config_file(kConfigMain);

  for (int kind : s.kinds) {
    if (!cfg.open_config_file(kind)) continue;
    const int first = kind == kFileAreas ? 0 : 1;
    const int last = cfg.count(kind) < kMaxRecords ? cfg.count(kind) : kMaxRecords;
    for (int n = first; n <= last + 1; ++n) {
      cfg.read_config_record(kind, n);
      (void)cfg.area_selected(n);
    }
    cfg.close_config_file(kind);
  }
  cfg.pack_config_files(false);
  return 0;
}
