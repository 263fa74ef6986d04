// The LoraBBS 2.99 file base: split into area files, merge back, and what a
// run does with an area file it cannot open.
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/crc32.h"
#include "fileareas/fdb_lora.h"
#include "fileareas/filearea.h"
#include "fileareas/lora_split.h"
#include "platform/dos_file.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

struct AreaSpec {
  std::string tag;
  bool deleted = false;
};

LoraEntry entry(std::string tag, std::string name, std::string desc, std::string uploader = "Sysop") {
  LoraEntry e;
  e.tag = std::move(tag);
  e.name = std::move(name);
  e.description = std::move(desc);
  e.uploader = std::move(uploader);
  e.size = 1234;
  e.file_date = 900000000;
  e.upload_date = 900000000 + static_cast<std::int32_t>(e.name.size());
  e.attr = 0x0010;
  return e;
}

// FILEBASE.IDX as the BBS keeps it for `entries`, in their order.
std::string build_index(const std::vector<LoraEntry>& entries) {
  std::string out;
  std::uint32_t offset = 0;
  for (const LoraEntry& e : entries) {
    std::string r(46, '\0');
    put32(r, 0, Crc32::crc32_upper_raw(e.tag));
    put_cstr(r, 4, 32, e.name);
    put32(r, 36, static_cast<std::uint32_t>(e.upload_date));
    put32(r, 40, offset);
    put16(r, 44, e.attr);
    out += r;
    offset += static_cast<std::uint32_t>(268 + e.description.size() + e.uploader.size());
  }
  return out;
}

class LoraSplitTest : public ::testing::Test {
 protected:
  LoraSplitTest() : tev_("TEV", "C:\\CFG") {
    env.box.mkdir("CFG");
    env.cfg.body.set_bbs_type(13);
  }
  ~LoraSplitTest() override { env.cfg.close_config_file(kFileAreas); }

  // FILEAREA.TEV with one LoraBBS area for each entry of `specs`, opened.
  void areas(const std::vector<AreaSpec>& specs) {
    env.cfg.close_config_file(kFileAreas);
    std::string recs(TEV_FileAreaDef::kSize, '\0');
    int n = 0;
    for (const AreaSpec& s : specs) {
      TEV_FileAreaDef d;
      d.set_area_name("Area " + std::to_string(++n));
      d.set_storage_type(kFdbLora);
      d.set_lora_tag(s.tag);
      d.set_lora_tag_crc(Crc32::crc32_upper_raw(s.tag));
      d.set_download_path("C:\\FILES\\");
      d.set_deleted(s.deleted);
      recs.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    env.box.write("CFG/FILEAREA.TEV", recs);
    ASSERT_EQ(env.cfg.open_config_file(kFileAreas), 1);
  }
  std::string area_file(int n) const { return env.box.read("FDB/$$$" + std::to_string(n) + ".FDB"); }
  bool has_area_file(int n) const { return env.box.exists("FDB/$$$" + std::to_string(n) + ".FDB"); }

  FdbEnv env;
  EnvGuard tev_;
  FileArea fa;
};

TEST_F(LoraSplitTest, SplitThenMergeGivesTheSameFileBase) {
  areas({{"FILES"}, {"UTILS"}, {"EMPTY"}});
  std::vector<LoraEntry> all = {entry("FILES", "A.ZIP", "First\nsecond line"), entry("FILES", "B.ZIP", "", ""),
                                entry("UTILS", "TOOL.ARJ", "A tool", "Joe User")};
  const std::string dat = build_lora(all), idx = build_index(all);
  env.box.write("FDB/FILEBASE.DAT", dat);
  env.box.write("FDB/FILEBASE.IDX", idx);

  ASSERT_EQ(split_fdb(fa), 1);
  EXPECT_EQ(area_file(1), build_lora({all[0], all[1]}));
  EXPECT_EQ(area_file(2), build_lora({all[2]}));
  EXPECT_TRUE(has_area_file(3));
  EXPECT_EQ(area_file(3), "");
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), dat);

  ASSERT_EQ(merge_fdb(fa), 1);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), dat);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.IDX"), idx);
  for (int n = 0; n <= 3; ++n) EXPECT_FALSE(has_area_file(n)) << n;
  EXPECT_FALSE(env.box.exists("FDB/FILEBASE.D$$"));
  EXPECT_FALSE(env.box.exists("FDB/FILEBASE.I$$"));
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(LoraSplitTest, EntriesGoToTheAreaThatCarriesTheirTag) {
  // Area 1 carries B, area 2 carries A; "files" is no tag of any area (tags
  // are matched with their case); area 4 carries C but is deleted; A comes
  // back after other tags.
  areas({{"B"}, {"A"}, {"FILES"}, {"C", true}});
  LoraEntry a1 = entry("A", "A1.ZIP", "a1"), a2 = entry("A", "A2.ZIP", "a2");
  LoraEntry b1 = entry("B", "B1.ZIP", "b1"), lower = entry("files", "L.ZIP", "lower");
  LoraEntry c1 = entry("C", "C1.ZIP", "c1"), a3 = entry("A", "A3.ZIP", "a3");
  env.box.write("FDB/FILEBASE.DAT", build_lora({a1, a2, b1, lower, c1, a3}));
  env.box.write("FDB/$$$0.FDB", build_lora({entry("OLD", "STALE.ZIP", "left by an earlier run")}));

  ASSERT_EQ(split_fdb(fa), 1);
  EXPECT_EQ(area_file(1), build_lora({b1}));
  EXPECT_EQ(area_file(2), build_lora({a1, a2, a3}));
  EXPECT_EQ(area_file(3), "");
  EXPECT_FALSE(has_area_file(4));
  // What no area carries is kept, so the merge does not drop it from the
  // BBS's file base.
  EXPECT_EQ(area_file(0), build_lora({lower, c1}));

  ASSERT_EQ(merge_fdb(fa), 1);
  std::vector<LoraEntry> merged = {b1, a1, a2, a3, lower, c1};
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), build_lora(merged));
  EXPECT_EQ(env.box.read("FDB/FILEBASE.IDX"), build_index(merged));
}

TEST_F(LoraSplitTest, HeaderLinesOfTheLastRunAreNotCarriedOn) {
  // The area files store header lines as all-zero records (no tag, no
  // name); the header task makes them anew in every run, so the split must
  // not keep them, or they would pile up in FILEBASE.DAT run after run.
  areas({{"A"}, {"B"}});
  LoraEntry header;
  header.header_line = true;
  LoraEntry a1 = entry("A", "A1.ZIP", "a1"), b1 = entry("B", "B1.ZIP", "b1");
  LoraEntry untagged = entry("", "LOST.ZIP", "a file without a tag");
  env.box.write("FDB/FILEBASE.DAT", build_lora({header, header, a1, header, b1, untagged}));

  ASSERT_EQ(split_fdb(fa), 1);
  EXPECT_EQ(area_file(1), build_lora({a1}));
  EXPECT_EQ(area_file(2), build_lora({b1}));
  EXPECT_EQ(area_file(0), build_lora({untagged}));  // a real file is kept

  ASSERT_EQ(merge_fdb(fa), 1);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), build_lora({a1, b1, untagged}));
}

TEST_F(LoraSplitTest, FindLoraArea) {
  areas({{"ONE"}, {"TWO", true}, {"TWO"}, {""}});
  EXPECT_EQ(find_lora_area("ONE"), 1);
  EXPECT_EQ(find_lora_area("TWO"), 3);
  EXPECT_EQ(find_lora_area("one"), 0);
  EXPECT_EQ(find_lora_area("THREE"), 0);
  EXPECT_EQ(find_lora_area(""), 0);
}

TEST_F(LoraSplitTest, MissingFileBase) {
  areas({{"A"}, {"B", true}, {"C"}});
  // Without create_missing_lists: an error line, no file-area work.
  EXPECT_EQ(split_fdb(fa), 0);
  EXPECT_FALSE(has_area_file(1));
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [SPLIT_FDB] Unable to open 'C:\\FDB\\FILEBASE.DAT' - ("), 0u);

  env.cfg.body.set_create_missing_lists(1);
  EXPECT_EQ(split_fdb(fa), 1);
  EXPECT_TRUE(has_area_file(1));
  EXPECT_FALSE(has_area_file(2));
  EXPECT_TRUE(has_area_file(3));
  EXPECT_EQ(env.log().back(), "[SPLIT_FDB] Note - Lora filebase does not exist, one is being created");

  // The merge then starts the file base.
  EXPECT_EQ(merge_fdb(fa), 1);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), "");
  EXPECT_EQ(env.box.read("FDB/FILEBASE.IDX"), "");
}

TEST_F(LoraSplitTest, FileBaseThatCannotBeReadIsNeverStartedAnew) {
  areas({{"A"}});
  env.cfg.body.set_create_missing_lists(1);
  const std::string dat = build_lora({entry("A", "A.ZIP", "kept")});
  env.box.write("FDB/FILEBASE.DAT", dat);
  {
    dos::File blocker;
    ASSERT_TRUE(blocker.open("C:\\FDB\\FILEBASE.DAT", dos::Access::read_write, dos::Share::deny_all));
    EXPECT_EQ(split_fdb(fa), 0);
  }
  EXPECT_FALSE(has_area_file(1));
  EXPECT_EQ(env.errors().size(), 1u);

  // Damaged: the texts of the last entry are cut short.
  env.box.write("FDB/FILEBASE.DAT", dat.substr(0, dat.size() - 2));
  EXPECT_EQ(split_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 2u);
  EXPECT_EQ(env.errors()[1].find("? [SPLIT_FDB] Damaged file 'C:\\FDB\\FILEBASE.DAT'"), 0u);
}

TEST_F(LoraSplitTest, AreaFileThatCannotBeCreatedStopsTheFileAreaWork) {
  areas({{"A"}, {"B"}});
  env.box.write("FDB/FILEBASE.DAT", build_lora({entry("A", "A.ZIP", "a"), entry("B", "B.ZIP", "b")}));
  env.box.write("FDB/$$$2.FDB", "");
  dos::File blocker;
  ASSERT_TRUE(blocker.open("C:\\FDB\\$$$2.FDB", dos::Access::read_write, dos::Share::deny_all));
  EXPECT_EQ(split_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [SPLIT_FDB] Unable to create 'C:\\FDB\\$$$2.FDB' - ("), 0u);
  // The area file made before the refusal is removed; the one the split
  // did not make is left alone.
  EXPECT_FALSE(has_area_file(1));
  EXPECT_TRUE(has_area_file(2));
}

TEST_F(LoraSplitTest, SplitRefusedPartWayLeavesNoAreaFiles) {
  // Entries of A and of a tag no area carries, then of B, whose texts are
  // cut short: the split has made $$$1.FDB and $$$0.FDB when it stops.
  areas({{"A"}, {"B"}, {"C"}});
  const std::string dat =
      build_lora({entry("A", "A.ZIP", "a"), entry("X", "X.ZIP", "x"), entry("B", "B.ZIP", "b")});
  env.box.write("FDB/FILEBASE.DAT", dat.substr(0, dat.size() - 2));
  EXPECT_EQ(split_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [SPLIT_FDB] Damaged file 'C:\\FDB\\FILEBASE.DAT'"), 0u);
  for (int n = 0; n <= 3; ++n) EXPECT_FALSE(has_area_file(n)) << n;

  // The empty area files of the areas without entries cannot be made.
  env.box.write("FDB/FILEBASE.DAT", build_lora({entry("A", "A.ZIP", "a")}));
  env.box.mkdir("FDB/$$$3.FDB");
  EXPECT_EQ(split_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 2u);
  EXPECT_EQ(env.errors()[1].find("? [SPLIT_FDB] Unable to create 'C:\\FDB\\$$$3.FDB' - ("), 0u);
  for (int n = 0; n <= 2; ++n) EXPECT_FALSE(has_area_file(n)) << n;
}

TEST_F(LoraSplitTest, MergeStoppedBetweenItsTwoFilesIsCompletedByTheNextSplit) {
  areas({{"A"}, {"B"}});
  const std::vector<LoraEntry> all = {entry("A", "A.ZIP", "a"), entry("B", "B.ZIP", "b")};
  env.box.write("FDB/FILEBASE.DAT", build_lora({all[1], all[0]}));  // B first: the merge puts A first
  env.box.write("FDB/FILEBASE.IDX", "old index");
  ASSERT_EQ(split_fdb(fa), 1);

  // FILEBASE.IDX cannot be replaced (a directory stands there): FILEBASE.DAT
  // is new already, and the journal keeps the rest.
  std::filesystem::remove(env.box.host("FDB/FILEBASE.IDX"));
  env.box.mkdir("FDB/FILEBASE.IDX");
  EXPECT_EQ(merge_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [MERGE_FDB] Unable to replace 'C:\\FDB\\FILEBASE.DAT' - ("), 0u);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), build_lora(all));
  EXPECT_TRUE(env.box.exists("FDB/FILEBASE.J$$"));
  EXPECT_TRUE(has_area_file(1));

  std::filesystem::remove(env.box.host("FDB/FILEBASE.IDX"));
  ASSERT_EQ(split_fdb(fa), 1);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), build_lora(all));
  EXPECT_EQ(env.box.read("FDB/FILEBASE.IDX"), build_index(all));
  EXPECT_FALSE(env.box.exists("FDB/FILEBASE.J$$"));
  EXPECT_FALSE(env.box.exists("FDB/FILEBASE.I$$"));
  EXPECT_EQ(area_file(1), build_lora({all[0]}));
  EXPECT_EQ(env.errors().size(), 1u);
}

TEST_F(LoraSplitTest, MergeThatCannotCompleteLeavesTheFileBase) {
  areas({{"A"}, {"B"}});
  const std::string dat = build_lora({entry("A", "A.ZIP", "a"), entry("B", "B.ZIP", "b")});
  env.box.write("FDB/FILEBASE.DAT", dat);
  env.box.write("FDB/FILEBASE.IDX", "old index");
  ASSERT_EQ(split_fdb(fa), 1);
  const std::string area2 = area_file(2);

  {
    // An area file that exists but cannot be opened would be missing from
    // the joined file base.
    dos::File blocker;
    ASSERT_TRUE(blocker.open("C:\\FDB\\$$$2.FDB", dos::Access::read_write, dos::Share::deny_all));
    EXPECT_EQ(merge_fdb(fa), 0);
  }
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [MERGE_FDB] Unable to open 'C:\\FDB\\$$$2.FDB' - ("), 0u);

  // The temporary file base cannot be made.
  env.box.mkdir("FDB/FILEBASE.I$$");
  EXPECT_EQ(merge_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 2u);
  EXPECT_EQ(env.errors()[1].find("? [MERGE_FDB] Unable to create 'C:\\FDB\\FILEBASE.I$$' - ("), 0u);

  // A damaged area file.
  std::filesystem::remove(env.box.host("FDB/FILEBASE.I$$"));
  env.box.write("FDB/$$$2.FDB", area2.substr(0, area2.size() - 2));
  EXPECT_EQ(merge_fdb(fa), 0);
  ASSERT_EQ(env.errors().size(), 3u);
  EXPECT_EQ(env.errors()[2].find("? [MERGE_FDB] Damaged file 'C:\\FDB\\$$$2.FDB'"), 0u);

  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), dat);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.IDX"), "old index");
  EXPECT_TRUE(has_area_file(1));
  EXPECT_TRUE(has_area_file(2));
  EXPECT_FALSE(env.box.exists("FDB/FILEBASE.D$$"));
}

TEST_F(LoraSplitTest, MergeOfTwoAreasOfOneEntryEach) {
  areas({{"A"}, {"B"}});
  LoraEntry a = entry("A", "A.ZIP", "desc of a", "Uploader"), b = entry("B", "B.ZIP", "b");
  env.box.write("FDB/$$$2.FDB", build_lora({b}));
  env.box.write("FDB/$$$1.FDB", build_lora({a}));
  ASSERT_EQ(merge_fdb(fa), 1);
  EXPECT_EQ(env.box.read("FDB/FILEBASE.DAT"), build_lora({a, b}));
  const std::string idx = env.box.read("FDB/FILEBASE.IDX");
  ASSERT_EQ(idx.size(), 92u);
  EXPECT_EQ(get32(idx, 40), 0u);
  EXPECT_EQ(get32(idx, 46 + 40), 268u + 9 + 8);
  EXPECT_EQ(get32(idx, 46), Crc32::crc32_upper_raw("B"));
}

TEST_F(LoraSplitTest, AreaFilesAreTheLoraAreasOfTheRun) {
  areas({{"A"}, {"B"}});
  env.box.write("FDB/FILEBASE.DAT", build_lora({entry("A", "ONE.ZIP", "one"), entry("A", "TWO.ZIP", "two")}));
  ASSERT_EQ(split_fdb(fa), 1);

  fa.select_area(1);
  ASSERT_TRUE(fa.open_area(kOpenRead));
  ASSERT_EQ(fa.read_area(), 0);
  fa.close_area();
  ASSERT_NE(fa.head, nullptr);
  EXPECT_EQ(fa.head->name, "ONE.ZIP");
  ASSERT_NE(fa.head->next, nullptr);
  EXPECT_EQ(fa.head->next->name, "TWO.ZIP");
  fa.free_entries();

  // An area file that cannot be opened ends the run at once; the file base
  // is left as it is.
  ASSERT_TRUE(fdb::lora_open_fatal());
  std::filesystem::remove(env.box.host("FDB/$$$2.FDB"));
  fa.select_area(2);
  try {
    fa.open_area(kOpenRead);
    ADD_FAILURE() << "the run went on";
  } catch (const RunAbort& abort) {
    EXPECT_EQ(abort.exit_code, 1);
  }
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [OPEN_AREA] Error opening 'C:\\FDB\\$$$2.FDB' - ("), 0u);
  EXPECT_TRUE(has_area_file(1));
}

}  // namespace
