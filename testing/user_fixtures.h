// Builders of the BBS software's user files for tests, written from the
// published record layouts of each BBS type (independently of the users
// task's readers), and a poster that records what it is asked to post.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/usernode.h"
#include "messages/post.h"
#include "testing/sandbox.h"

namespace testing_support::userfile {

struct Ymd {
  int y = 0, m = 0, d = 0;  // all 0: not set
};

// One user as the BBS keeps it.
struct UserIn {
  std::string name{}, alias{}, city{};
  int security = 0, credit = 0;
  std::int32_t calls = 0, posts = 0, uploads = 0, downloads = 0, upload_kb = 0, download_kb = 0;
  Ymd birth{}, subscription{};
  bool hidden = false;
};

// The files of the user base of `bbs_type`, by file name.
std::map<std::string, std::string> user_files(int bbs_type, const std::vector<UserIn>& users);

// Writes them into the sandbox directory `dir` ("BBS").
void write_user_files(const Sandbox& box, const std::string& dir, int bbs_type, const std::vector<UserIn>& users);

// The main file's name, record size and header of a BBS type, and the name
// of its companion file ("" when it has none).
std::string main_file(int bbs_type);
std::size_t main_record_size(int bbs_type);
std::size_t main_header(int bbs_type);
std::string companion_file(int bbs_type);

// Days from 1 January of `base` (that day is 1) to the date.
std::int32_t day_count(int base, const Ymd& d);

}  // namespace testing_support::userfile

namespace testing_support {

// A poster that records every request and answers as told.
class RecordingPoster : public Poster {
 public:
  struct Sent {
    PostRequest request;
    bool has_user = false;
    UserNode user;
  };
  bool post_msg(const PostRequest& request, const UserNode* user) override {
    sent.push_back({request, user != nullptr, user ? *user : UserNode{}});
    return answer;
  }
  std::vector<Sent> sent;
  bool answer = true;
};

}  // namespace testing_support
