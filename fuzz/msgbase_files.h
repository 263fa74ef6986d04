// The files of a message base of each type as the message-base harness
// lays them out in its sandbox (shared with the seed corpus writer).
#pragma once

#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "testing/msgbase_fixtures.h"

namespace fuzz {

// The files a base of `type` consists of (relative to the sandbox) and the
// area's path field.
struct BaseFiles {
  std::vector<std::string> files;
  std::string msg_path;
};

inline BaseFiles base_files(MsgBaseType type) {
  namespace mb = testing_support::msgbase_files;
  BaseFiles b;
  mb::Files empty;
  switch (type) {
    case kMsgHudson: empty = mb::empty_hudson(); break;
    case kMsgGoldBase: empty = mb::empty_gold(); break;
    case kMsgJam: empty = mb::empty_jam("JAM/A"), b.msg_path = "C:\\MSGBASE\\JAM\\A"; break;
    case kMsgSquish: empty = mb::empty_squish("SQ/A"), b.msg_path = "C:\\MSGBASE\\SQ\\A"; break;
    case kMsgEzycom: empty = mb::empty_ezycom(1); break;
    case kMsgStarMsg:
      b.msg_path = "C:\\MSGBASE\\NET\\";
      b.files = {"MSGBASE/NET/1.MSG", "MSGBASE/NET/2.MSG", "MSGBASE/NET/3.MSG"};
      return b;
  }
  for (const auto& f : empty) b.files.push_back("MSGBASE/" + f.first);
  return b;
}

}  // namespace fuzz
