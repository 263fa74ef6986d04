// The message bases: message counts of an area and the posting of messages
// into the six message-base types (Hudson, JAM, GoldBase, Squish, *.MSG and
// Ezycom).
//
// A Msgs object stamps every message posted through it with the date and
// time taken when it was made (`now`).  The clock, the wait between the
// retries of a held Hudson or GoldBase base and the question whether SHARE
// (the one-byte locks) is there are seams that tests replace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/datetime.h"
#include "core/records.h"
#include "core/strutil.h"
#include "core/utility.h"
#include "messages/post.h"
#include "templates/msg_templates.h"

class Msgs : public Poster {
 public:
  // `now` from the clock, the error count 0, `share_loaded` from the
  // installed probe (see set_share_probe).
  Msgs();

  // The number of messages of an area, read from its base; -1 when no count
  // is available (a file that does not open, a board outside the base's
  // table, an unknown type: each with an error line).  Never writes.
  std::int32_t msg_info(const TEV_MsgAreaDef& area);

  // Expands the request's template text into TMPPOST.TXT in the work
  // directory and writes it into the area's message base.  True when the
  // message was written or NOPOST.CTL vetoed its addressee.  The request is
  // not changed; TMPPOST.TXT is deleted on every path.
  bool post_msg(const PostRequest& request, const UserNode* user) override;

  // The message-base directory of the configuration (Hudson, GoldBase,
  // Ezycom), ending in a backslash.
  static std::string msgbase_path();

  Utility util;
  TEV_Msgs templates;
  DateTime now;
  // Whether the one-byte locks are taken; the Hudson and GoldBase open is
  // retried only when they are.
  bool share_loaded = true;
  // The wait between two opens of a held Hudson or GoldBase base.
  std::function<void(int seconds)> sleep;

  // The highest message number of each *.MSG directory this object wrote
  // into, with the directory's change stamp after that write: while the
  // stamp is unchanged no other program has added or removed a file there,
  // and the directory need not be listed again.
  struct StarMsgDir {
    std::uint32_t highest = 0;
    std::int64_t seconds = 0, nanoseconds = 0, inode = 0;
  };
  std::map<std::string, StarMsgDir> star_msg_dirs;
};

// Whether SHARE is loaded, asked once by every new Msgs object.  The default
// answers yes: the byte-range locks of the platform layer are always there.
// nullptr restores the default.
void set_share_probe(std::function<bool()> probe);

// The writers of the six types, each given its own copy of the request
// (whose text_path names the expanded text).  True when the message was
// appended; on failure one error line, and every base file as it was.
namespace msgbase {
bool hmb_post(Msgs& m, PostRequest r);
bool gold_post(Msgs& m, PostRequest r);
bool post_jam(Msgs& m, PostRequest r);
bool sq_post(Msgs& m, PostRequest r);
bool msg_post(Msgs& m, PostRequest r);
bool post_ezy(Msgs& m, PostRequest r);

// The writer of a message-base type; nullptr for a type that is none of
// the six.
using WriterFn = bool (*)(Msgs&, PostRequest);
WriterFn writer_for(int type);

// The Squish hash of an addressee (lower-cased first).
std::uint32_t squish_hash(std::string_view to);

// Ezycom's files of area b: "<msgbase>AREA<s>\MH<b:05>.BBS" and "...MT...".
std::string ezy_header_path(const std::string& msgbase, int b);
std::string ezy_text_path(const std::string& msgbase, int b);
}  // namespace msgbase
