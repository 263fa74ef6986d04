// Import of the BBS's areas into FILEAREA.TEV and MSGAREA.TEV for every BBS
// type, the merge rules, and the area-change step of a batch run.
#include "core/area_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bbsinfo.h"
#include "core/config.h"
#include "core/crc32.h"
#include "platform/dos_time.h"
#include "testing/bbs_fixtures.h"

namespace {

using namespace testing_support::bbs;

// Two file areas as the BBS defines them: an absolute path with a trailing
// backslash, a relative path in lower case, one with the second flag, one a
// CD-ROM area.
std::vector<FileAreaIn> two_file_areas() {
  return {
      {.name = "Games  ", .path = "c:\\files\\games\\", .list = "C:\\LISTS\\GAMES.BBS", .level = 20, .second = true,
       .number = 7, .tag = "games", .acs = "Normal"},
      {.name = "Utilities", .path = "files\\utils", .list = "C:\\LISTS\\UTILS.BBS", .level = 30, .cd = true,
       .alt = true, .alt_list = "C:\\LISTS\\UTILS.CDB", .tag = "UTILS", .acs = "sysop"},
  };
}

// Expected result of one imported file area. The values are the raw stored numbers, so changing an
// enum value in core/bbs_types.h makes rows fail here instead of silently changing what existing
// files mean.
struct FileOut {
  int storage;
  const char* list;
  // Wider than 16 signed bits because Telegard areas are expected at 65535, while named Maximus
  // levels are small numbers.
  std::int32_t level;
  int flags;  // bits 0x01 and 0x02
  int bbs_area;
};

// One BBS type with the results expected for the two areas of two_file_areas(). The input is the
// same for each type; the differences between rows come from what that BBS's record can express.
struct FileTypeCase {
  int type;
  FileOut a1, a2;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failure names the BBS type instead of dumping the bytes of the struct.
void PrintTo(const FileTypeCase& c, std::ostream* os) { *os << "bbs_type " << c.type; }

class FileAreasOfEveryType : public ::testing::TestWithParam<FileTypeCase> {};

// Writes the two areas in the format of the BBS type, imports them into an empty FILEAREA.TEV and
// compares both appended records. As no live records exist beforehand, both start from the
// template.
TEST_P(FileAreasOfEveryType, ImportIntoFileAreaTev) {
  const FileTypeCase& c = GetParam();
  BbsConfig env(c.type);
  ASSERT_TRUE(env.ok);
  // The template carries 0x02 on purpose: the import has to clear it when the BBS area lacks the
  // second flag, while 0x04 has to survive. The list name and the sort setting show what remains
  // when a BBS defines neither.
  env.set_template([](TEV_FileAreaDef& t) {
    t.set_list_file("TEMPLATE.LST");
    t.set_do_sort(1);
    t.set_area_flags(0x04 | 0x02);
  });
  write_file_areas(env.box, "BBS", c.type, two_file_areas());

  ASSERT_EQ(update_file_areas(env.cfg), 1) << env.log();
  ASSERT_EQ(env.count(kFileAreas), 2);
  const FileOut* want[] = {&c.a1, &c.a2};
  const char* names[] = {"Games", "Utilities"};
  const char* paths[] = {"C:\\FILES\\GAMES\\", "C:\\BBS\\FILES\\UTILS\\"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i + 1);
    TEV_FileAreaDef r = env.file_area(i + 1);
    EXPECT_EQ(r.area_name(), names[i]);
    EXPECT_EQ(r.download_path(), paths[i]);
    EXPECT_EQ(r.storage_type(), want[i]->storage);
    EXPECT_EQ(r.list_file(), want[i]->list);
    EXPECT_EQ(r.access_level(), want[i]->level);
    EXPECT_EQ(r.area_flags(), 0x04 | want[i]->flags);  // the template's other bits stay
    EXPECT_EQ(r.bbs_area(), want[i]->bbs_area);
    EXPECT_EQ(r.do_sort(), 1);
    EXPECT_FALSE(r.deleted());
    if (c.type == 13) {
      const char* tags[] = {"games", "UTILS"};
      EXPECT_EQ(r.lora_tag(), tags[i]);
      // The expected CRC is computed from the tag as written, lower case included, because the
      // stored tag keeps its case.
      EXPECT_EQ(r.lora_tag_crc(), Crc32::crc32_upper_raw(tags[i]));
    } else {
      // Types without tags must leave both tag fields blank; read_file_area() clears them before
      // each record.
      EXPECT_EQ(r.lora_tag(), "");
      EXPECT_EQ(r.lora_tag_crc(), 0u);
    }
  }
  EXPECT_EQ(run_error_count(), 0) << env.log();
}

const char* const kGames = "C:\\LISTS\\GAMES.BBS";
const char* const kUtils = "C:\\LISTS\\UTILS.BBS";

// Types 0 and 3 keep TEMPLATE.LST because their records hold no list name, and of the two just
// type 3 takes over area number 7; its second area has none and falls back to position 2. Type 4
// builds FILES.<n> in the CD-ROM path. Types 11 and 12 translate the access names, Normal to 2 and
// sysop to 10. Types 8 and 13 show the alternate storage: the second Concord area points at its
// database, the second LoraBBS 2.99 area is listing-only.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, FileAreasOfEveryType,
    ::testing::Values(
        FileTypeCase{0, {0, "TEMPLATE.LST", 20, 0x02, 1}, {0, "TEMPLATE.LST", 30, 0x01, 2}},
        FileTypeCase{3, {0, "TEMPLATE.LST", 20, 0x02, 7}, {0, "TEMPLATE.LST", 30, 0x01, 2}},
        FileTypeCase{1, {2, kGames, 20, 0, 1}, {2, kUtils, 30, 0, 2}},
        FileTypeCase{2, {2, kGames, 20, 0, 1}, {2, kUtils, 30, 0, 2}},
        FileTypeCase{5, {2, kGames, 20, 0, 1}, {2, kUtils, 30, 0, 2}},
        FileTypeCase{6, {2, kGames, 20, 0, 1}, {2, kUtils, 30, 0, 2}},
        FileTypeCase{4, {2, "C:\\CDROM\\FILES.1", 20, 0, 1}, {2, "C:\\CDROM\\FILES.2", 30, 0, 2}},
        FileTypeCase{8, {2, kGames, 20, 0x02, 1}, {1, "C:\\LISTS\\UTILS.CDB", 30, 0x01, 2}},
        FileTypeCase{9, {2, kGames, 20, 0, 1}, {2, kUtils, 30, 0x01, 2}},
        FileTypeCase{10, {2, kGames, 20, 0, 1}, {2, kUtils, 30, 0x01, 2}},
        FileTypeCase{11, {2, kGames, 2, 0, 1}, {2, kUtils, 10, 0x01, 2}},
        FileTypeCase{12, {2, kGames, 2, 0, 1}, {2, kUtils, 10, 0x01, 2}},
        FileTypeCase{13, {3, kGames, 20, 0, 1}, {2, kUtils, 30, 0x01, 2}},
        FileTypeCase{15, {4, kGames, 20, 0x02, 1}, {4, kUtils, 30, 0x01, 2}},
        FileTypeCase{16, {5, kGames, 65535, 0, 1}, {5, kUtils, 65535, 0x01, 2}},
        FileTypeCase{17, {6, kGames, 65535, 0, 1}, {6, kUtils, 65535, 0x01, 2}}));

// Expected result of one message area. A level of -1 is the 16-bit word 0xFFFF read as signed, as
// the Telegard rows show.
struct MsgOut {
  const char* name;
  const char* path;
  int level;
  int base;
  int board;
};

// Unlike the file areas, each type brings its own inputs, since the code for the message base and
// the board numbers mean something different in each format.
struct MsgTypeCase {
  int type;
  MsgAreaIn m1, m2;
  MsgOut e1, e2;
};

void PrintTo(const MsgTypeCase& c, std::ostream* os) { *os << "bbs_type " << c.type; }

class MsgAreasOfEveryType : public ::testing::TestWithParam<MsgTypeCase> {};

// Imports two message areas into a fresh MSGAREA.TEV. The count must come out as exactly 2 even
// though a fresh file already holds a blank record, which the first area therefore fills.
TEST_P(MsgAreasOfEveryType, ImportIntoMsgAreaTev) {
  const MsgTypeCase& c = GetParam();
  BbsConfig env(c.type);
  ASSERT_TRUE(env.ok);
  write_msg_areas(env.box, "BBS", c.type, {c.m1, c.m2});

  ASSERT_EQ(update_msg_areas(env.cfg), 1) << env.log();
  ASSERT_EQ(env.count(kMsgAreas), 2);
  const MsgOut* want[] = {&c.e1, &c.e2};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i + 1);
    TEV_MsgAreaDef r = env.msg_area(i + 1);
    EXPECT_EQ(r.msg_area_name(), want[i]->name);
    EXPECT_EQ(r.msg_path(), want[i]->path);
    EXPECT_EQ(r.msg_level(), want[i]->level);
    EXPECT_EQ(r.msg_base_type(), want[i]->base);
    EXPECT_EQ(r.msg_board(), want[i]->board);
    EXPECT_EQ(r.msg_deleted(), 0);
  }
  EXPECT_EQ(run_error_count(), 0) << env.log();
}

// Common inputs: a Hudson-like first area and a second area with a base path.
MsgAreaIn m(std::string name, std::string path, int level, int code, int board = 0, int board2 = 0) {
  // Fields left out stay at the defaults of MsgAreaIn. The code is passed in the BBS's own
  // numbering, not as a MsgBaseType.
  return {.name = std::move(name), .path = std::move(path), .level = level, .code = code, .board = board,
          .board2 = board2};
}
MsgAreaIn maximus(std::string name, std::string path, std::string acs, std::string style) {
  // Maximus areas describe level and base as words, so the numeric level and code are left at
  // their defaults here.
  return {.name = std::move(name), .path = std::move(path), .acs = std::move(acs), .style = std::move(style)};
}
// No closing backslash: finish_msg_area() strips it from base paths and puts one back just for
// *.MSG areas, which are directories. That is why the Maximus rows spell out their own path.
const char* const kSysop = "C:\\MSG\\SYSOP";

// Rows worth tracing: type 9 gives boards 3 and 9 and expects 9, as a positive second board wins;
// its second area is JAM, so board 4 is ignored and position 2 is used. Type 10 has 0x40 set and
// no boards, giving Squish (3). Type 13 maps code 6 to GoldBase (2) and keeps board 12, while code
// 0 is JAM and drops it. Type 16 passes code 9, which is unknown and becomes 10.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, MsgAreasOfEveryType,
    ::testing::Values(
        MsgTypeCase{0, m("General  ", "", 10, 0, 5), m("Sysop", "c:\\msg\\sysop\\", 100, 0x80),
                    {"General", "", 10, 0, 1}, {"Sysop", kSysop, 100, 1, 2}},
        MsgTypeCase{3, m("General", "", 10, 0, 5), m("Sysop", "c:\\msg\\sysop", 100, 0x80, 0),
                    {"General", "", 10, 0, 5}, {"Sysop", kSysop, 100, 1, 2}},
        MsgTypeCase{1, m("General", "", 10, 0), m("Sysop", "", 100, 0), {"General", "", 10, 0, 1},
                    {"Sysop", "", 100, 0, 2}},
        MsgTypeCase{2, m("General", "", 10, 0), m("Sysop", "", 100, 0), {"General", "", 10, 0, 1},
                    {"Sysop", "", 100, 0, 2}},
        MsgTypeCase{4, m("General", "", 10, 0), m("Sysop", "", 100, 0), {"General", "", 10, 0, 1},
                    {"Sysop", "", 100, 0, 2}},
        MsgTypeCase{5, m("General", "", 10, 0), m("Sysop", "", 100, 0), {"General", "", 10, 0, 1},
                    {"Sysop", "", 100, 0, 2}},
        MsgTypeCase{6, m("General", "", 10, 0), m("Sysop", "", 100, 0), {"General", "", 10, 2, 1},
                    {"Sysop", "", 100, 2, 2}},
        MsgTypeCase{8, m("General", "", 10, 0, 7), m("Sysop", "c:\\msg\\sysop\\", 100, 3),
                    {"General", "", 10, 0, 7}, {"Sysop", kSysop, 100, 3, 2}},
        MsgTypeCase{9, m("General", "", 10, 0, 3, 9), m("Sysop", "C:\\MSG\\SYSOP", 100, 3, 4),
                    {"General", "", 10, 0, 9}, {"Sysop", kSysop, 100, 1, 2}},
        MsgTypeCase{10, m("General", "", 10, 0, 4), m("Sysop", "C:\\MSG\\SYSOP", 100, 0x40),
                    {"General", "", 10, 0, 4}, {"Sysop", kSysop, 100, 3, 2}},
        MsgTypeCase{13, m("General", "", 10, 6, 12), m("Sysop", "C:\\MSG\\SYSOP", 100, 0, 12),
                    {"General", "", 10, 2, 12}, {"Sysop", kSysop, 100, 1, 2}},
        MsgTypeCase{15, m("General", "", 10, 0), m("Sysop", "", 100, 0), {"General", "", 10, 5, 1},
                    {"Sysop", "", 100, 5, 2}},
        MsgTypeCase{16, m("General", "C:\\MSG\\GENERAL", 10, 1), m("Sysop", "C:\\MSG\\SYSOP", 100, 9),
                    {"General", "C:\\MSG\\GENERAL", -1, 1, 1}, {"Sysop", kSysop, -1, 10, 2}},
        MsgTypeCase{17, m("General", "C:\\MSG\\GENERAL", 10, 2), m("Sysop", "C:\\MSG\\SYSOP", 100, 1),
                    {"General", "C:\\MSG\\GENERAL", -1, 3, 1}, {"Sysop", kSysop, -1, 1, 2}},
        MsgTypeCase{11, maximus("General", "c:\\msg\\general", "Normal", "Squish"),
                    maximus("Sysop", "C:\\MSG\\SYSOP", "Sysop", "*.MSG"),
                    {"General", "C:\\MSG\\GENERAL", 2, 3, 1}, {"Sysop", "C:\\MSG\\SYSOP\\", 10, 4, 2}},
        MsgTypeCase{12, maximus("General", "c:\\msg\\general", "Normal", "Squish"),
                    maximus("Sysop", "C:\\MSG\\SYSOP", "Sysop", "*.MSG"),
                    {"General", "C:\\MSG\\GENERAL", 2, 3, 1}, {"Sysop", "C:\\MSG\\SYSOP\\", 10, 4, 2}}));

// --- merge rules ----------------------------------------------------------

std::vector<FileAreaIn> ra_areas(int n, const std::string& prefix = "Area ") {
  // Builds n plain areas, "Area 1" at C:\F1 and so on. No flag is set, so importing them must
  // clear both imported flag bits.
  std::vector<FileAreaIn> v;
  for (int i = 1; i <= n; ++i) v.push_back({.name = prefix + std::to_string(i), .path = "C:\\F" + std::to_string(i)});
  return v;
}

void add_file_area(BbsConfig& env, const std::string& name, bool deleted = false) {
  // The callback gets the generic record type; the cast holds because the buffer appended for
  // kFileAreas is a TEV_FileAreaDef.
  env.append(kFileAreas, [&](codec::Record& rec) {
    auto& r = static_cast<TEV_FileAreaDef&>(rec);
    r.set_area_name(name);
    r.set_download_path("C:\\OLD\\");
    r.set_do_sort(1);
    r.set_days_old(90);
    // 0x04 has to outlive the merge, whereas 0x01 belongs to the BBS and must go when a live
    // record is matched by an area without the CD flag.
    r.set_area_flags(0x04 | 0x01);
    r.set_deleted(deleted);
  });
}
// Writes MSGAREA.TEV whole: one record per name, deleted where marked.
void set_msg_areas(BbsConfig& env, const std::vector<std::pair<const char*, bool>>& areas) {
  std::string bytes;
  for (const auto& [name, deleted] : areas) {
    TEV_MsgAreaDef r;
    r.set_msg_area_name(name);
    // A level that no source area uses, so a value left over from the old record would be noticed.
    r.set_msg_level(33);
    r.set_msg_deleted(deleted ? 1 : 0);
    // The file is just the records back to back without a header, so the raw bytes can be joined
    // in memory and written in one go.
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  env.box.write("TEV/MSGAREA.TEV", bytes);
}

// Ten live records meet eight areas: records 1 to 8 get new names but keep their own settings,
// while 9 and 10 keep their names and are marked deleted.
TEST(AreaMerge, FewerFileAreasKeepSettingsAndMarkTheRestDeleted) {
  BbsConfig env(0);
  ASSERT_TRUE(env.ok);
  for (int i = 1; i <= 10; ++i) add_file_area(env, "Old " + std::to_string(i));
  write_file_areas(env.box, "BBS", 0, ra_areas(8));
  // A packed DOS date: year offset 30, month 2, day 3, which is 15360 + 64 + 3 = 15427.
  const std::uint16_t date = static_cast<std::uint16_t>((30 << 9) | (2 << 5) | 3);
  // Must come after write_file_areas(), because writing the file sets its time anew.
  ASSERT_TRUE(dos::set_file_time("C:\\BBS\\FILES.RA", date, 0x1234));

  ASSERT_EQ(update_file_areas(env.cfg), 1);
  EXPECT_EQ(env.count(kFileAreas), 10);  // the count stays until the compaction
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    TEV_FileAreaDef r = env.file_area(i);
    EXPECT_EQ(r.deleted(), i > 8);
    EXPECT_EQ(r.area_name(), i <= 8 ? "Area " + std::to_string(i) : "Old " + std::to_string(i));
    EXPECT_EQ(r.do_sort(), 1);
    EXPECT_EQ(r.days_old(), 90);
    EXPECT_EQ(r.area_flags(), i <= 8 ? 0x04 : 0x05);  // the BBS clears the CD bit
  }
  // The import itself puts the source's date and time into the header in memory; nothing has been
  // saved at this point.
  EXPECT_EQ(env.cfg.header.file_area_date(), date);
  EXPECT_EQ(env.cfg.header.file_area_time(), 0x1234);
}

// Three live records meet two areas. For message areas the count drops at once, in contrast to
// file areas, where it stays.
TEST(AreaMerge, OneMessageAreaFewerLowersTheCount) {
  BbsConfig env(1);
  ASSERT_TRUE(env.ok);
  set_msg_areas(env, {{"A", false}, {"B", false}, {"C", false}});
  ASSERT_EQ(env.count(kMsgAreas), 3);
  write_msg_areas(env.box, "BBS", 1, {{.name = "New A"}, {.name = "New B"}});
  ASSERT_EQ(update_msg_areas(env.cfg), 1);
  EXPECT_EQ(env.cfg.count(kMsgAreas), 2);
  EXPECT_EQ(env.msg_area(2).msg_area_name(), "New B");
  EXPECT_EQ(env.msg_area(2).msg_level(), 0);  // the level is the BBS's
  // The deleted record stays in the file until the compaction.
  env.cfg.open_config_file(kMsgAreas);
  // The merge left the count at 2, so it is put back to 3 before the third record is read from the
  // file.
  env.cfg.set_count(kMsgAreas, 3);
  ASSERT_EQ(env.cfg.read_config_record(kMsgAreas, 3), 1);
  EXPECT_EQ(env.cfg.msg_area().msg_deleted(), 1);
  EXPECT_EQ(env.cfg.msg_area().msg_area_name(), "C");
  env.cfg.close_config_file(kMsgAreas);
}

// Uses Maximus because a section there may leave out settings, which is where values of the
// previous area could leak into the next.
TEST(AreaMerge, EveryAreaStartsFromTheTemplate) {
  BbsConfig env(12);
  ASSERT_TRUE(env.ok);
  env.set_template([](TEV_FileAreaDef& t) {
    t.set_list_file("TEMPLATE.LST");
    t.set_access_level(99);
    t.set_days_old(45);
    t.set_area_flags(0x04);
  });
  // The first area sets list, level and CD flag; the second gives none of them, so its list, level
  // and flags must come from the template.
  write_file_areas(env.box, "BBS", 12,
                   {{.name = "First", .path = "C:\\A", .list = "C:\\A.LST", .cd = true, .acs = "Sysop"},
                    {.name = "Second", .path = "C:\\B"}});
  ASSERT_EQ(update_file_areas(env.cfg), 1);
  TEV_FileAreaDef second = env.file_area(2);
  EXPECT_EQ(second.list_file(), "TEMPLATE.LST");
  EXPECT_EQ(second.access_level(), 99);
  EXPECT_EQ(second.area_flags(), 0x04);
  EXPECT_EQ(second.days_old(), 45);
  EXPECT_EQ(second.bbs_area(), 2);
  // The first area's "Sysop" became 10, so the 99 of the second area is not simply a level that
  // was never imported.
  EXPECT_EQ(env.file_area(1).access_level(), 10);
}

// Record 2 is deleted, so the areas go into records 1 and 3 and the third area is appended as
// record 4.
TEST(AreaMerge, DeletedRecordsArePassedOver) {
  BbsConfig env(0);
  ASSERT_TRUE(env.ok);
  add_file_area(env, "Old 1");
  add_file_area(env, "Old 2", true);
  add_file_area(env, "Old 3");
  write_file_areas(env.box, "BBS", 0, ra_areas(3));
  ASSERT_EQ(update_file_areas(env.cfg), 1);
  EXPECT_EQ(env.file_area(1).area_name(), "Area 1");
  EXPECT_EQ(env.file_area(2).area_name(), "Old 2");
  EXPECT_TRUE(env.file_area(2).deleted());
  EXPECT_EQ(env.file_area(3).area_name(), "Area 2");
  EXPECT_EQ(env.file_area(3).days_old(), 90);
  EXPECT_EQ(env.file_area(4).area_name(), "Area 3");  // appended
  EXPECT_EQ(env.count(kFileAreas), 4);

  // Message areas: the count ends at the last record used.
  set_msg_areas(env, {{"A", false}, {"B", true}, {"C", false}, {"D", false}});
  // Two areas fill records 1 and 3. Record 4 is live but left over, so the last record in use is
  // 3, and the count ends there although deleted record 2 lies below it.
  write_msg_areas(env.box, "BBS", 0, {{.name = "New A"}, {.name = "New C"}});
  ASSERT_EQ(update_msg_areas(env.cfg), 1);
  EXPECT_EQ(env.cfg.count(kMsgAreas), 3);
  EXPECT_EQ(env.msg_area(3).msg_area_name(), "New C");
}

// Each case must return 0, leave FILEAREA.TEV byte for byte as it was, keep the stored date and
// time, and log its reason.
TEST(AreaMerge, FailedImportsChangeNothing) {
  struct Case {
    const char* what;
    std::string files_ra;  // the BBS file; "-" for none
    const char* log;
  };
  // One whole record. The last case adds the first 50 bytes of another, so the reader gets a valid
  // area first and meets the cut afterwards; nothing may have been written by then.
  const std::string one = file_record(0, {.name = "One"});
  const Case cases[] = {
      {"no source", "-", "! Unable to open 'C:\\BBS\\FILES.RA' - (No such file or directory)"},
      {"no areas while records exist", "", "! [IMPORT] No file areas found in 'C:\\BBS\\FILES.RA'"},
      {"last record cut short", one + one.substr(0, 50), "! [IMPORT] Last record of 'C:\\BBS\\FILES.RA' is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh configuration for each case keeps the files and log lines of one from satisfying the
    // next.
    BbsConfig env(0);
    ASSERT_TRUE(env.ok);
    add_file_area(env, "Old 1");
    add_file_area(env, "Old 2");
    if (c.files_ra != "-") env.box.write("BBS/FILES.RA", c.files_ra);
    // Arbitrary marks that a real source file would not have, so an overwritten date shows up.
    env.cfg.header.set_file_area_date(1234);
    env.cfg.header.set_file_area_time(5678);
    const std::string before = env.box.read("TEV/FILEAREA.TEV");
    EXPECT_EQ(update_file_areas(env.cfg), 0);
    EXPECT_EQ(env.box.read("TEV/FILEAREA.TEV"), before);
    EXPECT_EQ(env.cfg.header.file_area_date(), 1234);
    EXPECT_EQ(env.cfg.header.file_area_time(), 5678);
    EXPECT_NE(env.log().find(c.log), std::string::npos) << env.log();
  }
}

// An empty source is refused just when it would wipe out existing areas; here there are none to
// lose.
TEST(AreaMerge, EmptySourceWithOnlyABlankRecord) {
  // A fresh MSGAREA.TEV holds one blank record: an empty source is then no
  // damage, the import goes through and stores the date.
  BbsConfig env(0);
  ASSERT_TRUE(env.ok);
  env.box.write("BBS/MESSAGES.RA", "");
  ASSERT_EQ(update_msg_areas(env.cfg), 1);
  EXPECT_EQ(env.cfg.count(kMsgAreas), 0);
  // The source was written a moment ago, so any date taken from it is nonzero.
  EXPECT_NE(env.cfg.header.msg_area_date(), 0);
}

}  // namespace
