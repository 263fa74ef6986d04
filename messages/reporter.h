// The reports to the sysop (the end-of-run reports and the virus report),
// posted from "TEV" to the sysop's name into the message area of the
// configuration's own messages.
#pragma once

#include <optional>
#include <string_view>

#include "core/config.h"
#include "core/utility.h"
#include "messages/post.h"

// Record `own_msg_area` of MSGAREA.TEV: it must lie in 1..count, read whole
// and not be deleted.  Otherwise nothing (and an error line through `util`).
std::optional<TEV_MsgAreaDef> own_msg_area(Config& cfg, Utility& util);

class MsgsReporter : public SysopReporter {
 public:
  // Posts each report through a Msgs object made for it.
  MsgsReporter() = default;
  // Posts through `poster` (tests).
  explicit MsgsReporter(Poster* poster) : poster_(poster) {}

  void post_report(std::string_view subject, std::string_view text_path) override;

 private:
  Poster* poster_ = nullptr;
};
