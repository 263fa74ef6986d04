// OLD and NODESC: which files are taken, where they go, and every case in
// which nothing may be touched.
#include "fileareas/moves.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>

#include "testing/area_fixtures.h"

using namespace testing_support;

namespace {

// February 2024 has 29 days, so 3 February lies 26 + 5 = 31 days before 5 March. With `days_old`
// at 30 the three dates give ages of 31, 30 and 4 days, one on each side of the limit and one
// exactly on it.
const std::uint16_t kOld = dos_date(2024, 2, 3);   // 31 days before the clock's 5 March 2024
const std::uint16_t kEdge = dos_date(2024, 2, 4);  // 30 days
const std::uint16_t kNew = dos_date(2024, 3, 1);

// The whole line must match, so an error line is looked for with its leading "! ".
bool logged(const FdbEnv& env, const std::string& text) {
  auto lines = env.log();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Area 1 is the source (C:\FILES), area 2 the usual destination (C:\DEST).
class MovesTest : public ::testing::Test {
 protected:
  // An area's number is its place in this list, counted from 1, and the tests use these numbers as
  // destinations. Area 3 is deleted, 4 has no path, 5 is a multiple directory area, 6 uses
  // Concord's format, 7 has no database, 8 shares the source's directory and 9 has a header that
  // is read-only. Inserting a record in the middle would shift the numbers of all later ones.
  MovesTest() {
    TEV_FileAreaDef src = AreaEnv::ra_area("Files", "FILES");
    src.set_days_old(30);
    src.set_area_flags(TEV_FileAreaDef::kFlagOldMoves);
    src.set_old_dest_area(2);
    src.set_nodesc_dest_area(2);
    TEV_FileAreaDef deleted = AreaEnv::ra_area("Deleted", "DEL");
    deleted.set_deleted(true);
    TEV_FileAreaDef concord = AreaEnv::ra_area("Concord", "CDEST");
    concord.set_storage_type(kFdbConcord);
    concord.set_list_file("AREA6");
    env.write_areas({src, AreaEnv::ra_area("Old files", "DEST"), deleted, AreaEnv::ra_area("No path", "X"),
                     AreaEnv::ra_area("ProBoard", "PB\\FA_5.CTL"), concord, AreaEnv::ra_area("No base", "SEVEN"),
                     AreaEnv::ra_area("Shared", "FILES"), AreaEnv::ra_area("Read-only", "NINE")});
    // Area 4 loses its path in the file itself.
    env.cfg.read_config_record(kFileAreas, 4);
    // The setter works on the current record, which the read before it made area 4, and the write
    // stores that same record.
    env.cfg.file_area().set_download_path("");
    env.cfg.write_config_record(kFileAreas, 4);
    for (const char* d : {"FILES", "DEST", "CDEST", "NINE"}) env.box.mkdir(d);
    RaEntry keep = ra_file("KEEP.ZIP");
    // KEEP.ZIP stands in these databases beforehand, so a later listing shows both that old
    // entries survive and that new ones go behind them. Area 7 is left without a database for the
    // refusal cases.
    for (int n : {2, 8, 9}) env.put_ra(n, {keep});
    // Two empty files make an empty Concord list, so the first entry found in area 6 later is the
    // moved one.
    env.box.write("FDB/AREA6.HDR", "");
    env.box.write("FDB/AREA6.TXT", "");
    ::chmod(env.box.host("FDB/HDR/FDB9.HDR").c_str(), 0444);
  }
  // Writes area 1's database, gives each named entry a file and loads the area into `fa`. A new
  // file contains its own name, which lets a test recognise it after a move. A test that loads
  // again first calls free_entries(). A failed assertion here leaves this helper but not the
  // calling test.
  void load(const std::vector<RaEntry>& entries) {
    env.put_ra(1, entries);
    for (const RaEntry& e : entries)
      if (!e.name.empty() && !env.box.exists("FILES/" + e.name)) env.box.write("FILES/" + e.name, e.name);
    ASSERT_TRUE(load_area(fa, 1));
  }
  // The names listed in area n's database.
  std::string listed(int n) {
    // A second FileArea reads the database from disk and leaves the list in `fa` alone. Loading it
    // changes the configuration's current record, so record 1 is read back afterwards.
    FileArea other;
    if (!load_area(other, n)) return "<unreadable>";
    env.cfg.read_config_record(kFileAreas, 1);
    return names(other);
  }
  // Compares names exactly, including case, and returns null when the list has no such entry.
  FileEntry* find(const std::string& name) {
    for (FileEntry* e = fa.head; e; e = e->next)
      if (e->name == name) return e;
    return nullptr;
  }

  // Members are destroyed in reverse order, so `env` has to stand before `fa` to outlive it.
  AreaEnv env;
  FileArea fa;
};

// --- OLD -----------------------------------------------------------------------

TEST_F(MovesTest, OldFilesMoveIntoTheDestination) {
  // A date of 0 must count as no date, not as a very old one: the entry is expected to stay.
  RaEntry nodate = ra_file("NODATE.ZIP", 0);
  load({ra_file("OLD.ZIP", kOld, "Old one\r\n"), ra_file("EDGE.ZIP", kEdge), ra_file("NEW.ZIP", kNew), nodate,
        ra_comment("-- comment")});

  move_old_files(fa);

  // A '*' marks an entry flagged removed and '-' a comment. OLD.ZIP is still in the list because
  // the task flags entries instead of unlinking them. EDGE.ZIP stays, as 30 days is not more than
  // 30.
  EXPECT_EQ(names(fa, true), "OLD.ZIP* EDGE.ZIP NEW.ZIP NODATE.ZIP -");
  EXPECT_FALSE(env.box.exists("FILES/OLD.ZIP"));
  EXPECT_EQ(env.box.read("DEST/OLD.ZIP"), "OLD.ZIP");
  EXPECT_TRUE(logged(env, "[OLD] 'OLD.ZIP' is 31 days old, moved to area #2"));
  EXPECT_TRUE(env.errors().empty());
  // The configuration's current record is the loaded area's again.
  EXPECT_EQ(env.cfg.file_area().area_name(), "Files");

  // Loading the destination afresh proves that the task itself wrote the new entry to disk.
  FileArea dest;
  ASSERT_TRUE(load_area(dest, 2));
  EXPECT_EQ(names(dest), "KEEP.ZIP OLD.ZIP");
  EXPECT_EQ(dest.tail->description, "Old one\r\n");
}

TEST_F(MovesTest, OldFilesAreDeletedUnlessLockedAndAgeFollowsTheSourceSwitch) {
  // The lower-case line has to lock the upper-case ME.TXT, so the test also covers matching
  // without regard to case.
  env.box.write("TEV/LOCKED.CTL", "readme.txt\r\n");
  // The two dates of this entry disagree, so the same entry is taken by its upload date and kept
  // by its file date.
  RaEntry by_upload = ra_file("UPLOAD.ZIP", kNew);
  by_upload.upload_date = kOld;  // old upload, new file date
  load({ra_file("OLD.ZIP", kOld), ra_file("ME.TXT", kOld), by_upload});
  // These setters change the loaded copy of the record, not the one in the file. Without the 0x04
  // flag old files are deleted, although a destination is still set.
  fa.area.set_area_flags(0);
  fa.area.set_use_upload_date(1);

  move_old_files(fa);

  EXPECT_EQ(names(fa, true), "OLD.ZIP* ME.TXT UPLOAD.ZIP*");
  EXPECT_TRUE(find("ME.TXT")->is_locked());  // "ME.TXT" occurs in "README.TXT"
  EXPECT_FALSE(env.box.exists("FILES/OLD.ZIP"));
  EXPECT_FALSE(env.box.exists("FILES/UPLOAD.ZIP"));
  EXPECT_TRUE(env.box.exists("FILES/ME.TXT"));
  EXPECT_TRUE(logged(env, "[OLD] 'OLD.ZIP' is 31 days old, deleted"));

  // With the switch off the file date counts.
  fa.free_entries();
  // Loading brings back the stored record, so the upload date switch is off again and the flags
  // have to be cleared once more. UPLOAD.ZIP was deleted above and is created anew.
  load({by_upload});
  fa.area.set_area_flags(0);
  move_old_files(fa);
  EXPECT_EQ(names(fa, true), "UPLOAD.ZIP");
}

TEST_F(MovesTest, OldRefusalsTouchNothing) {
  struct Case {
    std::uint16_t flags;
    int days;
    int dest;
    const char* error;  // the last error line
  };
  const std::uint16_t mv = TEV_FileAreaDef::kFlagOldMoves;
  // The rows start from a setup that would move the file (flag set, 30 days, area 2) and spoil one
  // value each. Area 99 lies beyond the nine that exist. Areas 7 and 9 share one message: the
  // first has no database, the second cannot be written.
  const Case cases[] = {
      {mv, 30, 0, "! [OLD] Area to move to must be greater than 0"},
      {mv, 0, 2, "! [OLD] Days Old must be greater than 0"},
      {mv, 30, 1, "! [OLD] Area to move to cannot be current area"},
      {mv | TEV_FileAreaDef::kFlagCdrom, 30, 2, "! [OLD] This option not for use on CD areas"},
      {mv, 30, 5, "! [OLD] Area to move to cannot be a multiple directory area"},
      {mv, 30, 3, "! [OLD] Area to move to (#3) is not an active file area"},
      {mv, 30, 4, "! [OLD] Area to move to (#4) is not an active file area"},
      {mv, 30, 99, "! [OLD] Area to move to (#99) is not an active file area"},
      {mv, 30, 7, "! [OLD] Unable to update file listing in destination area"},
      {mv, 30, 9, "! [OLD] Unable to update file listing in destination area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + std::string(" for area ") + std::to_string(c.dest));
    load({ra_file("OLD.ZIP", kOld)});
    fa.area.set_area_flags(c.flags);
    fa.area.set_days_old(static_cast<std::int16_t>(c.days));
    fa.area.set_old_dest_area(static_cast<std::int16_t>(c.dest));
    // The count starts at zero for each row while the logged lines pile up, hence the comparison
    // with the last line. The last two rows expect the same text, so there it is the count that
    // proves a new error was logged.
    reset_run_error_count();
    move_old_files(fa);
    EXPECT_EQ(names(fa, true), "OLD.ZIP");
    EXPECT_TRUE(env.box.exists("FILES/OLD.ZIP"));
    EXPECT_GE(run_error_count(), 1);
    ASSERT_FALSE(env.errors().empty());
    EXPECT_EQ(env.errors().back(), c.error);
    EXPECT_EQ(env.cfg.file_area().area_name(), "Files");
    fa.free_entries();
  }
  // The refused area must keep its list, and no temporary header may be left beside it.
  EXPECT_EQ(listed(9), "KEEP.ZIP");
  EXPECT_FALSE(env.box.exists("FDB/HDR/FDB9.HDR.$$$"));
}

TEST_F(MovesTest, FilesThatCannotMoveStayListedInTheSource) {
  env.box.write("DEST/TAKEN.ZIP", "another file");
  load({ra_file("TAKEN.ZIP", kOld), ra_file("GONE.ZIP", kOld), ra_file("FINE.ZIP", kOld)});
  // Different contents on the two sides show that neither file was overwritten or exchanged.
  env.box.write("FILES/TAKEN.ZIP", "mine");
  // Removed after loading, so the entry is listed while its file is missing. FINE.ZIP follows it
  // in the list and must still move.
  dos::remove_file("C:\\FILES\\GONE.ZIP");

  move_old_files(fa);

  EXPECT_EQ(names(fa, true), "TAKEN.ZIP GONE.ZIP FINE.ZIP*");
  EXPECT_EQ(env.box.read("DEST/TAKEN.ZIP"), "another file");
  EXPECT_EQ(env.box.read("FILES/TAKEN.ZIP"), "mine");
  auto errors = env.errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "! [OLD] 'C:\\DEST\\TAKEN.ZIP' already exists, 'C:\\FILES\\TAKEN.ZIP' not moved");
  // rfind() with position 0 tests for a prefix, so the rest of the line may vary.
  EXPECT_EQ(errors[1].rfind("! [COPYFILE] Could not open source file 'C:\\FILES\\GONE.ZIP'", 0), 0u);
  EXPECT_EQ(listed(2), "KEEP.ZIP FINE.ZIP");
}

TEST_F(MovesTest, ADestinationSharingTheDirectoryGetsTheEntryAndTheFileStays) {
  // Areas 1 and 8 both use C:\FILES, so source and target are one file. Deleting the source after
  // a copy would destroy the single existing file; only the entry may change areas.
  load({ra_file("OLD.ZIP", kOld)});
  fa.area.set_old_dest_area(8);
  move_old_files(fa);
  EXPECT_EQ(names(fa, true), "OLD.ZIP*");
  EXPECT_EQ(env.box.read("FILES/OLD.ZIP"), "OLD.ZIP");
  EXPECT_TRUE(env.errors().empty());
  EXPECT_EQ(listed(8), "KEEP.ZIP OLD.ZIP");
}

TEST_F(MovesTest, MovedDescriptionsTakeTheDestinationsLineBreaks) {
  RaEntry e = ra_file("OLD.ZIP", kOld, "Line one\r\nLine two\r\n");
  // A value other than 0 is needed here to show that the attribute is not carried into the Concord
  // entry.
  e.attr = 0x20;
  load({e});
  fa.area.set_old_dest_area(6);
  move_old_files(fa);
  EXPECT_TRUE(env.errors().empty());
  FileArea dest;
  ASSERT_TRUE(load_area(dest, 6));
  ASSERT_NE(dest.head, nullptr);
  EXPECT_EQ(dest.head->name, "OLD.ZIP");
  // Each CR LF shrinks to a single CR, taking the text from 20 characters to 18.
  EXPECT_EQ(dest.head->description, "Line one\rLine two\r");
  EXPECT_EQ(dest.head->bbs_attr, 0);
  EXPECT_TRUE(env.box.exists("CDEST/OLD.ZIP"));
}

TEST(LineBreaks, EveryKindOfBreakBecomesTheTargetsOwn) {
  // CR LF must count as one break, not two: three breaks go in and three come out. Two pairs in a
  // row stay two breaks, so an empty line is kept.
  EXPECT_EQ(convert_line_breaks("a\r\nb\rc\nd", kFdbRemoteAccess), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(convert_line_breaks("a\r\nb\rc\nd", kFdbEzycom), "a\rb\rc\rd");
  EXPECT_EQ(convert_line_breaks("a\r\n\r\n", kFdbTelegard309), "a\n\n");
  EXPECT_EQ(convert_line_breaks("a\r\nb", kFdbLora), "a\r\nb");
}

// --- NODESC --------------------------------------------------------------------

TEST_F(MovesTest, FilesWithoutDescriptionMove) {
  // The text is searched for within the description, so "Upload: Missing Desc" counts as missing
  // too.
  env.cfg.body.set_missing_desc_text("Missing Desc");
  env.box.write("TEV/LOCKED.CTL", "EMPTY.ZIP");  // not read by NODESC
  RaEntry none = ra_file("NONE.ZIP", kNew);
  none.no_description = true;
  RaEntry locked = ra_file("LOCKED.ZIP", kNew, "");
  // This bit locks the entry itself, which NODESC respects even though the description is empty.
  locked.attr = 0x10;
  // An empty text or a lone CR or LF counts as no description, but a single blank counts as one.
  // The nameless comment at the end has no file to move and stays.
  load({ra_file("EMPTY.ZIP", kNew, ""), ra_file("CR.ZIP", kNew, "\r"), ra_file("LF.ZIP", kNew, "\n"),
        ra_file("BLANK.ZIP", kNew, " "), ra_file("MISSING.ZIP", kNew, "Upload: Missing Desc\r\n"),
        ra_file("REAL.ZIP", kNew, "Real text\r\n"), none, locked, ra_comment("")});

  move_nodesc_files(fa);

  EXPECT_EQ(names(fa, true),
            "EMPTY.ZIP* CR.ZIP* LF.ZIP* BLANK.ZIP MISSING.ZIP* REAL.ZIP NONE.ZIP* LOCKED.ZIP -");
  EXPECT_TRUE(logged(env, "[NODESC] 'EMPTY.ZIP' has no description or 'Missing Desc', moved to area #2"));
  EXPECT_TRUE(env.errors().empty());
  EXPECT_EQ(listed(2), "KEEP.ZIP EMPTY.ZIP CR.ZIP LF.ZIP MISSING.ZIP NONE.ZIP");
  EXPECT_TRUE(env.box.exists("DEST/NONE.ZIP"));
  EXPECT_FALSE(env.box.exists("FILES/NONE.ZIP"));
  EXPECT_EQ(env.cfg.file_area().area_name(), "Files");
}

TEST_F(MovesTest, NodescRefusalsTouchNothing) {
  struct Case {
    bool cd;
    int dest;
    const char* error;
  };
  const Case cases[] = {
      {true, 2, "! [NODESC] This option not for use on CD areas"},
      {false, 0, "! [NODESC] Area to move to must be greater than 0"},
      {false, 1, "! [NODESC] Area to move to cannot be current area"},
      {false, 5, "! [NODESC] Area to move to cannot be a multiple directory area"},
      {false, 3, "! [NODESC] Area to move to (#3) is not an active file area"},
      {false, 7, "! [NODESC] Unable to update file listing in destination area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    load({ra_file("EMPTY.ZIP", kNew, "")});
    fa.area.set_area_flags(c.cd ? TEV_FileAreaDef::kFlagCdrom : 0);
    fa.area.set_nodesc_dest_area(static_cast<std::int16_t>(c.dest));
    move_nodesc_files(fa);
    EXPECT_EQ(names(fa, true), "EMPTY.ZIP");
    EXPECT_TRUE(env.box.exists("FILES/EMPTY.ZIP"));
    ASSERT_FALSE(env.errors().empty());
    // All rows expect different texts, so a line left by an earlier row cannot pass for this
    // one's.
    EXPECT_EQ(env.errors().back(), c.error);
    fa.free_entries();
  }
}

}  // namespace

namespace {

// The destination's database cannot be written once the files are in its
// directory (here: a full disk while it is rewritten).  The files go back,
// the source keeps its entries, and the destination stays as it was.
TEST_F(MovesTest, FilesGoBackWhenTheDestinationCannotBeWritten) {
  RaEntry big = ra_file("KEEP.ZIP");
  // The destination's text alone exceeds the 16 KiB limit set below, so rewriting it must fail,
  // while the 7 bytes of OLD.ZIP can still be copied.
  big.description = std::string(40000, 'k') + "\r\n";
  env.put_ra(2, {big});
  const std::string dest_txt = env.box.read("FDB/TXT/FDB2.TXT");
  struct Case {
    const char* tag;
    void (*task)(FileArea&);
  } cases[] = {{"OLD", move_old_files}, {"NODESC", move_nodesc_files}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // OLD.ZIP suits both tasks, being 31 days old with a bare line break as its description.
    // NEW.ZIP suits neither.
    load({ra_file("OLD.ZIP", kOld, "\r\n"), ra_file("NEW.ZIP", kNew, "Has one\r\n")});

    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // task can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Lowering the soft limit alone keeps the hard one, so the old value can be restored without
    // privileges.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    c.task(fa);
    // The limit holds for every file the process writes, so it is lifted before the next turn's
    // load() writes its databases.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(names(fa, true), "OLD.ZIP NEW.ZIP");
    EXPECT_EQ(env.box.read("FILES/OLD.ZIP"), "OLD.ZIP");
    EXPECT_FALSE(env.box.exists("DEST/OLD.ZIP"));
    EXPECT_EQ(env.box.read("FDB/TXT/FDB2.TXT"), dest_txt);
    EXPECT_EQ(listed(2), "KEEP.ZIP");
    const std::string tag = c.tag;
    EXPECT_TRUE(logged(env, "! [" + tag + "] Unable to update file listing in destination area"));
    EXPECT_TRUE(logged(env, "! [" + tag + "] 'C:\\FILES\\OLD.ZIP' not moved, kept in area #1"));
    fa.free_entries();
  }
}

// Names no path may be built from are never moved, orphaned or compressed.
TEST_F(MovesTest, UnsafeNamesAreNotMoved) {
  // One name climbs to the parent directory, the other names a drive. Both entries are old and
  // lack a description, so the name check is all that keeps either task from taking them.
  RaEntry up = ra_file("..\\X.ZIP", kOld, "\r\n");
  load({up, ra_file("C:Y.ZIP", kOld, "\r\n")});
  move_old_files(fa);
  EXPECT_EQ(names(fa, true), "..\\X.ZIP C:Y.ZIP");
  EXPECT_TRUE(logged(env, "! [OLD] Invalid file name '..\\X.ZIP', skipping entry"));
  EXPECT_TRUE(logged(env, "! [OLD] Invalid file name 'C:Y.ZIP', skipping entry"));
  move_nodesc_files(fa);
  EXPECT_EQ(names(fa, true), "..\\X.ZIP C:Y.ZIP");
  EXPECT_TRUE(logged(env, "! [NODESC] Invalid file name 'C:Y.ZIP', skipping entry"));
  EXPECT_EQ(listed(2), "KEEP.ZIP");
}

}  // namespace
