#include "users/userfile.h"

#include <cstdio>
#include <iterator>

namespace users {

namespace {

const std::vector<UserFileFormat> kSpecs = {
    // type, format, main file, size, header, companion, companion file, size
    {kBbsRemoteAccess202, UserFormat::ra2, "USERS.BBS", 1016, 0, Companion::none, "", 0},
    {kBbsSuperBbs, UserFormat::superbbs, "USERS.BBS", 158, 0, Companion::per_record, "SUSERS.BBS", 684},
    {kBbsQuickBbs276, UserFormat::qbbs276, "USERS.BBS", 158, 0, Companion::alias_file, "ALIAS.BBS", 36},
    {kBbsRemoteAccess252, UserFormat::ra2, "USERS.BBS", 1016, 0, Companion::none, "", 0},
    {kBbsRemoteAccess111, UserFormat::ra111, "USERS.BBS", 158, 0, Companion::per_record, "USERSXI.BBS", 253},
    {kBbsQuickBbs285Hudson, UserFormat::qbbs285, "USERS.BBS", 158, 0, Companion::alias_file, "ALIAS.BBS", 36},
    {kBbsQuickBbs285GoldBase, UserFormat::qbbs285, "USERS.DAT", 158, 0, Companion::alias_file, "ALIAS.BBS", 36},
    {kBbsConcord, UserFormat::concord, "USERINFO.DAT", 500, 510, Companion::none, "", 0},
    {kBbsProBoard, UserFormat::ra2, "USERS.BBS", 1016, 0, Companion::none, "", 0},
    {kBbsLora240, UserFormat::lora240, "USERS.BBS", 1024, 0, Companion::none, "", 0},
    {kBbsMaximus202, UserFormat::max202, "USER.BBS", 240, 0, Companion::none, "", 0},
    {kBbsMaximus301, UserFormat::max301, "USER.BBS", 460, 0, Companion::none, "", 0},
    {kBbsLora299, UserFormat::lora299, "USERS.DAT", 748, 0, Companion::none, "", 0},
    {kBbsEzycom, UserFormat::ezycom, "USERS.BBS", 128, 0, Companion::per_record, "USERSEXT.BBS", 320},
    {kBbsTelegard302, UserFormat::telegard, "USERS.DAT", 694, 0, Companion::none, "", 0},
    {kBbsTelegard309, UserFormat::telegard, "USERS.DAT", 694, 0, Companion::none, "", 0},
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

// --- where each record kind keeps the fields of a user ----------------------

using layout::Field;
using layout::Kind;

// A field of the main record (file 0) or of the companion record (file 1);
// no field: the file does not keep the value.
struct Src {
  int file = 0;
  Field f{};
  bool present = false;
  explicit constexpr operator bool() const { return present; }
};

// The field `name` of layout V, if it has one.
template <template <class> class V>
constexpr bool find_field(const char* name, int file, Src& out) {
  for (const Field& f : V<CR>::kFields)
    if (std::string_view(f.name) == name) {
      out = {file, f, true};
      return true;
    }
  return false;
}

// The field `name` of layout V; a name the layout lacks stops the build.
template <template <class> class V>
constexpr Src at(const char* name, int file = 0) {
  Src s;
  if (!find_field<V>(name, file, s)) throw "no such field in the layout";
  return s;
}
template <template <class> class V>
constexpr Src companion(const char* name) {
  return at<V>(name, 1);
}

// How a date is kept.
enum class DateKind {
  none,       // not kept: unset
  text,       // a date text (length-prefixed or NUL-terminated)
  packed,     // a packed date word, the year less `base` in bits 9-15
  day_count,  // days counted from 1 January of `base` (day 1)
  ymd,        // year, month and day fields
};

struct DateSrc {
  DateKind kind = DateKind::none;
  Src a, b, c;  // the field; for ymd the year, month and day
  int base = 0;
};

constexpr DateSrc text_at(Src s) { return {DateKind::text, s, {}, {}, 0}; }
constexpr DateSrc packed_at(Src s, int base) { return {DateKind::packed, s, {}, {}, base}; }
constexpr DateSrc days_at(Src s, int base) { return {DateKind::day_count, s, {}, {}, base}; }
constexpr DateSrc ymd_at(Src y, Src m, Src d) { return {DateKind::ymd, y, m, d, 0}; }

// The fields of one record kind.  A counter kept in bytes is shifted right
// by `kb_shift`; a user is hidden when the byte `hidden` has a bit of
// `hidden_mask` (mask 0: when the byte is 0).
struct UserMap {
  UserFormat format = UserFormat::ra2;
  Src name, alias, city;
  Src alias_record;  // the record of ALIAS.BBS that holds the alias
  Src calls, posts[3], uploads, downloads, upload_kb, download_kb, security, credit;
  bool posts_16 = false;  // the sum of the posts is a signed 16-bit word
  int kb_shift = 0;
  DateSrc birth, subscription;
  Src hidden;
  std::uint8_t hidden_mask = 0;
};

// Every field of layout V that bears the name of a node field.
template <template <class> class V>
constexpr void by_name(UserMap& m, int file = 0) {
  auto take = [&](Src& s, const char* name) { find_field<V>(name, file, s); };
  take(m.name, "name");
  take(m.alias, "alias");
  take(m.city, "city");
  take(m.calls, "calls");
  take(m.posts[0], "posts");
  take(m.uploads, "uploads");
  take(m.downloads, "downloads");
  take(m.upload_kb, "upload_kb");
  take(m.download_kb, "download_kb");
  take(m.security, "security");
  take(m.credit, "credit");
}

constexpr UserMap make_map(UserFormat f) {
  UserMap m{};
  m.format = f;
  switch (f) {
    case UserFormat::ra2:
      by_name<Ra2User>(m);
      m.birth = text_at(at<Ra2User>("birth_date"));
      m.subscription = text_at(at<Ra2User>("subscription_date"));
      m.hidden = at<Ra2User>("attribute2");
      m.hidden_mask = 0x08;
      break;
    case UserFormat::superbbs:
      by_name<QbbsUser>(m);
      by_name<SbbsExt>(m, 1);
      m.birth = text_at(companion<SbbsExt>("birth_date"));
      m.subscription = text_at(companion<SbbsExt>("subscription_date"));
      break;
    case UserFormat::ra111:
      by_name<QbbsUser>(m);
      by_name<Ra1Ext>(m, 1);
      m.birth = text_at(companion<Ra1Ext>("birth_date"));
      m.subscription = text_at(companion<Ra1Ext>("subscription_date"));
      m.hidden = at<QbbsUser>("attribute2");
      m.hidden_mask = 0x08;
      break;
    case UserFormat::qbbs276:
    case UserFormat::qbbs285:
      by_name<QbbsUser>(m);
      m.alias_record = at<QbbsUser>("alias_record");
      m.birth = days_at(at<QbbsUser>("birth_days"), 1600);
      if (f == UserFormat::qbbs285) m.subscription = days_at(at<QbbsUser>("subscription_days"), 1900);
      break;
    case UserFormat::concord:
      by_name<ConcordUser>(m);
      m.posts[1] = at<ConcordUser>("replies");
      m.birth = packed_at(at<ConcordUser>("birth_date"), 1900);
      m.subscription = packed_at(at<ConcordUser>("subscription_date"), 1900);
      break;
    case UserFormat::lora240:
      by_name<Lora240User>(m);
      m.birth = text_at(at<Lora240User>("birth_date"));
      m.subscription = text_at(at<Lora240User>("subscription_date"));
      m.hidden = at<Lora240User>("attribute");
      m.hidden_mask = 0x10;
      break;
    case UserFormat::max202:
      by_name<Max202User>(m);
      // Only kilobyte totals are kept; they stand for the file counts too.
      m.uploads = m.upload_kb;
      m.downloads = m.download_kb;
      m.subscription = packed_at(at<Max202User>("subscription_date"), 1980);
      break;
    case UserFormat::max301:
      by_name<Max301User>(m);
      m.birth = ymd_at(at<Max301User>("birth_year"), at<Max301User>("birth_month"), at<Max301User>("birth_day"));
      m.subscription = packed_at(at<Max301User>("subscription_date"), 1980);
      m.hidden = at<Max301User>("attribute");
      m.hidden_mask = 0x10;
      break;
    case UserFormat::lora299:
      by_name<Lora299User>(m);
      // The kilobyte totals are kept in bytes.
      m.upload_kb = at<Lora299User>("upload_bytes");
      m.download_kb = at<Lora299User>("download_bytes");
      m.kb_shift = 10;
      m.birth = ymd_at(at<Lora299User>("birth_year"), at<Lora299User>("birth_month"), at<Lora299User>("birth_day"));
      m.hidden = at<Lora299User>("active");
      m.hidden_mask = 0;  // hidden when not active
      break;
    case UserFormat::ezycom:
      by_name<EzyUser>(m);
      by_name<EzyExt>(m, 1);
      m.birth = ymd_at(companion<EzyExt>("birth_year"), companion<EzyExt>("birth_month"),
                       companion<EzyExt>("birth_day"));
      break;
    case UserFormat::telegard:
      by_name<TgUser>(m);
      m.posts[0] = at<TgUser>("posts_public");
      m.posts[1] = at<TgUser>("posts_private");
      m.posts[2] = at<TgUser>("posts_net");
      m.posts_16 = true;
      m.birth = text_at(at<TgUser>("birth_date"));
      m.subscription = text_at(at<TgUser>("subscription_date"));
      m.hidden = at<TgUser>("attribute");
      m.hidden_mask = 0x80;
      break;
  }
  return m;
}

constexpr UserMap kMaps[] = {
    make_map(UserFormat::ra2),     make_map(UserFormat::superbbs), make_map(UserFormat::qbbs276),
    make_map(UserFormat::ra111),   make_map(UserFormat::qbbs285),  make_map(UserFormat::concord),
    make_map(UserFormat::lora240), make_map(UserFormat::max202),   make_map(UserFormat::max301),
    make_map(UserFormat::lora299), make_map(UserFormat::ezycom),   make_map(UserFormat::telegard),
};

constexpr bool maps_in_order() {
  for (int i = 0; i < static_cast<int>(std::size(kMaps)); ++i)
    if (static_cast<int>(kMaps[i].format) != i || !kMaps[i].name || !kMaps[i].city || !kMaps[i].security) return false;
  return true;
}
static_assert(maps_in_order());

const UserMap& map_of(UserFormat f) { return kMaps[static_cast<int>(f)]; }

// --- reading and writing fields ------------------------------------------------

RecordAt in(RecordAt main, RecordAt comp, Src s) { return s.file == 0 ? main : comp; }

// A number field; 0 when the field or its record is missing.
std::int64_t number(RecordAt r, const Src& s) {
  if (!s || !r.rec) return 0;
  const std::size_t off = r.base + s.f.offset;
  switch (s.f.kind) {
    case Kind::u8: return r.rec->u8(off);
    case Kind::i8: return static_cast<std::int8_t>(r.rec->u8(off));
    case Kind::u16: return r.rec->u16(off);
    case Kind::i16: return r.rec->i16(off);
    case Kind::u32: return r.rec->u32(off);
    case Kind::i32: return r.rec->i32(off);
    default: return 0;
  }
}

// A text field as stored: a length-prefixed text up to its capacity, a
// NUL-terminated one up to its NUL inside the field.
std::string raw_text(RecordAt r, const Src& s) {
  if (!s || !r.rec) return {};
  const std::size_t off = r.base + s.f.offset;
  return s.f.kind == Kind::pstr ? r.rec->pas(off, s.f.width - 1) : r.rec->str(off, s.f.width);
}

// A text for the node: a NUL-terminated field holds at most width-1
// characters, even when its NUL is missing.
std::string node_text(RecordAt r, const Src& s) {
  std::string t = raw_text(r, s);
  if (s && s.f.kind == Kind::text && t.size() > s.f.width - 1) t.resize(s.f.width - 1);
  return clamp_node_text(t);
}

DateTime read_date(RecordAt main, RecordAt comp, const DateSrc& d, DateTime::Years rule) {
  const RecordAt r = in(main, comp, d.a);
  switch (d.kind) {
    case DateKind::none: break;
    case DateKind::text: return text_date(raw_text(r, d.a), rule);
    case DateKind::packed: return packed_date(static_cast<std::uint16_t>(number(r, d.a)), d.base);
    case DateKind::day_count: return day_count_date(d.base, number(r, d.a));
    case DateKind::ymd:
      return ymd_date(static_cast<int>(number(r, d.a)), static_cast<int>(number(in(main, comp, d.b), d.b)),
                      static_cast<int>(number(in(main, comp, d.c), d.c)), rule);
  }
  return unset_date();
}

std::string le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The stored length of a text, clamped to its field.
std::size_t stored_length(RecordAt r, const Field& f) {
  if (!r.rec) return 0;
  if (f.kind == Kind::text) return r.rec->str(r.base + f.offset, f.width - 1).size();
  std::size_t n = r.rec->u8(r.base + f.offset);
  return n < f.width - 1 ? n : f.width - 1;
}

// The first character of a text field.
std::size_t first_char(const Field& f) { return f.offset + (f.kind == Kind::pstr ? 1 : 0); }

}  // namespace

const UserFileFormat* user_file_format(int bbs_type) {
  for (const UserFileFormat& s : kSpecs)
    if (s.type == bbs_type) return &s;
  return nullptr;
}

const std::vector<UserFileFormat>& user_file_formats() { return kSpecs; }

bool UserFileFormat::has_credit() const { return static_cast<bool>(map_of(format).credit); }
bool UserFileFormat::has_posts() const { return static_cast<bool>(map_of(format).posts[0]); }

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

UserNode decode_user(const UserFileFormat& shape, RecordAt main, RecordAt comp, const codec::Record* alias_file) {
  using Y = DateTime::Years;
  const UserMap& m = map_of(shape.format);
  auto num = [&](const Src& s) { return number(in(main, comp, s), s); };
  auto text = [&](const Src& s) { return node_text(in(main, comp, s), s); };

  UserNode u;
  u.name = text(m.name);
  u.alias = text(m.alias);
  if (m.alias_record && alias_file) {
    const std::size_t at = static_cast<std::size_t>(num(m.alias_record)) * AliasRec<CR>::kSize;
    if (at + AliasRec<CR>::kSize <= alias_file->size())
      u.alias = clamp_node_text(AliasRec<CR>(alias_file, at).alias());
  }
  u.city = text(m.city);
  u.birth_date = read_date(main, comp, m.birth, Y::birth);
  u.subscription_date = read_date(main, comp, m.subscription, Y::around_today);
  u.calls = static_cast<std::int32_t>(num(m.calls));
  std::int64_t posts = 0;
  for (const Src& s : m.posts) posts += num(s);
  u.posts = m.posts_16 ? static_cast<std::int16_t>(posts) : static_cast<std::int32_t>(posts);
  u.uploads = static_cast<std::int32_t>(num(m.uploads));
  u.downloads = static_cast<std::int32_t>(num(m.downloads));
  u.upload_kb = static_cast<std::int32_t>(num(m.upload_kb) >> m.kb_shift);
  u.download_kb = static_cast<std::int32_t>(num(m.download_kb) >> m.kb_shift);
  u.security = static_cast<std::uint16_t>(num(m.security));
  u.credit = static_cast<std::int16_t>(num(m.credit));
  if (m.hidden) {
    const std::int64_t b = num(m.hidden);
    u.excluded = m.hidden_mask ? (b & m.hidden_mask) != 0 : b == 0;
  }
  if (u.alias.empty()) u.alias = u.name;
  return u;
}

std::string record_name(const UserFileFormat& shape, RecordAt main) { return decode_user(shape, main, {}, nullptr).name; }

std::vector<Patch> encode_changes(const UserFileFormat& shape, const UserNode& u, const UserChange& change, RecordAt main,
                                  RecordAt comp, std::vector<std::string>& errors) {
  const UserMap& m = map_of(shape.format);
  std::vector<Patch> out;
  char line[160];
  auto no_companion = [&](const char* what) {
    std::snprintf(line, sizeof line, "! [USERS] No companion record for '%s', %s not written", u.name.c_str(), what);
    errors.push_back(line);
  };

  // Security level.
  if (change.security) {
    const Field& f = m.security.f;
    if (f.width == 1 && u.security > 255) {
      std::snprintf(line, sizeof line, "! [USERS] Security level %u does not fit the user file, level of '%s' kept",
                    static_cast<unsigned>(u.security), u.name.c_str());
      errors.push_back(line);
    } else if (f.width == 1) {
      out.push_back({m.security.file, f.offset, std::string(1, static_cast<char>(u.security))});
    } else {
      out.push_back({m.security.file, f.offset, le16(u.security)});
    }
  }

  // City: the characters over the old ones, the stored length kept.
  if (change.city) {
    const Field& f = m.city.f;
    const RecordAt r = in(main, comp, m.city);
    if (m.city.file == 1 && !comp.rec) {
      no_companion("city");
    } else {
      std::size_t n = stored_length(r, f);
      if (u.city.size() < n) n = u.city.size();
      if (n) out.push_back({m.city.file, first_char(f), u.city.substr(0, n)});
    }
  }

  // Subscription date, moved forward.
  const DateSrc& sub = m.subscription;
  if (change.subscription && date_is_set(u.subscription_date) && sub.kind != DateKind::none) {
    const DateTime& d = u.subscription_date;
    const Field& f = sub.a.f;
    auto too_far = [&] {
      std::snprintf(line, sizeof line, "! [USERS] Subscription date %s of '%s' does not fit the user file, date kept",
                    d.format_date(6).c_str(), u.name.c_str());
      errors.push_back(line);
    };
    std::uint16_t w = 0;
    // Text dates hold two-digit years, read back by the window around
    // today: a date beyond it would read back a century early.
    const bool text_fits = DateTime::full_year(d.year() % 100) == d.year();
    if (sub.a.file == 1 && !comp.rec) {
      no_companion("subscription date");
    } else if (sub.kind == DateKind::text && !text_fits) {
      too_far();
    } else if (sub.kind == DateKind::text && f.kind == Kind::pstr) {
      out.push_back({sub.a.file, first_char(f), d.format_date(0)});
    } else if (sub.kind == DateKind::text) {
      std::string t = d.format_date(12);
      t.resize(f.width, '\0');
      t.back() = '\0';
      out.push_back({sub.a.file, f.offset, t});
    } else if (sub.kind == DateKind::day_count) {
      const std::int32_t n = d.day_number(sub.base);
      if (n < 1 || n > 0xFFFF)
        too_far();
      else
        out.push_back({sub.a.file, f.offset, le16(static_cast<std::uint16_t>(n))});
    } else if (sub.kind == DateKind::packed) {
      if (!pack_date(d, sub.base, w))
        too_far();
      else
        out.push_back({sub.a.file, f.offset, le16(w)});
    }
  }
  return out;
}

}  // namespace users
