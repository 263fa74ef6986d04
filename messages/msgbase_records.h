// Record layouts of the six message-base formats: Hudson and GoldBase
// (QuickBBS family), JAM, Squish, FidoNet *.MSG files and Ezycom.  All
// numbers are little-endian; every header and index record is read and
// written through these field lists only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/layout.h"
#include "platform/codec.h"

namespace msgbase {

// A record class of `size` bytes over a field list.
#define TEV_MSGBASE_RECORD(Name, Size, LIST)   \
  class Name : public codec::Record {          \
   public:                                     \
    static constexpr std::size_t kSize = Size; \
    Name() : codec::Record(kSize) {}           \
    TEV_LAYOUT(LIST)                           \
  };                                           \
  static_assert(layout::tiles(Name::kFields, Name::kSize));

// --- Hudson: MSGINFO.BBS, MSGIDX.BBS, MSGTOIDX.BBS, MSGHDR.BBS, MSGTXT.BBS --

inline constexpr int kHudsonBoards = 200;
// The record fills bytes 0 to 405, so holding byte 406 covers none of the counts that msg_info
// reads; board 200's word ends at byte 405.
inline constexpr std::int64_t kHudsonLockByte = 406;  // just behind the MSGINFO record
// A count of headers, not bytes: at 187 bytes each they take 6,127,055 bytes. It stays below the
// 65,535 that the 16-bit msg_num and reply fields can hold.
inline constexpr std::int64_t kHudsonMaxHeaders = 32765;

// Each entry gives a field's type, name, offset and width, and an offset plus its width is the
// next offset: 4 + 2 = 6 for `active`. That block holds one 16-bit count per board, 200 * 2 = 400
// bytes.
#define HUDSON_INFO_FIELDS(F) \
  F(u16, low_msg, 0, 2)       \
  F(u16, high_msg, 2, 2)      \
  F(u16, total_active, 4, 2)  \
  F(block, active, 6, 400)
// The assert in the macro ties this size to the list: 6 + 400 = 406. More boards would need
// kHudsonBoards, the width of `active` and this size changed together.
TEV_MSGBASE_RECORD(HudsonInfo, 406, HUDSON_INFO_FIELDS)

#define HUDSON_IDX_FIELDS(F) \
  F(u16, msg_num, 0, 2)      \
  F(u8, board, 2, 1)
TEV_MSGBASE_RECORD(HudsonIdx, 3, HUDSON_IDX_FIELDS)

#define HUDSON_TOIDX_FIELDS(F) F(pstr, name, 0, 36)
TEV_MSGBASE_RECORD(HudsonToIdx, 36, HUDSON_TOIDX_FIELDS)

#define HUDSON_HDR_FIELDS(F)  \
  F(u16, msg_num, 0, 2)       \
  F(u16, prev_reply, 2, 2)    \
  F(u16, next_reply, 4, 2)    \
  F(u16, times_read, 6, 2)    \
  F(u16, start_block, 8, 2)   \
  F(u16, num_blocks, 10, 2)   \
  F(u16, dest_net, 12, 2)     \
  F(u16, dest_node, 14, 2)    \
  F(u16, orig_net, 16, 2)     \
  F(u16, orig_node, 18, 2)    \
  F(u8, dest_zone, 20, 1)     \
  F(u8, orig_zone, 21, 1)     \
  F(u16, cost, 22, 2)         \
  F(u8, msg_attr, 24, 1)      \
  F(u8, net_attr, 25, 1)      \
  F(u8, board, 26, 1)         \
  F(pstr, post_time, 27, 6)   \
  F(pstr, post_date, 33, 9)   \
  F(pstr, who_to, 42, 36)     \
  F(pstr, who_from, 78, 36)   \
  F(pstr, subject, 114, 73)
TEV_MSGBASE_RECORD(HudsonHdr, 187, HUDSON_HDR_FIELDS)

// One block of MSGTXT.BBS / MSGTXT.DAT: a count byte and 255 text bytes.
#define TEXT_BLOCK_FIELDS(F) \
  F(u8, count, 0, 1)         \
  F(bytes, text, 1, 255)
TEV_MSGBASE_RECORD(TextBlock, 256, TEXT_BLOCK_FIELDS)

// --- GoldBase: the same files with the extension .DAT and wider numbers ----

inline constexpr int kGoldBoards = 500;
// Byte 407 is the upper half of board 198's count, which starts at 12 + 2 * 197 = 406. A byte lock
// keeps out just those programs that lock the same byte, so the number has to agree among them.
inline constexpr std::int64_t kGoldLockByte = 407;  // inside the MSGINFO record

// The three totals are 32 bits wide, but the per-board counts stay at 16: 1000 bytes for 500
// boards. That is why msg_info reads a width of 2 here, as it does for Hudson.
#define GOLD_INFO_FIELDS(F)  \
  F(u32, low_msg, 0, 4)      \
  F(u32, high_msg, 4, 4)     \
  F(u32, total_active, 8, 4) \
  F(block, active, 12, 1000)
TEV_MSGBASE_RECORD(GoldInfo, 1012, GOLD_INFO_FIELDS)

#define GOLD_IDX_FIELDS(F) \
  F(u32, msg_num, 0, 4)    \
  F(u16, board, 4, 2)
TEV_MSGBASE_RECORD(GoldIdx, 6, GOLD_IDX_FIELDS)

#define GOLD_HDR_FIELDS(F)    \
  F(u32, msg_num, 0, 4)       \
  F(u32, reply_to, 4, 4)      \
  F(u32, see_also, 8, 4)      \
  F(u16, times_read, 12, 2)   \
  F(u32, start_block, 14, 4)  \
  F(u16, num_blocks, 18, 2)   \
  F(u16, dest_net, 20, 2)     \
  F(u16, dest_node, 22, 2)    \
  F(u16, orig_net, 24, 2)     \
  F(u16, orig_node, 26, 2)    \
  F(u8, dest_zone, 28, 1)     \
  F(u8, orig_zone, 29, 1)     \
  F(u16, cost, 30, 2)         \
  F(u16, msg_attr, 32, 2)     \
  F(u16, net_attr, 34, 2)     \
  F(u16, board, 36, 2)        \
  F(pstr, post_time, 38, 6)   \
  F(pstr, post_date, 44, 9)   \
  F(pstr, who_to, 53, 36)     \
  F(pstr, who_from, 89, 36)   \
  F(pstr, subject, 125, 73)
TEV_MSGBASE_RECORD(GoldHdr, 198, GOLD_HDR_FIELDS)

// Attributes of a posted Hudson / GoldBase message: private, local.
inline constexpr std::uint8_t kQbbsPrivateLocal = 0x48;

// --- JAM: .JHR (base header, message headers and subfields), .JDT, .JDX ----

#define JAM_BASE_FIELDS(F)       \
  F(bytes, signature, 0, 4)      \
  F(u32, date_created, 4, 4)     \
  F(u32, mod_counter, 8, 4)      \
  F(u32, active_msgs, 12, 4)     \
  F(u32, password_crc, 16, 4)    \
  F(u32, base_msg_num, 20, 4)    \
  F(reserved, reserved_24, 24, 1000)
// msg_info needs just the four bytes of active_msgs at offset 12. Behind this fixed start come
// message headers whose subfields vary in length, so the size of the .JHR file can't be checked as
// a multiple of one record size.
TEV_MSGBASE_RECORD(JamBaseHeader, 1024, JAM_BASE_FIELDS)

#define JAM_MSG_FIELDS(F)         \
  F(bytes, signature, 0, 4)       \
  F(u16, revision, 4, 2)          \
  F(u16, reserved_word, 6, 2)     \
  F(u32, subfield_len, 8, 4)      \
  F(u32, times_read, 12, 4)       \
  F(u32, msgid_crc, 16, 4)        \
  F(u32, reply_crc, 20, 4)        \
  F(u32, reply_to, 24, 4)         \
  F(u32, reply_first, 28, 4)      \
  F(u32, reply_next, 32, 4)       \
  F(u32, date_written, 36, 4)     \
  F(u32, date_received, 40, 4)    \
  F(u32, date_processed, 44, 4)   \
  F(u32, msg_num, 48, 4)          \
  F(u32, attribute, 52, 4)        \
  F(u32, attribute2, 56, 4)       \
  F(u32, txt_offset, 60, 4)       \
  F(u32, txt_len, 64, 4)          \
  F(u32, password_crc, 68, 4)     \
  F(u32, cost, 72, 4)
TEV_MSGBASE_RECORD(JamMsgHeader, 76, JAM_MSG_FIELDS)

#define JAM_SUBFIELD_FIELDS(F) \
  F(u16, lo_id, 0, 2)          \
  F(u16, hi_id, 2, 2)          \
  F(u32, dat_len, 4, 4)
TEV_MSGBASE_RECORD(JamSubfield, 8, JAM_SUBFIELD_FIELDS)

#define JAM_INDEX_FIELDS(F) \
  F(u32, user_crc, 0, 4)    \
  F(u32, hdr_offset, 4, 4)
TEV_MSGBASE_RECORD(JamIndex, 8, JAM_INDEX_FIELDS)

inline constexpr char kJamSignature[4] = {'J', 'A', 'M', '\0'};
// Single bits of the 32-bit `attribute` field, to be joined with OR: local and private together
// give 0x00000005.
inline constexpr std::uint32_t kJamLocal = 0x00000001;
inline constexpr std::uint32_t kJamPrivate = 0x00000004;
// Values for lo_id of a JamSubfield. Its 8 bytes are followed by dat_len bytes of data, so a
// sender name of 5 characters takes 13 bytes in the header file.
inline constexpr std::uint16_t kJamSenderName = 2;
inline constexpr std::uint16_t kJamReceiverName = 3;
inline constexpr std::uint16_t kJamSubject = 6;

// --- Squish: .SQD (base header and frames) and .SQI ------------------------

#define SQ_BASE_FIELDS(F)         \
  F(u16, len, 0, 2)               \
  F(u16, reserved_2, 2, 2)        \
  F(u32, num_msg, 4, 4)           \
  F(u32, high_msg, 8, 4)          \
  F(u32, skip_msg, 12, 4)         \
  F(u32, high_water, 16, 4)       \
  F(u32, uid, 20, 4)              \
  F(bytes, base_name, 24, 80)     \
  F(u32, begin_frame, 104, 4)     \
  F(u32, last_frame, 108, 4)      \
  F(u32, free_frame, 112, 4)      \
  F(u32, last_free_frame, 116, 4) \
  F(u32, end_frame, 120, 4)       \
  F(u32, max_msg, 124, 4)         \
  F(u16, keep_days, 128, 2)       \
  F(u16, sz_sqhdr, 130, 2)        \
  F(reserved, reserved_132, 132, 124)
// num_msg at offset 4 is the count msg_info reads. The frame fields are 32-bit file positions, so
// they can't point past 4 GiB.
TEV_MSGBASE_RECORD(SqBase, 256, SQ_BASE_FIELDS)

#define SQ_FRAME_FIELDS(F)     \
  F(u32, id, 0, 4)             \
  F(u32, next_frame, 4, 4)     \
  F(u32, prev_frame, 8, 4)     \
  F(u32, frame_length, 12, 4)  \
  F(u32, msg_length, 16, 4)    \
  F(u32, clen, 20, 4)          \
  F(u16, frame_type, 24, 2)    \
  F(u16, reserved_26, 26, 2)
TEV_MSGBASE_RECORD(SqFrame, 28, SQ_FRAME_FIELDS)

#define SQ_XMSG_FIELDS(F)        \
  F(u32, attr, 0, 4)             \
  F(text, from, 4, 36)           \
  F(text, to, 40, 36)            \
  F(text, subject, 76, 72)       \
  F(u16, orig_zone, 148, 2)      \
  F(u16, orig_net, 150, 2)       \
  F(u16, orig_node, 152, 2)      \
  F(u16, orig_point, 154, 2)     \
  F(u16, dest_zone, 156, 2)      \
  F(u16, dest_net, 158, 2)       \
  F(u16, dest_node, 160, 2)      \
  F(u16, dest_point, 162, 2)     \
  F(u16, date_written, 164, 2)   \
  F(u16, time_written, 166, 2)   \
  F(u16, date_arrived, 168, 2)   \
  F(u16, time_arrived, 170, 2)   \
  F(i16, utc_ofs, 172, 2)        \
  F(u32, reply_to, 174, 4)       \
  F(bytes, replies, 178, 36)     \
  F(u32, umsgid, 214, 4)         \
  F(bytes, ftsc_date, 218, 20)
TEV_MSGBASE_RECORD(SqXmsg, 238, SQ_XMSG_FIELDS)

#define SQ_INDEX_FIELDS(F) \
  F(u32, ofs, 0, 4)        \
  F(u32, umsgid, 4, 4)     \
  F(u32, hash, 8, 4)
TEV_MSGBASE_RECORD(SqIndex, 12, SQ_INDEX_FIELDS)

inline constexpr std::uint32_t kSqFrameId = 0xAFAE4453u;
// Bits of `attr` in SqXmsg, distinct so that they can be joined: private, local and valid uid give
// 0x00020101.
inline constexpr std::uint32_t kSqPrivate = 0x0001;
inline constexpr std::uint32_t kSqLocal = 0x0100;
// Bit 17 doesn't fit into 16 bits, so `attr` has to stay a u32. In the Squish format it says that
// the umsgid field holds a real id.
inline constexpr std::uint32_t kSqUidValid = 0x00020000;

// --- FidoNet stored message (*.MSG) ----------------------------------------

#define FIDO_MSG_FIELDS(F)     \
  F(text, from, 0, 36)         \
  F(text, to, 36, 36)          \
  F(text, subject, 72, 72)     \
  F(text, date, 144, 20)       \
  F(u16, times_read, 164, 2)   \
  F(u16, dest_node, 166, 2)    \
  F(u16, orig_node, 168, 2)    \
  F(u16, cost, 170, 2)         \
  F(u16, orig_net, 172, 2)     \
  F(u16, dest_net, 174, 2)     \
  F(u16, dest_zone, 176, 2)    \
  F(u16, orig_zone, 178, 2)    \
  F(u16, dest_point, 180, 2)   \
  F(u16, orig_point, 182, 2)   \
  F(u16, reply_to, 184, 2)     \
  F(u16, attr, 186, 2)         \
  F(u16, next_reply, 188, 2)
// One such header starts each *.MSG file, and the message's number is in the file name, not in a
// field. The reply links are 16 bits wide, so a number above 65,535 can't be stored in them.
TEV_MSGBASE_RECORD(FidoMsgHeader, 190, FIDO_MSG_FIELDS)

inline constexpr std::uint16_t kFidoPrivateLocal = 0x0101;

// --- Ezycom: AREA<s>\MH<b>.BBS, AREA<s>\MT<b>.BBS, MSGCOUNT.BBS, MSGFAST.BBS -

#define EZY_HDR_FIELDS(F)       \
  F(u16, prev_reply, 0, 2)      \
  F(u16, next_reply, 2, 2)      \
  F(u32, start_position, 4, 4)  \
  F(u32, message_length, 8, 4)  \
  F(u16, dest_net, 12, 2)       \
  F(u16, dest_node, 14, 2)      \
  F(u16, orig_net, 16, 2)       \
  F(u16, orig_node, 18, 2)      \
  F(u16, dest_zone, 20, 2)      \
  F(u16, orig_zone, 22, 2)      \
  F(u16, dest_point, 24, 2)     \
  F(u16, orig_point, 26, 2)     \
  F(u16, cost, 28, 2)           \
  F(u8, msg_attr, 30, 1)        \
  F(u8, net_attr, 31, 1)        \
  F(u8, ext_attr, 32, 1)        \
  F(u32, posted, 33, 4)         \
  F(u32, received, 37, 4)       \
  F(pstr, who_to, 41, 36)       \
  F(pstr, who_from, 77, 36)     \
  F(pstr, subject, 113, 73)
// Fields behind the single byte ext_attr sit at odd offsets, `posted` at 33 for example, so a
// plain struct with default alignment would not match the file.
TEV_MSGBASE_RECORD(EzyHeader, 186, EZY_HDR_FIELDS)

#define EZY_FAST_FIELDS(F)  \
  F(u32, to_crc, 0, 4)      \
  F(u16, area, 4, 2)        \
  F(u16, msg_num, 6, 2)
TEV_MSGBASE_RECORD(EzyFast, 8, EZY_FAST_FIELDS)

// One word of MSGCOUNT.BBS (area b at byte 2(b - 1)); the same shape is one
// board's word of the Hudson and GoldBase count tables.
#define MSG_COUNT_FIELDS(F) F(u16, count, 0, 2)
TEV_MSGBASE_RECORD(CountWord, 2, MSG_COUNT_FIELDS)

inline constexpr std::uint8_t kEzyPrivateLocal = 0x48;
// Bit 0 of msg_attr. It isn't part of kEzyPrivateLocal (0x48 is 0x40 + 0x08), so a message stored
// with that value doesn't read as deleted.
inline constexpr std::uint8_t kEzyDeleted = 0x01;  // message attribute: deleted

#undef TEV_MSGBASE_RECORD

// Byte offset of board b's word in the count tables.
inline constexpr std::int64_t hudson_board_offset(int b) { return HudsonInfo::Off::active + 2 * (b - 1); }
// Board 1 gives 12 and board 500 gives 1010. The range isn't checked here: board 0 would give 10,
// inside total_active, so msg_info calls board_in first.
inline constexpr std::int64_t gold_board_offset(int b) { return GoldInfo::Off::active + 2 * (b - 1); }
// This table has no totals in front, so area 1 is at 0 and area 300 at 598. The cast comes before
// the doubling, which keeps a very large area number from overflowing int; area 0 would give -2,
// hence the check in msg_info.
inline constexpr std::int64_t ezy_count_offset(int b) { return 2 * static_cast<std::int64_t>(b - 1); }

}  // namespace msgbase
