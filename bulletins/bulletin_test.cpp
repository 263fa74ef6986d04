// The bulletin run over small statistics files: one table per bulletin
// type, the driver's selection and failures, the door and message counters
// kept from run to run, and the top-N keeper.
#include "bulletins/bulletin.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "fileareas/fdb_lora.h"
#include "testing/area_fixtures.h"
#include "testing/bulletin_fixtures.h"

namespace {

using namespace std::string_literals;
using namespace testing_support;
using namespace testing_support::bulletin;

// The sysop has the most calls, posts, uploads and uploaded kilobytes, and also a birthday and a
// subscription date on 5 March, so a bulletin that wrongly lets the sysop in shows it at once. The
// numbers are calls, posts, uploads, downloads, uploaded KB and downloaded KB, in that order.
const IndexUserIn kSysop{"Jane Sysop", "Boss", "Hometown", 80, 50, 100, 1, 5000, 10, {1970, 3, 5}, {2024, 3, 5}};

// Ties on purpose: Bob and Dora upload 5 files each and post 20 messages.
std::vector<IndexUserIn> sample_users() {
  // Other edge cases sit here too: Anne has no downloads, so her ratios have a zero divisor; Carl
  // has no posts and an empty subscription date; Dora's alias differs from her name. A change to
  // any number moves the totals and orders expected in many tests below.
  return {
      kSysop,
      {"Anne", "Anne", "Avon", 4, 3, 12, 0, 600, 0, {1980, 3, 5}, {2025, 1, 1}},
      {"Bob", "Bob", "Bath", 10, 20, 5, 10, 100, 400, {1990, 3, 6}, {2024, 3, 4}},
      {"Carl", "Carl", "Cork", 30, 0, 7, 7, 300, 100, {2000, 3, 5}, {}},
      {"Dora", "D", "Derby", 5, 20, 5, 2, 50, 25, {1985, 12, 1}, {2024, 3, 5}},
  };
}

// A GRAPH value: `pairs` pairs of half blocks in 20 columns, then "<pct>% "
// right-aligned in 10.
std::string graph(int pairs, const std::string& pct) {
  // Built apart from percent_graph(), so the bulletin tests do not check that function against
  // itself. For 5 pairs and "41.4" it gives 10 half blocks, 10 blanks, then 4 blanks and "41.4% ",
  // 30 characters together.
  std::string bar;
  for (int i = 0; i < pairs; ++i) bar += "\xDF\xDF";
  bar.resize(20, ' ');
  std::string p = pct + "% ";
  return bar + std::string(10 - p.size(), ' ') + p;
}

class BulletinTest : public ::testing::Test {
 protected:
  BulletinTest() {
    env.box.mkdir("OUT");
    env.cfg.body.set_sysop_name("Jane Sysop");
    env.cfg.body.set_sysop_alias("Boss");
    // The birthday and subscription rows expected below need this date to be a 5 March.
    today.set_now();
  }

  void users(const std::vector<IndexUserIn>& u) { env.box.write("TEV/TMPUSERS.TEV", user_index(u)); }
  void records(const std::vector<BulletinIn>& b) { env.box.write("CFG/BULLETIN.TEV", bulletin_records(b)); }
  // An ASCII bulletin C:\OUT\<name> of `type` from C:\TEV\<name>.TPL with
  // the text section `text`, the header `head` and the footer `foot`.
  BulletinIn ascii(const std::string& name, int type, const std::string& head, const std::string& text,
                   const std::string& foot) {
    // The line ends around head, text and foot are part of the output. An empty head therefore
    // leaves a blank line at the start of the bulletin and an empty foot one at its end, which is
    // why expected texts often begin or end with a lone line break.
    env.box.write("TEV/" + name + ".TPL", "<HEADER_BEGIN>\r\n" + head + "\r\n<HEADER_END>\r\n<TEXT_BEGIN>\r\n" +
                                              text + "\r\n<TEXT_END>\r\n<FOOTER_BEGIN>\r\n" + foot +
                                              "\r\n<FOOTER_END>\r\n");
    BulletinIn b;
    b.type = type;
    b.output = "C:\\OUT\\" + name;
    b.format = TEV_BulletinDef::kAscii;
    b.tpl = "C:\\TEV\\" + name + ".TPL";
    return b;
  }
  // Each run gets a fresh Bulletin, so counts can pass from one run to the next only through the
  // files in the box. The first argument stands for the program name; the option words follow it.
  void run(const std::vector<const char*>& words = {}) {
    std::vector<const char*> argv{"TEV"};
    argv.insert(argv.end(), words.begin(), words.end());
    CommandLine cmd(static_cast<int>(argv.size()), argv.data());
    Bulletin b(env.cfg, today, counter);
    b.process_bulletins(cmd);
  }
  // The marker tells a bulletin that was not built from one that is empty. The fixture does not
  // clear OUT between runs, so a file found after a second run may still be from the first.
  std::string out(const std::string& name) {
    return env.box.exists("OUT/" + name + ".ASC") ? env.box.read("OUT/" + name + ".ASC") : "<none>";
  }
  std::vector<std::string> errors() { return env.errors(); }

  AreaEnv env;
  DateTime today;
  Bulletin::MsgCounter counter;
};

// The cases fix the rounding: a tenth that has only begun already gets its pair, so 0.453 draws 5
// pairs and 0.05 draws 1, while the percentage keeps one decimal and 0.999 shows 99.9, not 100.0.
TEST(PercentGraph, BarAndPercentage) {
  const std::string half_block = "\xDF\xDF";
  struct Case {
    float share;
    int pairs;
    const char* percent;
  } cases[] = {{0.453f, 5, "    45.3% "}, {1.0f, 10, "   100.0% "}, {0.0f, 0, "     0.0% "},
               {0.05f, 1, "      5.0% "}, {0.999f, 10, "    99.9% "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    std::string bar;
    for (int i = 0; i < c.pairs; ++i) bar += half_block;
    bar.resize(20, ' ');
    // Only the last ten characters count, as the literal for 5.0% has one blank too many for the
    // column.
    const std::string percent = std::string(c.percent).substr(std::string(c.percent).size() - 10);
    EXPECT_EQ(percent_graph(c.share), bar + percent);
    EXPECT_EQ(percent_graph(c.share).size(), 30u);
  }
}

// The types run from uploads, uploaded KB, downloads, downloaded KB, the file and KB ratios, posts
// and calls to posts per call. Equal values keep the order of the index, so Bob precedes Dora in
// types 0 and 6. For type 4 Anne's 12 uploads with no downloads count as a ratio of 12, ahead of
// Dora's 5/2 = 2.5, Carl's 1 and Bob's 0.5.
TEST_F(BulletinTest, TopUsersOfEveryType) {
  users(sample_users());
  struct Case {
    int type;
    const char* rows;
  } cases[] = {
      {0, "1 Anne|2 Carl|3 Bob|4 Dora|"}, {1, "1 Anne|2 Carl|3 Bob|4 Dora|"}, {2, "1 Bob|2 Carl|3 Dora|4 Anne|"},
      {3, "1 Bob|2 Carl|3 Dora|4 Anne|"}, {4, "1 Anne|2 Dora|3 Carl|4 Bob|"}, {5, "1 Anne|2 Carl|3 Dora|4 Bob|"},
      {6, "1 Bob|2 Dora|3 Anne|4 Carl|"}, {7, "1 Carl|2 Bob|3 Dora|4 Anne|"}, {8, "1 Dora|2 Bob|3 Anne|4 Carl|"},
  };
  std::vector<BulletinIn> recs;
  for (const Case& c : cases) recs.push_back(ascii("TOP" + std::to_string(c.type), c.type, "", "@RANK@ @USERNAME@|", ""));
  records(recs);
  run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string rows = out("TOP" + std::to_string(c.type));
    std::erase(rows, '\r');
    std::erase(rows, '\n');
    EXPECT_EQ(rows, c.rows);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(BulletinTest, TopUsersTotalsAveragesAndShares) {
  users(sample_users());
  BulletinIn b = ascii("TOPUL", 0, "@TOTALULS@ @TOTALDLS@ @TOTALULDL@ @AVGULS@ @AVGULDL@ @TOTALCALLS@",
                       "@RANK@ @USERNAME@ @ULS@ @DLS@ @ULDL@ @POSTCALL@ @GRAPH@", "@RANK@ @USERNAME@ @TOTALULS@");
  // The limit cuts rows, not totals: only Anne and Carl are listed, yet 29 uploads and 19
  // downloads cover all four users. From them come 29/19 = 1.52632, the averages 29/4 = 7.25 shown
  // as 7 and 1.52632/4 = 0.38158, and Anne's share 12/29 = 41.4%. The footer still holds the
  // values of the last row, Carl's rank and name.
  b.max_entries = 2;
  BulletinIn with_sysop = ascii("TOPULS", 0, "@TOTALULS@", "@RANK@ @USERNAME@", "");
  with_sysop.format |= TEV_BulletinDef::kIncludeSysop;
  BulletinIn none = ascii("TOPNONE", 6, "head", "@RANK@ @USERNAME@", "foot");
  // Zero means no rows at all, not "no limit"; header and footer are still written.
  none.max_entries = 0;
  BulletinIn ratio = ascii("TOPRATIO", 4, "", "@USERNAME@ @ULDL@ @GRAPH@", "");
  // For a ratio type the graph stays at 0.0 with an empty bar, even for the user at the top.
  ratio.max_entries = 1;
  records({b, with_sysop, none, ratio});
  run();
  // 29 uploads, 19 downloads over four users (the sysop left out).
  EXPECT_EQ(out("TOPUL"),
            "29 19 1.52632 7 0.38158 49\r\n"
            "1 Anne 12 0 12.00000 0.75000 " + graph(5, "41.4") + "\r\n"
            "2 Carl 7 7 1.00000 0.00000 " + graph(3, "24.1") + "\r\n"
            "2 Carl 29\r\n");
  EXPECT_EQ(out("TOPULS"), "129\r\n1 Jane Sysop\r\n2 Anne\r\n3 Carl\r\n4 Bob\r\n5 Dora\r\n\r\n");
  EXPECT_EQ(out("TOPNONE"), "head\r\nfoot\r\n");
  EXPECT_EQ(out("TOPRATIO"), "\r\nAnne 12.00000 " + graph(0, "0.0") + "\r\n\r\n");
}

TEST_F(BulletinTest, TopPostersNotOnLora299) {
  users(sample_users());
  // Only the post-based record is refused on this system; the calls bulletin after it must still
  // be built, so the failure must not end the run.
  env.cfg.body.set_bbs_type(kBbsLora299);
  records({ascii("POST", 6, "", "@USERNAME@", ""), ascii("CALL", 7, "", "@USERNAME@", "")});
  run();
  EXPECT_EQ(out("POST"), "<none>");
  EXPECT_NE(out("CALL"), "<none>");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "! [BULLETIN] Top Posters and Post:Call bulletins not available for Lora 3.00 systems");
}

TEST_F(BulletinTest, DailyTransfers) {
  users(sample_users());
  // Records with 3 are expected among the downloads and those with 2 among the uploads. The names
  // test the matching: "D" is Dora's alias, "Boss" is the sysop's, "Bo" and "Jane Sysop Jr" only
  // begin like or extend a known name, and the record with an empty name appears in no list.
  env.box.write("TEV/XBULINFO.TEV", xfer_record("Anne", "A.ZIP", 3, 2400) + xfer_record("Jane Sysop", "S.ZIP", 3, 9600) +
                                        xfer_record("Bo", "B.ZIP", 3, 0) + xfer_record("Jane Sysop Jr", "J.ZIP", 3, 14400) +
                                        xfer_record("D", "U.ZIP", 2, 28800) + xfer_record("", "M.ZIP", 3, 0, 1) +
                                        xfer_record("Boss", "T.ZIP", 2, 1200) + xfer_record("Bob", "C.ZIP", 3, 33600));
  const std::string text = "@RANK@ @USERNAME@/@USERALIAS@/@USER_CITY@ @FILENAME@ @BPS@";
  const std::string foot = "@NUMXFER@ @LOWBPS@ @HIGHBPS@";
  BulletinIn all = ascii("DLALL", 50, "", text, foot);
  all.format |= TEV_BulletinDef::kIncludeSysop;
  records({ascii("DL", 50, "", text, foot), ascii("UL", 60, "", text, foot), all});
  // In the expected rows the rank moves on only for users found in the index, so Bo and Jane Sysop
  // Jr repeat the rank before them, while the footer counts all listed transfers, 4 in DL. A speed
  // of 0 is listed but does not become the lowest speed, which stays 2,400.
  run();
  // Whole names only: "Bo" is not Bob and "Jane Sysop Jr" is not the
  // sysop; a user not in the index shows the transfer's name.
  EXPECT_EQ(out("DL"),
            "\r\n"
            "1 Anne/Anne/Avon A.ZIP 2,400\r\n"
            "1 Bo/Bo/ B.ZIP 0\r\n"
            "1 Jane Sysop Jr/Jane Sysop Jr/ J.ZIP 14,400\r\n"
            "2 Bob/Bob/Bath C.ZIP 33,600\r\n"
            "4 2,400 33,600\r\n");
  EXPECT_EQ(out("UL"), "\r\n1 Dora/D/Derby U.ZIP 28,800\r\n1 28,800 28,800\r\n");
  EXPECT_EQ(out("DLALL"),
            "\r\n"
            "1 Anne/Anne/Avon A.ZIP 2,400\r\n"
            "2 Jane Sysop/Boss/Hometown S.ZIP 9,600\r\n"
            "2 Bo/Bo/ B.ZIP 0\r\n"
            "2 Jane Sysop Jr/Jane Sysop Jr/ J.ZIP 14,400\r\n"
            "3 Bob/Bob/Bath C.ZIP 33,600\r\n"
            "5 2,400 33,600\r\n");

  std::remove(env.box.host("TEV/XBULINFO.TEV").c_str());
  // Emptying the log leaves errors() with the messages of the next run alone.
  env.box.write("TEV/TEV.L$G", "");
  records({ascii("DL", 50, "", text, foot)});
  run();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "! [BULLETIN] Unable to open transfer info file");
}

TEST_F(BulletinTest, UserListsAndTodaysCalls) {
  std::vector<IndexUserIn> u = sample_users();
  u.push_back({"Ed & <Co>", "Ed", "Ely", 1, 0, 0, 0, 0, 0, {1999, 2, 28}, {2024, 3, 6}});
  users(u);
  // Unlike a transfer, a call by someone not in the index is dropped: Nobody and Bo give no row
  // and use up no rank. "D" is found through the alias and shown as Dora, and the sysop's call is
  // left out.
  env.box.write("TEV/CALLINFO.TEV", call_record("Bob", 2400) + call_record("Jane Sysop", 9600) +
                                        call_record("Nobody", 300) + call_record("D", 14400) + call_record("Bo", 100));
  const std::string text = "@RANK@ @USERNAME@ @USER_BDATE@ @USER_SUBDATE@ @BPS@ @ULDL@";
  records({ascii("ALL", 70, "", text, "@RANK@"), ascii("BDAY", 72, "", text, "@USERNAME@"), ascii("SUB", 73, "", text, "@USERNAME@"),
           ascii("CALLS", 71, "", text, "")});
  run();
  // An empty date shows as 00, and the speed is 0 because these rows come from the index and not
  // from a call. For the two lists below, month and day decide and the year does not: Anne (1980)
  // and Carl (2000) both have their birthday.
  EXPECT_EQ(out("ALL"),
            "\r\n"
            "1 Anne 03-05-1980 01-01-2025 0 12.00000\r\n"
            "2 Bob 03-06-1990 03-04-2024 0 0.50000\r\n"
            "3 Carl 03-05-2000 00 0 1.00000\r\n"
            "4 Dora 12-01-1985 03-05-2024 0 2.50000\r\n"
            "5 Ed & <Co> 02-28-1999 03-06-2024 0 0.00000\r\n"
            "5\r\n");
  // The footer shows the last user listed, not the last one passed over.
  EXPECT_EQ(out("BDAY"), "\r\n1 Anne 03-05-1980 01-01-2025 0 12.00000\r\n2 Carl 03-05-2000 00 0 1.00000\r\nCarl\r\n");
  EXPECT_EQ(out("SUB"), "\r\n1 Dora 12-01-1985 03-05-2024 0 2.50000\r\nDora\r\n");
  EXPECT_EQ(out("CALLS"),
            "\r\n1 Bob 03-06-1990 03-04-2024 2,400 0.50000\r\n2 Dora 12-01-1985 03-05-2024 14,400 2.50000\r\n\r\n");
  EXPECT_TRUE(errors().empty());

  std::remove(env.box.host("TEV/CALLINFO.TEV").c_str());
  std::remove(env.box.host("TEV/TMPUSERS.TEV").c_str());
  env.box.write("TEV/TEV.L$G", "");
  // Each of the four records reports the missing index on its own. The calls bulletin does so too,
  // although its call file is also gone, so the index is tried first.
  run();
  const std::vector<std::string> expected = {
      "! [BULLETIN] Unable to open TEV user index 'C:\\TEV\\TMPUSERS.TEV'",
      "! [BULLETIN] Unable to open TEV user index 'C:\\TEV\\TMPUSERS.TEV'",
      "! [BULLETIN] Unable to open TEV user index 'C:\\TEV\\TMPUSERS.TEV'",
      "! [BULLETIN] Unable to open TEV user index 'C:\\TEV\\TMPUSERS.TEV'",
  };
  EXPECT_EQ(errors(), expected);
  users(u);
  env.box.write("TEV/TEV.L$G", "");
  records({ascii("CALLS", 71, "", text, "")});
  run();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "! [TODAYCALL] Unable to open 'C:\\TEV\\CALLINFO.TEV' - (No such file or directory)");
}

class FileBulletinTest : public BulletinTest {
 protected:
  // E.ZIP with 50 downloads lies in the deleted area 3 and in area 4, so it would lead the list if
  // either slipped in. Area 5 points at a file that is not there, for the unreadable case. A.ZIP
  // and C.ZIP share 5 downloads to test the order of equals across two areas.
  FileBulletinTest() {
    RaEntry a = ra_file("A.ZIP");
    a.downloads = 5;
    a.size = 1000;
    RaEntry b = ra_file("B.ZIP");
    b.downloads = 2;
    b.size = 500;
    RaEntry c = ra_file("C.ZIP");
    c.downloads = 5;
    c.size = 3000;
    RaEntry d = ra_file("D.ZIP");
    d.downloads = 9;
    d.size = 2048;
    RaEntry e = ra_file("E.ZIP");
    e.downloads = 50;
    env.put_ra(1, {ra_comment("--- Tools ---"), a, b});
    env.put_ra(2, {c, d});
    env.put_ra(3, {e});
    env.put_ra(4, {e});
    TEV_FileAreaDef gone = AreaEnv::ra_area("Gone", "FILES3");
    gone.set_deleted(true);
    env.write_areas({AreaEnv::ra_area("Tools", "FILES1"), AreaEnv::ra_area("Games & <Fun>", "FILES2"), gone,
                     AreaEnv::ra_area("Other", "FILES4"), AreaEnv::ra_area("Broken", "NOWHERE")});
    env.cfg.close_config_file(kFileAreas);
  }
};

TEST_F(FileBulletinTest, MostDownloadedFiles) {
  // The footer counts all files read, not just the 3 rows: 4 files, 5+2+5+9 = 21 downloads, an
  // average of 5.25 shown as 5 and 6,548 bytes shown as 6 KB. The header shows 0 because it is
  // written before these totals are known. Kilobytes are rounded to the nearest, so 1,000 bytes
  // give 1 and 500 give 0.
  BulletinIn top = ascii("TOPF", 20, "@TOTALFILES@", "@RANK@ @FILENAME@ @FDLS@ @FILESIZE@ @FILESIZEK@ @AREANAME@",
                         "@TOTALFILES@ @TOTALFDLS@ @AVGFDLS@ @TOTALFSIZE@ @TOTALFSIZEK@");
  top.max_entries = 3;
  top.areas = {1, 2, 3};
  records({top});
  run();
  // Areas 3 (deleted) and 4 (not selected) are left out; equal counts keep
  // the order the files were read in.
  EXPECT_EQ(out("TOPF"),
            "0\r\n"
            "1 D.ZIP 9 2,048 2 Games & <Fun>\r\n"
            "2 A.ZIP 5 1,000 1 Tools\r\n"
            "3 C.ZIP 5 3,000 3 Games & <Fun>\r\n"
            "4 21 5 6,548 6\r\n");

  // A TOPFILE word with a list narrows the areas further.
  run({"TOPFILE[1]"});
  // The record selects areas 1 to 3 and the word only area 1, and the bulletin takes what both
  // allow. The average 7/2 = 3.5 is shown as 4.
  EXPECT_EQ(out("TOPF"), "0\r\n1 A.ZIP 5 1,000 1 Tools\r\n2 B.ZIP 2 500 0 Tools\r\n2 7 4 1,500 1\r\n");

  // Areas that cannot be read: header and footer only.
  top.areas = {5};
  // With no file read the average must come out as 0 instead of dividing by the file count.
  records({top});
  run();
  EXPECT_EQ(out("TOPF"), "0\r\n0 0 0 0 0\r\n");
}

TEST_F(FileBulletinTest, FileAreaOverview) {
  // The total in the row text grows as the rows are written, 2 after Tools and 4 after the next
  // area, and reaches the footer as the full sum.
  BulletinIn ovr = ascii("FOVR", 21, "", "@AREANUM@ @AREANAME@ @AREAFILES@ @AREASIZE@ @AREASIZEK@ @AREADLS@ @TOTALFILES@",
                         "@TOTALFILES@ @TOTALFSIZE@ @TOTALFSIZEK@ @TOTALFDLS@");
  ovr.areas = {1, 2, 3};
  records({ovr});
  // The TOPFILE list does not narrow an overview.
  run({"FILEOVR", "TOPFILE[1]"});
  EXPECT_EQ(out("FOVR"),
            "\r\n"
            "1 Tools 2 1,500 1 7 2\r\n"
            "2 Games & <Fun> 2 5,048 5 14 4\r\n"
            "4 6,548 6 21\r\n");
}

TEST_F(FileBulletinTest, AnUnreadableLoraAreaIsLeftOut) {
  // While the split file base is the working copy, a LoraBBS area file that
  // does not open ends the run; in a bulletin it only leaves its area out.
  ASSERT_TRUE(fdb::lora_open_fatal());
  env.cfg.body.set_bbs_type(kBbsLora299);
  TEV_FileAreaDef lora = AreaEnv::ra_area("Lora", "LORA");
  lora.set_storage_type(kFdbLora);
  env.write_areas({AreaEnv::ra_area("Tools", "FILES1"), lora});
  env.cfg.close_config_file(kFileAreas);
  BulletinIn top = ascii("TOPF", 20, "", "@FILENAME@", "@TOTALFILES@");
  top.areas = {1, 2};
  BulletinIn ovr = ascii("FOVR", 21, "", "@AREANAME@ @AREAFILES@", "");
  ovr.areas = {1, 2};
  records({top, ovr});
  EXPECT_NO_THROW(run());
  // The two bulletins treat the same unreadable area differently: the file list simply gets no
  // entries from it, the overview keeps its row with 0 files.
  EXPECT_EQ(out("TOPF"), "\r\nA.ZIP\r\nB.ZIP\r\n2\r\n");
  EXPECT_EQ(out("FOVR"), "\r\nTools 2\r\nLora 0\r\n\r\n");
  ASSERT_FALSE(errors().empty());
  // rfind() with position 0 can match only at the start, so this checks the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(errors()[0].rfind("? [OPEN_AREA] Error opening '", 0), 0u) << errors()[0];
  // The run has to put the flag back as it found it, or later work on the file base would go on
  // with the lenient setting.
  EXPECT_TRUE(fdb::lora_open_fatal());
}

TEST(InsertSortTest, KeepsTheMostDownloadedInOfferOrder) {
  InsertSort keeper;
  // 700 files: counts 0..349 twice, the second of each pair offered later.
  for (int i = 0; i < 700; ++i) keeper.insert({"F" + std::to_string(i), i % 350, i, 1});
  // offered() counts every file passed in, also those not kept; the bulletin totals need that
  // number.
  EXPECT_EQ(keeper.offered(), 700u);
  // This is a copy, so the inserts further down do not change it, and the order check at the end
  // looks at the first 500.
  const std::vector<TopFileEntry> top = keeper.sorted();
  ASSERT_EQ(top.size(), 500u);
  // The 250 largest counts, each with the file offered first ahead of its
  // twin; count 99 is the smallest kept and a later 99 does not get in.
  EXPECT_EQ(top[0].name, "F349");
  EXPECT_EQ(top[1].name, "F699");
  EXPECT_EQ(top[499].key, 100);
  EXPECT_EQ(top[499].name, "F450");
  // An equal count ranks behind those already held, and in a full list that place is past the end,
  // so LATE is refused. HIGH goes behind the two files with 101 at places 496 and 497, takes 498,
  // moves F100 to 499 and pushes F450 out.
  keeper.insert({"LATE", 100, 0, 2});
  EXPECT_EQ(keeper.sorted()[499].name, "F450");
  keeper.insert({"HIGH", 101, 0, 2});
  EXPECT_EQ(keeper.sorted()[498].name, "HIGH");
  EXPECT_EQ(keeper.sorted()[499].name, "F100");
  for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].key, top[i].key);
}

class MsgBulletinTest : public BulletinTest {
 protected:
  // The overviews select all three areas, but Net, the one written with the extra true, is
  // expected in no row. The counter replaces the reading of real message bases: board 1 has 7
  // messages, and -1 for the others stands for a base that cannot be read.
  MsgBulletinTest() {
    env.box.write("CFG/MSGAREA.TEV", msg_area_record("Local", kMsgStarMsg, 1, "C:\\MSG\\LOCAL\\") +
                                         msg_area_record("Net", kMsgStarMsg, 2, "C:\\MSG\\NET\\", true) +
                                         msg_area_record("Echo <&>", kMsgJam, 3, "C:\\MSG\\ECHO"));
    counter = [](const TEV_MsgAreaDef& a) { return a.msg_board() == 1 ? 7 : -1; };
  }
  BulletinIn overview(const std::string& name, const std::string& data) {
    BulletinIn b = ascii(name, 30, "", "@AREANUM@ @AREANAME@ R@READS@ P@POSTS@ M@MSGS@",
                         "R@TOTALREADS@ P@TOTALPOSTS@ M@TOTALMSGS@");
    b.data = data;
    b.areas = {1, 2, 3};
    return b;
  }
  // The layout of a message counter file: for each area in order, its reads and then its posts, as
  // 32-bit numbers with the low byte first. An area is known only by its position.
  std::string counts(std::initializer_list<std::uint32_t> v) {
    std::string s;
    for (std::uint32_t x : v)
      for (int i = 0; i < 4; ++i) s += static_cast<char>((x >> (8 * i)) & 0xFF);
    return s;
  }
};

TEST_F(MsgBulletinTest, CountsGrowFromRunToRun) {
  // Area 3 has 10 reads and 1 post from earlier runs; a fourth area is gone.
  env.box.write("TEV/MSGOVR.TEV", counts({0, 0, 0, 0, 10, 1, 99, 99}));
  // In the expected counts 4 is a read and 5 a post, so area 3 goes from 10 and 1 to 11 and 3, and
  // area 1 gets one post. Areas 0, 9 and -2 do not exist and 7 is neither kind of event; all four
  // records must be passed over without touching a counter.
  env.box.write("TEV/MSGBINFO.TEV", msgb_record(4, 3) + msgb_record(5, 3) + msgb_record(5, 3) + msgb_record(5, 1) +
                                        msgb_record(4, 0) + msgb_record(4, 9) + msgb_record(4, -2) +
                                        msgb_record(7, 1));
  // Two overviews in one run both count the same events.
  records({overview("MOVR", "MSGOVR"), overview("MOVR2", "OTHER")});
  run();
  // Area 3's base cannot be read: 0 messages, left out of the total.
  EXPECT_EQ(out("MOVR"), "\r\n1 Local R0 P1 M7\r\n3 Echo <&> R11 P3 M0\r\nR11 P4 M7\r\n");
  EXPECT_EQ(out("MOVR2"), "\r\n1 Local R0 P1 M7\r\n3 Echo <&> R1 P2 M0\r\nR1 P3 M7\r\n");
  // The file is rewritten for the three present areas, so the 99s of the fourth are gone, and area
  // 2 keeps its place with zeros although no row shows it.
  EXPECT_EQ(env.box.read("TEV/MSGOVR.TEV"), counts({0, 1, 0, 0, 11, 3}));
  EXPECT_EQ(env.box.read("TEV/OTHER.TEV"), counts({0, 1, 0, 0, 1, 2}));
  // The events may go only after the last record: deleted after the first overview, they would be
  // missing from the second, which starts its own file from zero.
  EXPECT_FALSE(env.box.exists("TEV/MSGBINFO.TEV"));
  EXPECT_FALSE(env.box.exists("TEV/MSGOVR.TMP"));
  EXPECT_TRUE(errors().empty());

  // The next run has no events: the bulletin is skipped, the counts stay.
  run();
  EXPECT_EQ(errors(), std::vector<std::string>(2, "! [BULLETIN] Unable to open msgbase info file"));
  EXPECT_EQ(env.box.read("TEV/MSGOVR.TEV"), counts({0, 1, 0, 0, 11, 3}));
}

TEST_F(MsgBulletinTest, DataFileNamesAndFailures) {
  env.box.write("TEV/MSGBINFO.TEV", msgb_record(4, 1));
  // A counter file that exists but cannot be opened is never replaced.
  env.box.mkdir("TEV/HELD.TEV");
  records({overview("A", ""), overview("B", "CONFIG"), overview("C", "..\\X"), overview("D", "W*"),
           overview("E", "HELD"), overview("F", "FINE")});
  run();
  const std::vector<std::string> expected = {
      "! [BULLETIN] Data filename not defined, skipping bulletin #1.  Run TEVCFG to correct.",
      "! [BULLETIN] Data filename 'CONFIG' names one of the system's own files, skipping bulletin #2",
      "! [BULLETIN] Data filename '..\\X' holds a path, an extension or a wildcard, skipping bulletin #3",
      "! [BULLETIN] Data filename 'W*' holds a path, an extension or a wildcard, skipping bulletin #4",
      "! [BULLETIN] Unable to create 'C:\\TEV\\HELD.TEV'",
  };
  EXPECT_EQ(errors(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(env.box.host("TEV/HELD.TEV")));
  for (const char* n : {"A", "B", "C", "D", "E"}) EXPECT_EQ(out(n), "<none>") << n;
  EXPECT_EQ(out("F"), "\r\n1 Local R1 P0 M7\r\n3 Echo <&> R0 P0 M0\r\nR1 P0 M7\r\n");
  // F stored its counters, and that is enough for the events to be deleted, although the bulletins
  // before it were skipped.
  EXPECT_FALSE(env.box.exists("TEV/MSGBINFO.TEV"));
}

TEST_F(MsgBulletinTest, AFullDiskKeepsTheCountsAndTheEvents) {
  std::string areas;
  for (int n = 1; n <= 600; ++n) areas += msg_area_record("Area " + std::to_string(n), kMsgStarMsg, 1, "C:\\MSG\\");
  env.box.write("CFG/MSGAREA.TEV", areas);
  env.box.write("TEV/MSGOVR.TEV", counts({5, 6, 7, 8}));
  // The post in area 600 belongs to an area the bulletin does not show, so the totals hold only
  // area 1: its 5 reads plus one, and its 6 posts.
  const std::string events = msgb_record(4, 1) + msgb_record(5, 600);
  env.box.write("TEV/MSGBINFO.TEV", events);
  BulletinIn b = overview("MOVR", "MSGOVR");
  b.areas = {1};
  records({b});

  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // A write beyond the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with an error, as on a full disk.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 4096;  // the 600 areas' counts take 4,800 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  run();
  // Only the soft limit was lowered, so it can be raised again. This comes before the checks, so
  // that nothing after the run works under the limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(env.box.read("TEV/MSGOVR.TEV"), counts({5, 6, 7, 8}));
  EXPECT_EQ(env.box.read("TEV/MSGBINFO.TEV"), events);
  EXPECT_FALSE(env.box.exists("TEV/MSGOVR.TMP"));
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0].rfind("! [BULLETIN] Unable to write 'C:\\TEV\\MSGOVR.TEV'", 0), 0u) << errors()[0];
  // The bulletin still shows this run's counts.
  EXPECT_EQ(out("MOVR"), "\r\n1 Area 1 R6 P6 M7\r\nR6 P6 M7\r\n");
}

class DoorBulletinTest : public BulletinTest {
 protected:
  // The layout of a door counter file: the CRC of the upper-case key, then the uses, both 32-bit
  // with the low byte first. Doors are found by CRC and not by position, so the list can be
  // reordered without mixing up counts.
  static std::string counts(const std::vector<std::pair<std::string, std::uint32_t>>& v) {
    std::string s;
    for (const auto& [key, uses] : v) {
      const std::uint32_t crc = Crc32::crc32_upper(key);
      for (std::uint32_t x : {crc, uses})
        for (int i = 0; i < 4; ++i) s += static_cast<char>((x >> (8 * i)) & 0xFF);
    }
    return s;
  }
  BulletinIn doors() {
    BulletinIn b = ascii("DOORS", 40, "@TOTALACCESS@", "@RANK@ [@DOORNAME@] @ACCESS@ @GRAPH@", "@TOTALACCESS@ @AVGACCESS@");
    // This one name leads to both the door list DOORS.CTL and the counter file DOORS.TEV.
    b.data = "DOORS";
    return b;
  }
};

TEST_F(DoorBulletinTest, UsesGrowFromRunToRun) {
  env.box.write("TEV/DOORS.CTL",
                "; the doors\r\nMEGA_DOOR The Mega Door\r\n;OLD_DOOR Old\r\nTRADE_WARS  \t Trade Wars\r\n\r\nLORD\r\n");
  // A line counts for one door at most, the first in the list whose key occurs in it, whatever the
  // case. MEGA DOOR thus gets three uses, one of them from the line that starts with TRADE WARS,
  // and LORD one. With the 3 stored uses of TRADE WARS the total is 7, so the shares are 3/7 =
  // 42.9% and 1/7 = 14.3%, and the average 7/3 is shown as 2.
  env.box.write("TEV/DOORINFO.TEV", "Running MEGA DOOR now\r\nmega door again\r\nTRADE WARS after MEGA DOOR\r\n"
                                    "nothing here\r\nlord of the realm\r\n");
  // OLD DOOR is no longer listed: its record goes.
  env.box.write("TEV/DOORS.TEV", counts({{"OLD DOOR", 50}, {"TRADE WARS", 3}}));
  records({doors()});
  run();
  // TRADE WARS comes first among equal uses: it was in the file before.
  EXPECT_EQ(out("DOORS"),
            "0\r\n"
            "1 [Trade Wars] 3 " + graph(5, "42.9") + "\r\n"
            "2 [The Mega Door] 3 " + graph(5, "42.9") + "\r\n"
            "3 [] 1 " + graph(2, "14.3") + "\r\n"
            "7 2\r\n");
  // Doors already in the file keep their order and new ones follow in list order, which also
  // decides the rank among equal uses.
  EXPECT_EQ(env.box.read("TEV/DOORS.TEV"), counts({{"TRADE WARS", 3}, {"MEGA DOOR", 3}, {"LORD", 1}}));
  EXPECT_FALSE(env.box.exists("TEV/DOORINFO.TEV"));
  EXPECT_FALSE(env.box.exists("TEV/DOORS.TMP"));
  EXPECT_TRUE(errors().empty());

  // Without DOORINFO.TEV the bulletin is skipped and the counts stay.
  run();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "! [DOORS] Unable to open 'C:\\TEV\\DOORINFO.TEV'");
  EXPECT_EQ(env.box.read("TEV/DOORS.TEV"), counts({{"TRADE WARS", 3}, {"MEGA DOOR", 3}, {"LORD", 1}}));
}

TEST_F(DoorBulletinTest, FirstListedDoorCountsAndMissingList) {
  env.box.write("TEV/DOORINFO.TEV", "TRADE WARS after MEGA DOOR\r\n");
  records({doors()});
  run();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "! [DOORS] Unable to open 'C:\\TEV\\DOORS.CTL'");
  // Without a door list nothing can be counted, so the events must survive; the second run below
  // counts this same line.
  EXPECT_TRUE(env.box.exists("TEV/DOORINFO.TEV"));
  EXPECT_FALSE(env.box.exists("TEV/DOORS.TEV"));

  env.box.write("TEV/DOORS.CTL", "MEGA_DOOR The Mega Door\r\nTRADE_WARS Trade Wars\r\n");
  env.box.write("TEV/TEV.L$G", "");
  run();
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(env.box.read("TEV/DOORS.TEV"), counts({{"MEGA DOOR", 1}, {"TRADE WARS", 0}}));
  EXPECT_EQ(out("DOORS"),
            "0\r\n"
            "1 [The Mega Door] 1 " + graph(10, "100.0") + "\r\n"
            "2 [Trade Wars] 0 " + graph(0, "0.0") + "\r\n"
            "1 1\r\n");
}

TEST(DoorList, Lines) {
  // The key ends at the first blank or tab and the name starts after the whole gap. A line that
  // begins with a blank has an empty key and lists no door, while a key without a name is valid
  // and gives an empty name.
  struct Case {
    const char* line;
    bool listed;
    const char* key;
    const char* name;
  } cases[] = {
      {"MEGA_DOOR The Mega Door", true, "MEGA DOOR", "The Mega Door"},
      {"lord  \t Legend of the Red Dragon", true, "LORD", "Legend of the Red Dragon"},
      {"ONLYKEY", true, "ONLYKEY", ""},
      {";OLD_DOOR Old", false, "", ""},
      {"", false, "", ""},
      {" leading blank", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DoorListEntry d;
    ASSERT_EQ(parse_door_line(c.line, d), c.listed);
    // For a line that lists no door, the contents of the entry are left unchecked.
    if (!c.listed) continue;
    EXPECT_EQ(d.key, c.key);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.crc, Crc32::crc32_upper(c.key));
  }
}

TEST_F(BulletinTest, SelectionAndRecordFailures) {
  users(sample_users());
  env.box.write("TEV/XBULINFO.TEV", xfer_record("Anne", "A.ZIP", 3, 2400));
  BulletinIn disabled = ascii("OFF", 0, "", "x", "");
  disabled.enabled = false;
  BulletinIn deleted = ascii("DEL", 0, "", "x", "");
  deleted.deleted = true;
  BulletinIn no_name = ascii("NONAME", 0, "", "x", "");
  no_name.output.clear();
  BulletinIn no_tpl = ascii("NOTPL", 0, "", "x", "");
  no_tpl.tpl.clear();
  // Record numbers in the messages count every record, also disabled and deleted ones, so the
  // missing file name is #4, the missing template #5 and DL #6. Disabled and deleted records are
  // passed over silently, and so is the unknown type 99.
  records({ascii("TOP", 0, "", "@USERNAME@", ""), disabled, deleted, no_name, no_tpl, ascii("DL", 50, "", "@FILENAME@", ""),
           ascii("LIST", 70, "", "@USERNAME@", ""), ascii("ODD", 99, "", "x", "")});

  run({"TOPUSERS", "DAILYDL"});
  EXPECT_NE(out("TOP"), "<none>");
  EXPECT_NE(out("DL"), "<none>");
  EXPECT_EQ(out("LIST"), "<none>");
  for (const char* n : {"OFF", "DEL", "NOTPL", "ODD"}) EXPECT_EQ(out(n), "<none>") << n;
  const std::vector<std::string> expected = {
      "! [BULLETIN] Bulletin filename not defined, skipping #4",
      "! [BULLETIN] Bulletin template file not defined, skipping #5",
  };
  EXPECT_EQ(errors(), expected);
  const std::vector<std::string> log = env.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Bulletin record #1 - 'TOP'"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Bulletin record #6 - 'DL'"), log.end());

  // No words: every enabled bulletin.
  run();
  // LIST was left out above only because neither word selects type 70; type 99 stays unbuilt even
  // when nothing narrows the choice.
  EXPECT_NE(out("LIST"), "<none>");
  EXPECT_EQ(out("ODD"), "<none>");
}

}  // namespace
