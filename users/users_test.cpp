// The user messages over several runs with a fixed clock and a recording
// poster (each kind once, retried after a failed post, pruned), the
// enforcement rules (chains, counts, ratios, subscriptions) with their
// messages, the cleaning of cities and the option words of the users task.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/crc32.h"
#include "users/users_test_env.h"

namespace users_test {
namespace {

// Anna has her birthday on 15 June (the clock's day), a subscription that
// ended 3 days ago and a low credit; Bob's birthday is tomorrow, his
// subscription ends in 3 days and his credit is 0; Alan and Al upload.
std::vector<UserIn> people() {
  // The tests lean on this order: messages are expected in list order, and later[0] and later[1]
  // stand for Anna and Bob. Alan and Al carry no birth date or subscription and have a credit of
  // 20, so the birthday, expiry and low-credit rules (minimum 10) leave them out.
  return {
      {.name = "Anna Lee", .alias = "Wildcat", .city = "oslo", .security = 10, .credit = 5, .uploads = 60,
       .birth = {1980, 6, 15}, .subscription = {2026, 6, 12}},
      {.name = "Bob Ray", .security = 10, .credit = 0, .uploads = 2, .downloads = 50, .birth = {1990, 6, 16},
       .subscription = {2026, 6, 18}},
      {.name = "Alan Smith", .security = 20, .credit = 20},
      {.name = "Al", .security = 20, .credit = 20},
  };
}

// Keeps the posting order and repeats, so comparing the result with a Names list checks who got a
// message, how often and in what sequence.
std::vector<std::string> addressees(const RecordingPoster& p) {
  std::vector<std::string> out;
  for (const auto& s : p.sent) out.push_back(s.request.to);
  return out;
}
using Names = std::vector<std::string>;

// Runs just the message step, without the enforcement and cleaning that process_users can add. The
// words decide which kinds run; with none, all the rules that were added are considered.
void msgs_run(Env& env, std::vector<const char*> words = {}) {
  // The first word takes the place of the program name, as in argv, so the option words start at
  // index 1.
  words.insert(words.begin(), "TEV");
  CommandLine cmd(static_cast<int>(words.size()), words.data());
  // A new Users object for each run: the user file is read again after write_users, and what one
  // run knows of an earlier one can come only from the files on disk.
  auto u = env.reader();
  u->user_msgs(cmd);
}

TEST(UserMessages, BirthdayOncePerDayRetriedAfterAFailedPostAndPruned) {
  Env env(kBbsRemoteAccess202, people());
  // An empty call file still has to exist, even for birthdays: without it the run posts nothing,
  // as NoCallRecordsNoMessages shows.
  env.write_calls({});
  env.add_msg_rule({.kind = users::kMsgBirthday});

  // The recording poster notes a request even when it answers false, so Anna shows up in `sent`
  // although her post failed.
  env.poster.answer = false;  // the base is not writable this time
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Anna Lee"}));  // no copy for the sysop yet
  EXPECT_EQ(env.read("TEV/BIRTHDAY.TEV"), "");  // not remembered: tried again

  env.poster.answer = true;
  env.poster.sent.clear();
  msgs_run(env);
  // Anna's message and then the sysop's copy; the copy follows only after the user's message was
  // accepted.
  ASSERT_EQ(env.poster.sent.size(), 2u);
  const auto& first = env.poster.sent[0];
  EXPECT_EQ(first.request.subject, "Happy birthday!");
  EXPECT_EQ(first.request.from, "Sam Sysop");
  EXPECT_EQ(first.request.text_path, "C:\\TEV\\USER.MSG");
  EXPECT_EQ(first.request.area.msg_board(), 1);
  ASSERT_TRUE(first.has_user);
  EXPECT_EQ(first.user.name, "Anna Lee");
  const auto& copy = env.poster.sent[1];
  EXPECT_EQ(copy.request.from, "TEV");
  EXPECT_EQ(copy.request.to, "Sam Sysop");
  EXPECT_EQ(copy.request.area.msg_board(), 2);
  EXPECT_EQ(copy.request.text_path, "C:\\TEV\\SYSOP.MSG");
  // The line is written for each attempt, so the failed run and the good one make two.
  EXPECT_EQ(env.count_in_log("[USER_MSGS] Posting birthday message to 'Anna Lee'"), 2);
  const std::string track = env.read("TEV/BIRTHDAY.TEV");
  // One tracking record is 14 bytes. A second record here would mean the failed attempt had been
  // remembered too.
  ASSERT_EQ(track.size(), 14u);
  {
    users::TEV_Tracking t;
    std::copy(track.begin(), track.end(), t.data());
    EXPECT_EQ(t.name_crc(), Crc32::crc32_upper("Anna Lee"));
    EXPECT_EQ(t.day(), 15);
    EXPECT_EQ(t.month(), 6);
    // The year kept is that of the birth date, not the year of the run.
    EXPECT_EQ(t.year(), 1980);
  }

  env.poster.sent.clear();
  msgs_run(env);  // the same day again
  EXPECT_TRUE(env.poster.sent.empty());

  // On 16 June Anna's record for the 15th is out of date and Bob's birthday is due. One record
  // goes and one comes, so the size alone would not show the change; the addressees above it do.
  env.clock.set(at(2026, 6, 16));
  env.poster.sent.clear();
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Bob Ray", "Sam Sysop"}));
  ASSERT_EQ(env.read("TEV/BIRTHDAY.TEV").size(), 14u);  // Anna's record dropped, Bob's added
}

TEST(UserMessages, AliasSystemAddressesTheAliasFromTheSysopsAlias) {
  Env env(kBbsRemoteAccess202, people());
  env.bbs.cfg.body.set_alias_system(1);
  env.write_calls({});
  // A sysop area of 0 asks for no copy, which is why a single message is expected here and in the
  // other tests that set it.
  env.add_msg_rule({.kind = users::kMsgBirthday, .sysop_area = 0});
  msgs_run(env);
  ASSERT_EQ(env.poster.sent.size(), 1u);
  EXPECT_EQ(env.poster.sent[0].request.to, "Wildcat");
  EXPECT_EQ(env.poster.sent[0].request.from, "Sysko");
}

TEST(UserMessages, SubscriptionExpiryWindow) {
  struct Case {
    int days;
    Names want;
  };
  // The window looks back from today and includes its far edge: Anna's subscription ended 3 days
  // ago, so 3 and 10 find her and 2 does not. Bob's ends 3 days from now and is not reported even
  // with 10.
  const Case cases[] = {{3, {"Anna Lee"}}, {10, {"Anna Lee"}}, {2, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    // Each case gets its own environment, so no tracking record of an earlier case can hold back a
    // message.
    Env env(kBbsRemoteAccess202, people());
    env.write_calls({});
    env.add_msg_rule({.kind = users::kMsgSubExpiry, .days = c.days, .sysop_area = 0});
    msgs_run(env);
    EXPECT_EQ(addressees(env.poster), c.want);
    env.poster.sent.clear();
    msgs_run(env);
    EXPECT_TRUE(env.poster.sent.empty());
  }
}

TEST(UserMessages, SubscriptionRecordDropsWhenTheDateChanges) {
  Env env(kBbsRemoteAccess202, people());
  env.write_calls({});
  // Wide enough for both dates used below: 12 June is 3 days back and 1 June is 14, so a missing
  // message can't be put down to the window.
  env.add_msg_rule({.kind = users::kMsgSubExpiry, .days = 30, .sysop_area = 0});
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Anna Lee"}));
  EXPECT_EQ(env.read("TEV/SUBEXP.TEV").size(), 14u);
  // Anna renewed and her new subscription ran out again.
  std::vector<UserIn> later = people();
  // The record still carries the old date. It holds back the message in the next run all the same,
  // because the dates are compared only when the file is pruned afterwards.
  later[0].subscription = {2026, 6, 1};
  env.write_users(later);
  env.poster.sent.clear();
  msgs_run(env);  // the old record is dropped at the end of this run
  EXPECT_TRUE(env.poster.sent.empty());
  EXPECT_EQ(env.read("TEV/SUBEXP.TEV"), "");
  // With the old record gone, this run posts again and remembers the new date, which gives the
  // last step a record to drop.
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Anna Lee"}));
  // A user who is gone loses his record.
  env.write_users({later[1]});
  // Only Bob is left in the user file and his subscription has not ended, so this run adds nothing
  // and the check below is about Anna's record alone.
  msgs_run(env);
  EXPECT_EQ(env.read("TEV/SUBEXP.TEV"), "");
}

TEST(UserMessages, LowCreditOncePerEpisode) {
  struct Case {
    int zero;
    Names want;
  };
  // With a minimum of 10, Anna's credit of 5 is low in both cases. Bob's credit of exactly 0
  // counts only when the rule's zero switch is set.
  const Case cases[] = {{0, {"Anna Lee"}}, {1, {"Anna Lee", "Bob Ray"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zero);
    Env env(kBbsRemoteAccess202, people());
    env.write_calls({});
    env.add_msg_rule({.kind = users::kMsgLowCredit, .minimum = 10, .zero = c.zero, .sysop_area = 0});
    msgs_run(env);
    EXPECT_EQ(addressees(env.poster), c.want);
    env.poster.sent.clear();
    msgs_run(env);
    EXPECT_TRUE(env.poster.sent.empty());
  }
  // The credit rose (still low): the episode ended, a later one is told.
  Env env(kBbsRemoteAccess202, people());
  env.write_calls({});
  env.add_msg_rule({.kind = users::kMsgLowCredit, .minimum = 10, .sysop_area = 0});
  msgs_run(env);
  std::vector<UserIn> later = people();
  // From 5 to 8 is a rise that stays below the minimum of 10. That is enough to end the episode:
  // the record is dropped in this run, and the run after it tells Anna again.
  later[0].credit = 8;
  env.write_users(later);
  msgs_run(env);
  EXPECT_EQ(env.read("TEV/CREDIT.TEV"), "");
  env.poster.sent.clear();
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Anna Lee"}));
}

TEST(UserMessages, LowCreditIsSkippedWhereTheFileKeepsNoCredit) {
  for (int type : {kBbsConcord, kBbsLora299}) {
    SCOPED_TRACE(type);
    Env env(type, people());
    env.write_calls({});
    // The zero switch is on, so a credit that merely read as 0 would bring messages; an empty
    // `sent` shows that the whole rule was passed over.
    env.add_msg_rule({.kind = users::kMsgLowCredit, .minimum = 10, .zero = 1});
    msgs_run(env);
    EXPECT_TRUE(env.poster.sent.empty());
    // The note comes once for the rule, not once for each of the four users.
    EXPECT_EQ(env.count_in_log("! [USER_MSGS] Note - 'Low credit' messages are incompatible with"), 1);
  }
}

TEST(UserMessages, CallsDriveNewUserUploadAndCarrierMessages) {
  Env env(kBbsRemoteAccess202, people());
  // Alan has three upload records and there are two upload rules, yet he is thanked once. Al must
  // be compared as a whole name, since a search for a part would find him in "Alan Smith" and
  // leave him out.
  env.write_calls({
      {.name = "Alan Smith", .uploaded = true},
      {.name = "Alan Smith", .uploaded = true},
      {.name = "Al", .uploaded = true},  // a part of "Alan Smith": thanked all the same
      {.name = "Zed", .uploaded = true},
      {.name = "Wildcat", .new_user = true},  // Anna's alias
      {.name = "Nobody", .new_user = true},
      {.name = "Bob Ray", .carrier = true},
      {.name = "Alan Smith", .uploaded = true},
  });
  env.add_msg_rule({.kind = users::kMsgUploads, .sysop_area = 0});
  env.add_msg_rule({.kind = users::kMsgUploads, .sysop_area = 0});  // thanks nobody twice
  env.add_msg_rule({.kind = users::kMsgNewUser, .sysop_area = 0});
  env.add_msg_rule({.kind = users::kMsgCarrier, .sysop_area = 0});
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Alan Smith", "Al", "Wildcat", "Bob Ray"}));
  // Anna was found through her alias. The message is addressed to the name in the call record,
  // while the user passed to the poster is her full entry.
  EXPECT_EQ(env.poster.sent[2].user.name, "Anna Lee");
  EXPECT_EQ(env.poster.sent[2].request.subject, "Newuser");
  EXPECT_EQ(env.poster.sent[3].request.subject, "Improper logoff");
  // Zed is never thanked, so nothing marks him as done and both upload rules report him. Nobody
  // meets a single new-user rule and is reported once.
  EXPECT_EQ(env.count_in_log("[USER_MSGS] 'Zed' is an uploader but not in user file, skipping"), 2);  // once per record
  EXPECT_EQ(env.count_in_log("[USER_MSGS] 'Nobody' is a newuser but not in user file, skipping"), 1);
  EXPECT_FALSE(env.bbs.box.exists("TEV/USERINFO.TEV"));  // its events were used
}

TEST(UserMessages, CallRecordsStayWhenOnlyListDrivenKindsRan) {
  Env env(kBbsRemoteAccess202, people());
  env.write_calls({{.name = "Bob Ray", .carrier = true}});
  env.add_msg_rule({.kind = users::kMsgCarrier});
  env.add_msg_rule({.kind = users::kMsgBirthday, .sysop_area = 0});
  // The word limits the run to birthdays. Bob's dropped carrier has not been dealt with, so the
  // call file must stay for a later run.
  msgs_run(env, {"BDAY_MSG"});
  EXPECT_EQ(addressees(env.poster), (Names{"Anna Lee"}));
  EXPECT_TRUE(env.bbs.box.exists("TEV/USERINFO.TEV"));
}

TEST(UserMessages, RecordsThatAreNotUsed) {
  Env env(kBbsRemoteAccess202, people());
  env.write_calls({{.name = "Bob Ray", .carrier = true}});
  env.add_msg_rule({.kind = users::kMsgBirthday, .enabled = false});
  env.add_msg_rule({.kind = users::kMsgBirthday, .deleted = true});
  // Reported below as record #3: the numbers start at 1 and count the disabled and the deleted
  // record before it.
  env.add_msg_rule({.kind = 9});
  env.add_msg_rule({.kind = users::kMsgBirthday, .user_area = 7});  // no such area
  env.add_msg_rule({.kind = users::kMsgCarrier, .user_area = 0, .sysop_area = 0});
  msgs_run(env);
  EXPECT_TRUE(env.poster.sent.empty());
  EXPECT_EQ(env.count_in_log("! [USER_MSGS] Record #3 has the unknown type 9, skipping"), 1);
  // The area is checked before the poster is called, so the refused message is in the log but not
  // in `sent`.
  EXPECT_EQ(env.count_in_log("! [USER_MSGS] Message area #7 is not available, message to 'Anna Lee' not posted"), 1);
  // Both areas of the carrier rule are 0 but there is one line: 0 is refused for the user's
  // message, while for the sysop it means no copy.
  EXPECT_EQ(env.count_in_log("! [USER_MSGS] Message area #0 is not available"), 1);
  // A message refused for its area is not remembered, just like a failed post.
  EXPECT_EQ(env.read("TEV/BIRTHDAY.TEV"), "");

  // A copy for the sysop into an area that is deleted is refused; the
  // user's message stands.
  Env copy(kBbsRemoteAccess202, people());
  copy.write_calls({});
  // The third area after the two that Env sets up, so number 3 exists and is refused for being
  // deleted, unlike number 7 above.
  copy.add_msg_area("Gone", 3, true);
  copy.add_msg_rule({.kind = users::kMsgBirthday, .sysop_area = 3});
  msgs_run(copy);
  EXPECT_EQ(addressees(copy.poster), (Names{"Anna Lee"}));
  EXPECT_EQ(copy.count_in_log("! [USER_MSGS] Message area #3 is not available, message to 'Sam Sysop' not posted"), 1);
  // Anna's message is remembered although the copy failed; otherwise she would be greeted again in
  // the next run.
  EXPECT_EQ(copy.read("TEV/BIRTHDAY.TEV").size(), 14u);
}

TEST(UserMessages, NoCallRecordsNoMessages) {
  Env env(kBbsRemoteAccess202, people());
  // write_calls is left out on purpose. A birthday needs no call record, but the run ends when the
  // call file can't be opened.
  env.add_msg_rule({.kind = users::kMsgBirthday});
  msgs_run(env);
  EXPECT_TRUE(env.poster.sent.empty());
  EXPECT_EQ(env.count_in_log("! [USER_MSGS] Unable to open 'C:\\TEV\\USERINFO.TEV'"), 1);
}

TEST(UserMessages, TrackingAppendsLandOnTheRecordBoundary) {
  Env env(kBbsRemoteAccess202, people());
  env.write_calls({});
  // Dated 15 June, so pruning keeps it although no user has this name: birthday records are judged
  // by their date and not by the user list.
  users::TEV_Tracking other;
  other.set_name_crc(Crc32::crc32_upper("Somebody Else"));
  other.set_day(15);
  other.set_month(6);
  const std::string kept(reinterpret_cast<const char*>(other.data()), other.size());
  env.bbs.box.write("TEV/BIRTHDAY.TEV", kept + "\x01\x02\x03");  // a cut record at the end
  env.add_msg_rule({.kind = users::kMsgBirthday, .sysop_area = 0});
  msgs_run(env);
  EXPECT_EQ(addressees(env.poster), (Names{"Anna Lee"}));
  const std::string track = env.read("TEV/BIRTHDAY.TEV");
  // The file starts with 14 + 3 = 17 bytes. The new record goes to offset 14, over the cut one,
  // which makes 28; written at the very end it would give 31 bytes and be misread from then on.
  ASSERT_EQ(track.size(), 28u);
  EXPECT_EQ(track.substr(0, 14), kept);
}

// --- enforcement ----------------------------------------------------------

int le16_of(const std::string& b, std::size_t off) {
  // Low byte first. The casts keep a byte of 0x80 or more from turning negative: 0x2C 0x01 gives
  // 44 + 256 = 300. The caller must see to it that off + 1 lies inside the string.
  return static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8);
}


// Applies the rules in the order given to a list of one user and returns his level from memory, so
// the write-back to the user file plays no part in the tests that use it.
std::uint16_t level_after(const std::vector<Env::Rule>& rules, UserIn user, int type = kBbsRemoteAccess202) {
  Env env(type, {user});
  for (const Env::Rule& r : rules) env.add_rule(r);
  auto u = env.reader();
  u->enforce();
  return u->list()[0].node.security;
}

TEST(Enforcement, RulesChainInRecordOrder) {
  const UserIn u{.name = "Up Loader", .security = 10, .uploads = 60};
  const Env::Rule first{.from = 10, .to = 20, .type = users::kRuleUploads, .count = 5};
  const Env::Rule second{.from = 20, .to = 30, .type = users::kRuleUploads, .count = 50};
  // The second rule sees the level the first one set: 10 becomes 20, then 30. In the reverse order
  // the rule for level 20 meets a user at 10 and passes, and it is not tried again after the other
  // one has raised him to 20.
  EXPECT_EQ(level_after({first, second}, u), 30);
  EXPECT_EQ(level_after({second, first}, u), 20);
}

TEST(Enforcement, CountsAndRatios) {
  struct Case {
    const char* what;
    Env::Rule rule;
    // The cases fill these by position: uploads, downloads, posts, calls, then the two kilobyte
    // counts. A new field belongs at the end or every row shifts.
    std::int32_t uploads, downloads, posts, calls, ul_kb, dl_kb;
    bool hit;
  };
  // Comparison 0 is greater and 1 is less, both strict, so 5 against 5 misses. Ratios compare
  // left:right with the rule's: 2:50 is 0.04, below 1:10 or 0.1, and 100:300 is below 1:2. A user
  // with 0 on either side is left alone, even though 0:50 would be less than 1:10.
  const Case cases[] = {
      {"uploads > 5 with 5", {.type = users::kRuleUploads, .cmp = 0, .count = 5}, 5, 0, 0, 0, 0, 0, false},
      {"uploads > 5 with 6", {.type = users::kRuleUploads, .cmp = 0, .count = 5}, 6, 0, 0, 0, 0, 0, true},
      {"downloads < 5 with 4", {.type = users::kRuleDownloads, .cmp = 1, .count = 5}, 0, 4, 0, 0, 0, 0, true},
      {"posts > 2 with 3", {.type = users::kRulePosts, .cmp = 0, .count = 2}, 0, 0, 3, 0, 0, 0, true},
      {"calls < 0 with 0", {.type = users::kRuleCalls, .cmp = 1, .count = 0}, 0, 0, 0, 0, 0, 0, false},
      {"comparison 2 never", {.type = users::kRuleUploads, .cmp = 2, .count = 0}, 9, 0, 0, 0, 0, 0, false},
      {"1:10 less, 2:50", {.type = users::kRuleFileRatio, .cmp = 1, .count = 1, .right = 10}, 2, 50, 0, 0, 0, 0, true},
      {"1:10 less, 0:50", {.type = users::kRuleFileRatio, .cmp = 1, .count = 1, .right = 10}, 0, 50, 0, 0, 0, 0, false},
      {"1:10 less, 5:0", {.type = users::kRuleFileRatio, .cmp = 1, .count = 1, .right = 10}, 5, 0, 0, 0, 0, 0, false},
      {"1:10 greater, 2:10", {.type = users::kRuleFileRatio, .cmp = 0, .count = 1, .right = 10}, 2, 10, 0, 0, 0, 0, true},
      {"right 0 is off", {.type = users::kRuleFileRatio, .cmp = 1, .count = 1, .right = 0}, 2, 50, 0, 0, 0, 0, false},
      {"kb 1:2 less", {.type = users::kRuleKbRatio, .cmp = 1, .count = 1, .right = 2}, 0, 0, 0, 0, 100, 300, true},
      {"post:call 1:1 greater", {.type = users::kRulePostCallRatio, .cmp = 0, .count = 1, .right = 1}, 0, 0, 5, 4, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UserIn u{.name = "Tested", .security = 10, .calls = c.calls, .posts = c.posts, .uploads = c.uploads,
                   .downloads = c.downloads, .upload_kb = c.ul_kb, .download_kb = c.dl_kb};
    Env::Rule r = c.rule;
    // The rows leave the levels open. They are set here to match the user's level of 10, so the
    // outcome depends on the comparison alone and a hit shows as 11.
    r.from = 10;
    r.to = 11;
    EXPECT_EQ(level_after({r}, u), c.hit ? 11 : 10);
  }
}

TEST(Enforcement, OtherLevelsAndDisabledRulesAreLeftAlone) {
  // With 99 uploads the count is met in each check below, so it is the level, the switch or the
  // unknown type that stops the rule. A level of 12 lies between 10 and 20 but the rule wants
  // exactly 10.
  UserIn u{.name = "Tested", .security = 12, .uploads = 99};
  EXPECT_EQ(level_after({{.from = 10, .to = 20, .type = users::kRuleUploads, .count = 1}}, u), 12);
  u.security = 10;
  EXPECT_EQ(level_after({{.from = 10, .to = 20, .type = users::kRuleUploads, .count = 1, .enabled = false}}, u), 10);
  EXPECT_EQ(level_after({{.from = 10, .to = 20, .type = 12, .count = 1}}, u), 10);
}

TEST(Enforcement, HitsPostTheUserAndTheSysop) {
  const UserIn u{.name = "Up Loader", .alias = "Uppy", .security = 10, .uploads = 60};
  Env env(kBbsRemoteAccess202, {u});
  env.add_rule({.from = 10, .to = 20, .type = users::kRuleUploads, .count = 5});
  env.add_rule({.from = 20, .to = 30, .type = users::kRuleUploads, .count = 5, .user_text = "", .sysop_text = ""});
  auto r = env.reader();
  r->enforce();
  EXPECT_EQ(env.count_in_log("[ULS] Level changed from 10 to 20 for 'Up Loader'"), 1);
  EXPECT_EQ(env.count_in_log("[ULS] Level changed from 20 to 30 for 'Up Loader'"), 1);
  // Both rules hit, as the log shows, but the two messages both belong to the first one: one for
  // the user and one for the sysop.
  ASSERT_EQ(env.poster.sent.size(), 2u);
  EXPECT_EQ(env.poster.sent[0].request.to, "Up Loader");
  EXPECT_EQ(env.poster.sent[0].request.from, "Sam Sysop");
  EXPECT_EQ(env.poster.sent[0].request.subject, "Security level change");
  EXPECT_EQ(env.poster.sent[0].request.text_path, "C:\\TEV\\LEVEL.MSG");
  // 20 and not 30: the message goes out as the first rule hits, before the second one moves the
  // level on.
  EXPECT_EQ(env.poster.sent[0].user.security, 20);
  EXPECT_EQ(env.poster.sent[1].request.to, "Sam Sysop");
  EXPECT_EQ(env.poster.sent[1].request.from, "TEV");
  EXPECT_EQ(env.poster.sent[1].request.area.msg_board(), 2);
}

TEST(Enforcement, SubscriptionRuleMovesTheDateAtWriteBack) {
  struct Case {
    Ymd sub;
    bool hit;
    const char* written;
  };
  // A subscription that ends today is still good; the rule hits from the day after. The new date
  // counts from the old end and not from the run: 14 June and 30 days is 14 July, where counting
  // from today would give 15 July.
  const Case cases[] = {
      {{2026, 6, 15}, false, "06-15-26"},  // today
      {{2026, 6, 14}, true, "07-14-26"},   // yesterday: 30 days on
      {{0, 0, 0}, false, ""},              // not set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const UserIn u{.name = "Subscriber", .security = 50, .subscription = c.sub};
    Env env(kBbsRemoteAccess202, {u});
    env.add_rule({.from = 50, .to = 5, .type = users::kRuleSubscription, .days = 30});
    // Goes through the whole task, since the checks below read the stored user file and not the
    // list in memory.
    env.run({"ENFORCE"});
    const std::string rec = env.read("BBS/USERS.BBS");
    // The level is a 16-bit number at offset 450. The date is a string with its length in byte 905
    // and its text from 906, so "07-14-26" has a length of 8.
    EXPECT_EQ(le16_of(rec, 450), c.hit ? 5 : 50);
    EXPECT_EQ(rec.substr(906, rec[905]), c.written);
    if (c.hit) {
      EXPECT_EQ(env.count_in_log("[SUBSCRIPTION] Level changed from 50 to 5 for 'Subscriber'"), 1);
    }
  }
}

TEST(Enforcement, PostRulesAreSkippedWhereTheFileKeepsNoPosts) {
  for (int type : {kBbsLora299, kBbsMaximus202}) {
    SCOPED_TRACE(type);
    // 100 posts and 1 call would satisfy both rules below, so a level that stays at 10 means they
    // were skipped.
    const UserIn u{.name = "Poster", .security = 10, .calls = 1, .posts = 100};
    Env env(type, {u});
    env.add_rule({.from = 10, .to = 20, .type = users::kRulePosts, .count = 1});
    env.add_rule({.from = 10, .to = 20, .type = users::kRulePostCallRatio, .count = 1, .right = 1});
    auto r = env.reader();
    r->enforce();
    EXPECT_EQ(r->list()[0].node.security, 10);
    // One note for each of the two rules.
    EXPECT_EQ(env.count_in_log("! [ENFORCE] Note - 'Posts' and 'Post:Call' options are incompatible with"), 2);
  }
}

// --- cleaning and the task -----------------------------------------------

TEST(Cleaning, CitiesAreCapitalisedWordByWord) {
  struct Case {
    const char* in;
    const char* out;
  };
  // ASCII letters are lowered except at the start of a word, and a space, tab, apostrophe or full
  // stop starts a new one. A digit or a CP437 letter counts as the first character of its word, so
  // the letter after it is lowered: "4TH" becomes "4th".
  const Case cases[] = {
      {"NEW YORK", "New York"},
      {"o'neil", "O'Neil"},
      {"st.louis", "St.Louis"},
      {"", ""},
      {"x", "X"},
      {"san\tjose", "San\tJose"},
      {"\x8eRNSK\x99LDSVIK", "\x8ernsk\x99ldsvik"},  // CP437 letters stay
      {"4TH AVE", "4th Ave"},
  };
  for (const Case& c : cases) EXPECT_EQ(users::Users::clean_city(c.in), c.out) << c.in;
}

TEST(UsersTask, OptionWordsDecideWhatRuns) {
  struct Case {
    std::vector<const char*> words;
    bool clean_switch;
    bool messages, enforced, cleaned;
  };
  // Without words the messages and the enforcement run, and the cleaning joins them if the
  // configuration switch is on. As soon as there is a word, only what is named runs and the switch
  // has no say: ENFORCE with the switch on does not clean.
  const Case cases[] = {
      {{"TOPUSERS"}, true, false, false, false},
      {{}, false, true, true, false},
      {{}, true, true, true, true},
      {{"CLEAN"}, false, false, false, true},
      {{"ENFORCE"}, true, false, true, false},
      {{"BDAY_MSG", "SORT"}, false, true, false, false},
      {{"SORT"}, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    Env env(kBbsRemoteAccess202, people());
    env.bbs.cfg.body.set_clean_users(c.clean_switch ? 1 : 0);
    env.write_calls({});
    env.add_msg_rule({.kind = users::kMsgBirthday, .sysop_area = 0});
    // Matches Anna alone: she is at level 10 with 60 uploads, while Bob at the same level has 2.
    env.add_rule({.from = 10, .to = 15, .type = users::kRuleUploads, .count = 50, .user_text = "", .sysop_text = ""});
    const std::string before = env.read("BBS/USERS.BBS");
    env.run(c.words);
    const std::string after = env.read("BBS/USERS.BBS");
    EXPECT_EQ(!env.poster.sent.empty(), c.messages);
    // Anna's is the first record of the file, so offset 450 is her level and offset 37 the start
    // of her city.
    EXPECT_EQ(le16_of(after, 450), c.enforced ? 15 : 10);
    EXPECT_EQ(after.substr(37, 4), c.cleaned ? "Oslo" : "oslo");
    if (!c.enforced && !c.cleaned) {
      // With nothing enforced or cleaned the file must keep its exact bytes.
      EXPECT_EQ(after, before);
    }
    // SORT by itself gives this task nothing to do, so the list is not read and no index file
    // appears. TOPUSERS changes nothing either, but it does have the list read and the index
    // built.
    const bool ran = !(c.words.size() == 1 && std::string(c.words[0]) == "SORT");
    EXPECT_EQ(env.bbs.box.exists("TEV/TMPUSERS.TEV"), ran);
  }
}

TEST(UsersTask, UnknownBbsTypeAndUnreadableFileStopTheTask) {
  // No people are given, so no user file is written and opening it fails.
  Env env(kBbsRemoteAccess202);
  env.run({});
  EXPECT_EQ(env.count_in_log("? [USERS] Could not open 'C:\\BBS\\USERS.BBS'"), 1);
  EXPECT_EQ(env.count_in_log("Unable to read user file"), 0);
  env.bbs.cfg.body.set_bbs_type(7);
  env.run({});
  // The log keeps growing over both runs, so 2 means one more line for the unknown type 7. The
  // path is left out of this search.
  EXPECT_EQ(env.count_in_log("? [USERS] Could not open"), 2);
}

}  // namespace
}  // namespace users_test

namespace users_test {
namespace {

// Runs `work` in a child process whose files may not grow beyond `limit`
// bytes (a full disk); its exit code.
template <class F>
int with_file_limit(rlim_t limit, F work) {
  // The limit holds for a whole process, so it is set in a child and the test itself can go on
  // writing. Memory is not shared afterwards: what the work did is seen only in the files and the
  // exit code.
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
    rlimit l{};
    // Reads the current pair first, so that only the soft limit changes and the hard one is passed
    // back as it was.
    getrlimit(RLIMIT_FSIZE, &l);
    l.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(2);
    // _exit ends the child at once, without running the destructors of the test's objects or the
    // exit handlers a second time; those are left to the parent.
    _exit(work());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 128 stands for a child ended by a signal, which keeps a crash apart from the results of `work`
  // and from the 2 for a limit that could not be set.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(DiskFull, APrunedTrackingFileIsTheOldOneOrTheNewOne) {
  Env env(kBbsRemoteAccess202, people());
  env.write_calls({});
  std::string old;
  for (int i = 0; i < 100; ++i) {  // kept: today's birthdays of users who are gone
    users::TEV_Tracking t;
    t.set_name_crc(static_cast<std::uint32_t>(i + 1));
    t.set_day(15);
    t.set_month(6);
    old.append(reinterpret_cast<const char*>(t.data()), t.size());
  }
  users::TEV_Tracking stale;  // dropped: yesterday's
  // One of the kept records has the CRC 99 too, so it is the date alone that marks this one as
  // stale.
  stale.set_name_crc(99);
  stale.set_day(14);
  stale.set_month(6);
  old.append(reinterpret_cast<const char*>(stale.data()), stale.size());
  env.bbs.box.write("TEV/BIRTHDAY.TEV", old);
  env.add_msg_rule({.kind = users::kMsgBirthday, .sysop_area = 0});
  env.poster.answer = false;  // nothing is appended: only the pruning writes

  // Room for the user index (4 records), not for the pruned file.
  EXPECT_EQ(with_file_limit(1000, [&] {
              msgs_run(env);
              return 0;
            }),
            0);
  // The pruned records go to TMPTRACK.TEV first and replace the tracking file only when complete,
  // so a failed write costs nothing. Comparing inside EXPECT_TRUE keeps the binary content out of
  // a failure report.
  EXPECT_TRUE(env.read("TEV/BIRTHDAY.TEV") == old);
  EXPECT_FALSE(env.bbs.box.exists("TEV/TMPTRACK.TEV"));
  EXPECT_EQ(env.count_in_log("! [USER_MSGS] Unable to write 'C:\\TEV\\TMPTRACK.TEV'"), 1);

  msgs_run(env);  // room again: the stale record goes
  EXPECT_TRUE(env.read("TEV/BIRTHDAY.TEV") == old.substr(0, 100 * 14));
}

TEST(DiskFull, AnIndexThatCannotBeWrittenWholeIsNotLeftBehind) {
  std::vector<UserIn> many;
  for (int i = 0; i < 50; ++i) {
    UserIn u;
    u.name = "User " + std::to_string(i);
    many.push_back(u);
  }
  Env env(kBbsRemoteAccess202, many);
  // Recognisable content, to tell an index left untouched from one that was replaced or cut short.
  env.bbs.box.write("TEV/TMPUSERS.TEV", "old index");
  EXPECT_EQ(with_file_limit(20 * 213, [&] {
              // Built directly and not through reader(), which expects read_user to succeed; here
              // it has to return false, which gives the exit code 0.
              users::Users u(env.bbs.cfg, env.poster, env.log_);
              return u.read_user() ? 1 : 0;
            }),
            0);
  EXPECT_EQ(env.read("TEV/TMPUSERS.TEV"), "old index");
  EXPECT_EQ(env.count_in_log("! [USERS] Unable to write user index file 'C:\\TEV\\TMPUSERS.TEV'"), 1);
  // The temporary beside it is gone.
  int others = 0;
  // Looks for any name that starts with TMPUSERS apart from the index itself, so the test does not
  // depend on what the temporary file is called.
  for (const auto& e : std::filesystem::directory_iterator(env.bbs.box.host("TEV")))
    if (e.path().filename().string().rfind("TMPUSERS", 0) == 0 && e.path().filename() != "TMPUSERS.TEV") ++others;
  EXPECT_EQ(others, 0);
}

}  // namespace
}  // namespace users_test
