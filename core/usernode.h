// One user of the BBS's user file in memory, and the record of the user
// index TMPUSERS.TEV through which the users task hands the users to the
// bulletins.
//
// The node's texts hold at most 50 bytes each (the index's 51-byte fields
// less their NUL); readers of user files cut longer texts with
// clamp_node_text.  Text stays CP437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/layout.h"
#include "platform/codec.h"

struct UserNode {
  static constexpr std::size_t kTextMax = 50;

  std::string name;
  std::string alias;  // the name when the user file holds no alias
  std::string city;
  bool excluded = false;  // hidden by the BBS: kept in the list, left out of the index
  std::int32_t calls = 0;
  std::int32_t posts = 0;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t upload_kb = 0;
  std::int32_t download_kb = 0;
  std::uint16_t security = 0;
  std::int16_t credit = 0;
  std::int16_t days_to_add = 0;  // added to the subscription date at write-back (0: none)
  DateTime birth_date;
  DateTime subscription_date;
};

// `s` up to its first NUL and at most UserNode::kTextMax bytes.
std::string clamp_node_text(std::string_view s);

// The 213-byte record of TMPUSERS.TEV, little-endian, no header.
#define TEV_TMPUSERS_FIELDS(F)          \
  F(text, name, 0, 51)                  \
  F(text, alias, 51, 51)                \
  F(text, city, 102, 51)                \
  F(bytes, birth_date_bytes, 153, 18)   \
  F(bytes, subscription_date_bytes, 171, 18) \
  F(i32, calls, 189, 4)                 \
  F(i32, posts, 193, 4)                 \
  F(i32, uploads, 197, 4)               \
  F(i32, downloads, 201, 4)             \
  F(i32, upload_kb, 205, 4)             \
  F(i32, download_kb, 209, 4)

class TEV_TmpUsers : public codec::Record {
 public:
  static constexpr std::size_t kSize = 213;
  TEV_TmpUsers() : codec::Record(kSize) {}
  TEV_LAYOUT(TEV_TMPUSERS_FIELDS)

  DateTime birth_date() const;
  void set_birth_date(const DateTime& d);
  DateTime subscription_date() const;
  void set_subscription_date(const DateTime& d);

  // The node's fields of the same names, one by one; security, credit and
  // the excluded mark are not carried.
  static TEV_TmpUsers from_node(const UserNode& u);
  // A node with the record's fields (the others zero).
  UserNode to_node() const;
};

static_assert(layout::tiles(TEV_TmpUsers::kFields, TEV_TmpUsers::kSize));
