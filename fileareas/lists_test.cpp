// The allfiles and newfiles lists over two areas in their three passes, with
// the running totals, comment lines, the archived copy; and the OKFILE list.
#include "fileareas/lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/extprog.h"
#include "core/fileutil.h"
#include "testing/area_fixtures.h"

namespace {

using namespace testing_support;

// Looks for a part of a line, so a test can leave out endings such as the list number.
bool contains(const std::vector<std::string>& lines, const std::string& what) {
  for (const auto& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

// Takes the place of the external programs: it notes each command line and returns `status`
// without running anything, so no archive ever appears on disk.
class Answer : public ProgramRunner {
 public:
  RunResult run(const std::vector<std::string>& argv, const RunOptions&) override {
    calls.push_back(argv);
    return {status, ""};
  }
  std::vector<std::vector<std::string>> calls;
  int status = 0;
};

// Sets up two areas with four files and one comment, and offers helpers that write list records
// and run the three passes over them.
class ListsTest : public ::testing::Test {
 protected:
  ListsTest() {
    env.box.mkdir("WORK");
    env.box.mkdir("LISTS");
    env.cfg.body.set_work_path("C:\\WORK\\");
    env.cfg.body.archiver(kArcZIP).dos().set_compressor("zip");
    env.box.write("TEV/MAIN.HDR", "Files of @BBSNAME@\r\n");
    env.box.write("TEV/MAIN.FTR", "@TOTALFILES@ files, @TOTALDLS@ downloads\r\n");
    env.box.write("TEV/AREA.HDR", "== @AREANAME@: @FILES@ files (so far @TOTALFILES@) ==\r\n");
    env.cfg.body.set_bbs_name("Sample");
    // Width 2 and the two brackets turn 5 downloads into "[05]".
    env.cfg.body.set_dl_counter_width(2);
    env.cfg.body.set_counter_open('[');
    env.cfg.body.set_counter_close(']');

    // A.ZIP has an old file date and a recent upload date, and B.ZIP the reverse, so the choice of
    // date decides which of them is new. This holds only while the current date seen by the code
    // is within 30 days of both recent dates.
    RaEntry a = ra_file("A.ZIP", dos_date(2023, 1, 1), "New upload\r\nsecond line\r\n");
    a.upload_date = dos_date(2024, 3, 1);
    a.downloads = 5;
    a.size = 1000;
    RaEntry b = ra_file("B.ZIP", dos_date(2024, 3, 2), "Old upload\r\n");
    b.upload_date = dos_date(2023, 6, 1);
    b.downloads = 2;
    b.size = 500;
    // An ordinary entry in spite of its name: it is not marked as removed, so it is listed and
    // counted.
    RaEntry gone = ra_file("GONE.ZIP");
    env.put_ra(1, {ra_comment("--- Tools ---"), a, b});
    env.put_ra(2, {ra_file("C.ZIP", dos_date(2020, 1, 1), "Ancient\r\n"), gone});
    env.write_areas({AreaEnv::ra_area("Tools", "FILES1"), AreaEnv::ra_area("Games", "FILES2")});
  }

  // A list record over areas 1 and 2.
  TEV_ListDef list(int type, const char* text_name) {
    TEV_ListDef d;
    d.set_list_type(static_cast<std::int16_t>(type));
    d.set_text_name(text_name);
    d.set_main_header("C:\\TEV\\MAIN.HDR");
    d.set_main_footer("C:\\TEV\\MAIN.FTR");
    d.set_area_header("C:\\TEV\\AREA.HDR");
    // Set here so that pass 0 does not put in its default template.
    d.set_file_line_template("@FILENAME@ @DLS@ @DESC@");
    d.set_age_days(30);
    d.set_date_to_use(1);
    d.set_include_comments(1);
    d.set_enabled(1);
    return d;
  }
  void write(const std::vector<TEV_ListDef>& lists) {
    // The file is closed before its content is replaced and opened again afterwards, because
    // allnew() needs it open.
    env.cfg.close_config_file(kLists);
    std::string recs;
    for (const TEV_ListDef& d : lists) {
      // Each list record is followed by its set of areas. Pass 1 skips an area that is not in the
      // set, so both are put in.
      AreaSet set;
      set.set(1, true);
      set.set(2, true);
      recs.append(reinterpret_cast<const char*>(d.data()), d.size());
      recs.append(reinterpret_cast<const char*>(set.data()), set.size());
    }
    env.box.write("CFG/LISTS.TEV", recs);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(env.cfg.open_config_file(kLists), 1);
  }
  // The three passes over both areas, as a run makes them.
  void run() {
    // Passes 0 and 2 need no loaded area, so an empty one serves for both.
    FileArea fa;
    allnew(fa, 0);
    for (int n = 1; n <= 2; ++n) {
      // A new object for each area, so the running totals can reach the second area only through
      // the list record.
      FileArea one;
      ASSERT_TRUE(load_area(one, n));
      area_totals(one, one.totals);
      allnew(one, 1);
    }
    allnew(fa, 2);
  }

  AreaEnv env;
};

// The totals grow from 2 to 4 files, and the downloads add up to 5 + 2 + 0 + 0 = 7. The comment
// line is printed but not counted.
TEST_F(ListsTest, AllfilesAndNewfilesOverTwoAreas) {
  write({list(0, "C:\\LISTS\\ALLFILES.TXT"), list(1, "C:\\LISTS\\NEWFILES.TXT")});
  run();
  // The second description line is indented by 11 columns, the width of "A.ZIP [05] ".
  EXPECT_EQ(env.box.read("LISTS/ALLFILES.TXT"),
            "Files of Sample\r\n"
            "== Tools: 2 files (so far 2) ==\r\n"
            "--- Tools ---\r\n"
            "A.ZIP [05] New upload\r\n"
            "           second line\r\n"
            "B.ZIP [02] Old upload\r\n"
            "== Games: 2 files (so far 4) ==\r\n"
            "C.ZIP [00] Ancient\r\n"
            "GONE.ZIP [00] Some file\r\n"
            "4 files, 7 downloads\r\n");
  // Uploaded in the last 30 days: only A.ZIP (B.ZIP's file date is new, its
  // upload is not); the comment has no date, and area 2 has nothing new.
  EXPECT_EQ(env.box.read("LISTS/NEWFILES.TXT"),
            "Files of Sample\r\n"
            "== Tools: 1 files (so far 1) ==\r\n"
            "A.ZIP [05] New upload\r\n"
            "           second line\r\n"
            "1 files, 5 downloads\r\n");
  // Pass 2 removes the temporary files once they are copied.
  EXPECT_FALSE(env.box.exists("WORK/ALL1.$$$"));
  EXPECT_FALSE(env.box.exists("WORK/ALL2.$$$"));
  EXPECT_TRUE(env.errors().empty());
}

// With the file date in use, B.ZIP is new and A.ZIP is not, the reverse of the test above. The
// empty template paths write nothing, so the file holds a single line.
TEST_F(ListsTest, FileDatesWhenTheUploadDateIsNotWanted) {
  TEV_ListDef l = list(1, "C:\\LISTS\\NEW.TXT");
  l.set_date_to_use(0);
  l.set_include_comments(0);
  l.set_main_header("");
  l.set_main_footer("");
  l.set_area_header("");
  write({l});
  run();
  EXPECT_EQ(env.box.read("LISTS/NEW.TXT"), "B.ZIP [02] Old upload\r\n");
}

TEST_F(ListsTest, DisabledListsAreNotWrittenAndArchivesKeepTheTextUnlessMade) {
  Answer zip;
  // The runner is a local object, so it is taken out again below before it goes out of scope.
  set_program_runner(&zip);
  TEV_ListDef off = list(0, "C:\\LISTS\\OFF.TXT");
  off.set_enabled(0);
  TEV_ListDef packed = list(0, "C:\\LISTS\\ALL.TXT");
  packed.set_compress(1);
  // Asks for the text to be deleted, so its survival shows that the missing archive prevented
  // that.
  packed.set_delete_text(1);
  packed.set_archive_type(kArcZIP);
  packed.set_archive_name("C:\\LISTS\\ALL.ZIP");
  write({off, packed});
  run();
  set_program_runner(nullptr);
  EXPECT_FALSE(env.box.exists("LISTS/OFF.TXT"));
  // Exactly one call: the disabled list returns from pass 2 before it reaches the archiver.
  ASSERT_EQ(zip.calls.size(), 1u);
  // The archiver answered 0 but made no archive: the text stays.
  EXPECT_TRUE(env.box.exists("LISTS/ALL.TXT"));
  EXPECT_TRUE(contains(env.errors(), "! [ALLNEW] Unable to archive 'C:\\LISTS\\ALL.TXT' into 'C:\\LISTS\\ALL.ZIP'"));
}

// An unreadable template costs only its own lines: the error is logged and the passes go on to
// write the list.
TEST_F(ListsTest, MissingTemplateIsAnErrorLine) {
  TEV_ListDef l = list(0, "C:\\LISTS\\ALL.TXT");
  l.set_main_header("C:\\TEV\\NONE.HDR");
  write({l});
  run();
  EXPECT_TRUE(contains(env.errors(), "! [IMPORT_TXT] Unable to open 'C:\\TEV\\NONE.HDR'"));
  EXPECT_TRUE(env.box.exists("LISTS/ALL.TXT"));
}

// The level decides which of the areas with 50, 100 and 150 appear. The fourth area has level 0,
// which would pass in each case, but is left out for its empty name.
TEST(OkFile, LevelsFromTheDigitsOfTheWordAndTheMailersForm) {
  AreaEnv env;
  auto area = [](const char* name, const char* path, int level) {
    TEV_FileAreaDef d;
    d.set_area_name(name);
    d.set_download_path(path);
    d.set_access_level(level);
    return d;
  };
  // Area B lacks the closing backslash, which the expected lists show added.
  env.write_areas({area("A", "C:\\A\\", 50), area("B", "C:\\B", 100), area("C", "C:\\C\\", 150),
                   area("", "C:\\NONAME\\", 0)});
  env.cfg.body.set_okfile_name("C:\\TEV\\OKFILE.LST");
  struct Case {
    std::vector<const char*> words;
    int mailer;
    const char* list;
  };
  // "OKFILE" alone gives level 0 and so an empty list. In the last case level 60 would give only
  // area A; area B shows that 120 was used, so the word counts in lower case too.
  const Case cases[] = {
      {{"OKFILE100"}, 1, "C:\\A\\\r\nC:\\B\\\r\n"},
      {{"OKFILE100"}, 3, "C:\\A\\*.*\r\nC:\\B\\*.*\r\n"},
      {{"OKFILE100[5]"}, 1, "C:\\A\\\r\nC:\\B\\\r\nC:\\C\\\r\n"},  // level 1005
      {{"OKFILE"}, 1, ""},
      {{"SORT", "OKFILE60", "okfile120"}, 1, "C:\\A\\\r\nC:\\B\\\r\n"},  // the last word counts
  };
  // The cases share one output file, so each must overwrite the list of the case before it, even
  // with an empty one.
  for (const Case& c : cases) {
    // The first argument is the program name, as in main().
    std::vector<const char*> argv{"TEV"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    env.cfg.body.set_mailer_type(static_cast<std::int16_t>(c.mailer));
    FileArea fa;
    okfile(fa, CommandLine(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(env.box.read("TEV/OKFILE.LST"), c.list) << c.words.back();
  }
  FileArea fa;
  // Without any words okfile() logs the error and returns before it writes a list.
  okfile(fa, CommandLine());
  EXPECT_TRUE(contains(env.errors(), "! [OKFILE] No parameter passed on command line"));
}

}  // namespace
