// The coded types of the configuration: the BBS software the system serves,
// the storage type of a file area's database and the type of a message
// area's base.  Declared once here; every comparison uses these names.
#pragma once

#include <cstdint>

// `bbs_type` of TEV_Config.  There is no type 7 and no type 14.
enum BbsType : std::int16_t {
  kBbsRemoteAccess202 = 0,
  kBbsSuperBbs = 1,
  kBbsQuickBbs276 = 2,
  kBbsRemoteAccess252 = 3,
  kBbsRemoteAccess111 = 4,
  kBbsQuickBbs285Hudson = 5,
  kBbsQuickBbs285GoldBase = 6,
  kBbsConcord = 8,
  kBbsProBoard = 9,
  kBbsLora240 = 10,
  kBbsMaximus202 = 11,
  kBbsMaximus301 = 12,
  kBbsLora299 = 13,
  kBbsEzycom = 15,
  kBbsTelegard302 = 16,
  kBbsTelegard309 = 17,
};
inline constexpr int kBbsTypeLimit = 18;  // codes are below this

// True for the sixteen codes that name a BBS type.
constexpr bool valid_bbs_type(int t) { return t >= 0 && t < kBbsTypeLimit && t != 7 && t != 14; }

// `storage_type` of TEV_FileAreaDef.
enum FileBaseType : std::int16_t {
  kFdbRemoteAccess = 0,
  kFdbConcord = 1,
  kFdbFilesBbs = 2,
  kFdbLora = 3,
  kFdbEzycom = 4,
  kFdbTelegard302 = 5,
  kFdbTelegard309 = 6,
};
inline constexpr int kFileBaseTypes = 7;

// `msg_base_type` of TEV_MsgAreaDef.
enum MsgBaseType : std::int16_t {
  kMsgHudson = 0,
  kMsgJam = 1,
  kMsgGoldBase = 2,
  kMsgSquish = 3,
  kMsgStarMsg = 4,  // one *.MSG file per message
  kMsgEzycom = 5,
};
inline constexpr int kMsgBaseTypes = 6;
