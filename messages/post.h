// One message to post, and the poster that writes it into a message base.
//
// Callers (user messages, enforcement, the end-of-run and virus reports) are
// given a Poster; `Msgs` is the real one, tests give a fake.
#pragma once

#include <string>

#include "core/records.h"

struct UserNode;

struct PostRequest {
  TEV_MsgAreaDef area;    // record of the target message area, held by the request
  std::string to;         // addressee, sender and subject: at most 35 characters
  std::string from;       // are stored; longer texts are cut
  std::string subject;
  std::string text_path;  // the message text: a template text file
};

class Poster {
 public:
  virtual ~Poster() = default;
  // Expands the template text for `user` (may be null: no user macros) and
  // writes the message.  True when it was written or NOPOST.CTL vetoed it,
  // false when it failed (the failure is logged).  The request is not changed.
  virtual bool post_msg(const PostRequest& request, const UserNode* user) = 0;
};
