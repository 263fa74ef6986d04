// Reading the BBS's area definitions: path rules, level names, Maximus
// control files with INCLUDE, damaged records and the change test.
#include "core/bbsinfo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "platform/dos_time.h"
#include "testing/bbs_fixtures.h"

namespace {

using namespace testing_support::bbs;

// Reads until read_file_area returns false. That covers the normal end and a failed read alike, so
// a test that must tell them apart asks file_read_failed() afterwards.
std::vector<TEV_FileAreaDef> read_all_file_areas(BBSInfo& info) {
  std::vector<TEV_FileAreaDef> out;
  TEV_FileAreaDef a;
  while (info.read_file_area(a)) out.push_back(a);
  return out;
}
std::vector<TEV_MsgAreaDef> read_all_msg_areas(BBSInfo& info) {
  std::vector<TEV_MsgAreaDef> out;
  TEV_MsgAreaDef m;
  while (info.read_msg_area(m)) {
    out.push_back(m);
    // Empties the record before the next read, so nothing of one area can show up in the one after
    // it.
    m.clear();
  }
  return out;
}

// --- paths --------------------------------------------------------------

struct PathCase {
  // The path as the area definition holds it.
  const char* in;
  // The path the reader has to hand back for it.
  const char* out;
};

TEST(BbsInfoPaths, DownloadPaths) {
  BbsConfig env(0);
  ASSERT_TRUE(env.ok);
  // FILES\UTILS exists both here and under the TEV directory, so the case that names it shows
  // which of the two wins. HEREONLY exists under TEV alone and shows the second choice.
  env.box.mkdir("BBS/FILES/UTILS");
  env.box.mkdir("TEV/FILES/UTILS");  // the current directory is the TEV directory
  env.box.mkdir("TEV/FILES/HEREONLY");
  const PathCase cases[] = {
      {"", ""},                                           // stays empty, never the BBS directory
      {"\\", ""},                                         // never the root
      {"c:\\files\\games\\", "C:\\FILES\\GAMES\\"},        // upper case, one backslash
      {"D:\\NOWHERE", "D:\\NOWHERE\\"},                   // a drive is never prefixed
      {"files\\utils", "C:\\BBS\\FILES\\UTILS\\"},         // BBS directory before the current one
      {"files\\hereonly", "FILES\\HEREONLY\\"},           // found only as given
      {"FILES\\UPLOAD", "C:\\BBS\\FILES\\UPLOAD\\"},       // found nowhere
      {"\\FILES\\UPLOAD\\", "C:\\BBS\\FILES\\UPLOAD\\"},   // leading backslash dropped first
      {"/tmp", "C:\\BBS\\TMP\\"},                       // a '/' is a DOS separator, never a host path
  };
  std::vector<FileAreaIn> areas;
  // Each case becomes one area of a single source, in table order, so area i of the result belongs
  // to case i.
  for (const PathCase& c : cases) areas.push_back({.name = "A", .path = c.in});
  write_file_areas(env.box, "BBS", 0, areas);

  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_file_areas(), 1);
  auto got = read_all_file_areas(info);
  // Must stop the test on a mismatch, because the loop below indexes the table with positions of
  // the result.
  ASSERT_EQ(got.size(), std::size(cases));
  // The input path is printed on failure, since the index alone would not say which rule broke.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].download_path(), cases[i].out) << cases[i].in;
}

struct MsgPathCase {
  int code;  // LoraBBS 2.99 type word: 0 JAM, 1 Squish, 3 *.MSG, 5 Hudson
  const char* in;
  const char* out;
};

TEST(BbsInfoPaths, MessageBasePaths) {
  BbsConfig env(13);
  ASSERT_TRUE(env.ok);
  // The three bases are empty files: the expected paths depend on whether a file of that name is
  // there, not on what it holds. A message path is looked up by the base's file, where a download
  // path is looked up as a directory.
  env.box.write("BBS/MSG/SYSOP.SQD", "");
  env.box.write("BBS/JAM/BASE.JHR", "");
  env.box.write("TEV/JAM/HERE.JHR", "");
  const MsgPathCase cases[] = {
      {1, "msg\\sysop", "C:\\BBS\\MSG\\SYSOP"},      // found under the BBS directory, no .SQD
      {1, "msg\\none", "MSG\\NONE"},                  // found nowhere: kept as it was
      {0, "jam\\base\\", "C:\\BBS\\JAM\\BASE"},       // JAM tested with .JHR
      {0, "jam\\here", "JAM\\HERE"},                  // only as given
      {0, "C:\\MSG\\GEN\\", "C:\\MSG\\GEN"},          // a drive stays
      {3, "c:\\msg\\net", "C:\\MSG\\NET\\"},          // *.MSG ends in a backslash
      {5, "", ""},                                    // Hudson: no path
  };
  std::vector<MsgAreaIn> areas;
  // The type code goes into the record with the path, because the same text is tested and closed
  // differently for each base type: JAM and Squish paths lose a closing backslash, *.MSG paths
  // gain one.
  for (const MsgPathCase& c : cases) areas.push_back({.name = "M", .path = c.in, .code = c.code});
  write_msg_areas(env.box, "BBS", 13, areas);

  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_msg_areas(), 1);
  auto got = read_all_msg_areas(info);
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].msg_path(), cases[i].out) << cases[i].in;
}

// --- level names ----------------------------------------------------------

TEST(BbsInfoLevels, NamesAreComparedWholeWithoutCase) {
  // Disgrace is a real level with the value 0, so an unknown name has to give nullopt and not 0.
  // The failing names cover a trailing blank, an empty text, a mere beginning of a name (PRIV of
  // Privil) and a number.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"normal", 2},  {"NoRmAl", 2},  {"SYSOP", 10},         {"hidden", 11},  {"Twit", -2},
      {"ASSTSYSOP", 8}, {"Disgrace", 0}, {"Privil", 4},       {"Normal ", std::nullopt},
      {"", std::nullopt}, {"PRIV", std::nullopt}, {"100", std::nullopt},
  };
  for (const auto& [name, level] : cases) EXPECT_EQ(BBSInfo::parse_access_level(name), level) << name;
}

// --- Maximus control files ----------------------------------------------

TEST(BbsInfoMaximus, KeywordLines) {
  BbsConfig env(12);
  ASSERT_TRUE(env.ok);
  // Both texts are longer than the fields they go to: 200 characters for the name and the download
  // path, 400 for the list file.
  const std::string long_text(200, 'x');
  const std::string longer(400, 'x');
  env.box.write("BBS/FILEAREA.CTL",
                "% FileArea definitions follow\r\n"
                "FileArea 1\r\n"
                "  Desc Games\tand more\t \r\n"   // the key ends at the first blank or tab
                "  ACS Sysop\r\n"
                "  Type Slow cd\r\n"
                "  Download c:\\files\\games\r\n"
                "  Orphan\r\n"                               // no value: passed over
                "End FileArea\r\n"
                "FileArea 2\r\n"
                "  Desc " + long_text + "\r\n"
                "  ACS Normal/1234\r\n"                      // not a level name
                "  Download c:\\" + long_text + "\r\n"
                "  FileList c:\\lists\\" + longer + "\r\n"
                "End FileArea\r\n");
  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_file_areas(), 1);
  // Opening a control file writes its expanded text to this work file, which stays until
  // close_file_areas removes it. The areas are therefore read before the close.
  EXPECT_TRUE(env.box.exists("WORK/MAXTMP.TEV"));
  auto got = read_all_file_areas(info);
  info.close_file_areas();
  EXPECT_FALSE(env.box.exists("WORK/MAXTMP.TEV"));

  // The comment line opens a section that the real one continues.
  ASSERT_EQ(got.size(), 2u);
  // Blanks and tabs at the end of a value are dropped, but the tab inside it stays.
  EXPECT_EQ(got[0].area_name(), "Games\tand more");
  // The word Sysop gives the same level 10 as in the level name test.
  EXPECT_EQ(got[0].access_level(), 10);
  // The mask looks at the two lowest flag bits alone; for this area the lower one is set and the
  // other is clear.
  EXPECT_EQ(got[0].area_flags() & 0x03, 0x01);
  EXPECT_EQ(got[0].download_path(), "C:\\FILES\\GAMES\\");
  EXPECT_EQ(got[0].storage_type(), 2);
  // The section opened by the comment line takes no number of its own, so the first real area is
  // still 1.
  EXPECT_EQ(got[0].bbs_area(), 1);

  // Values are cut at their fields; the path keeps its closing backslash.
  EXPECT_EQ(got[1].area_name(), std::string(40, 'x'));
  // A level that cannot be read falls back to the hidden level; the area itself is still imported.
  EXPECT_EQ(got[1].access_level(), BBSInfo::kHiddenLevel);
  // 3 characters of drive and root, 124 of the name and the closing backslash make 128, the
  // longest download path. The text is cut one character early to leave room for the backslash.
  EXPECT_EQ(got[1].download_path(), "C:\\" + std::string(124, 'X') + "\\");
  // The 9 characters of the directory and 319 of the name fill the field at 328. Unlike the
  // download path, this text keeps its lower case.
  EXPECT_EQ(got[1].list_file(), "c:\\lists\\" + std::string(319, 'x'));
  EXPECT_EQ(got[1].bbs_area(), 2);
  // The log names the area by its already shortened description, so the search stops after a few
  // of its characters.
  EXPECT_NE(env.log().find("[IMPORT] Unknown access level 'Normal/1234' of file area 'xxxx"), std::string::npos);
  // An unknown level is only noted in the log and does not count as an error of the run.
  EXPECT_EQ(run_error_count(), 0);
}

TEST(BbsInfoMaximus, MessageStyles) {
  BbsConfig env(11);
  ASSERT_TRUE(env.ok);
  // Three sections: one style word with others around it, two style words that exclude each other,
  // and no style at all.
  env.box.write("BBS/MSGAREA.CTL",
                "MsgArea A\r\n Style Squish Local\r\n ACS Worthy\r\n Desc A name longer than thirty-five characters here\r\n"
                " Path c:\\msg\\a\r\nEnd MsgArea\r\n"
                "MsgArea B\r\n Style *.MSG Squish\r\n Path c:\\msg\\b\\\r\nEnd MsgArea\r\n"
                "MsgArea C\r\n Desc No style\r\nEnd MsgArea\r\n");
  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_msg_areas(), 1);
  auto got = read_all_msg_areas(info);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].msg_base_type(), 3);
  EXPECT_EQ(got[0].msg_level(), 3);
  // Cut at 35 characters, which falls within the word "characters".
  EXPECT_EQ(got[0].msg_area_name(), "A name longer than thirty-five char");
  // A Squish path ends without a backslash, while the *.MSG path of the next area keeps the one it
  // was given.
  EXPECT_EQ(got[0].msg_path(), "C:\\MSG\\A");
  EXPECT_EQ(got[1].msg_base_type(), 4);  // both tests made, the later wins
  EXPECT_EQ(got[1].msg_path(), "C:\\MSG\\B\\");
  // Without a Style line the area gets type 10 and is still delivered.
  EXPECT_EQ(got[2].msg_base_type(), 10);
  // The board number follows the order of the sections: the third gets 3, though it is called C.
  EXPECT_EQ(got[2].msg_board(), 3);
}

// INCLUDE expansion: each case writes its control files and tells what the
// open gives.
struct IncludeCase {
  // Shown by SCOPED_TRACE, so a failure tells which case it came from.
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // sandbox path, text
  // Whether open_file_areas has to succeed; when false, the names are not looked at.
  bool opens;
  // The area names expected, in order. Left empty for a case that opens, it means that only the
  // number of areas is compared, with one area expected per file.
  std::vector<std::string> names;
  // A part of the log text that must appear, or nullptr when the log is not checked.
  const char* log;
};

// One complete section. Its description is the name, because the description is what area_name()
// returns, and it ends with a line break so that sections and INCLUDE lines can be joined
// directly.
std::string area(const std::string& name) { return "FileArea " + name + "\r\n Desc " + name + "\r\nEnd FileArea\r\n"; }

// Builds depth + 1 files with one area each, so the areas read must equal the number of files.
// chain(2) gives FILEAREA.CTL, L1.CTL and L2.CTL with the areas Level0, Level1 and Level2.
std::vector<std::pair<std::string, std::string>> chain(int depth) {
  // FILEAREA.CTL includes L1.CTL, which includes L2.CTL ... down to `depth`.
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i <= depth; ++i) {
    std::string name = i == 0 ? "BBS/FILEAREA.CTL" : "BBS/L" + std::to_string(i) + ".CTL";
    std::string text = area("Level" + std::to_string(i));
    // The last file includes nothing, which ends the chain at exactly the depth asked for.
    if (i < depth) text += "Include L" + std::to_string(i + 1) + ".CTL\r\n";
    files.emplace_back(name, text);
  }
  return files;
}

TEST(BbsInfoMaximus, Includes) {
  // The two chain cases stand on either side of the limit: kMaxIncludeDepth levels below the main
  // file open, one more fails. The cycle cases mix upper and lower case in the file names, so a
  // repeated file must be recognised whatever its case.
  const IncludeCase cases[] = {
      {"second file in line order",
       {{"BBS/FILEAREA.CTL", area("One") + "  include  extra.ctl  \r\n" + area("Three")},
        {"BBS/EXTRA.CTL", area("Two")}},
       true, {"One", "Two", "Three"}, nullptr},
      {"include with a drive",
       {{"BBS/FILEAREA.CTL", "INCLUDE C:\\OTHER\\MORE.CTL\r\n"}, {"OTHER/MORE.CTL", area("More")}},
       true, {"More"}, nullptr},
      {"only a first word includes",
       {{"BBS/FILEAREA.CTL", "FileArea X\r\n Desc Include me\r\nEnd FileArea\r\n% include nothing.ctl\r\n"}},
       true, {"Include me"}, nullptr},
      {"INCLUDE without a name is dropped", {{"BBS/FILEAREA.CTL", "Include\r\n" + area("Alone")}}, true, {"Alone"},
       nullptr},
      {"missing include fails the open",
       {{"BBS/FILEAREA.CTL", area("One") + "Include GONE.CTL\r\n"}},
       false, {}, "! Unable to open 'C:\\BBS\\GONE.CTL' - ("},
      {"a file including itself", {{"BBS/FILEAREA.CTL", "Include FILEAREA.CTL\r\n"}}, false, {},
       "! [IMPORT] 'C:\\BBS\\FILEAREA.CTL' is included within itself"},
      {"a cycle of two",
       {{"BBS/FILEAREA.CTL", "Include A.CTL\r\n"}, {"BBS/A.CTL", "Include b.ctl\r\n"}, {"BBS/B.CTL", "Include a.ctl\r\n"}},
       false, {}, "is included within itself"},
      {"deepest nesting allowed", chain(BBSInfo::kMaxIncludeDepth), true, {}, nullptr},
      {"one level too deep", chain(BBSInfo::kMaxIncludeDepth + 1), false, {}, "! [IMPORT] INCLUDE files nested too deeply"},
      {"control file missing", {}, false, {}, "! Unable to open 'C:\\BBS\\FILEAREA.CTL' - (No such file or directory)"},
  };
  for (const IncludeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sandbox for each case, so that no control file or log line of an earlier one can
    // satisfy this one.
    BbsConfig env(11);
    ASSERT_TRUE(env.ok);
    for (const auto& [path, text] : c.files) env.box.write(path, text);
    BBSInfo info(env.cfg);
    ASSERT_EQ(info.open_file_areas(), c.opens ? 1 : 0);
    // An expansion that fails halfway must not leave its work file behind.
    if (!c.opens) { EXPECT_FALSE(env.box.exists("WORK/MAXTMP.TEV")); }
    if (c.log) { EXPECT_NE(env.log().find(c.log), std::string::npos) << env.log(); }
    if (!c.opens) continue;
    auto got = read_all_file_areas(info);
    std::vector<std::string> names;
    for (const auto& a : got) names.push_back(a.area_name());
    if (!c.names.empty()) {
      EXPECT_EQ(names, c.names);
    } else {
      // For the chains: a level lost or read twice would change the count.
      EXPECT_EQ(names.size(), c.files.size());
    }
  }
}

// --- damaged records ----------------------------------------------------

TEST(BbsInfoDamage, LengthBytesAreClampedToTheirFields) {
  BbsConfig env(0);
  ASSERT_TRUE(env.ok);
  std::string rec = file_record(0, {.name = "x", .path = "C:\\P", .level = 5});
  // The length byte claims 255 characters where the field has room for 40 after it. A reader that
  // believed it would run on into the attribute byte and the path.
  put_pas(rec, 4, std::string(40, 'N'), 255);  // name field 4-44, then the attribute byte
  // A Q right behind each field would appear in the text if a reader went even one byte too far.
  put8(rec, 45, 'Q');
  put_pas(rec, 46, std::string(40, 'D'), 200);  // path field 46-86
  put8(rec, 87, 'Q');
  env.box.write("BBS/FILES.RA", rec);
  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_file_areas(), 1);
  auto got = read_all_file_areas(info);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].area_name(), std::string(40, 'N'));
  // The path has no drive and exists nowhere, so it also gets the BBS directory in front, and the
  // clamp to 40 applies to the stored text before that.
  EXPECT_EQ(got[0].download_path(), std::string("C:\\BBS\\") + std::string(40, 'D') + "\\");
}

TEST(BbsInfoDamage, TextsWithoutNulStayInTheirFields) {
  BbsConfig env(10);
  ASSERT_TRUE(env.ok);
  // One whole record with no NUL anywhere, so only the width of each field can end its text.
  std::string rec(640, 'A');
  env.box.write("BBS/SYSFILE.DAT", rec);
  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_file_areas(), 1);
  auto got = read_all_file_areas(info);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].area_name(), std::string(40, 'A'));
  EXPECT_EQ(got[0].list_file(), std::string(40, 'A'));
  // The path gives 39 characters where the name and the list file give 40; the directory in front
  // and the closing backslash are added to what was cut.
  EXPECT_EQ(got[0].download_path(), "C:\\BBS\\" + std::string(39, 'A') + "\\");
}

TEST(BbsInfoDamage, RecordCutShortEndsTheReadWithAnError) {
  BbsConfig env(9);
  ASSERT_TRUE(env.ok);
  // One whole record followed by the first 100 bytes of a second.
  std::string recs = file_record(9, {.name = "One", .path = "C:\\ONE"}) + file_record(9, {.name = "Two"}).substr(0, 100);
  env.box.write("BBS/FILECFG.PRO", recs);
  BBSInfo info(env.cfg);
  // The open succeeds, because the cut is found when the second record is read.
  ASSERT_EQ(info.open_file_areas(), 1);
  auto got = read_all_file_areas(info);
  EXPECT_EQ(got.size(), 1u);
  // This is how a caller learns that the list ended early: the read itself returns false just as
  // at a normal end.
  EXPECT_TRUE(info.file_read_failed());
  EXPECT_NE(env.log().find("! [IMPORT] Last record of 'C:\\BBS\\FILECFG.PRO' is cut short"), std::string::npos);
}

TEST(BbsInfoDamage, ConcordRecordSizes) {
  struct Case {
    int file_size;  // -1: no CONFIG.DAT
    // -1 here goes with a missing CONFIG.DAT as well.
    int msg_size;
    bool opens;
  };
  // The smallest sizes accepted are 352 for file records and 193 for message records, so 351 and
  // 192 miss by one. 0 would never move forward in the file, and 65535 and 9000 lie above
  // kMaxRecordSize. 400 and 350 show that a record longer than the usual one is read too.
  const Case cases[] = {{-1, -1, true}, {400, 350, true}, {0, 344, false}, {351, 344, false},
                        {391, 192, false}, {65535, 344, false}, {391, 9000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_size);
    BbsConfig env(8);
    ASSERT_TRUE(env.ok);
    // Without CONFIG.DAT the records are written with 391 and 344 bytes, the sizes the reader then
    // has to assume.
    const int fsize = c.file_size < 0 ? 391 : c.file_size;
    const int msize = c.msg_size < 0 ? 344 : c.msg_size;
    if (c.file_size >= 0) env.box.write("BBS/CONFIG.DAT", concord_config(c.file_size, c.msg_size));
    std::string f = file_record(8, {.name = "Files", .path = "C:\\F"});
    // Pads the record with zeros or cuts it to the size under test, so the file agrees with what
    // CONFIG.DAT says.
    f.resize(static_cast<std::size_t>(std::max(fsize, 0)), '\0');
    std::string m = msg_record(8, {.name = "Mail", .path = "C:\\M"});
    m.resize(static_cast<std::size_t>(std::max(msize, 0)), '\0');
    // Two copies, because the second is found only if the reader steps by the right size.
    env.box.write("BBS/FAREAS.DAT", f + f);
    env.box.write("BBS/MAREAS.DAT", m + m);

    BBSInfo info(env.cfg);
    const bool file_ok = c.file_size < 0 || (c.file_size >= 352 && c.file_size <= BBSInfo::kMaxRecordSize);
    const bool msg_ok = c.msg_size < 0 || (c.msg_size >= 193 && c.msg_size <= BBSInfo::kMaxRecordSize);
    // Checks the table against the limits worked out above, so a wrong row fails here and not as a
    // fault of the reader.
    ASSERT_EQ(c.opens, file_ok && msg_ok);
    // The two sizes are judged apart: with 351 and 344 the file areas are refused while the
    // message areas still open.
    EXPECT_EQ(info.open_file_areas(), file_ok ? 1 : 0);
    if (file_ok) { EXPECT_EQ(read_all_file_areas(info).size(), 2u); }
    EXPECT_EQ(info.open_msg_areas(), msg_ok ? 1 : 0);
    if (msg_ok) { EXPECT_EQ(read_all_msg_areas(info).size(), 2u); }
    if (!c.opens) { EXPECT_NE(env.log().find("! [IMPORT] Bad record size"), std::string::npos); }
  }
}

TEST(BbsInfoDamage, EzycomPathRecordMissing) {
  BbsConfig env(15);
  ASSERT_TRUE(env.ok);
  FileAreaIn a{.name = "Ezy", .path = "C:\\EZY", .cd = true};
  // The last argument is the number of the path record an area refers to. FILEPATH.EZY gets a
  // single record, so 1 is found, 9 lies past the end and 0 refers to none.
  env.box.write("BBS/FILES.EZY", file_record(15, a, 1) + file_record(15, {.name = "Far"}, 9) +
                                     file_record(15, {.name = "Unused"}, 0));
  env.box.write("BBS/FILEPATH.EZY", ezycom_path_record(a));
  BBSInfo info(env.cfg);
  ASSERT_EQ(info.open_file_areas(), 1);
  auto got = read_all_file_areas(info);
  // A missing path record costs an area its path, not its place in the list.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].download_path(), "C:\\EZY\\");
  EXPECT_EQ(got[0].area_flags() & 0x01, 0x01);
  EXPECT_EQ(got[1].download_path(), "");
  EXPECT_EQ(got[1].area_flags() & 0x03, 0);
  EXPECT_EQ(got[2].download_path(), "");
  EXPECT_NE(env.log().find("! [IMPORT] No record 9 in 'C:\\BBS\\FILEPATH.EZY' for area 2"), std::string::npos);
  EXPECT_EQ(run_error_count(), 1);  // the unused area is not an error
  // but the log says why it has no download path
  EXPECT_NE(env.log().find("[IMPORT] Note - area 3 names no record of 'C:\\BBS\\FILEPATH.EZY', no download path"),
            std::string::npos)
      << env.log();
}

// A definition file that is a directory is named as one, not as a file
// that may not be read.
TEST(BbsInfoDamage, DefinitionFileThatIsADirectory) {
  BbsConfig env(15);
  ASSERT_TRUE(env.ok);
  // This file is in order, so the failure can come only from FILEPATH.EZY: both must open before
  // the areas can be read.
  env.box.write("BBS/FILES.EZY", file_record(15, {.name = "Ezy"}, 1));
  env.box.mkdir("BBS/FILEPATH.EZY");
  BBSInfo info(env.cfg);
  EXPECT_EQ(info.open_file_areas(), 0);
  EXPECT_NE(env.log().find("! Unable to open 'C:\\BBS\\FILEPATH.EZY' - (Is a directory)"), std::string::npos)
      << env.log();
}

// Random bytes in every source: every read ends, every text stays in its
// field (the sanitizer builds check the memory side).
TEST(BbsInfoDamage, RandomRecordsOfEveryType) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int type : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17}) {
    SCOPED_TRACE(type);
    BbsConfig env(type);
    ASSERT_TRUE(env.ok);
    auto noise = [&](std::size_t n) {
      std::string s(n, '\0');
      for (char& c : s) c = static_cast<char>(rng() & 0xFF);
      return s;
    };
    // Control files are text and have no record size; 97 only sets how much noise they get.
    const std::size_t fsize = type == 11 || type == 12 ? 97 : static_cast<std::size_t>(file_record_size(type));
    const std::size_t msize = type == 11 || type == 12 ? 97 : static_cast<std::size_t>(msg_record_size(type));
    // A valid first line opens a section, so the noise is parsed as lines within it and not passed
    // over before the first one.
    std::string ctl = type == 11 || type == 12 ? "FileArea x\r\nMsgArea y\r\n" : "";
    env.box.write(std::string("BBS/") + file_source_name(type), ctl + noise(fsize * 5));
    env.box.write(std::string("BBS/") + msg_source_name(type), ctl + noise(msize * 5));
    if (type == 15) env.box.write("BBS/FILEPATH.EZY", noise(256 * 3));

    BBSInfo info(env.cfg);
    // Either result is accepted, since noise may make the open fail; the limits are checked on
    // whatever is delivered.
    if (info.open_file_areas()) {
      for (const auto& a : read_all_file_areas(info)) {
        EXPECT_LE(a.area_name().size(), 40u);
        EXPECT_LE(a.download_path().size(), 128u);
        EXPECT_LE(a.list_file().size(), 328u);
      }
      info.close_file_areas();
    }
    if (info.open_msg_areas()) {
      for (const auto& m : read_all_msg_areas(info)) {
        EXPECT_LE(m.msg_area_name().size(), 35u);
        EXPECT_LE(m.msg_path().size(), 328u);
      }
    }
  }
}

// --- opening and the change test ----------------------------------------

TEST(BbsInfoOpen, SourcesAreOpenedForReadingOnly) {
  BbsConfig env(0);
  ASSERT_TRUE(env.ok);
  write_file_areas(env.box, "BBS", 0, {{.name = "Files"}});
  // The BBS holds the file and keeps writers out; a read-only file opens too.
  dos::File held;
  // While this handle is open, an open that asks for write access is refused by its share mode,
  // and the attribute set next refuses it as well. The reader can succeed only by asking for read
  // access.
  ASSERT_TRUE(held.open("C:\\BBS\\FILES.RA", dos::Access::read_write, dos::Share::deny_write));
  ASSERT_EQ(dos::set_attributes("C:\\BBS\\FILES.RA", dos::attr_readonly), dos::Err::ok);
  BBSInfo info(env.cfg);
  EXPECT_EQ(info.open_file_areas(), 1);
  EXPECT_EQ(read_all_file_areas(info).size(), 1u);
}

TEST(BbsInfoOpen, MissingSourceIsLogged) {
  BbsConfig env(9);
  ASSERT_TRUE(env.ok);
  BBSInfo info(env.cfg);
  EXPECT_EQ(info.open_msg_areas(), 0);
  EXPECT_NE(env.log().find("! Unable to open 'C:\\BBS\\MESSAGES.PB' - (No such file or directory)"), std::string::npos);
  // A source that is not there counts as unchanged.
  EXPECT_FALSE(info.msg_areas_changed());
}

TEST(BbsInfoOpen, ChangeTestComparesTheHeaderPair) {
  // One type with binary records and one with control files, since both have to answer from the
  // file's date and time.
  for (int type : {0, 12}) {
    SCOPED_TRACE(type);
    BbsConfig env(type);
    ASSERT_TRUE(env.ok);
    write_file_areas(env.box, "BBS", type, {{.name = "Files"}});
    write_msg_areas(env.box, "BBS", type, {{.name = "Mail"}});
    const std::string fsrc = std::string("C:\\BBS\\") + file_source_name(type);
    const std::string msrc = std::string("C:\\BBS\\") + msg_source_name(type);
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below:
    // 10240 + 160 + 17 = 10417.
    const std::uint16_t date = static_cast<std::uint16_t>((20 << 9) | (5 << 5) | 17);  // 17 May 2000
    // A DOS time holds hours from bit 11 and minutes from bit 5, here 13:30:00.
    const std::uint16_t time = static_cast<std::uint16_t>((13 << 11) | (30 << 5));
    ASSERT_TRUE(dos::set_file_time(fsrc, date, time));
    ASSERT_TRUE(dos::set_file_time(msrc, date, time));

    BBSInfo info(env.cfg);
    // The header does not hold these dates yet, so both sources count as changed.
    EXPECT_TRUE(info.file_areas_changed());
    EXPECT_TRUE(info.msg_areas_changed());
    env.cfg.header.set_file_area_date(date);
    env.cfg.header.set_file_area_time(time);
    env.cfg.header.set_msg_area_date(date);
    env.cfg.header.set_msg_area_time(time);
    EXPECT_FALSE(info.file_areas_changed());
    EXPECT_FALSE(info.msg_areas_changed());
    // A new time alone counts; so does a new date alone.
    ASSERT_TRUE(dos::set_file_time(fsrc, date, static_cast<std::uint16_t>(time + 1)));
    // The file source gets the new time and the message source the new date, so each half of the
    // pair is tested alone.
    ASSERT_TRUE(dos::set_file_time(msrc, static_cast<std::uint16_t>(date + 1), time));
    EXPECT_TRUE(info.file_areas_changed());
    EXPECT_TRUE(info.msg_areas_changed());
    // The change test must not expand the control files, so it leaves no work file.
    EXPECT_FALSE(env.box.exists("WORK/MAXTMP.TEV"));
  }
}

}  // namespace
