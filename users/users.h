// The users task: the BBS's user file read into a list of users, the user
// index TMPUSERS.TEV for the bulletins, the user messages, the enforcement
// rules and the cleaning of the cities, and the changed users written back.
//
// Write-back is conservative: only users whose security level, city or
// subscription date changed are written, only those fields, and only after
// the record at the user's place was read again and still holds the same
// name (the BBS may have packed or sorted its file meanwhile).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/screen.h"
#include "core/usernode.h"
#include "core/utility.h"
#include "messages/post.h"
#include "platform/codec.h"
#include "users/userfile.h"

class Config;

namespace users {

// One user of the list with what the write-back needs to know.
struct UserEntry {
  UserNode node;
  std::uint32_t record = 0;  // place in the user file, from 0
  std::uint16_t read_security = 0;
  std::string read_city;
};

// The 14-byte record of BIRTHDAY.TEV, SUBEXP.TEV and CREDIT.TEV.
#define TEV_TRACKING_FIELDS(F) \
  F(u32, name_crc, 0, 4)       \
  F(i16, day, 4, 2)            \
  F(i16, month, 6, 2)          \
  F(i16, year, 8, 2)           \
  F(i16, credit, 10, 2)        \
  F(i16, drop, 12, 2)

class TEV_Tracking : public codec::Record {
 public:
  static constexpr std::size_t kSize = 14;
  TEV_Tracking() : codec::Record(kSize) {}
  TEV_LAYOUT(TEV_TRACKING_FIELDS)
};
static_assert(layout::tiles(TEV_Tracking::kFields, TEV_Tracking::kSize));

// The kinds of user messages (the type word of USERMSGS.TEV).
enum UserMsgKind : int {
  kMsgNewUser = 0,
  kMsgUploads = 1,
  kMsgCarrier = 2,
  kMsgBirthday = 3,
  kMsgSubExpiry = 4,
  kMsgLowCredit = 5,
};

// The kinds of enforcement rules (the type word of ENFORCE.TEV).
enum EnforceKind : int {
  kRuleUploads = 0,
  kRuleDownloads = 1,
  kRulePosts = 2,
  kRuleCalls = 3,
  kRuleFileRatio = 4,
  kRuleKbRatio = 5,
  kRulePostCallRatio = 6,
  kRuleSubscription = 7,
};

class Users {
 public:
  // `screen` shows the status lines when given; the task logs through `log`.
  Users(Config& cfg, Poster& poster, Utility& log, Screen* screen = nullptr, ScreenStatus* status = nullptr);

  // The whole task for the words of the command line.
  void process_users(const CommandLine& cmd);

  // The steps, in the order process_users runs them.
  // Reads the user file into the list and writes TMPUSERS.TEV; false after
  // a logged failure (`opened` tells whether the files could be opened).
  bool read_user(bool* opened = nullptr);
  void user_msgs(const CommandLine& cmd);
  void enforce();
  void clean_user_records();
  // Writes the changed users back; false when the files could not be opened
  // for update.  Does nothing (true) when no user changed.
  bool update_user_file();
  void free_user_list() { list_.clear(); }

  std::vector<UserEntry>& list() { return list_; }
  const UserFileFormat* format() const { return format_; }

  // The city with every word capitalised: only ASCII letters change.
  static std::string clean_city(std::string_view city);

 private:
  bool changed(const UserEntry& e) const;
  void show(const char* option, const std::string& area);
  void show_record(int n);  // "Record #n" as the current area
  // Reads MSGAREA.TEV record `area` and posts; false when the area is not
  // usable or the post failed.
  bool post(const char* tag, int area, const std::string& to, const std::string& from, const char* subject,
            const std::string& text_path, const UserNode* user);
  void tracked_messages(const TEV_UserMsgDef& rec, int kind, int n);
  void prune_tracking(int kind, const std::string& path);
  std::string user_path(const char* name) const;

  Config& cfg_;
  Poster& poster_;
  Utility& log_;
  Screen* screen_;
  ScreenStatus* status_;
  ScreenStatus own_status_;
  const UserFileFormat* format_ = nullptr;
  std::vector<UserEntry> list_;
  std::set<std::string> thanked_;  // names thanked for uploads in this run
  std::string sender_;
};

}  // namespace users
