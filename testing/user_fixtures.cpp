/*
 * Builds the bytes of a BBS type's user files from a list of UserIn values. user_files() asks
 * record() for each user's main record and companion piece, then joins them under the names given
 * by main_file() and companion_file(); write_user_files() stores the result in a sandbox. record()
 * starts from a zeroed buffer, fills plain values from the Put tables through put_all(), and
 * writes dates, flags and split counts itself. Fields that are not written therefore stay zero.
 */
#include "testing/user_fixtures.h"

#include <cstdio>

#include "core/bbs_types.h"
#include "testing/bbs_fixtures.h"

namespace testing_support::userfile {

namespace {

using bbs::put16;
using bbs::put8;
using bbs::put_pas;
using bbs::put_z;

// The low word goes first: 0x00012345 puts 0x2345 at off and 0x0001 at off + 2.
void put32(std::string& b, std::size_t off, std::uint32_t v) {
  put16(b, off, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, off + 2, static_cast<std::uint16_t>(v >> 16));
}

// A year of 0 means no date and gives an empty text. The century is dropped: 5 March 1975 becomes
// "03-05-75".
std::string mdy(const Ymd& d) {
  if (!d.y) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", d.m, d.d, d.y % 100);
  return buf;
}

// The year counted from base takes the bits from 9 up, the month bits 5 to 8 and the day bits 0 to
// 4. With base 1980, 5 March 2024 is 44 * 512 + 3 * 32 + 5 = 22629. Seven bits are left for the
// year, so it must lie within base to base + 127. An unset date gives 0.
std::uint16_t packed(const Ymd& d, int base) {
  if (!d.y) return 0;
  return static_cast<std::uint16_t>(((d.y - base) << 9) | (d.m << 5) | d.d);
}

// Counts days from 1 March of year 0 in the Gregorian calendar. January and February are moved to
// the previous year, which puts the leap day at the end of the counted year. Only differences
// between two results matter to day_count().
std::int64_t days_civil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March as 0, and (153 * month + 2) / 5 gives the days before each: April is
  // 155 / 5 = 31, May is 308 / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe);
}

// A value of a user and how a record keeps it: P a length-prefixed text,
// Z a NUL-terminated text, B a byte, W a 16-bit and D a 32-bit word.
enum What { kName, kAlias, kCity, kSecurity, kCredit, kCalls, kPosts, kUploads, kDownloads, kUlKb, kDlKb };
enum How { P, Z, B, W, D };
// The offset counts from the start of the buffer handed to put_all(). For kEzyExt that is the
// companion record, for the other tables the main record.
struct Put {
  What what;
  How how;
  std::size_t off;
};

// The fields each record kind keeps where a user's value is stored as it
// is; dates, flags, split counts and aliases kept elsewhere follow in
// record().
const std::vector<Put> kRa2 = {{kName, P, 0}, {kCity, P, 36}, {kAlias, P, 266}, {kCredit, W, 440}, {kPosts, W, 448},
                               {kSecurity, W, 450}, {kCalls, D, 456}, {kUploads, D, 460}, {kDownloads, D, 464},
                               {kUlKb, D, 468}, {kDlKb, D, 472}};
const std::vector<Put> kQbbs = {{kName, P, 0}, {kCity, P, 36}, {kCredit, W, 124}, {kPosts, W, 128},
                                {kSecurity, W, 132}, {kCalls, W, 134}, {kUploads, W, 136}, {kDownloads, W, 138},
                                {kUlKb, W, 140}, {kDlKb, W, 142}};
const std::vector<Put> kConcord = {{kName, P, 4}, {kAlias, P, 40}, {kCity, P, 76}, {kSecurity, W, 165},
                                   {kCalls, D, 204}, {kUlKb, D, 224}, {kUploads, D, 228}, {kDlKb, D, 232},
                                   {kDownloads, D, 236}};
const std::vector<Put> kLora240 = {{kName, Z, 0}, {kAlias, Z, 36}, {kCity, Z, 72}, {kCalls, D, 394},
                                   {kSecurity, B, 405}, {kUlKb, D, 432}, {kDlKb, D, 436}, {kUploads, W, 442},
                                   {kDownloads, W, 444}, {kCredit, W, 448}, {kPosts, W, 610}};
// Fields at the same place in both Maximus records; kMax202 and kMax301 add those that differ,
// such as security at 140 or 404.
const std::vector<Put> kMax = {{kName, Z, 0}, {kCity, Z, 36}, {kAlias, Z, 72}, {kCalls, W, 128}, {kCredit, W, 176},
                               {kUlKb, D, 202}, {kDlKb, D, 206}};
const std::vector<Put> kMax202 = {{kSecurity, W, 140}};
const std::vector<Put> kMax301 = {{kPosts, D, 166}, {kUploads, D, 248}, {kDownloads, D, 252}, {kSecurity, W, 404}};
// The kilobyte totals are absent because record() stores them as bytes for this type.
const std::vector<Put> kLora299 = {{kAlias, Z, 2}, {kName, Z, 54}, {kCity, Z, 186}, {kSecurity, W, 274},
                                   {kCalls, D, 340}, {kUploads, W, 520}, {kDownloads, W, 526}};
const std::vector<Put> kEzy = {{kName, P, 0}, {kAlias, P, 36}, {kSecurity, W, 88}};
const std::vector<Put> kEzyExt = {{kCity, P, 0}, {kCredit, W, 30}, {kPosts, W, 34}, {kCalls, W, 36},
                                  {kUploads, W, 38}, {kDownloads, W, 44}, {kUlKb, D, 46}, {kDlKb, D, 50}};
const std::vector<Put> kTg = {{kAlias, P, 0}, {kName, P, 37}, {kCity, P, 105}, {kSecurity, B, 475}, {kCredit, W, 549},
                              {kUploads, W, 628}, {kDownloads, W, 630}, {kUlKb, D, 634}, {kDlKb, D, 638},
                              {kCalls, W, 656}};

// A table must pair name, alias and city with P or Z only, and numbers with B, W or D only: for a
// number the text pointer is null. Numbers are cut to the field's width, so a security of 300 in a
// byte field is stored as 44.
void put_all(std::string& b, const std::vector<Put>& puts, const UserIn& u) {
  for (const Put& p : puts) {
    const std::string* text = p.what == kName ? &u.name : p.what == kAlias ? &u.alias : p.what == kCity ? &u.city : nullptr;
    std::int64_t n = 0;
    switch (p.what) {
      case kSecurity: n = u.security; break;
      case kCredit: n = u.credit; break;
      case kCalls: n = u.calls; break;
      case kPosts: n = u.posts; break;
      case kUploads: n = u.uploads; break;
      case kDownloads: n = u.downloads; break;
      case kUlKb: n = u.upload_kb; break;
      case kDlKb: n = u.download_kb; break;
      default: break;
    }
    switch (p.how) {
      case P: put_pas(b, p.off, *text); break;
      case Z: put_z(b, p.off, *text); break;
      case B: put8(b, p.off, static_cast<std::uint8_t>(n)); break;
      case W: put16(b, p.off, static_cast<std::uint16_t>(n)); break;
      case D: put32(b, p.off, static_cast<std::uint32_t>(n)); break;
    }
  }
}

// Returns the main record and puts the companion piece, if the type has one, into comp, which must
// then not be null. Only the QuickBBS types use index. An unknown type returns an empty string.
std::string record(int type, const UserIn& u, std::string* comp, int index) {
  std::string b;
  switch (type) {
    case kBbsRemoteAccess202:
    case kBbsRemoteAccess252:
    case kBbsProBoard:
      b.assign(1016, '\0');
      put_all(b, kRa2, u);
      put8(b, 435, u.hidden ? 0x08 : 0);
      put_pas(b, 896, mdy(u.birth));
      put_pas(b, 905, mdy(u.subscription));
      break;
    case kBbsSuperBbs:
    case kBbsQuickBbs276:
    case kBbsRemoteAccess111:
    case kBbsQuickBbs285Hudson:
    case kBbsQuickBbs285GoldBase:
      b.assign(158, '\0');
      put_all(b, kQbbs, u);
      if (type == kBbsSuperBbs) {
        comp->assign(684, '\0');
        put_pas(*comp, 36, mdy(u.birth));
        put_pas(*comp, 185, u.alias);
        put_pas(*comp, 259, mdy(u.subscription));
      } else if (type == kBbsRemoteAccess111) {
        put8(b, 151, u.hidden ? 0x08 : 0);
        comp->assign(253, '\0');
        put_pas(*comp, 0, u.alias);
        put_pas(*comp, 151, mdy(u.birth));
        put_pas(*comp, 160, mdy(u.subscription));
      } else {
        // ALIAS.BBS holds the aliases in reverse order, so the record number
        // is really looked at.
        put16(b, 152, static_cast<std::uint16_t>(index));
        // An unset date must be skipped here, since day_count() of year 0 is negative and would be
        // stored as a huge number. The birth date counts from 1600, the subscription date from
        // 1900.
        if (u.birth.y) put32(b, 154, static_cast<std::uint32_t>(day_count(1600, u.birth)));
        if (type != kBbsQuickBbs276 && u.subscription.y)
          put16(b, 70, static_cast<std::uint16_t>(day_count(1900, u.subscription)));
        comp->assign(36, '\0');
        put_pas(*comp, 0, u.alias);
      }
      break;
    case kBbsConcord:
      b.assign(500, '\0');
      put_all(b, kConcord, u);
      put16(b, 144, packed(u.birth, 1900));
      // Both halves add up to the user's posts even when the count is odd: 7 is stored as 4 and 3.
      put32(b, 216, u.posts - u.posts / 2);  // messages and replies
      put32(b, 220, u.posts / 2);
      put16(b, 310, packed(u.subscription, 1900));
      break;
    case kBbsLora240:
      b.assign(1024, '\0');
      put_all(b, kLora240, u);
      put8(b, 403, u.hidden ? 0x10 : 0);
      put_z(b, 550, mdy(u.birth));
      put_z(b, 560, mdy(u.subscription));
      break;
    case kBbsMaximus202:
    case kBbsMaximus301:
      b.assign(type == kBbsMaximus202 ? 240 : 460, '\0');
      put_all(b, kMax, u);
      put16(b, 182, packed(u.subscription, 1980));
      if (type == kBbsMaximus202) {
        put_all(b, kMax202, u);
      } else {
        put_all(b, kMax301, u);
        put8(b, 135, u.hidden ? 0x10 : 0);
        put16(b, 136, static_cast<std::uint16_t>(u.birth.y));
        put8(b, 391, static_cast<std::uint8_t>(u.birth.m));
        put8(b, 390, static_cast<std::uint8_t>(u.birth.d));
      }
      break;
    case kBbsLora299:
      b.assign(748, '\0');
      put_all(b, kLora299, u);
      // The extra bytes show whether a reader rounds down: 10 KB uploaded is stored as 10752
      // bytes, which is 10 again after dividing by 1024, but 11 if rounded up.
      put32(b, 522, static_cast<std::uint32_t>(u.upload_kb) * 1024 + 512);  // kept in bytes
      put32(b, 528, static_cast<std::uint32_t>(u.download_kb) * 1024 + 1023);
      // The flag is the other way round here: 1 for a visible user, 0 for a hidden one.
      put8(b, 736, u.hidden ? 0 : 1);
      put8(b, 740, static_cast<std::uint8_t>(u.birth.d));
      put8(b, 741, static_cast<std::uint8_t>(u.birth.m));
      put16(b, 742, static_cast<std::uint16_t>(u.birth.y));
      break;
    case kBbsEzycom:
      b.assign(128, '\0');
      put_all(b, kEzy, u);
      comp->assign(320, '\0');
      put_all(*comp, kEzyExt, u);
      put16(*comp, 122, static_cast<std::uint16_t>(u.birth.y));
      put8(*comp, 124, static_cast<std::uint8_t>(u.birth.m));
      put8(*comp, 125, static_cast<std::uint8_t>(u.birth.d));
      break;
    case kBbsTelegard302:
    case kBbsTelegard309:
      b.assign(694, '\0');
      put_all(b, kTg, u);
      put_pas(b, 232, mdy(u.birth));
      put_pas(b, 251, mdy(u.subscription));
      put8(b, 456, u.hidden ? 0x80 : 0);
      // The remainder of the division by three goes into the first count, so the sum is kept: 7
      // posts become 3, 2 and 2.
      put16(b, 506, static_cast<std::uint16_t>(u.posts - 2 * (u.posts / 3)));  // public, private, net
      put16(b, 508, static_cast<std::uint16_t>(u.posts / 3));
      put16(b, 510, static_cast<std::uint16_t>(u.posts / 3));
      break;
    default:
      break;
  }
  return b;
}

}  // namespace

// The added 1 makes the first day count as 1, so 1 February 1900 with base 1900 is 32.
std::int32_t day_count(int base, const Ymd& d) {
  return static_cast<std::int32_t>(days_civil(d.y, d.m, d.d) - days_civil(base, 1, 1) + 1);
}

std::string companion_file(int type) {
  switch (type) {
    case kBbsSuperBbs: return "SUSERS.BBS";
    case kBbsRemoteAccess111: return "USERSXI.BBS";
    case kBbsQuickBbs276:
    case kBbsQuickBbs285Hudson:
    case kBbsQuickBbs285GoldBase: return "ALIAS.BBS";
    case kBbsEzycom: return "USERSEXT.BBS";
    default: return "";
  }
}

std::string main_file(int type) {
  switch (type) {
    case kBbsQuickBbs285GoldBase:
    case kBbsLora299:
    case kBbsTelegard302:
    case kBbsTelegard309: return "USERS.DAT";
    case kBbsConcord: return "USERINFO.DAT";
    case kBbsMaximus202:
    case kBbsMaximus301: return "USER.BBS";
    default: return "USERS.BBS";
  }
}

// Measures a blank record instead of keeping a second table of sizes, so it follows any change in
// record(). An unknown type gives 0.
std::size_t main_record_size(int type) {
  std::string comp;
  return record(type, UserIn{}, &comp, 0).size();
}

std::size_t main_header(int type) { return type == kBbsConcord ? 510 : 0; }

std::map<std::string, std::string> user_files(int type, const std::vector<UserIn>& users) {
  std::map<std::string, std::string> out;
  std::string main(main_header(type), '\0');
  // Seven characters replace seven zeros, so the header keeps its length and the first record
  // still starts at 510.
  if (type == kBbsConcord) main.replace(0, 7, "CONCORD");
  std::string comp;
  const bool alias_file = companion_file(type) == "ALIAS.BBS";
  std::vector<std::string> aliases;
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::string c;
    // Gives each user the place its alias will have after the reversal below: of three users the
    // first gets 2, the second 1 and the third 0. This formula and the reversed loop must change
    // together.
    const int alias_index = alias_file ? static_cast<int>(users.size() - 1 - i) : 0;
    main += record(type, users[i], &c, alias_index);
    if (alias_file)
      aliases.push_back(c);
    else
      comp += c;
  }
  if (alias_file)
    for (auto it = aliases.rbegin(); it != aliases.rend(); ++it) comp += *it;
  out[main_file(type)] = main;
  // The companion file is present even without users, as an empty file.
  if (!companion_file(type).empty()) out[companion_file(type)] = comp;
  return out;
}

void write_user_files(const Sandbox& box, const std::string& dir, int type, const std::vector<UserIn>& users) {
  for (const auto& [name, bytes] : user_files(type, users)) box.write(dir + "/" + name, bytes);
}

}  // namespace testing_support::userfile
