/*
 * Answers how many messages an area holds and posts new ones, in both cases choosing by the area's
 * base type. msg_info works out where the count lies and reads it through count_at, or counts
 * files for the *.MSG type. post_msg trims its copy of the request, checks the veto file and the
 * area number, expands the text into a temporary file, and hands the request, now naming that
 * file, to the writer that writer_for returns. The user has to be set on the templates before the
 * first line is expanded, and the temporary file closed before a writer gets its name.
 */
#include "messages/msgs.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "core/bbs_types.h"
#include "core/config.h"
#include "messages/msgbase_io.h"
#include "messages/msgbase_records.h"
#include "platform/dos_find.h"
#include "platform/text_file.h"

namespace {

// A static inside a function exists from its first use, so set_share_probe also works when called
// while other globals are still being constructed.
std::function<bool()>& share_probe() {
  static std::function<bool()> probe;
  return probe;
}

void real_sleep(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

constexpr std::size_t kNameMax = 35;  // the 36-byte name fields of the request
constexpr std::size_t kPieceMax = 149;  // a template line is read in pieces of 148 characters

void upper(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Trimmed of blanks and tabs, then cut to the field.
void tidy(std::string& s) {
  StrUtil::trim_left(s);
  StrUtil::trim_right(s);
  // 35 characters leave one byte of a 36-byte name field for its length or terminator. post_msg
  // applies this to the subject too, although Hudson's subject field has 73 bytes.
  if (s.size() > kNameMax) s.resize(kNameMax);
}

}  // namespace

void set_share_probe(std::function<bool()> probe) { share_probe() = std::move(probe); }

Msgs::Msgs() : sleep(real_sleep) {
  util.errors = 0;
  now.set_now();
  share_loaded = share_probe() ? share_probe()() : true;
}

std::string Msgs::msgbase_path() {
  std::string p = Macros::config_body().msgbase_path();
  if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
  return p;
}

// --- counts -----------------------------------------------------------------

namespace {

// One little-endian word (2 or 4 bytes) at `pos` of `path`: -1 with the
// tagged line when the file does not open, 0 when it is too short.
// Every count file is opened denying nothing: the BBS goes on writing.
std::int32_t count_at(Utility& util, const char* tag, const std::string& path, std::int64_t pos, std::size_t width) {
  dos::File f;
  if (!f.open(path, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) {
    util.logf(kLogMinimal, "? %s Unable to open '%s' - (%s)", tag, path.c_str(), dos::err_text(f.error()));
    return -1;
  }
  codec::Record word(width);
  // A file that ends before the word holds no count for that board yet, so it reads as 0 without
  // an error line.
  if (!msgbase::read_at(f, pos, word)) return 0;
  // The 32-bit counters are unsigned; a count beyond the signed range
  // stays a count (-1 means none could be read).
  if (width == 2) return static_cast<std::int32_t>(word.u16(0));
  // Uncapped, 0xFFFFFFFF would cast to -1 and look like a failed read; it is returned as
  // 2147483647.
  return static_cast<std::int32_t>(std::min<std::uint32_t>(word.u32(0), std::numeric_limits<std::int32_t>::max()));
}

bool board_in(Utility& util, const char* tag, int b, int last) {
  // With last = 0 there is no upper end; an Ezycom area beyond the end of its table then gets 0
  // from count_at.
  if (b >= 1 && (last == 0 || b <= last)) return true;
  if (last > 0) util.logf(kLogMinimal, "? %s Board %d is outside 1-%d", tag, b, last);
  else util.logf(kLogMinimal, "? %s Area number %d is below 1", tag, b);
  return false;
}

std::int32_t count_msg_files(std::string dir) {
  if (!dir.empty()) StrUtil::add_backslash(dir);
  std::int32_t n = 0;
  dos::Finder find;
  dos::FindData fd;
  for (bool more = find.first(dir + "*.MSG", 0, fd); more; more = find.next(fd)) ++n;
  return n;
}

}  // namespace

std::int32_t Msgs::msg_info(const TEV_MsgAreaDef& area) {
  using namespace msgbase;
  const int b = area.msg_board();
  const std::string path = area.msg_path();
  switch (area.msg_base_type()) {
    case kMsgHudson:
      if (!board_in(util, "[HMB_INFO]", b, kHudsonBoards)) return -1;
      return count_at(util, "[HMB_INFO]", msgbase_path() + "MSGINFO.BBS", hudson_board_offset(b), 2);
    case kMsgJam:
      return count_at(util, "[JAM_INFO]", path + ".JHR", JamBaseHeader::Off::active_msgs, 4);
    case kMsgGoldBase:
      if (!board_in(util, "[GOLD_INFO]", b, kGoldBoards)) return -1;
      return count_at(util, "[GOLD_INFO]", msgbase_path() + "MSGINFO.DAT", gold_board_offset(b), 2);
    case kMsgSquish:
      return count_at(util, "[SQ_INFO]", path + ".SQD", SqBase::Off::num_msg, 4);
    case kMsgStarMsg:
      return count_msg_files(path);
    case kMsgEzycom:
      if (!board_in(util, "[EZY_INFO]", b, 0)) return -1;
      return count_at(util, "[EZY_INFO]", msgbase_path() + "MSGCOUNT.BBS", ezy_count_offset(b), 2);
    default:
      util.logf(kLogMinimal, "? [MSG_INFO] Unsupported message base type - Area #%d", b);
      return -1;
  }
}

// --- posting ----------------------------------------------------------------

bool Msgs::post_msg(const PostRequest& request, const UserNode* user) {
  PostRequest r = request;  // the caller's request stays as it was
  tidy(r.to);
  tidy(r.from);
  tidy(r.subject);

  const TEV_Config& body = Macros::config_body();
  std::string nopost;
  // An empty addressee must be kept out: a search for an empty string matches at position 0 of any
  // text and would veto the message.
  if (!r.to.empty() && dos::read_text_file(body.system_path() + "NOPOST.CTL", nopost)) {
    std::string to = r.to;
    upper(nopost);
    upper(to);
    // A plain substring search: addressee ANN is also vetoed by a line with JOANNE.
    if (nopost.find(to) != std::string::npos) {
      util.logf(kLogExtensive, "[POST_MSG] '%s' found in %s, message not posted", r.to.c_str(), "NOPOST.CTL");
      return true;
    }
  }

  // Checked after the veto, so a vetoed message returns true even when its area number is 0.
  const int b = r.area.msg_board();
  if (b <= 0) {
    util.write_log("! [POST_MSG] Unable to post message - specified message area number must be greater than zero",
                   kLogMinimal);
    return false;
  }

  const std::string temp = body.work_path() + "TMPPOST.TXT";
  dos::TextWriter out;
  if (!out.open(temp, false)) {
    util.logf(kLogMinimal, "! [POST_MSG] Unable to create temp msg file '%s'", temp.c_str());
    return false;
  }
  dos::TextReader in;
  if (!in.open(r.text_path)) {
    out.close();
    util.logf(kLogMinimal, "! [POST_MSG] Unable to open msg file '%s'", r.text_path.c_str());
    dos::remove_file(temp);
    return false;
  }
  templates.set_user(user);
  std::string piece, line_out;
  while (in.read_piece(piece, kPieceMax)) {
    StrUtil::strip_eol(piece);
    templates.expand_macros(piece, line_out);
    // Each piece gets its own line end, so a 200-character template line is written as pieces of
    // 148 and 52 characters, counted before their macros are expanded.
    line_out += '\n';
    // The loop just ends here; a failed write is left to the check of out.close() below, which
    // stops the post.
    if (!out.write(line_out)) break;
  }
  // A text that could not be read to its end is not posted cut short.
  if (in.failed()) {
    util.logf(kLogMinimal, "! [POST_MSG] Unable to read msg file '%s' - (%s)", r.text_path.c_str(),
              dos::err_text(in.error()));
    in.close();
    // Closed before the delete, since DOS and Windows can refuse to remove a file that is still
    // open.
    out.close();
    dos::remove_file(temp);
    return false;
  }
  in.close();
  if (!out.close()) {
    util.logf(kLogMinimal, "! [POST_MSG] Unable to write temp msg file '%s'", temp.c_str());
    dos::remove_file(temp);
    return false;
  }
  r.text_path = temp;

  bool ok = false;
  if (msgbase::WriterFn writer = msgbase::writer_for(r.area.msg_base_type())) ok = writer(*this, r);
  else util.logf(kLogMinimal, "? [POST_MSG] Unrecognized message base type - Area #%d", b);
  dos::remove_file(temp);
  return ok;
}

msgbase::WriterFn msgbase::writer_for(int type) {
  switch (type) {
    case kMsgHudson: return hmb_post;
    case kMsgJam: return post_jam;
    case kMsgGoldBase: return gold_post;
    case kMsgSquish: return sq_post;
    case kMsgStarMsg: return msg_post;
    case kMsgEzycom: return post_ezy;
    default: return nullptr;
  }
}
