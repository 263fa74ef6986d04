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

void put32(std::string& b, std::size_t off, std::uint32_t v) {
  put16(b, off, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, off + 2, static_cast<std::uint16_t>(v >> 16));
}

std::string mdy(const Ymd& d) {
  if (!d.y) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", d.m, d.d, d.y % 100);
  return buf;
}

std::uint16_t packed(const Ymd& d, int base) {
  if (!d.y) return 0;
  return static_cast<std::uint16_t>(((d.y - base) << 9) | (d.m << 5) | d.d);
}

std::int64_t days_civil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe);
}

std::string record(int type, const UserIn& u, std::string* comp, int index) {
  std::string b;
  switch (type) {
    case kBbsRemoteAccess202:
    case kBbsRemoteAccess252:
    case kBbsProBoard:
      b.assign(1016, '\0');
      put_pas(b, 0, u.name);
      put_pas(b, 36, u.city);
      put_pas(b, 266, u.alias);
      put8(b, 435, u.hidden ? 0x08 : 0);
      put16(b, 440, static_cast<std::uint16_t>(u.credit));
      put16(b, 448, static_cast<std::uint16_t>(u.posts));
      put16(b, 450, static_cast<std::uint16_t>(u.security));
      put32(b, 456, u.calls);
      put32(b, 460, u.uploads);
      put32(b, 464, u.downloads);
      put32(b, 468, u.upload_kb);
      put32(b, 472, u.download_kb);
      put_pas(b, 896, mdy(u.birth));
      put_pas(b, 905, mdy(u.subscription));
      break;
    case kBbsSuperBbs:
    case kBbsQuickBbs276:
    case kBbsRemoteAccess111:
    case kBbsQuickBbs285Hudson:
    case kBbsQuickBbs285GoldBase:
      b.assign(158, '\0');
      put_pas(b, 0, u.name);
      put_pas(b, 36, u.city);
      put16(b, 124, static_cast<std::uint16_t>(u.credit));
      put16(b, 128, static_cast<std::uint16_t>(u.posts));
      put16(b, 132, static_cast<std::uint16_t>(u.security));
      put16(b, 134, static_cast<std::uint16_t>(u.calls));
      put16(b, 136, static_cast<std::uint16_t>(u.uploads));
      put16(b, 138, static_cast<std::uint16_t>(u.downloads));
      put16(b, 140, static_cast<std::uint16_t>(u.upload_kb));
      put16(b, 142, static_cast<std::uint16_t>(u.download_kb));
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
        if (u.birth.y) put32(b, 154, static_cast<std::uint32_t>(day_count(1600, u.birth)));
        if (type != kBbsQuickBbs276 && u.subscription.y)
          put16(b, 70, static_cast<std::uint16_t>(day_count(1900, u.subscription)));
        comp->assign(36, '\0');
        put_pas(*comp, 0, u.alias);
      }
      break;
    case kBbsConcord:
      b.assign(500, '\0');
      put_pas(b, 4, u.name);
      put_pas(b, 40, u.alias);
      put_pas(b, 76, u.city);
      put16(b, 144, packed(u.birth, 1900));
      put16(b, 165, static_cast<std::uint16_t>(u.security));
      put32(b, 204, u.calls);
      put32(b, 216, u.posts - u.posts / 2);  // messages and replies
      put32(b, 220, u.posts / 2);
      put32(b, 224, u.upload_kb);
      put32(b, 228, u.uploads);
      put32(b, 232, u.download_kb);
      put32(b, 236, u.downloads);
      put16(b, 310, packed(u.subscription, 1900));
      break;
    case kBbsLora240:
      b.assign(1024, '\0');
      put_z(b, 0, u.name);
      put_z(b, 36, u.alias);
      put_z(b, 72, u.city);
      put32(b, 394, u.calls);
      put8(b, 403, u.hidden ? 0x10 : 0);
      put8(b, 405, static_cast<std::uint8_t>(u.security));
      put32(b, 432, u.upload_kb);
      put32(b, 436, u.download_kb);
      put16(b, 442, static_cast<std::uint16_t>(u.uploads));
      put16(b, 444, static_cast<std::uint16_t>(u.downloads));
      put16(b, 448, static_cast<std::uint16_t>(u.credit));
      put_z(b, 550, mdy(u.birth));
      put_z(b, 560, mdy(u.subscription));
      put16(b, 610, static_cast<std::uint16_t>(u.posts));
      break;
    case kBbsMaximus202:
    case kBbsMaximus301:
      b.assign(type == kBbsMaximus202 ? 240 : 460, '\0');
      put_z(b, 0, u.name);
      put_z(b, 36, u.city);
      put_z(b, 72, u.alias);
      put16(b, 128, static_cast<std::uint16_t>(u.calls));
      put16(b, 176, static_cast<std::uint16_t>(u.credit));
      put16(b, 182, packed(u.subscription, 1980));
      put32(b, 202, u.upload_kb);
      put32(b, 206, u.download_kb);
      if (type == kBbsMaximus202) {
        put16(b, 140, static_cast<std::uint16_t>(u.security));
      } else {
        put8(b, 135, u.hidden ? 0x10 : 0);
        put16(b, 136, static_cast<std::uint16_t>(u.birth.y));
        put8(b, 391, static_cast<std::uint8_t>(u.birth.m));
        put8(b, 390, static_cast<std::uint8_t>(u.birth.d));
        put32(b, 166, u.posts);
        put32(b, 248, u.uploads);
        put32(b, 252, u.downloads);
        put16(b, 404, static_cast<std::uint16_t>(u.security));
      }
      break;
    case kBbsLora299:
      b.assign(748, '\0');
      put_z(b, 2, u.alias);
      put_z(b, 54, u.name);
      put_z(b, 186, u.city);
      put16(b, 274, static_cast<std::uint16_t>(u.security));
      put32(b, 340, u.calls);
      put16(b, 520, static_cast<std::uint16_t>(u.uploads));
      put32(b, 522, static_cast<std::uint32_t>(u.upload_kb) * 1024 + 512);
      put16(b, 526, static_cast<std::uint16_t>(u.downloads));
      put32(b, 528, static_cast<std::uint32_t>(u.download_kb) * 1024 + 1023);
      put8(b, 736, u.hidden ? 0 : 1);
      put8(b, 740, static_cast<std::uint8_t>(u.birth.d));
      put8(b, 741, static_cast<std::uint8_t>(u.birth.m));
      put16(b, 742, static_cast<std::uint16_t>(u.birth.y));
      break;
    case kBbsEzycom:
      b.assign(128, '\0');
      put_pas(b, 0, u.name);
      put_pas(b, 36, u.alias);
      put16(b, 88, static_cast<std::uint16_t>(u.security));
      comp->assign(320, '\0');
      put_pas(*comp, 0, u.city);
      put16(*comp, 30, static_cast<std::uint16_t>(u.credit));
      put16(*comp, 34, static_cast<std::uint16_t>(u.posts));
      put16(*comp, 36, static_cast<std::uint16_t>(u.calls));
      put16(*comp, 38, static_cast<std::uint16_t>(u.uploads));
      put16(*comp, 44, static_cast<std::uint16_t>(u.downloads));
      put32(*comp, 46, u.upload_kb);
      put32(*comp, 50, u.download_kb);
      put16(*comp, 122, static_cast<std::uint16_t>(u.birth.y));
      put8(*comp, 124, static_cast<std::uint8_t>(u.birth.m));
      put8(*comp, 125, static_cast<std::uint8_t>(u.birth.d));
      break;
    case kBbsTelegard302:
    case kBbsTelegard309:
      b.assign(694, '\0');
      put_pas(b, 0, u.alias);
      put_pas(b, 37, u.name);
      put_pas(b, 105, u.city);
      put_pas(b, 232, mdy(u.birth));
      put_pas(b, 251, mdy(u.subscription));
      put8(b, 456, u.hidden ? 0x80 : 0);
      put8(b, 475, static_cast<std::uint8_t>(u.security));
      put16(b, 506, static_cast<std::uint16_t>(u.posts - 2 * (u.posts / 3)));
      put16(b, 508, static_cast<std::uint16_t>(u.posts / 3));
      put16(b, 510, static_cast<std::uint16_t>(u.posts / 3));
      put16(b, 549, static_cast<std::uint16_t>(u.credit));
      put16(b, 628, static_cast<std::uint16_t>(u.uploads));
      put16(b, 630, static_cast<std::uint16_t>(u.downloads));
      put32(b, 634, u.upload_kb);
      put32(b, 638, u.download_kb);
      put16(b, 656, static_cast<std::uint16_t>(u.calls));
      break;
    default:
      break;
  }
  return b;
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

}  // namespace

std::int32_t day_count(int base, const Ymd& d) {
  return static_cast<std::int32_t>(days_civil(d.y, d.m, d.d) - days_civil(base, 1, 1) + 1);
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

std::size_t main_record_size(int type) {
  std::string comp;
  return record(type, UserIn{}, &comp, 0).size();
}

std::size_t main_header(int type) { return type == kBbsConcord ? 510 : 0; }

std::map<std::string, std::string> user_files(int type, const std::vector<UserIn>& users) {
  std::map<std::string, std::string> out;
  std::string main(main_header(type), '\0');
  if (type == kBbsConcord) main.replace(0, 7, "CONCORD");
  std::string comp;
  const bool alias_file = companion_file(type) == "ALIAS.BBS";
  std::vector<std::string> aliases;
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::string c;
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
  if (!companion_file(type).empty()) out[companion_file(type)] = comp;
  return out;
}

void write_user_files(const Sandbox& box, const std::string& dir, int type, const std::vector<UserIn>& users) {
  for (const auto& [name, bytes] : user_files(type, users)) box.write(dir + "/" + name, bytes);
}

}  // namespace testing_support::userfile
