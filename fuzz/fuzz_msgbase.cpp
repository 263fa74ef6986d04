// The message bases: the message count of an area read from its base, a
// message posted into it, and the count read again.  The six base types.
//
// Input: one byte choosing the base type (of the six, in code order), one
// byte for the area's board (0-3), then the files of the base in the order
// of base_files(), separated by kNextFile; a missing part is a missing file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/bbs_types.h"
#include "core/records.h"
#include "core/utility.h"
#include "fuzz/fuzz_support.h"
#include "messages/msgs.h"
#include "fuzz/msgbase_files.h"
#include "testing/msgbase_fixtures.h"

namespace {

struct Setup {
  testing_support::MsgEnv env;
  std::string text_path;
  Setup() { text_path = env.text("TEMPLATE.TXT", "Hello @SYSOP@,\r\na message of the fuzz harness.\r\n"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  if (size < 2) return 0;
  const auto type = static_cast<MsgBaseType>(data[0] % kMsgBaseTypes);
  const int board = data[1] % 4;
  const fuzz::BaseFiles base = fuzz::base_files(type);
  std::error_code ec;
  std::filesystem::remove_all(s.env.box.host("MSGBASE"), ec);
  s.env.box.mkdir("MSGBASE/NET");
  s.env.box.mkdir("MSGBASE/JAM");
  s.env.box.mkdir("MSGBASE/SQ");
  s.env.box.mkdir("MSGBASE/AREA1");
  const auto parts = fuzz::split_parts(data + 2, size - 2, base.files.size());
  for (std::size_t i = 0; i < base.files.size(); ++i) fuzz::put_part(s.env.box, parts, i, base.files[i]);
  fuzz::remove_file(s.env.box, "TEV/TEV.L$G");
  reset_run_error_count();

  TEV_MsgAreaDef area;
  area.set_msg_area_name("Fuzzed area");
  area.set_msg_base_type(type);
  area.set_msg_board(static_cast<std::int16_t>(board));
  area.set_msg_path(base.msg_path);
  Msgs msgs;
  msgs.sleep = [](int) {};
  msgs.share_loaded = false;
  (void)msgs.msg_info(area);
  PostRequest request;
  request.area = area;
  request.to = "Sysop";
  request.from = "TEV";
  request.subject = "Fuzzed";
  request.text_path = s.text_path;
  msgs.post_msg(request, nullptr);
  (void)msgs.msg_info(area);
  return 0;
}
