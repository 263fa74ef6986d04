// The run environment of the users tests: a configuration on drive C: with
// the BBS's user file in C:\BBS, a fixed clock, a recording poster, message
// areas and the record files of the user messages and the enforcement.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/statfiles.h"
#include "platform/dos_time.h"
#include "testing/bbs_fixtures.h"
#include "testing/user_fixtures.h"
#include "users/users.h"

namespace users_test {

using testing_support::RecordingPoster;
using testing_support::userfile::UserIn;
using testing_support::userfile::Ymd;

inline dos::LocalTime at(int y, int m, int d) {
  dos::LocalTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  t.hour = 12;
  return t;
}

class Env {
 public:
  explicit Env(int bbs_type, std::vector<UserIn> people = {}) : type(bbs_type), bbs(bbs_type) {
    dos::set_clock(&clock);
    bbs.cfg.body.set_user_path("C:\\BBS\\");
    bbs.cfg.body.set_sysop_name("Sam Sysop");
    bbs.cfg.body.set_sysop_alias("Sysko");
    if (!people.empty()) write_users(people);
    // Two message areas: 1 for the users, 2 for the sysop's copies.
    add_msg_area("Users", 1);
    add_msg_area("Sysop", 2);
  }
  ~Env() { dos::set_clock(nullptr); }

  void write_users(const std::vector<UserIn>& people) {
    testing_support::userfile::write_user_files(bbs.box, "BBS", type, people);
  }
  std::string main_file() const { return "BBS/" + testing_support::userfile::main_file(type); }
  std::string read(const std::string& rel) const { return bbs.box.read(rel); }

  void add_msg_area(const std::string& name, int board, bool deleted = false) {
    Config& c = bbs.cfg;
    c.open_config_file(kMsgAreas);
    c.msg_area().clear();
    c.msg_area().set_msg_area_name(name);
    c.msg_area().set_msg_board(static_cast<std::int16_t>(board));
    c.msg_area().set_msg_base_type(kMsgHudson);
    c.msg_area().set_msg_deleted(deleted ? 1 : 0);
    store(kMsgAreas);
  }

  // A user-message record of `kind` into area 1, the sysop's copy into 2.
  struct MsgRule {
    int kind = 0;
    int days = 0, minimum = 0, zero = 0;
    int user_area = 1, sysop_area = 2;
    std::string user_text = "C:\\TEV\\USER.MSG", sysop_text = "C:\\TEV\\SYSOP.MSG";
    bool enabled = true, deleted = false;
  };
  void add_msg_rule(const MsgRule& r) {
    Config& c = bbs.cfg;
    c.open_config_file(kUserMsgs);
    TEV_UserMsgDef& d = c.user_msg();
    d.clear();
    d.set_type(static_cast<std::int16_t>(r.kind));
    d.set_days(static_cast<std::int16_t>(r.days));
    d.set_minimum_credits(static_cast<std::int16_t>(r.minimum));
    d.set_post_for_zero(static_cast<std::int16_t>(r.zero));
    d.set_user_msg_area(static_cast<std::int16_t>(r.user_area));
    d.set_sysop_msg_area(static_cast<std::int16_t>(r.sysop_area));
    d.set_user_msg_name(r.user_text);
    d.set_sysop_msg_name(r.sysop_text);
    d.set_enabled(r.enabled ? 1 : 0);
    d.set_deleted(r.deleted);
    c.area_set().clear();
    store(kUserMsgs);
  }

  struct Rule {
    int from = 0, to = 0, type = 0, cmp = 0;
    std::int32_t count = 0, right = 0;
    int days = 0;
    std::string user_text = "C:\\TEV\\LEVEL.MSG", sysop_text = "C:\\TEV\\SYSLEVEL.MSG";
    bool enabled = true;
  };
  void add_rule(const Rule& r) {
    Config& c = bbs.cfg;
    c.open_config_file(kEnforce);
    TEV_EnforceDef& d = c.enforce();
    d.clear();
    d.set_current_level(static_cast<std::uint16_t>(r.from));
    d.set_next_level(static_cast<std::uint16_t>(r.to));
    d.set_type(static_cast<std::int16_t>(r.type));
    d.set_comparison(static_cast<std::int16_t>(r.cmp));
    d.set_how_many(r.count);
    d.set_ratio_right(r.right);
    d.set_days_forward(static_cast<std::int16_t>(r.days));
    d.set_user_msg_area(1);
    d.set_sysop_msg_area(2);
    d.set_user_msg_name(r.user_text);
    d.set_sysop_msg_name(r.sysop_text);
    d.set_enabled(r.enabled ? 1 : 0);
    store(kEnforce);
  }

  struct Call {
    std::string name;
    bool new_user = false, uploaded = false, carrier = false;
  };
  void write_calls(const std::vector<Call>& calls) {
    std::string bytes;
    for (const Call& c : calls) {
      TEV_UserInfo r;
      r.set_user_name(c.name);
      r.set_new_user(c.new_user);
      r.set_uploaded(c.uploaded);
      r.set_dropped_carrier(c.carrier);
      bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    bbs.box.write("TEV/USERINFO.TEV", bytes);
  }

  // A Users object over the run environment, its list read.
  std::unique_ptr<users::Users> reader() {
    auto u = std::make_unique<users::Users>(bbs.cfg, poster, log_);
    EXPECT_TRUE(u->read_user());
    return u;
  }

  // One run of the users task with the words given.
  void run(std::vector<const char*> words) {
    words.insert(words.begin(), "TEV");
    CommandLine cmd(static_cast<int>(words.size()), words.data());
    users::Users u(bbs.cfg, poster, log_);
    u.process_users(cmd);
  }

  // The log lines of the run environment so far, and those holding `part`.
  std::string log() const { return bbs.log(); }
  int count_in_log(const std::string& part) const {
    const std::string l = log();
    int n = 0;
    for (std::size_t p = l.find(part); p != std::string::npos; p = l.find(part, p + 1)) ++n;
    return n;
  }

  // Stores the kind's buffer as its next record: a record file opened empty
  // gets a default record, which the first record stored here replaces.
  void store(int kind) {
    Config& c = bbs.cfg;
    if (!stored_[kind]++) {
      c.write_config_record(kind, 1);
    } else {
      c.append_config_record(kind, 1);
    }
    c.close_config_file(kind);
  }

  int type;
  std::map<int, int> stored_;
  dos::FixedClock clock{at(2026, 6, 15)};
  testing_support::bbs::BbsConfig bbs;
  RecordingPoster poster;
  Utility log_;
};

}  // namespace users_test
