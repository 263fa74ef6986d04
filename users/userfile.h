// The user files of the BBS types: which files hold the users, the layout
// of each record kind, how a record becomes a UserNode and which bytes a
// changed user writes back.
//
// Record n of a companion file belongs to record n of the main file; a
// companion record that is missing (a companion shorter than the main
// file) reads as zero bytes, so its fields are empty.  QuickBBS keeps the
// aliases in ALIAS.BBS, addressed by a record number in the user record
// (counted from 0); that file is only ever read.
//
// Dates: a user-file date that is not set (zero words, empty texts, month
// or day out of range) becomes unset_date(); such a date never triggers a
// rule or a message and is never extended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bbs_types.h"
#include "core/layout.h"
#include "core/usernode.h"
#include "platform/codec.h"

// The record layouts, one per record kind.  L (length-prefixed) texts are
// pstr fields, NUL-terminated texts text fields; widths not given by the
// BBS's offsets follow the packages' published record layouts.  A field
// named after a UserNode field (name, alias, city, the counters, security,
// credit) is read into that field; the reader names the others itself.

// RemoteAccess 2.x and ProBoard USERS.BBS, 1016 bytes.
#define TEV_USER_RA2_FIELDS(F)        \
  F(pstr, name, 0, 36)                \
  F(pstr, city, 36, 26)               \
  F(pstr, alias, 266, 36)             \
  F(u8, attribute2, 435, 1)           \
  F(u16, credit, 440, 2)              \
  F(u16, posts, 448, 2)               \
  F(u16, security, 450, 2)            \
  F(i32, calls, 456, 4)               \
  F(i32, uploads, 460, 4)             \
  F(i32, downloads, 464, 4)           \
  F(i32, upload_kb, 468, 4)           \
  F(i32, download_kb, 472, 4)         \
  F(pstr, birth_date, 896, 9)         \
  F(pstr, subscription_date, 905, 9)

// The 158-byte USERS.BBS of SuperBBS, QuickBBS and RemoteAccess 1.11.  The
// subscription day count is QuickBBS 2.85's, the alias number QuickBBS's,
// the second attribute byte RemoteAccess 1.11's.
#define TEV_USER_QBBS_FIELDS(F)       \
  F(pstr, name, 0, 36)                \
  F(pstr, city, 36, 26)               \
  F(u16, subscription_days, 70, 2)    \
  F(u16, credit, 124, 2)              \
  F(u16, posts, 128, 2)               \
  F(u16, security, 132, 2)            \
  F(u16, calls, 134, 2)               \
  F(u16, uploads, 136, 2)             \
  F(u16, downloads, 138, 2)           \
  F(u16, upload_kb, 140, 2)           \
  F(u16, download_kb, 142, 2)         \
  F(u8, attribute2, 151, 1)           \
  F(u16, alias_record, 152, 2)        \
  F(i32, birth_days, 154, 4)

// SuperBBS SUSERS.BBS, 684 bytes.
#define TEV_USER_SBBS_EXT_FIELDS(F)   \
  F(pstr, birth_date, 36, 9)          \
  F(pstr, alias, 185, 36)             \
  F(pstr, subscription_date, 259, 9)

// RemoteAccess 1.11 USERSXI.BBS, 253 bytes.
#define TEV_USER_RA1_EXT_FIELDS(F)    \
  F(pstr, alias, 0, 36)               \
  F(pstr, birth_date, 151, 9)         \
  F(pstr, subscription_date, 160, 9)

// QuickBBS ALIAS.BBS, 36 bytes.
#define TEV_USER_ALIAS_FIELDS(F) F(pstr, alias, 0, 36)

// Concord USERINFO.DAT, 500 bytes behind a 510-byte header.
#define TEV_USER_CONCORD_FIELDS(F)    \
  F(pstr, name, 4, 36)                \
  F(pstr, alias, 40, 36)              \
  F(pstr, city, 76, 26)               \
  F(u16, birth_date, 144, 2)          \
  F(u16, security, 165, 2)            \
  F(i32, calls, 204, 4)               \
  F(i32, posts, 216, 4)               \
  F(i32, replies, 220, 4)             \
  F(i32, upload_kb, 224, 4)           \
  F(i32, uploads, 228, 4)             \
  F(i32, download_kb, 232, 4)         \
  F(i32, downloads, 236, 4)           \
  F(u16, subscription_date, 310, 2)

// LoraBBS 2.40 USERS.BBS, 1024 bytes.
#define TEV_USER_LORA240_FIELDS(F)    \
  F(text, name, 0, 36)                \
  F(text, alias, 36, 36)              \
  F(text, city, 72, 26)               \
  F(i32, calls, 394, 4)               \
  F(u8, attribute, 403, 1)            \
  F(u8, security, 405, 1)             \
  F(i32, upload_kb, 432, 4)           \
  F(i32, download_kb, 436, 4)         \
  F(u16, uploads, 442, 2)             \
  F(u16, downloads, 444, 2)           \
  F(u16, credit, 448, 2)              \
  F(text, birth_date, 550, 10)        \
  F(text, subscription_date, 560, 10) \
  F(i16, posts, 610, 2)

// Maximus USER.BBS: the fields of 2.02 (240 bytes), which 3.01 (460 bytes)
// keeps at the same places.
#define TEV_USER_MAX_FIELDS(F)        \
  F(text, name, 0, 36)                \
  F(text, city, 36, 36)               \
  F(text, alias, 72, 21)              \
  F(u16, calls, 128, 2)               \
  F(u16, credit, 176, 2)              \
  F(u16, subscription_date, 182, 2)   \
  F(i32, upload_kb, 202, 4)           \
  F(i32, download_kb, 206, 4)

#define TEV_USER_MAX202_FIELDS(F)     \
  TEV_USER_MAX_FIELDS(F)              \
  F(u16, security, 140, 2)

#define TEV_USER_MAX301_FIELDS(F)     \
  TEV_USER_MAX_FIELDS(F)              \
  F(u8, attribute, 135, 1)            \
  F(u16, birth_year, 136, 2)          \
  F(i32, posts, 166, 4)               \
  F(i32, uploads, 248, 4)             \
  F(i32, downloads, 252, 4)           \
  F(u8, birth_day, 390, 1)            \
  F(u8, birth_month, 391, 1)          \
  F(u16, security, 404, 2)

// LoraBBS 2.99 USERS.DAT, 748 bytes.
#define TEV_USER_LORA299_FIELDS(F)    \
  F(text, alias, 2, 36)               \
  F(text, name, 54, 36)               \
  F(text, city, 186, 26)              \
  F(u16, security, 274, 2)            \
  F(i32, calls, 340, 4)               \
  F(u16, uploads, 520, 2)             \
  F(u32, upload_bytes, 522, 4)        \
  F(u16, downloads, 526, 2)           \
  F(u32, download_bytes, 528, 4)      \
  F(u8, active, 736, 1)               \
  F(u8, birth_day, 740, 1)            \
  F(u8, birth_month, 741, 1)          \
  F(u16, birth_year, 742, 2)

// Ezycom USERS.BBS, 128 bytes.
#define TEV_USER_EZY_FIELDS(F)        \
  F(pstr, name, 0, 36)                \
  F(pstr, alias, 36, 36)              \
  F(u16, security, 88, 2)

// Ezycom USERSEXT.BBS, 320 bytes.
#define TEV_USER_EZY_EXT_FIELDS(F)    \
  F(pstr, city, 0, 26)                \
  F(u16, credit, 30, 2)               \
  F(i16, posts, 34, 2)                \
  F(i16, calls, 36, 2)                \
  F(i16, uploads, 38, 2)              \
  F(i16, downloads, 44, 2)            \
  F(i32, upload_kb, 46, 4)            \
  F(i32, download_kb, 50, 4)          \
  F(u16, birth_year, 122, 2)          \
  F(u8, birth_month, 124, 1)          \
  F(u8, birth_day, 125, 1)

// Telegard 3.02 / 3.09 USERS.DAT, 694 bytes.
#define TEV_USER_TG_FIELDS(F)         \
  F(pstr, alias, 0, 37)               \
  F(pstr, name, 37, 37)               \
  F(pstr, city, 105, 31)              \
  F(pstr, birth_date, 232, 9)         \
  F(pstr, subscription_date, 251, 9)  \
  F(u8, attribute, 456, 1)            \
  F(u8, security, 475, 1)             \
  F(u16, posts_public, 506, 2)        \
  F(u16, posts_private, 508, 2)       \
  F(u16, posts_net, 510, 2)           \
  F(u16, credit, 549, 2)              \
  F(i16, uploads, 628, 2)             \
  F(i16, downloads, 630, 2)           \
  F(i32, upload_kb, 634, 4)           \
  F(i32, download_kb, 638, 4)         \
  F(i16, calls, 656, 2)

namespace users {

#define TEV_USER_VIEW(Name, LIST, Size)                              \
  template <class R>                                                 \
  class Name : public layout::View<R> {                              \
   public:                                                           \
    static constexpr std::size_t kSize = Size;                       \
    using layout::View<R>::View;                                     \
    TEV_VIEW_LAYOUT(LIST)                                            \
  };                                                                 \
  static_assert(layout::fits(Name<const codec::Record>::kFields, Size));

TEV_USER_VIEW(Ra2User, TEV_USER_RA2_FIELDS, 1016)
TEV_USER_VIEW(QbbsUser, TEV_USER_QBBS_FIELDS, 158)
TEV_USER_VIEW(SbbsExt, TEV_USER_SBBS_EXT_FIELDS, 684)
TEV_USER_VIEW(Ra1Ext, TEV_USER_RA1_EXT_FIELDS, 253)
TEV_USER_VIEW(AliasRec, TEV_USER_ALIAS_FIELDS, 36)
TEV_USER_VIEW(ConcordUser, TEV_USER_CONCORD_FIELDS, 500)
TEV_USER_VIEW(Lora240User, TEV_USER_LORA240_FIELDS, 1024)
TEV_USER_VIEW(Max202User, TEV_USER_MAX202_FIELDS, 240)
TEV_USER_VIEW(Max301User, TEV_USER_MAX301_FIELDS, 460)
TEV_USER_VIEW(Lora299User, TEV_USER_LORA299_FIELDS, 748)
TEV_USER_VIEW(EzyUser, TEV_USER_EZY_FIELDS, 128)
TEV_USER_VIEW(EzyExt, TEV_USER_EZY_EXT_FIELDS, 320)
TEV_USER_VIEW(TgUser, TEV_USER_TG_FIELDS, 694)

#undef TEV_USER_VIEW

// The record kinds of the user files.
enum class UserFormat { ra2, superbbs, qbbs276, ra111, qbbs285, concord, lora240, max202, max301, lora299, ezycom, telegard };

// What a companion file is to its main file.
enum class Companion { none, per_record, alias_file };

// How a BBS type keeps its users.
struct UserFileFormat {
  BbsType type;
  UserFormat format;
  const char* main_name;
  std::size_t main_size;
  std::size_t header;  // bytes before the first record
  Companion companion;
  const char* companion_name;
  std::size_t companion_size;

  // What the record layout of `format` holds.
  bool has_credit() const;         // a credit
  bool has_posts() const;          // a count of posts
};

// The row of a BBS type; null for codes without a user file.
const UserFileFormat* user_file_format(int bbs_type);
// Every row, in table order.
const std::vector<UserFileFormat>& user_file_formats();

// A date that is not set: every field 0, separators "-" and ":".
DateTime unset_date();
// True for a date with a year above 0, a month 1-12 and a day of that
// month.
bool date_is_set(const DateTime& d);

// One record inside a buffer; a null record reads as zero bytes (empty
// fields).
struct RecordAt {
  const codec::Record* rec = nullptr;
  std::size_t base = 0;
};

// The user of one record: `main` and `companion` (null when the companion
// record is missing); `alias_file` the whole of ALIAS.BBS for the QuickBBS
// types (null when missing).  The alias is the name when empty.
UserNode decode_user(const UserFileFormat& shape, RecordAt main, RecordAt companion, const codec::Record* alias_file);

// The name of a main record as decode_user reads it.
std::string record_name(const UserFileFormat& shape, RecordAt main);

// Bytes to write over a record: `file` 0 for the main file, 1 for the
// companion; `offset` inside the record.
struct Patch {
  int file;
  std::size_t offset;
  std::string bytes;
};

// What changed in a user since it was read.
struct UserChange {
  bool security = false;
  bool city = false;
  bool subscription = false;  // the node's subscription_date is the extended date
};

// The patches that bring the record (`main`, `companion`, the latter null
// when missing) to the node's values.  Only changed fields are patched; a
// value the file cannot hold adds a line to `errors` and is left out.
std::vector<Patch> encode_changes(const UserFileFormat& shape, const UserNode& node, const UserChange& change,
                                  RecordAt main, RecordAt companion, std::vector<std::string>& errors);

// The subscription date moved forward by `days`, in whole days (any year).
DateTime add_days(const DateTime& d, int days);

}  // namespace users
