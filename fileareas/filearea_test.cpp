// The file area object: its list, the Concord names, the directory of a
// listed file, the short names, the totals and the area information.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/config.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "testing/fdb_fixtures.h"

using namespace testing_support;

namespace {

// Links the entries through `next` only and leaves every `prev` null, since append_entries() sets
// the back links itself. The entries come from plain new and pass to the FileArea they are
// appended to, which releases them in free_entries().
FileEntry* chain(std::initializer_list<const char*> names) {
  FileEntry* first = nullptr;
  FileEntry* last = nullptr;
  for (const char* n : names) {
    auto* e = new FileEntry();
    e->name = n;
    if (last) last->next = e;
    else first = e;
    last = e;
  }
  return first;
}

// Returns the names in list order, each followed by a space, so {"A", "B"} gives "A B ". On the
// way it checks that each successor points back to its predecessor; the head's own `prev` is not
// covered here.
std::string walk(const FileArea& fa) {
  std::string s;
  for (FileEntry* e = fa.head; e; e = e->next) {
    if (e->next) {
      EXPECT_EQ(e->next->prev, e);
    }
    s += e->name + " ";
  }
  return s;
}

TEST(FileList, AppendingToAnEmptyListMakesTheChainTheList) {
  FileArea fa;
  fa.append_entries(chain({"A", "B"}));
  EXPECT_EQ(walk(fa), "A B ");
  EXPECT_EQ(fa.tail->name, "B");
  EXPECT_EQ(fa.cursor, fa.tail);
  EXPECT_EQ(fa.head->prev, nullptr);

  fa.append_entries(chain({"C", "D", "E"}));
  EXPECT_EQ(walk(fa), "A B C D E ");
  EXPECT_EQ(fa.tail->name, "E");
  EXPECT_EQ(fa.cursor, fa.tail);
  // The second node's successor is C, so this checks the back link across the joint of the two
  // chains, where C must point to B.
  EXPECT_EQ(fa.head->next->next->prev->name, "B");

  fa.free_entries();
  EXPECT_EQ(fa.head, nullptr);
  EXPECT_EQ(fa.tail, nullptr);
  EXPECT_EQ(fa.cursor, nullptr);
  fa.free_entries();  // an empty list only clears the pointers
  // Closing must be harmless with no database open, and also when repeated.
  fa.close_area();
  fa.close_area();
}

// The field is 8 name bytes followed by 3 extension bytes, blank padded. Blanks within the
// extension are skipped wherever they stand, so C in byte 9 or in byte 10 gives "A.C". A blank
// extension keeps the dot ("README."), and a blank first byte means no name at all.
TEST(ConcordNames, FieldToName) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {
      {"FOO     ZIP", "FOO.ZIP"}, {"README     ", "README."}, {" FOO    ZIP", ""},
      {"ABCDEFGHZIP", "ABCDEFGH.ZIP"}, {"A         C", "A.C"},   {"A        C ", "A.C"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileArea::concord_to_name(reinterpret_cast<const std::uint8_t*>(c.field)), c.name) << c.field;
  // A zeroed field has no blanks to mark it as empty, yet it must give an empty name too.
  std::uint8_t zeros[11] = {};
  EXPECT_EQ(FileArea::concord_to_name(zeros), "");
}

// The extension is set flush right in its 3 bytes: "AB.CD" puts CD in bytes 9 and 10 and leaves
// byte 8 blank. Longer parts keep their first 8 and 3 characters, and a name with or without a
// trailing dot gives the same field.
TEST(ConcordNames, NameToField) {
  struct Case {
    const char* name;
    const char* field;
  } cases[] = {
      {"A.C", "A         C"},        {"FOO.ZIP", "FOO     ZIP"}, {"README", "README     "},
      {"README.", "README     "},    {"LONGNAMEX.ZIPX", "LONGNAMEZIP"}, {"AB.CD", "AB       CD"},
  };
  codec::Record hdr(30);
  for (const Case& c : cases) {
    // Cleared for each case so that bytes of the previous name cannot make a case pass.
    hdr.clear();
    FileArea::name_to_concord(hdr, c.name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdr.data()), 11), c.field) << c.name;
    // Byte 11 is the first one behind the name field; it must stay 0, so neither a terminator nor
    // a blank may be written there.
    EXPECT_EQ(hdr.u8(11), 0);
  }
}

// Only names over 8 characters change: LONGFILENAME keeps LONGFI and gets "~1", while EIGHTCHR
// with exactly 8 stays. A drive colon ends the directory part as a backslash does, and the dot in
// "\A.B\" must not be taken for the start of an extension.
TEST(ShortNames, NameAndExtensionAreCut) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\DIR\\LONGFILENAME.TEXT", "C:\\DIR\\LONGFI~1.TEX"},
      {"SHORT.TXT", "SHORT.TXT"},
      {"C:NAMEISLONG", "C:NAMEIS~1"},
      {"\\A.B\\NINECHARS.C", "\\A.B\\NINECH~1.C"},
      {"EIGHTCHR", "EIGHTCHR"},
  };
  for (const Case& c : cases) {
    std::string p = c.in;
    FileArea::make_short_name(p);
    EXPECT_EQ(p, c.out) << c.in;
  }
}

// A, B and C count: 100 + 200 + 300 = 600 bytes and 5 + 9 + 9 = 23 downloads. B and C tie at 9,
// and the later one, C, is reported with its size of 300.
TEST(Totals, MostDownloadedFileIsTheLastOfEqualCounts) {
  FileArea fa;
  fa.area_number = 12;
  // The second entry has no kEntryComment flag; its empty name alone must keep its 99 downloads
  // out of the totals.
  FileEntry* c = chain({"A.ZIP", "", "B.ZIP", "C.ZIP", "D.ZIP"});
  fa.append_entries(c);
  int i = 0;
  const std::uint16_t dls[] = {5, 99, 9, 9, 50};
  const std::int32_t sizes[] = {100, 7, 200, 300, 400};
  for (FileEntry* e = fa.head; e; e = e->next, ++i) {
    e->downloads = dls[i];
    e->size = sizes[i];
  }
  fa.tail->flags |= kEntryRemoved;  // D is not counted
  area_totals(fa, fa.totals);
  EXPECT_EQ(fa.totals.area_files, 3);
  EXPECT_EQ(fa.totals.area_bytes, 600);
  EXPECT_EQ(fa.totals.area_downloads, 23);
  EXPECT_EQ(fa.totals.top_name, "C.ZIP");
  EXPECT_EQ(fa.totals.top_size, 300);
  EXPECT_EQ(fa.totals.area_number, 12);

  // With no downloads at all there is no top file, even though three files are still counted, and
  // the values of the previous call must be replaced.
  for (FileEntry* e = fa.head; e; e = e->next) e->downloads = 0;
  area_totals(fa, fa.totals);
  EXPECT_EQ(fa.totals.top_name, "[None]");
  EXPECT_EQ(fa.totals.top_size, 0);
  fa.free_entries();
}

// --- directories of listed files ------------------------------------------

class AreaDirTest : public ::testing::Test {
 protected:
  AreaDirTest() {
    env.box.mkdir("A");
    env.box.mkdir("B");
    env.box.mkdir("PB");
    // The number selects the list name: with area 3, only a path holding FA_3.CTL is a directory
    // list.
    fa.area_number = 3;
  }
  FdbEnv env;
  FileArea fa;
};

TEST_F(AreaDirTest, OtherBbsTypesGetATrailingBackslash) {
  env.cfg.body.set_bbs_type(0);
  fa.area.set_download_path("C:\\a");
  EXPECT_EQ(fa.area_file_dir("X.ZIP"), "C:\\a\\");
  EXPECT_EQ(fa.area.download_path(), "C:\\a\\");
  // The second call finds the backslash already in the record and must not add another.
  EXPECT_EQ(fa.area_file_dir("X.ZIP"), "C:\\a\\");
}

TEST_F(AreaDirTest, ProBoardPlainDirectoryIsUpperCased) {
  env.cfg.body.set_bbs_type(9);
  fa.area.set_download_path("c:\\pb\\");
  EXPECT_EQ(fa.area_file_dir("X.ZIP"), "C:\\PB\\");
}

// BOTH.ZIP lies in both directories, so the first line of the list wins. NONE.ZIP lies in neither
// and gets the last line as read: "C:\B\" when the list ends without a line break, a lone
// backslash when it ends with one.
TEST_F(AreaDirTest, ProBoardDirectoryListIsSearchedInOrder) {
  env.cfg.body.set_bbs_type(9);
  env.box.write("B/ONLYB.ZIP", "x");
  env.box.write("A/BOTH.ZIP", "x");
  env.box.write("B/BOTH.ZIP", "x");
  struct Case {
    const char* list;
    const char* file;
    const char* want;
  } cases[] = {
      {"C:\\A\r\nC:\\B", "ONLYB.ZIP", "C:\\B\\"},
      {"C:\\A\r\nC:\\B\r\n", "ONLYB.ZIP", "C:\\B\\"},
      {"C:\\A\r\nC:\\B\r\n", "BOTH.ZIP", "C:\\A\\"},
      {"C:\\A\r\nC:\\B", "NONE.ZIP", "C:\\B\\"},
      {"C:\\A\r\nC:\\B\r\n", "NONE.ZIP", "\\"},
  };
  for (const Case& c : cases) {
    env.box.write("PB/FA_3.CTL", c.list);
    // Set again for each case, because area_file_dir() adds a trailing backslash to the record
    // even when the path names a list.
    fa.area.set_download_path("C:\\PB\\FA_3.CTL");
    EXPECT_EQ(fa.area_file_dir(c.file), c.want) << c.list << " " << c.file;
    EXPECT_EQ(fa.area.download_path(), "C:\\PB\\FA_3.CTL\\");
  }
}

TEST_F(AreaDirTest, ProBoardListThatCannotBeOpenedGivesNoDirectory) {
  env.cfg.body.set_bbs_type(9);
  env.box.write("PB/FA_3.CTL", "C:\\A\r\n");
  // Must stay in scope until the lookup, since the deny_all open is what keeps the list from being
  // read.
  dos::File blocker;
  ASSERT_TRUE(blocker.open("C:\\PB\\FA_3.CTL", dos::Access::read_write, dos::Share::deny_all));
  fa.area.set_download_path("C:\\PB\\FA_3.CTL");
  EXPECT_EQ(fa.area_file_dir("X.ZIP"), std::nullopt);
}

// The one rule of where an area's files lie, as every task asks it.
TEST_F(AreaDirTest, DirectoryListsAreRecognisedAndReadAlike) {
  // The name of this directory contains FA_3.CTL, so the path counts as a list, but one that
  // cannot be read.
  env.box.mkdir("PB/FA_3.CTL.D");
  struct Case {
    const char* what;
    int bbs_type;
    bool any_bbs_type;
    const char* path;
    const char* list;  // content of C:\PB\FA_3.CTL, or null for no such file
    bool readable;
    std::vector<std::string> dirs;
    bool from_list;
    const char* last_tried;
  };
  const Case cases[] = {
      {"plain directory", 0, false, "C:\\a", nullptr, true, {"C:\\a\\"}, false, ""},
      {"empty lines name no directory", 9, false, "C:\\PB\\FA_3.CTL", "C:\\A\r\n\r\nC:\\B\r\n", true,
       {"C:\\A\\", "C:\\B\\"}, true, "\\"},
      {"last line without line end", 9, false, "C:\\PB\\FA_3.CTL", "C:\\A\r\nC:\\B", true,
       {"C:\\A\\", "C:\\B\\"}, true, "C:\\B\\"},
      {"list that names nothing", 9, false, "C:\\PB\\FA_3.CTL", "\r\n", true, {}, true, "\\"},
      {"missing list", 9, false, "C:\\PB\\FA_3.CTL", nullptr, false, {}, false, ""},
      {"directory where the list should be", 9, false, "C:\\PB\\FA_3.CTL.D", nullptr, false, {}, false, ""},
      {"list of another BBS type is a directory", 0, false, "C:\\PB\\FA_3.CTL", "C:\\A\r\n", true,
       {"C:\\PB\\FA_3.CTL\\"}, false, ""},
      {"list of another BBS type for ADOPT", 0, true, "C:\\PB\\FA_3.CTL", "C:\\A\r\n", true, {"C:\\A\\"}, true,
       "\\"},
      {"list of another area", 9, false, "C:\\PB\\FA_4.CTL", "C:\\A\r\n", true, {"C:\\PB\\FA_4.CTL\\"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.cfg.body.set_bbs_type(static_cast<std::int16_t>(c.bbs_type));
    // Clears what earlier cases left, so a null `list` really means a missing file; removing a
    // file that is not there is no error.
    for (const char* f : {"PB/FA_3.CTL", "PB/FA_4.CTL"}) std::filesystem::remove(env.box.host(f));
    if (c.list) env.box.write("PB/" + dos::file_part(c.path), c.list);
    fa.area.set_download_path(c.path);
    const std::optional<AreaDirs> d = fa.area_dirs(c.any_bbs_type);
    EXPECT_EQ(fa.area.download_path(), c.path);  // asking changes nothing
    // Stops the whole test on a mismatch.
    ASSERT_EQ(d.has_value(), c.readable);
    // area_file_dirs() has no any_bbs_type argument and would take the ADOPT case for a plain
    // directory, so that case is left out. It also settles the download path, so it has to come
    // after the check that the path is unchanged.
    if (!c.any_bbs_type) EXPECT_EQ(fa.area_file_dirs(), d ? std::optional(d->dirs) : std::nullopt);
    if (!d) continue;
    EXPECT_EQ(d->dirs, c.dirs);
    EXPECT_EQ(d->from_list, c.from_list);
    EXPECT_EQ(d->last_tried, c.last_tried);
  }
}

// An empty line of a list is no directory to search: a file in the root of
// the drive is not taken for the area's.
TEST_F(AreaDirTest, AnEmptyLineOfAListIsNotSearched) {
  env.cfg.body.set_bbs_type(9);
  env.box.write("ROOT.ZIP", "x");
  env.box.write("PB/FA_3.CTL", "C:\\A\r\n\r\nC:\\B");
  fa.area.set_download_path("C:\\PB\\FA_3.CTL");
  // Neither A nor B holds the file, so the answer is the last line of the list.
  EXPECT_EQ(fa.area_file_dir("ROOT.ZIP"), "C:\\B\\");
}

// --- selecting areas and their totals ---------------------------------------

class AreaInfoTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so `env` and the TEV setting are in place before the
  // body writes FILEAREA.TEV and opens it. The file then stays open for the whole test, as
  // select_area() needs.
  AreaInfoTest() : tev_("TEV", "C:\\CFG") {
    env.box.mkdir("CFG");
    std::string recs(TEV_FileAreaDef::kSize, '\0');  // template record 0
    for (int n = 1; n <= 2; ++n) {
      TEV_FileAreaDef d;
      d.set_area_name("Area " + std::to_string(n));
      d.set_storage_type(kFdbRemoteAccess);
      d.set_download_path("C:\\FILES\\");
      recs.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    env.box.write("CFG/FILEAREA.TEV", recs);
    EXPECT_EQ(env.cfg.open_config_file(kFileAreas), 1);
  }
  // Runs before the members are destroyed, so the file is closed while `env` still exists.
  ~AreaInfoTest() override { env.cfg.close_config_file(kFileAreas); }

  FdbEnv env;
  EnvGuard tev_;
  FileArea fa;
};

TEST_F(AreaInfoTest, SelectCopiesTheRecord) {
  fa.select_area(2);
  EXPECT_EQ(fa.area_number, 2);
  EXPECT_EQ(fa.area.area_name(), "Area 2");
  EXPECT_EQ(fa.area.download_path(), "C:\\FILES\\");
}

// The comment line between the two files adds nothing: 2 files, 1000 + 24 = 1024 bytes and 3 + 5 =
// 8 downloads. Afterwards the list must be freed and the database closed again.
TEST_F(AreaInfoTest, TotalsOfAnArea) {
  RaEntry a, b, comment;
  a.name = "A.ZIP";
  a.size = 1000;
  a.downloads = 3;
  b.name = "B.ZIP";
  b.size = 24;
  b.downloads = 5;
  comment.description = "comment";
  RaFiles f = build_ra({a, comment, b});
  env.box.write("FDB/HDR/FDB2.HDR", f.hdr);
  env.box.write("FDB/IDX/FDB2.IDX", f.idx);
  env.box.write("FDB/TXT/FDB2.TXT", f.txt);
  // Filled with 9 so that a value left unwritten shows up.
  double out[3] = {9, 9, 9};
  fa.area_info(2, out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 1024);
  EXPECT_EQ(out[2], 8);
  EXPECT_EQ(fa.head, nullptr);
  EXPECT_FALSE(fa.main_file.is_open());
}

// No database files are written for area 1, so the open fails. This must log one line for the open
// and one from area_info(), and still store zeros over the 9s.
TEST_F(AreaInfoTest, AreaThatCannotBeOpenedGivesZeros) {
  double out[3] = {9, 9, 9};
  fa.area_info(1, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  auto err = env.errors();
  ASSERT_EQ(err.size(), 2u);
  // Position 0 means the line starts with this text; what follows it is left open.
  EXPECT_EQ(err[0].find("? [OPEN_AREA] Error opening"), 0u);
  EXPECT_EQ(err[1], "! [AREA_INFO] Unable to open area #1");
}

}  // namespace
