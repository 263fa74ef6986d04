/*
 * Finds the message area for the program's own reports and posts a report to the sysop there.
 * post_report() fetches the running configuration, has own_msg_area() read and check the area
 * record, and hands the filled request to the poster. Without a configuration or a usable area the
 * report is dropped, and the caller gets no result that says so.
 */
#include "messages/reporter.h"

#include "messages/msgs.h"

std::optional<TEV_MsgAreaDef> own_msg_area(Config& cfg, Utility& util) {
  const int n = cfg.body.own_msg_area();
  // A file that was already open stays open for its user; one opened here is closed again at the
  // end, also after a failed check.
  const bool was_open = cfg.is_open(kMsgAreas);
  cfg.msg_area().clear();
  if (!was_open && !cfg.open_config_file(kMsgAreas)) {
    util.write_log("! [POST_MSG] Unable to post message - MSGAREA.TEV cannot be opened", kLogMinimal);
    return std::nullopt;
  }
  std::optional<TEV_MsgAreaDef> area;
  const int count = cfg.count(kMsgAreas);
  if (n < 1 || n > count) {
    util.logf(kLogMinimal, "! [POST_MSG] Unable to post message - message area #%d is not defined (1-%d)", n, count);
  } else if (!cfg.read_config_record(kMsgAreas, n)) {
    util.logf(kLogMinimal, "! [POST_MSG] Unable to post message - message area #%d cannot be read", n);
  } else if (cfg.msg_area().msg_deleted() != 0) {
    util.logf(kLogMinimal, "! [POST_MSG] Unable to post message - message area #%d is deleted", n);
  } else {
    area = cfg.msg_area();
  }
  if (!was_open) cfg.close_config_file(kMsgAreas);
  return area;
}

void MsgsReporter::post_report(std::string_view subject, std::string_view text_path) {
  Config* cfg = run_config();
  if (!cfg) return;
  Msgs own;
  Poster& poster = poster_ ? *poster_ : static_cast<Poster&>(own);
  std::optional<TEV_MsgAreaDef> area = own_msg_area(*cfg, own.util);
  if (!area) return;
  PostRequest r;
  r.area = *area;
  r.to = cfg->body.sysop_name();
  r.from = "TEV";
  r.subject.assign(subject);
  r.text_path.assign(text_path);
  poster.post_msg(r, nullptr);
}
