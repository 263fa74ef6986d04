// The readers of the BBS's user files, every BBS type that has one: the
// users are read, their cities cleaned and the changed users written back.
//
// Input: one byte choosing the BBS type (of the rows of user_file_formats(),
// in table order), then the main user file, its companion file (the
// per-record file or the alias file of the type) and ALIAS.BBS, separated
// by kNextFile; a missing part is a missing file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_time.h"
#include "testing/bbs_fixtures.h"
#include "testing/user_fixtures.h"
#include "users/userfile.h"
#include "users/users.h"

namespace {

using users::UserFileFormat;
using users::user_file_formats;

struct Setup {
  dos::FixedClock clock{dos::LocalTime{2024, 3, 5, 13, 5, 9, 0, 2}};
  testing_support::bbs::BbsConfig env{kBbsRemoteAccess202};
  testing_support::RecordingPoster poster;
  Utility log;
  Setup() {
    dos::set_clock(&clock);
    env.cfg.body.set_user_path("C:\\BBS\\");
    env.cfg.body.set_sysop_name("Sam Sysop");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  const std::vector<UserFileFormat>& specs = user_file_formats();
  if (size == 0 || specs.empty()) return 0;
  const UserFileFormat& shape = specs[data[0] % specs.size()];
  const auto parts = fuzz::split_parts(data + 1, size - 1, 3);
  const testing_support::Sandbox& box = s.env.box;
  for (const UserFileFormat& other : specs) {
    fuzz::remove_file(box, std::string("BBS/") + other.main_name);
    if (other.companion_name) fuzz::remove_file(box, std::string("BBS/") + other.companion_name);
  }
  fuzz::put_part(box, parts, 0, std::string("BBS/") + shape.main_name);
  if (shape.companion_name) fuzz::put_part(box, parts, 1, std::string("BBS/") + shape.companion_name);
  fuzz::put_part(box, parts, 2, "BBS/ALIAS.BBS");
  for (const char* f : {"TEV/TEV.L$G", "TEV/TMPUSERS.TEV", "WORK/TMPUSERS.TEV"}) fuzz::remove_file(box, f);
  reset_run_error_count();
  s.poster.sent.clear();

  s.env.cfg.body.set_bbs_type(static_cast<std::int16_t>(shape.type));
  users::Users task(s.env.cfg, s.poster, s.log);
  if (task.read_user()) {
    task.clean_user_records();
    task.update_user_file();
  }
  task.free_user_list();
  return 0;
}
