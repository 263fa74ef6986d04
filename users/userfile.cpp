#include "users/userfile.h"

#include <cstdio>

namespace users {

namespace {

const std::vector<UserFileSpec> kSpecs = {
    // type, format, main file, size, header, companion, companion file, size, credit, posts, one-byte level
    {kBbsRemoteAccess202, UserFormat::ra2, "USERS.BBS", 1016, 0, Companion::none, "", 0, true, true, false},
    {kBbsSuperBbs, UserFormat::superbbs, "USERS.BBS", 158, 0, Companion::per_record, "SUSERS.BBS", 684, true, true,
     false},
    {kBbsQuickBbs276, UserFormat::qbbs276, "USERS.BBS", 158, 0, Companion::alias_file, "ALIAS.BBS", 36, true, true,
     false},
    {kBbsRemoteAccess252, UserFormat::ra2, "USERS.BBS", 1016, 0, Companion::none, "", 0, true, true, false},
    {kBbsRemoteAccess111, UserFormat::ra111, "USERS.BBS", 158, 0, Companion::per_record, "USERSXI.BBS", 253, true,
     true, false},
    {kBbsQuickBbs285Hudson, UserFormat::qbbs285, "USERS.BBS", 158, 0, Companion::alias_file, "ALIAS.BBS", 36, true,
     true, false},
    {kBbsQuickBbs285GoldBase, UserFormat::qbbs285, "USERS.DAT", 158, 0, Companion::alias_file, "ALIAS.BBS", 36, true,
     true, false},
    {kBbsConcord, UserFormat::concord, "USERINFO.DAT", 500, 510, Companion::none, "", 0, false, true, false},
    {kBbsProBoard, UserFormat::ra2, "USERS.BBS", 1016, 0, Companion::none, "", 0, true, true, false},
    {kBbsLora240, UserFormat::lora240, "USERS.BBS", 1024, 0, Companion::none, "", 0, true, true, true},
    {kBbsMaximus202, UserFormat::max202, "USER.BBS", 240, 0, Companion::none, "", 0, true, false, false},
    {kBbsMaximus301, UserFormat::max301, "USER.BBS", 460, 0, Companion::none, "", 0, true, true, false},
    {kBbsLora299, UserFormat::lora299, "USERS.DAT", 748, 0, Companion::none, "", 0, false, false, false},
    {kBbsEzycom, UserFormat::ezycom, "USERS.BBS", 128, 0, Companion::per_record, "USERSEXT.BBS", 320, true, true,
     false},
    {kBbsTelegard302, UserFormat::telegard, "USERS.DAT", 694, 0, Companion::none, "", 0, true, true, true},
    {kBbsTelegard309, UserFormat::telegard, "USERS.DAT", 694, 0, Companion::none, "", 0, true, true, true},
};

using CR = const codec::Record;

int days_in_month(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

bool valid_ymd(int y, int m, int d) { return y > 0 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m); }

DateTime checked(const DateTime& d) { return date_is_set(d) ? d : unset_date(); }

// A date text "MM-DD-YY" and its kin.
DateTime text_date(const std::string& s, DateTime::Years rule) {
  if (s.empty()) return unset_date();
  DateTime d;
  d.parse_date_time(s, "", rule);
  return checked(d);
}

// Year, month and day fields; a two-digit year follows `rule`.
DateTime ymd_date(int y, int m, int d, DateTime::Years rule) {
  if (y <= 0 || m < 1 || m > 12 || d < 1 || d > 31) return unset_date();
  DateTime t;
  t.set_fields(y, m, d, 0, 0, 0, rule);
  return checked(t);
}

// A count of days, day 1 being 1 January of `base`.
DateTime day_count_date(int base, std::int64_t n) {
  if (n < 1 || n > 0x7FFFFFFF) return unset_date();
  DateTime d;
  d.set_year_day(base, static_cast<std::int32_t>(n));
  return checked(d);
}

// A packed date word: day in bits 0-4, month in bits 5-8, the year less
// `base` in bits 9-15.
DateTime packed_date(std::uint16_t w, int base) {
  if (w == 0) return unset_date();
  const int d = w & 31, m = (w >> 5) & 15, y = base + (w >> 9);
  if (!valid_ymd(y, m, d)) return unset_date();
  DateTime t;
  t.set_fields(y, m, d, 0, 0, 0);
  return t;
}

// The packed word of a date; false when its year lies outside base..base+127.
bool pack_date(const DateTime& d, int base, std::uint16_t& out) {
  const int y = d.year() - base;
  if (!date_is_set(d) || y < 0 || y > 127) return false;
  out = static_cast<std::uint16_t>((y << 9) | (d.month() << 5) | d.day());
  return true;
}

std::string text_of(std::string_view s) { return clamp_node_text(s); }
// A NUL-terminated field holds at most width-1 characters, even when its
// NUL is missing.
std::string z_of(std::string_view s, std::size_t width) { return clamp_node_text(s.substr(0, width - 1)); }

void fill_alias(UserNode& u) {
  if (u.alias.empty()) u.alias = u.name;
}

template <template <class> class V>
V<CR> view(RecordAt r) {
  return V<CR>(r.rec, r.base);
}

std::string le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The stored length of a length-prefixed text, clamped to its capacity.
std::size_t pstr_length(RecordAt r, std::size_t off, std::size_t width) {
  if (!r.rec) return 0;
  std::size_t n = r.rec->u8(r.base + off);
  return n < width - 1 ? n : width - 1;
}

// The stored length of a NUL-terminated text inside its field.
std::size_t text_length(RecordAt r, std::size_t off, std::size_t width) {
  if (!r.rec) return 0;
  return r.rec->str(r.base + off, width - 1).size();
}

}  // namespace

const UserFileSpec* user_file_spec(int bbs_type) {
  for (const UserFileSpec& s : kSpecs)
    if (s.type == bbs_type) return &s;
  return nullptr;
}

const std::vector<UserFileSpec>& user_file_specs() { return kSpecs; }

DateTime unset_date() {
  const std::uint8_t zero[DateTime::kSize] = {};
  DateTime d;
  d.from_bytes(zero);
  d.set_date_separator('-');
  d.set_time_separator(':');
  return d;
}

bool date_is_set(const DateTime& d) { return valid_ymd(d.year(), d.month(), d.day()); }

DateTime add_days(const DateTime& d, int days) {
  if (!date_is_set(d)) return d;
  const std::int64_t n = static_cast<std::int64_t>(d.day_number(1600)) + days;
  DateTime out;
  out.set_year_day(1600, static_cast<std::int32_t>(n < 1 ? 1 : (n > 0x7FFFFFFF ? 0x7FFFFFFF : n)));
  out.set_fields(out.year(), out.month(), out.day(), d.hour() < 0 ? 0 : d.hour(), d.minute() < 0 ? 0 : d.minute(),
                 d.second() < 0 ? 0 : d.second());
  return out;
}

UserNode decode_user(const UserFileSpec& spec, RecordAt main, RecordAt comp, const codec::Record* alias_file) {
  using Y = DateTime::Years;
  UserNode u;
  u.birth_date = unset_date();
  u.subscription_date = unset_date();
  switch (spec.format) {
    case UserFormat::ra2: {
      auto r = view<Ra2User>(main);
      u.name = text_of(r.name());
      u.alias = text_of(r.alias());
      u.city = text_of(r.city());
      u.birth_date = text_date(r.birth_date(), Y::birth);
      u.subscription_date = text_date(r.subscription_date(), Y::around_today);
      u.calls = r.calls();
      u.posts = r.posts();
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = r.upload_kb();
      u.download_kb = r.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(r.credit());
      u.excluded = (r.attribute2() & 0x08) != 0;
      break;
    }
    case UserFormat::superbbs:
    case UserFormat::qbbs276:
    case UserFormat::ra111:
    case UserFormat::qbbs285: {
      auto r = view<QbbsUser>(main);
      u.name = text_of(r.name());
      u.city = text_of(r.city());
      u.calls = r.calls();
      u.posts = r.posts();
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = r.upload_kb();
      u.download_kb = r.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(r.credit());
      if (spec.format == UserFormat::superbbs) {
        auto x = view<SbbsExt>(comp);
        u.alias = text_of(x.alias());
        u.birth_date = text_date(x.birth_date(), Y::birth);
        u.subscription_date = text_date(x.subscription_date(), Y::around_today);
      } else if (spec.format == UserFormat::ra111) {
        auto x = view<Ra1Ext>(comp);
        u.alias = text_of(x.alias());
        u.birth_date = text_date(x.birth_date(), Y::birth);
        u.subscription_date = text_date(x.subscription_date(), Y::around_today);
        u.excluded = (r.attribute2() & 0x08) != 0;
      } else {
        const std::size_t at = static_cast<std::size_t>(r.alias_record()) * AliasRec<CR>::kSize;
        if (alias_file && at + AliasRec<CR>::kSize <= alias_file->size())
          u.alias = text_of(AliasRec<CR>(alias_file, at).alias());
        u.birth_date = day_count_date(1600, r.birth_days());
        if (spec.format == UserFormat::qbbs285) u.subscription_date = day_count_date(1900, r.subscription_days());
      }
      break;
    }
    case UserFormat::concord: {
      auto r = view<ConcordUser>(main);
      u.name = text_of(r.name());
      u.alias = text_of(r.alias());
      u.city = text_of(r.city());
      u.birth_date = packed_date(r.birth_date(), 1900);
      u.subscription_date = packed_date(r.subscription_date(), 1900);
      u.calls = r.calls();
      u.posts = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.posts()) + static_cast<std::uint32_t>(r.replies()));
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = r.upload_kb();
      u.download_kb = r.download_kb();
      u.security = r.security();
      break;
    }
    case UserFormat::lora240: {
      auto r = view<Lora240User>(main);
      u.name = z_of(r.name(), decltype(r)::Width::name);
      u.alias = z_of(r.alias(), decltype(r)::Width::alias);
      u.city = z_of(r.city(), decltype(r)::Width::city);
      u.birth_date = text_date(r.birth_date(), Y::birth);
      u.subscription_date = text_date(r.subscription_date(), Y::around_today);
      u.calls = r.calls();
      u.posts = r.posts();
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = r.upload_kb();
      u.download_kb = r.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(r.credit());
      u.excluded = (r.attribute() & 0x10) != 0;
      break;
    }
    case UserFormat::max202: {
      auto r = view<Max202User>(main);
      u.name = z_of(r.name(), decltype(r)::Width::name);
      u.alias = z_of(r.alias(), decltype(r)::Width::alias);
      u.city = z_of(r.city(), decltype(r)::Width::city);
      u.subscription_date = packed_date(r.subscription_date(), 1980);
      u.calls = r.calls();
      // Only kilobyte totals are kept; they stand for the file counts too.
      u.uploads = u.upload_kb = r.upload_kb();
      u.downloads = u.download_kb = r.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(r.credit());
      break;
    }
    case UserFormat::max301: {
      auto r = view<Max301User>(main);
      u.name = z_of(r.name(), decltype(r)::Width::name);
      u.alias = z_of(r.alias(), decltype(r)::Width::alias);
      u.city = z_of(r.city(), decltype(r)::Width::city);
      u.birth_date = ymd_date(r.birth_year(), r.birth_month(), r.birth_day(), Y::birth);
      u.subscription_date = packed_date(r.subscription_date(), 1980);
      u.calls = r.calls();
      u.posts = r.posts();
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = r.upload_kb();
      u.download_kb = r.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(r.credit());
      u.excluded = (r.attribute() & 0x10) != 0;
      break;
    }
    case UserFormat::lora299: {
      auto r = view<Lora299User>(main);
      u.name = z_of(r.name(), decltype(r)::Width::name);
      u.alias = z_of(r.alias(), decltype(r)::Width::alias);
      u.city = z_of(r.city(), decltype(r)::Width::city);
      u.birth_date = ymd_date(r.birth_year(), r.birth_month(), r.birth_day(), Y::birth);
      u.calls = r.calls();
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = static_cast<std::int32_t>(r.upload_bytes() >> 10);
      u.download_kb = static_cast<std::int32_t>(r.download_bytes() >> 10);
      u.security = r.security();
      u.excluded = r.active() == 0;
      break;
    }
    case UserFormat::ezycom: {
      auto r = view<EzyUser>(main);
      auto x = view<EzyExt>(comp);
      u.name = text_of(r.name());
      u.alias = text_of(r.alias());
      u.city = text_of(x.city());
      u.birth_date = ymd_date(x.birth_year(), x.birth_month(), x.birth_day(), Y::birth);
      u.calls = x.calls();
      u.posts = x.posts();
      u.uploads = x.uploads();
      u.downloads = x.downloads();
      u.upload_kb = x.upload_kb();
      u.download_kb = x.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(x.credit());
      break;
    }
    case UserFormat::telegard: {
      auto r = view<TgUser>(main);
      u.name = text_of(r.name());
      u.alias = text_of(r.alias());
      u.city = text_of(r.city());
      u.birth_date = text_date(r.birth_date(), Y::birth);
      u.subscription_date = text_date(r.subscription_date(), Y::around_today);
      u.calls = r.calls();
      u.posts = static_cast<std::int16_t>(r.posts_public() + r.posts_private() + r.posts_net());
      u.uploads = r.uploads();
      u.downloads = r.downloads();
      u.upload_kb = r.upload_kb();
      u.download_kb = r.download_kb();
      u.security = r.security();
      u.credit = static_cast<std::int16_t>(r.credit());
      u.excluded = (r.attribute() & 0x80) != 0;
      break;
    }
  }
  fill_alias(u);
  return u;
}

std::string record_name(const UserFileSpec& spec, RecordAt main) { return decode_user(spec, main, {}, nullptr).name; }

std::vector<Patch> encode_changes(const UserFileSpec& spec, const UserNode& u, const UserChange& change, RecordAt main,
                                  RecordAt comp, std::vector<std::string>& errors) {
  std::vector<Patch> out;
  char line[160];

  // Security level.
  if (change.security) {
    std::size_t off = 0;
    bool one_byte = spec.one_byte_security;
    switch (spec.format) {
      case UserFormat::ra2: off = Ra2User<CR>::Off::security; break;
      case UserFormat::superbbs:
      case UserFormat::qbbs276:
      case UserFormat::ra111:
      case UserFormat::qbbs285: off = QbbsUser<CR>::Off::security; break;
      case UserFormat::concord: off = ConcordUser<CR>::Off::security; break;
      case UserFormat::lora240: off = Lora240User<CR>::Off::security; break;
      case UserFormat::max202: off = Max202User<CR>::Off::security; break;
      case UserFormat::max301: off = Max301User<CR>::Off::security; break;
      case UserFormat::lora299: off = Lora299User<CR>::Off::security; break;
      case UserFormat::ezycom: off = EzyUser<CR>::Off::security; break;
      case UserFormat::telegard: off = TgUser<CR>::Off::security; break;
    }
    if (one_byte && u.security > 255) {
      std::snprintf(line, sizeof line, "! [USERS] Security level %u does not fit the user file, level of '%s' kept",
                    static_cast<unsigned>(u.security), u.name.c_str());
      errors.push_back(line);
    } else if (one_byte) {
      out.push_back({0, off, std::string(1, static_cast<char>(u.security))});
    } else {
      out.push_back({0, off, le16(u.security)});
    }
  }

  // City: the characters over the old ones, the stored length kept.
  if (change.city) {
    int file = 0;
    std::size_t off = 0, n = 0;
    switch (spec.format) {
      case UserFormat::ra2:
        off = Ra2User<CR>::Off::city + 1;
        n = pstr_length(main, Ra2User<CR>::Off::city, Ra2User<CR>::Width::city);
        break;
      case UserFormat::superbbs:
      case UserFormat::qbbs276:
      case UserFormat::ra111:
      case UserFormat::qbbs285:
        off = QbbsUser<CR>::Off::city + 1;
        n = pstr_length(main, QbbsUser<CR>::Off::city, QbbsUser<CR>::Width::city);
        break;
      case UserFormat::concord:
        off = ConcordUser<CR>::Off::city + 1;
        n = pstr_length(main, ConcordUser<CR>::Off::city, ConcordUser<CR>::Width::city);
        break;
      case UserFormat::telegard:
        off = TgUser<CR>::Off::city + 1;
        n = pstr_length(main, TgUser<CR>::Off::city, TgUser<CR>::Width::city);
        break;
      case UserFormat::ezycom:
        file = 1;
        off = EzyExt<CR>::Off::city + 1;
        n = pstr_length(comp, EzyExt<CR>::Off::city, EzyExt<CR>::Width::city);
        break;
      case UserFormat::lora240:
        off = Lora240User<CR>::Off::city;
        n = text_length(main, off, Lora240User<CR>::Width::city);
        break;
      case UserFormat::max202:
        off = Max202User<CR>::Off::city;
        n = text_length(main, off, Max202User<CR>::Width::city);
        break;
      case UserFormat::max301:
        off = Max301User<CR>::Off::city;
        n = text_length(main, off, Max301User<CR>::Width::city);
        break;
      case UserFormat::lora299:
        off = Lora299User<CR>::Off::city;
        n = text_length(main, off, Lora299User<CR>::Width::city);
        break;
    }
    if (file == 1 && !comp.rec) {
      std::snprintf(line, sizeof line, "! [USERS] No companion record for '%s', city not written", u.name.c_str());
      errors.push_back(line);
    } else {
      if (u.city.size() < n) n = u.city.size();
      if (n) out.push_back({file, off, u.city.substr(0, n)});
    }
  }

  // Subscription date, moved forward.
  if (change.subscription && date_is_set(u.subscription_date)) {
    const DateTime& d = u.subscription_date;
    auto too_far = [&] {
      std::snprintf(line, sizeof line, "! [USERS] Subscription date %s of '%s' does not fit the user file, date kept",
                    d.format_date(6).c_str(), u.name.c_str());
      errors.push_back(line);
    };
    std::uint16_t w = 0;
    switch (spec.format) {
      case UserFormat::ra2: out.push_back({0, Ra2User<CR>::Off::subscription_date + 1, d.format_date(0)}); break;
      case UserFormat::telegard: out.push_back({0, TgUser<CR>::Off::subscription_date + 1, d.format_date(0)}); break;
      case UserFormat::superbbs:
      case UserFormat::ra111: {
        const std::size_t off = spec.format == UserFormat::superbbs ? SbbsExt<CR>::Off::subscription_date
                                                                     : Ra1Ext<CR>::Off::subscription_date;
        if (!comp.rec) {
          std::snprintf(line, sizeof line, "! [USERS] No companion record for '%s', subscription date not written",
                        u.name.c_str());
          errors.push_back(line);
        } else {
          out.push_back({1, off + 1, d.format_date(0)});
        }
        break;
      }
      case UserFormat::qbbs285: {
        const std::int32_t n = d.day_number(1900);
        if (n < 1 || n > 0xFFFF)
          too_far();
        else
          out.push_back({0, QbbsUser<CR>::Off::subscription_days, le16(static_cast<std::uint16_t>(n))});
        break;
      }
      case UserFormat::concord:
        if (!pack_date(d, 1900, w))
          too_far();
        else
          out.push_back({0, ConcordUser<CR>::Off::subscription_date, le16(w)});
        break;
      case UserFormat::lora240: {
        std::string t = d.format_date(12);
        t.resize(Lora240User<CR>::Width::subscription_date, '\0');
        t.back() = '\0';
        out.push_back({0, Lora240User<CR>::Off::subscription_date, t});
        break;
      }
      case UserFormat::max202:
      case UserFormat::max301:
        if (!pack_date(d, 1980, w))
          too_far();
        else
          out.push_back({0, Max202User<CR>::Off::subscription_date, le16(w)});
        break;
      case UserFormat::qbbs276:
      case UserFormat::lora299:
      case UserFormat::ezycom:
        break;  // no subscription date in these files
    }
  }
  return out;
}

}  // namespace users
