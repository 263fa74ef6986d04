// The log reader over every kind of log: the BBS, mailer and offline-reader
// logs, read from their start into the statistics files.
//
// Input: one byte choosing the kind (of the kinds that have rules, in code
// order), then the text of the log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/logparse.h"
#include "batch/logreader.h"
#include "core/config.h"
#include "core/records.h"
#include "core/utility.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

struct Setup {
  testing_support::Sandbox box{'C'};
  testing_support::EnvGuard tev{"TEV", "C:\\TEV"};
  dos::FixedClock clock{dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}};
  Config cfg;
  std::vector<unsigned> kinds;
  Setup() {
    box.mkdir("TEV");
    box.mkdir("LOGS");
    cfg.body.set_system_path("C:\\TEV\\");
    cfg.body.set_log_file("C:\\TEV\\TEV.LOG");
    cfg.body.set_log_level(kLogExtensive);
    set_run_config(&cfg);
    set_run_log_enabled(true);
    dos::set_clock(&clock);
    for (unsigned k = 0; k < 32; ++k)
      if (log_family(k) != kFamilyNone) kinds.push_back(k);
    // Message areas for the rules that find an area by its name, and a
    // carrier-loss excuse.
    std::string areas;
    for (const char* name : {"General", "Fido Net Mail", ""}) {
      TEV_MsgAreaDef a;
      a.set_msg_area_name(name);
      areas.append(reinterpret_cast<const char*>(a.data()), a.size());
    }
    box.write("TEV/MSGAREA.TEV", areas);
    box.write("TEV/CARRIER.CTL", "hangup\r\nDOOR\r\n");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  if (size == 0) return 0;
  const unsigned kind = s.kinds[data[0] % s.kinds.size()];
  s.box.write("LOGS/LOG.TXT", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  TEV_LogDef rec;
  rec.set_file_name("C:\\LOGS\\LOG.TXT");
  rec.set_kind(static_cast<std::uint16_t>(kind));
  rec.set_enabled(1);
  s.box.write("TEV/LOGS.TEV", std::string(reinterpret_cast<const char*>(rec.data()), rec.size()));
  for (const char* f : {"TEV/CALLINFO.TEV", "TEV/USERINFO.TEV", "TEV/XUPDINFO.TEV", "TEV/XBULINFO.TEV",
                        "TEV/MSGBINFO.TEV", "TEV/DOORINFO.TEV", "TEV/TEV.L$G"})
    fuzz::remove_file(s.box, f);
  reset_run_error_count();

  LogReader reader;
  reader.read_logs(s.cfg);
  return 0;
}
