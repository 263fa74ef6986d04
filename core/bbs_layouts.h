// Record layouts of the BBS software's area definitions: the fields the
// import reads from each BBS type's file-area and message-area records.
// Only the fields that are read are listed; the rest of each record is the
// BBS's own.  Views are over a record read whole from the file
// (`Ra2FileArea<const codec::Record>`).
//
// Pascal strings (pstr) are given with their length byte: "pstr, name, 4, 41"
// is a length byte at 4 and up to 40 characters behind it.
#pragma once

#include "core/layout.h"

namespace bbs_layout {

#define TEV_BBS_VIEW(Name, FIELDS, Size)                                         \
  template <class R>                                                             \
  class Name : public layout::View<R> {                                          \
   public:                                                                       \
    static constexpr std::size_t kSize = Size;                                   \
    using layout::View<R>::View;                                                 \
    TEV_VIEW_LAYOUT(FIELDS)                                                      \
  };                                                                             \
  static_assert(layout::fits(Name<const codec::Record>::kFields, Size), #Name " fields overlap or leave the record");

// --- file areas ---------------------------------------------------------------

// RemoteAccess 2.02/2.52 FILES.RA.
#define RA2_FILE_AREA(F)          \
  F(i16, area_number, 0, 2)       \
  F(pstr, name, 4, 41)            \
  F(u8, attributes, 45, 1)        \
  F(pstr, path, 46, 41)           \
  F(u8, attributes2, 91, 1)       \
  F(u16, download_level, 138, 2)
TEV_BBS_VIEW(Ra2FileArea, RA2_FILE_AREA, 168)

// SuperBBS 1.17 FLSEARCH.BBS.
#define SBBS_FILE_AREA(F) \
  F(pstr, name, 0, 41)    \
  F(pstr, path, 61, 41)   \
  F(i16, level, 141, 2)   \
  F(pstr, list, 155, 41)
TEV_BBS_VIEW(SbbsFileArea, SBBS_FILE_AREA, 253)

// QuickBBS 2.76/2.85 FILECFG.DAT.
#define QBBS_FILE_AREA(F) \
  F(pstr, name, 0, 41)    \
  F(pstr, path, 67, 41)   \
  F(pstr, list, 134, 41)  \
  F(u16, level, 210, 2)
TEV_BBS_VIEW(QbbsFileArea, QBBS_FILE_AREA, 234)

// RemoteAccess 1.11 FILES.RA.
#define RA1_FILE_AREA(F) \
  F(pstr, name, 0, 31)   \
  F(pstr, path, 32, 41)  \
  F(u16, level, 114, 2)
TEV_BBS_VIEW(Ra1FileArea, RA1_FILE_AREA, 126)

// Concord 0.01 FAREAS.DAT; the record size is kept in CONFIG.DAT and is at
// least this.
#define CONCORD_FILE_AREA(F)     \
  F(u16, attributes, 4, 2)       \
  F(pstr, name, 8, 41)           \
  F(u16, level, 122, 2)          \
  F(u8, attributes2, 144, 1)     \
  F(pstr, path, 160, 41)         \
  F(pstr, database_path, 228, 83) \
  F(pstr, list, 311, 41)
TEV_BBS_VIEW(ConcordFileArea, CONCORD_FILE_AREA, 352)

// ProBoard 2.16 FILECFG.PRO.
#define PROBOARD_FILE_AREA(F) \
  F(text, name, 0, 40)        \
  F(text, list, 80, 80)       \
  F(text, path, 160, 80)      \
  F(u16, level, 240, 2)       \
  F(u8, cdrom, 246, 1)
TEV_BBS_VIEW(ProBoardFileArea, PROBOARD_FILE_AREA, 266)

// LoraBBS 2.40 SYSFILE.DAT.
#define LORA240_FILE_AREA(F) \
  F(text, name, 0, 40)       \
  F(text, path, 112, 39)     \
  F(text, list, 152, 40)     \
  F(u8, level, 205, 1)       \
  F(u8, flags, 533, 1)
TEV_BBS_VIEW(Lora240FileArea, LORA240_FILE_AREA, 640)

// LoraBBS 2.99 FILE.DAT.
#define LORA299_FILE_AREA(F) \
  F(text, name, 2, 40)       \
  F(text, tag, 130, 16)      \
  F(u16, level, 146, 2)      \
  F(text, path, 177, 39)     \
  F(u8, cdrom, 433, 1)       \
  F(u8, listing_only, 608, 1) \
  F(text, list, 610, 40)
TEV_BBS_VIEW(Lora299FileArea, LORA299_FILE_AREA, 738)

// EzyCom FILES.EZY; its paths are in the FILEPATH.EZY record it names
// (numbered from 1; 0 is an unused area).
#define EZYCOM_FILE_AREA(F)    \
  F(pstr, name, 0, 41)         \
  F(u16, path_record, 41, 2)   \
  F(i16, level, 43, 2)
TEV_BBS_VIEW(EzycomFileArea, EZYCOM_FILE_AREA, 128)

#define EZYCOM_FILE_PATH(F)    \
  F(pstr, path, 0, 61)         \
  F(pstr, list, 61, 74)        \
  F(u8, attributes2, 135, 1)   \
  F(u8, attributes, 145, 1)
TEV_BBS_VIEW(EzycomFilePath, EZYCOM_FILE_PATH, 256)

// Telegard 3.02/3.09g FAREAS.DAT; the list is a directory and a file name.
#define TELEGARD_FILE_AREA(F)  \
  F(pstr, name, 0, 41)         \
  F(pstr, list_name, 41, 18)   \
  F(pstr, path, 59, 46)        \
  F(u8, flags, 105, 1)         \
  F(pstr, list_dir, 328, 83)
TEV_BBS_VIEW(TelegardFileArea, TELEGARD_FILE_AREA, 411)

// --- message areas ------------------------------------------------------------

// RemoteAccess 2.02/2.52 MESSAGES.RA.
#define RA2_MSG_AREA(F)      \
  F(i16, board, 0, 2)        \
  F(pstr, name, 4, 41)       \
  F(u8, attributes, 47, 1)   \
  F(i16, level, 52, 2)       \
  F(pstr, path, 145, 61)
TEV_BBS_VIEW(Ra2MsgArea, RA2_MSG_AREA, 224)

// SuperBBS 1.17 BOARDS.BBS.
#define SBBS_MSG_AREA(F) \
  F(pstr, name, 0, 41)   \
  F(i16, level, 47, 2)
TEV_BBS_VIEW(SbbsMsgArea, SBBS_MSG_AREA, 70)

// QuickBBS 2.76/2.85 MSGCFG.DAT.
#define QBBS_MSG_AREA(F) \
  F(pstr, name, 0, 41)   \
  F(i16, level, 112, 2)
TEV_BBS_VIEW(QbbsMsgArea, QBBS_MSG_AREA, 148)

// RemoteAccess 1.11 MESSAGES.RA.
#define RA1_MSG_AREA(F) \
  F(pstr, name, 0, 41)  \
  F(i16, level, 48, 2)
TEV_BBS_VIEW(Ra1MsgArea, RA1_MSG_AREA, 128)

// Concord 0.01 MAREAS.DAT (record size from CONFIG.DAT, at least this).
#define CONCORD_MSG_AREA(F)  \
  F(u8, base_type, 8, 1)     \
  F(pstr, path, 9, 80)       \
  F(pstr, name, 89, 41)      \
  F(u8, board, 183, 1)       \
  F(i16, level, 191, 2)
TEV_BBS_VIEW(ConcordMsgArea, CONCORD_MSG_AREA, 193)

// ProBoard 2.16 MESSAGES.PB.
#define PROBOARD_MSG_AREA(F) \
  F(i16, board, 0, 2)        \
  F(i16, board2, 2, 2)       \
  F(text, name, 4, 40)       \
  F(u8, base_type, 87, 1)    \
  F(text, path, 88, 82)      \
  F(i16, level, 170, 2)
TEV_BBS_VIEW(ProBoardMsgArea, PROBOARD_MSG_AREA, 500)

// LoraBBS 2.40 SYSMSG.DAT.
#define LORA240_MSG_AREA(F)   \
  F(text, name, 0, 72)        \
  F(text, path, 72, 96)       \
  F(u8, attributes, 168, 1)   \
  F(u8, hudson_board, 205, 1) \
  F(u8, level, 206, 1)        \
  F(i16, goldbase_board, 483, 2)
TEV_BBS_VIEW(Lora240MsgArea, LORA240_MSG_AREA, 512)

// LoraBBS 2.99 MSG.DAT.
#define LORA299_MSG_AREA(F)  \
  F(text, name, 2, 40)       \
  F(i16, level, 146, 2)      \
  F(u16, base_type, 167, 2)  \
  F(text, path, 169, 128)    \
  F(i16, board, 297, 2)
TEV_BBS_VIEW(Lora299MsgArea, LORA299_MSG_AREA, 755)

// EzyCom MESSAGES.EZY.
#define EZYCOM_MSG_AREA(F) \
  F(pstr, name, 0, 131)    \
  F(i16, level, 131, 2)
TEV_BBS_VIEW(EzycomMsgArea, EZYCOM_MSG_AREA, 272)

// Telegard 3.02/3.09g MAREAS.DAT; the path is a directory and a base name.
#define TELEGARD_MSG_AREA(F) \
  F(pstr, name, 0, 41)       \
  F(pstr, path_dir, 41, 41)  \
  F(pstr, path_name, 82, 188) \
  F(u8, base_type, 270, 1)
TEV_BBS_VIEW(TelegardMsgArea, TELEGARD_MSG_AREA, 380)

#undef TEV_BBS_VIEW

}  // namespace bbs_layout
