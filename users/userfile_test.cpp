// The user files of every BBS type: hand-made records read into the list
// and the index; changed users written back field by field, every other
// byte untouched; the conservative cases of the write-back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>

#include "users/users_test_env.h"

namespace users_test {
namespace {

using users::UserEntry;
using users::UserFileFormat;

// Anna has every field set, Bob has no alias and no subscription and is hidden, Cy has no birth or
// subscription date. The tests address them by position, 0 to 2, so their order matters as much as
// their values.
std::vector<UserIn> three_users() {
  return {
      {.name = "Anna Lee", .alias = "Wildcat", .city = "oslo", .security = 100, .credit = 50, .calls = 12, .posts = 9,
       .uploads = 3, .downloads = 4, .upload_kb = 300, .download_kb = 400, .birth = {1970, 3, 5},
       .subscription = {2027, 1, 31}},
      {.name = "Bob Ray", .city = "ROME", .security = 20, .calls = 1, .birth = {1999, 12, 31}, .hidden = true},
      {.name = "Cy Long", .alias = "Cyborg", .city = "new york", .security = 30, .calls = 7},
  };
}

// The types whose record layout gives the reader something to mark a user as excluded from. For
// the others Bob's hidden flag has nowhere to go, so he is expected to read as an ordinary user.
bool keeps_hidden(int type) {
  switch (type) {
    case kBbsRemoteAccess202:
    case kBbsRemoteAccess252:
    case kBbsProBoard:
    case kBbsRemoteAccess111:
    case kBbsLora240:
    case kBbsMaximus301:
    case kBbsLora299:
    case kBbsTelegard302:
    case kBbsTelegard309:
      return true;
    default:
      return false;
  }
}
// LoraBBS 2.99 and Ezycom have no subscription field in their layouts. QuickBBS 2.76 shares the
// 158-byte layout with its subscription day count, but its date is still expected to stay unset.
bool keeps_subscription(int type) {
  return type != kBbsQuickBbs276 && type != kBbsLora299 && type != kBbsEzycom;
}
// The Maximus 2.02 layout has no birth field; the 3.01 layout adds day, month and year.
bool keeps_birth(int type) { return type != kBbsMaximus202; }

// Index records are 213 bytes with the name first; the string ends at the first NUL. The caller
// must have checked that record i exists.
std::string index_name(const std::string& index, std::size_t i) {
  return std::string(index.c_str() + i * 213);
}
// Going through unsigned char keeps bytes from 0x80 up from being sign-extended, and the cast of
// the top byte keeps its shift by 24 out of signed overflow. The four bytes must exist; there is
// no bounds check.
std::int32_t le32(const std::string& b, std::size_t off) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
// The result is 0 to 65535, never negative, so a level or year above 32767 would still compare
// correctly.
int le16(const std::string& b, std::size_t off) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
  return p[0] | (p[1] << 8);
}

// Loops over the format table itself, so a new row is tested without a change here, provided the
// keeps_ helpers give the right answer for it.
TEST(UserFiles, EveryTypeIsReadIntoTheListAndTheIndex) {
  for (const UserFileFormat& shape : users::user_file_formats()) {
    SCOPED_TRACE(shape.type);
    Env env(shape.type, three_users());
    auto u = env.reader();
    const std::vector<UserEntry>& list = u->list();
    ASSERT_EQ(list.size(), 3u);
    const UserNode& a = list[0].node;
    const UserNode& b = list[1].node;
    EXPECT_EQ(a.name, "Anna Lee");
    EXPECT_EQ(a.alias, "Wildcat");
    EXPECT_EQ(a.city, "oslo");
    EXPECT_EQ(b.alias, "Bob Ray");  // no alias: the name
    EXPECT_EQ(list[2].node.city, "new york");
    EXPECT_EQ(a.security, 100);
    EXPECT_EQ(a.calls, 12);
    EXPECT_EQ(a.credit, shape.has_credit() ? 50 : 0);
    EXPECT_EQ(a.posts, shape.has_posts() ? 9 : 0);
    EXPECT_EQ(a.upload_kb, 300);
    EXPECT_EQ(a.download_kb, 400);
    // Maximus 2.02 keeps only kilobyte totals.
    EXPECT_EQ(a.uploads, shape.type == kBbsMaximus202 ? 300 : 3);
    // With no file counts in the 2.02 layout, the reader gives the kilobyte totals as counts: 400
    // here instead of 4.
    EXPECT_EQ(a.downloads, shape.type == kBbsMaximus202 ? 400 : 4);
    if (keeps_birth(shape.type)) {
      EXPECT_EQ(a.birth_date.format_date(6), "03-05-1970");
      EXPECT_EQ(b.birth_date.format_date(6), "12-31-1999");
    } else {
      EXPECT_FALSE(users::date_is_set(a.birth_date));
    }
    if (keeps_subscription(shape.type))
      EXPECT_EQ(a.subscription_date.format_date(6), "01-31-2027");
    else
      EXPECT_FALSE(users::date_is_set(a.subscription_date));
    // A hidden user stays in the list with the flag set; only the index leaves him out.
    EXPECT_EQ(b.excluded, keeps_hidden(shape.type));

    const std::string index = env.read("TEV/TMPUSERS.TEV");
    // Without Bob the index holds 2 * 213 = 426 bytes, with him 639. Cy is therefore the last
    // record in both cases, at position listed - 1.
    const std::size_t listed = keeps_hidden(shape.type) ? 2 : 3;
    ASSERT_EQ(index.size(), listed * 213);
    EXPECT_EQ(index_name(index, 0), "Anna Lee");
    EXPECT_EQ(index_name(index, listed - 1), "Cy Long");
    EXPECT_EQ(std::string(index.c_str() + 51), "Wildcat");
    EXPECT_EQ(le32(index, 189), 12);  // calls
    EXPECT_EQ(le32(index, 205), 300);  // upload kilobytes
    if (keeps_birth(shape.type)) {
      // The birth date starts at byte 153 of the index record and its year is the word 10 bytes
      // into it.
      EXPECT_EQ(le16(index, 153 + 10), 1970);
    }
  }
}

TEST(UserFiles, DatesThatAreNotSetAndTwoDigitYears) {
  struct Case {
    std::string birth, sub;
    std::string want_birth, want_sub;  // "" = unset
  };
  // The test clock stands at 06-15-2026. A birth date may not lie in the future, so year 26
  // becomes 1926 for 06-16. A subscription may lie ahead: 46 reads as 2046, while 47 already falls
  // back to 1947.
  const Case cases[] = {
      {"", "", "", ""},
      {"13-01-80", "00-00-00", "", ""},       // month, day out of range
      {"02-30-90", "02-29-24", "", "02-29-2024"},  // no 30 February; a leap day
      {"12-31-99", "01-15-30", "12-31-1999", "01-15-2030"},
      {"06-16-26", "06-16-46", "06-16-1926", "06-16-2046"},  // a birthday tomorrow is 100 years back
      {"06-15-47", "06-15-47", "06-15-1947", "06-15-1947"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.birth + " " + c.sub);
    Env env(kBbsRemoteAccess202);
    std::string rec(1016, '\0');
    testing_support::bbs::put_pas(rec, 0, "Dee");
    // 896 and 905 are the birth_date and subscription_date offsets of the RemoteAccess 2 layout,
    // each a length byte and eight characters.
    testing_support::bbs::put_pas(rec, 896, c.birth);
    testing_support::bbs::put_pas(rec, 905, c.sub);
    env.bbs.box.write("BBS/USERS.BBS", rec);
    auto u = env.reader();
    ASSERT_EQ(u->list().size(), 1u);
    const UserNode& n = u->list()[0].node;
    // An unset date is turned into an empty text first, so that it can be compared with the
    // table's "" entries.
    EXPECT_EQ(users::date_is_set(n.birth_date) ? n.birth_date.format_date(6) : "", c.want_birth);
    EXPECT_EQ(users::date_is_set(n.subscription_date) ? n.subscription_date.format_date(6) : "", c.want_sub);
  }
}

TEST(UserFiles, DamagedLengthsAndLongTextsStayInTheirFields) {
  Env env(kBbsRemoteAccess202);
  // Filling with 'x' also gives each length byte not set below the value 120, which is longer than
  // any text field of this record.
  std::string rec(1016, 'x');
  rec[0] = static_cast<char>(200);  // name length beyond its 35 characters
  rec[36] = static_cast<char>(255);
  rec[266] = 0;
  env.bbs.box.write("BBS/USERS.BBS", rec + std::string(500, 'y'));  // and a cut record at the end
  auto u = env.reader();
  // The 500 bytes after the first record are less than the 1016 of a whole one, so they must not
  // produce a second user.
  ASSERT_EQ(u->list().size(), 1u);
  EXPECT_EQ(u->list()[0].node.name, std::string(35, 'x'));
  // The city field is 26 bytes wide including its length byte, so a claimed length of 255 is cut
  // to 25 characters.
  EXPECT_EQ(u->list()[0].node.city, std::string(25, 'x'));
  // The alias length is 0, so the alias falls back to the name, already cut to 35 characters.
  EXPECT_EQ(u->list()[0].node.alias, std::string(35, 'x'));

  Env lora(kBbsLora240);
  std::string z(1024, 'z');  // NUL-terminated fields without their NUL
  lora.bbs.box.write("BBS/USERS.BBS", z);
  auto l = lora.reader();
  ASSERT_EQ(l->list().size(), 1u);
  // A NUL-terminated field gives up its last byte to the terminator: 36 bytes yield at most 35
  // characters, even when no NUL is there.
  EXPECT_EQ(l->list()[0].node.name, std::string(35, 'z'));
  EXPECT_EQ(l->list()[0].node.city, std::string(25, 'z'));
}

TEST(UserFiles, ShortConcordHeaderAndEmptyFilesGiveNoUsers) {
  for (int type : {kBbsConcord, kBbsRemoteAccess202, kBbsEzycom}) {
    SCOPED_TRACE(type);
    Env env(type, three_users());
    // 400 bytes end inside Concord's 510-byte header; 100 bytes are less than one RemoteAccess
    // (1016) or Ezycom (128) main record. Ezycom's companion still holds three records, but the
    // main file decides how many users there are.
    env.bbs.box.write(env.main_file(), std::string(type == kBbsConcord ? 400 : 100, '\0'));
    auto u = env.reader();
    EXPECT_TRUE(u->list().empty());
    EXPECT_EQ(env.read("TEV/TMPUSERS.TEV"), "");
  }
}

TEST(UserFiles, MissingFilesAreReported) {
  Env env(kBbsEzycom, three_users());
  env.bbs.box.write("BBS/USERSEXT.BBS", "");
  std::remove(env.bbs.box.host("BBS/USERSEXT.BBS").c_str());
  users::Users u(env.bbs.cfg, env.poster, env.log_);
  // Starts as true, so the check below proves that read_user itself cleared it.
  bool opened = true;
  EXPECT_FALSE(u.read_user(&opened));
  EXPECT_FALSE(opened);
  EXPECT_EQ(env.count_in_log("? [USERS] Could not open 'C:\\BBS\\USERSEXT.BBS'"), 1);
}

// Where each type keeps the level and the city: (file, offset of the level,
// its width, file of the city, offset of its first character).
struct Place {
  int type;
  std::size_t sec, sec_width;
  int city_file;
  std::size_t city;
};
// Offsets count from the start of the record; Concord's header is added by the test. For
// length-prefixed texts the city offset is one past the field's, as the length byte comes first
// (36 becomes 37), while NUL-terminated texts start at the field itself (LoraBBS 2.40: 72). Only
// Ezycom has its city in the companion.
const Place kPlaces[] = {
    {kBbsRemoteAccess202, 450, 2, 0, 37},  {kBbsSuperBbs, 132, 2, 0, 37},         {kBbsQuickBbs276, 132, 2, 0, 37},
    {kBbsRemoteAccess252, 450, 2, 0, 37},  {kBbsRemoteAccess111, 132, 2, 0, 37},  {kBbsQuickBbs285Hudson, 132, 2, 0, 37},
    {kBbsQuickBbs285GoldBase, 132, 2, 0, 37}, {kBbsConcord, 165, 2, 0, 77},       {kBbsProBoard, 450, 2, 0, 37},
    {kBbsLora240, 405, 1, 0, 72},          {kBbsMaximus202, 140, 2, 0, 36},       {kBbsMaximus301, 404, 2, 0, 36},
    {kBbsLora299, 274, 2, 0, 186},         {kBbsEzycom, 88, 2, 1, 1},             {kBbsTelegard302, 475, 1, 0, 106},
    {kBbsTelegard309, 475, 1, 0, 106},
};

TEST(UserWriteBack, UnchangedUsersLeaveTheFilesByteIdentical) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.type);
    Env env(p.type, three_users());
    // The expected bytes are built anew from the same users instead of being read from disk, so a
    // change made while reading would show up as well.
    const auto before = testing_support::userfile::user_files(p.type, three_users());
    auto u = env.reader();
    EXPECT_TRUE(u->update_user_file());
    for (const auto& [name, bytes] : before) EXPECT_EQ(env.read("BBS/" + name), bytes) << name;
  }
}

TEST(UserWriteBack, OnlyTheChangedFieldsOfTheChangedUserAreWritten) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.type);
    Env env(p.type, three_users());
    const auto before = testing_support::userfile::user_files(p.type, three_users());
    auto u = env.reader();
    const auto* shape = u->format();
    ASSERT_NE(shape, nullptr);
    UserNode& a = u->list()[0].node;
    // 200 fits in one byte, so the same value works for one-byte and two-byte levels, and in the
    // latter only the low byte changes from 100. Likewise "oslo" to "Oslo" changes one character
    // and no length.
    a.security = 200;
    a.city = "Oslo";
    a.days_to_add = 30;
    EXPECT_TRUE(u->update_user_file());

    const std::string main_name = testing_support::userfile::main_file(p.type);
    const std::size_t base = testing_support::userfile::main_header(p.type);
    std::string want_main = before.at(main_name);
    want_main[base + p.sec] = static_cast<char>(200);
    const std::string companion_name = testing_support::userfile::companion_file(p.type);
    std::string want_comp = companion_name.empty() ? "" : before.at(companion_name);
    std::string& city_file = p.city_file == 0 ? want_main : want_comp;
    // The companion has no header, so its first record starts at 0.
    city_file[(p.city_file == 0 ? base : 0) + p.city] = 'O';

    const std::string got_main = env.read(env.main_file());
    ASSERT_EQ(got_main.size(), want_main.size());
    // The subscription date is checked by reading the file again; every
    // other byte is compared.
    std::set<std::size_t> date_bytes;
    for (std::size_t i = 0; i < got_main.size(); ++i)
      if (got_main[i] != want_main[i]) date_bytes.insert(i);
    if (!companion_name.empty()) {
      const std::string got_comp = env.read("BBS/" + companion_name);
      ASSERT_EQ(got_comp.size(), want_comp.size());
      // Companion offsets are shifted by 100000, far beyond the size of these main files, so that
      // equal offsets in the two files count as two bytes.
      for (std::size_t i = 0; i < got_comp.size(); ++i)
        if (got_comp[i] != want_comp[i]) date_bytes.insert(100000 + i);
    }
    if (keeps_subscription(p.type)) {
      EXPECT_FALSE(date_bytes.empty());
      // The widest stored change is a date text such as 03-02-27, eight characters; more differing
      // bytes would mean that something besides the date was written.
      EXPECT_LE(date_bytes.size(), 8u);
    } else {
      // Days were added for these types too, but without a subscription date to extend nothing may
      // be written for them.
      EXPECT_TRUE(date_bytes.empty());
    }

    auto again = env.reader();
    const UserNode& b = again->list()[0].node;
    EXPECT_EQ(b.security, 200);
    EXPECT_EQ(b.city, "Oslo");
    if (keeps_subscription(p.type)) {
      // 30 days from 31 January: 28 reach 28 February, as 2027 is no leap year, and the other two
      // give 2 March.
      EXPECT_EQ(b.subscription_date.format_date(6), "03-02-2027");
    }
    EXPECT_EQ(again->list()[1].node.city, "ROME");
  }
}

// Before writing, the update compares the name in the record with the one it read. A mismatch
// skips that user only, and the update still counts as successful.
TEST(UserWriteBack, AMovedUserIsSkipped) {
  Env env(kBbsRemoteAccess202, three_users());
  auto u = env.reader();
  u->list()[0].node.security = 55;
  u->list()[2].node.security = 66;
  // The BBS sorted its file meanwhile: Anna and Bob changed places.
  std::vector<UserIn> sorted = three_users();
  std::swap(sorted[0], sorted[1]);
  env.write_users(sorted);
  const std::string before = env.read("BBS/USERS.BBS");
  EXPECT_TRUE(u->update_user_file());
  EXPECT_EQ(env.count_in_log("! [USERS] Record #1 no longer holds 'Anna Lee', user skipped"), 1);
  const std::string after = env.read("BBS/USERS.BBS");
  // The first two records, 2 * 1016 = 2032 bytes, stay as the BBS left them. Cy kept his place, so
  // his new level is written at offset 450 of the third record.
  EXPECT_EQ(after.substr(0, 2032), before.substr(0, 2032));
  EXPECT_EQ(le16(after, 2032 + 450), 66);
}

// Record #3 would start at byte 2032, past the 1016 bytes left. Writing there would make the file
// grow with a record the BBS had removed, so the update stops, yet returns true.
TEST(UserWriteBack, AFileThatGotShorterStopsTheWriteBack) {
  Env env(kBbsRemoteAccess202, three_users());
  auto u = env.reader();
  u->list()[2].node.security = 66;
  const std::string cut = env.read("BBS/USERS.BBS").substr(0, 1016);
  env.bbs.box.write("BBS/USERS.BBS", cut);
  EXPECT_TRUE(u->update_user_file());
  EXPECT_EQ(env.count_in_log("! [USERS] User file ends before record #3, update stopped"), 1);
  EXPECT_EQ(env.read("BBS/USERS.BBS"), cut);
}

TEST(UserWriteBack, AShortCompanionIsNeverExtended) {
  for (int type : {kBbsEzycom, kBbsSuperBbs, kBbsRemoteAccess111}) {
    SCOPED_TRACE(type);
    Env env(type, three_users());
    const auto files = testing_support::userfile::user_files(type, three_users());
    const std::string comp_name = testing_support::userfile::companion_file(type);
    // A third of the companion is exactly the first user's record, so Cy, the third user, has a
    // main record but no companion record.
    const std::string comp = files.at(comp_name).substr(0, files.at(comp_name).size() / 3);
    env.bbs.box.write("BBS/" + comp_name, comp);
    auto u = env.reader();
    ASSERT_EQ(u->list().size(), 3u);
    UserNode& c = u->list()[2].node;
    // The companion's fields are empty.
    if (type == kBbsEzycom)
      EXPECT_EQ(c.city, "");
    else
      EXPECT_EQ(c.alias, "Cy Long");
    c.security = 77;
    c.city = "NEW YORK";
    c.days_to_add = 10;
    EXPECT_TRUE(u->update_user_file());
    // Ezycom's city belongs in the missing record and is dropped; neither is the file lengthened
    // nor its remaining record touched. The level is in the main file and still gets through.
    EXPECT_EQ(env.read("BBS/" + comp_name), comp);
    auto again = env.reader();
    EXPECT_EQ(again->list()[2].node.security, 77);
  }
}

TEST(UserWriteBack, AliasFileIsOnlyRead) {
  Env env(kBbsQuickBbs285Hudson, three_users());
  const std::string aliases = env.read("BBS/ALIAS.BBS");
  auto u = env.reader();
  // The alias is found through the record number in Cy's user record, not through his position in
  // the main file.
  EXPECT_EQ(u->list()[2].node.alias, "Cyborg");
  u->list()[0].node.security = 5;
  u->list()[0].node.days_to_add = 1;
  EXPECT_TRUE(u->update_user_file());
  EXPECT_EQ(env.read("BBS/ALIAS.BBS"), aliases);
}

// The alias number is 16 bits wide, so at most 65536 records of 36 bytes, about 2.3 MB, can ever
// be addressed; nothing after that needs to be read.
TEST(UserFiles, AHugeAliasFileIsReadOnlyAsFarAsARecordNumberReaches) {
  Env env(kBbsQuickBbs276, three_users());
  // A damaged ALIAS.BBS of 3 GiB (a hole past the three aliases).
  ASSERT_EQ(::truncate(env.bbs.box.host("BBS/ALIAS.BBS").c_str(), 3LL << 30), 0);
  auto u = env.reader();
  ASSERT_EQ(u->list().size(), 3u);
  EXPECT_EQ(u->list()[0].node.alias, "Wildcat");
  EXPECT_EQ(u->list()[2].node.alias, "Cyborg");
  rusage use{};
  // ru_maxrss is the peak of the whole process, earlier tests included. The limit of 1 GiB leaves
  // room for those and is still well below the 3 GiB of the file.
  getrusage(RUSAGE_SELF, &use);
  EXPECT_LT(use.ru_maxrss, 1024L * 1024);  // KB: the file was not read whole
}

TEST(UserWriteBack, ValuesTheFileCannotHoldAreRefused) {
  struct Case {
    int type;
    int security;
    int days;
    const char* error;
  };
  // Each row breaks one limit only: the level rows add no days, the date rows keep level 100.
  // One-byte levels end at 255, so 256 is the first refused. A text date in 2054 would be stored
  // as 54 and read back as 1954.
  const Case cases[] = {
      {kBbsLora240, 300, 0, "! [USERS] Security level 300 does not fit the user file, level of 'Anna Lee' kept"},
      {kBbsTelegard309, 256, 0, "! [USERS] Security level 256 does not fit the user file, level of 'Anna Lee' kept"},
      {kBbsConcord, 100, 365, "! [USERS] Subscription date 01-31-2028 of 'Anna Lee' does not fit the user file"},
      // Dates kept as text with two-digit years: beyond the window around
      // today they would read back a century early.
      {kBbsRemoteAccess202, 100, 9999, "! [USERS] Subscription date 06-17-2054 of 'Anna Lee' does not fit the user file"},
      {kBbsLora240, 100, 9999, "! [USERS] Subscription date 06-17-2054 of 'Anna Lee' does not fit the user file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Env env(c.type, three_users());
    const std::string before = env.read(env.main_file());
    auto u = env.reader();
    UserNode& a = u->list()[0].node;
    a.security = static_cast<std::uint16_t>(c.security);
    a.days_to_add = static_cast<std::int16_t>(c.days);
    a.city = "Oslo";
    EXPECT_TRUE(u->update_user_file());
    EXPECT_EQ(env.count_in_log(c.error), 1);
    auto again = env.reader();
    // Holds for every row: the level was either refused or never changed.
    EXPECT_EQ(again->list()[0].node.security, 100);
    EXPECT_EQ(again->list()[0].node.city, "Oslo");  // the rest is written
    EXPECT_EQ(again->list()[0].node.subscription_date.format_date(6), "01-31-2027");
  }
}

TEST(UserWriteBack, UpdateFailsWhileTheBbsHoldsTheFile) {
  Env env(kBbsRemoteAccess202, three_users());
  auto u = env.reader();
  u->list()[0].node.security = 1;
  // The other opener only reads and denies nothing, yet the update must fail as a whole. Unlike a
  // skipped user, this returns false and leaves the file unchanged.
  dos::File held;
  ASSERT_TRUE(held.open(env.bbs.box.host("BBS/USERS.BBS"), dos::Access::read, dos::Share::deny_none));
  const std::string before = env.read("BBS/USERS.BBS");
  EXPECT_FALSE(u->update_user_file());
  EXPECT_EQ(env.read("BBS/USERS.BBS"), before);
}

TEST(UserDates, AddingDaysWorksInDaysPast2038) {
  struct Case {
    Ymd from;
    int days;
    const char* want;
  };
  // The first row ends on the last day a signed 32-bit time_t can express and the next two go
  // beyond it, so the sum has to be done on calendar days. 400 days from 01-10-2038 are 365 to
  // 01-10-2039 and 35 more to 02-14.
  const Case cases[] = {
      {{2037, 12, 20}, 30, "01-19-2038"},
      {{2038, 1, 10}, 400, "02-14-2039"},
      {{2099, 12, 31}, 1, "01-01-2100"},
      {{2024, 2, 28}, 1, "02-29-2024"},
      {{2026, 3, 1}, -1, "02-28-2026"},
  };
  for (const Case& c : cases) {
    DateTime d;
    d.set_fields(c.from.y, c.from.m, c.from.d, 0, 0, 0);
    EXPECT_EQ(users::add_days(d, c.days).format_date(6), c.want);
  }
  // Adding days to an unset date leaves it unset instead of producing a date near year 0.
  EXPECT_FALSE(users::date_is_set(users::add_days(users::unset_date(), 30)));
}

TEST(UserDates, RemoteAccessSubscriptionPast2038IsWrittenAsText) {
  std::vector<UserIn> people = three_users();
  people[0].subscription = {2038, 1, 10};
  Env env(kBbsRemoteAccess202, people);
  auto u = env.reader();
  u->list()[0].node.days_to_add = 400;
  EXPECT_TRUE(u->update_user_file());
  // The field is the length byte 8 and mm-dd-yy; 39 lies inside the two-digit window and reads
  // back as 2039. The literal is split because a hex escape would otherwise swallow the digits
  // that follow it.
  EXPECT_EQ(env.read("BBS/USERS.BBS").substr(905, 9), std::string("\x08") + "02-14-39");
}

}  // namespace
}  // namespace users_test
