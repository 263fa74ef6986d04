// The database frame: opening with backups, restores and creation of missing
// files, the rewrite beside the old files, REPLACE.CTL and the dispatch.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "testing/fdb_fixtures.h"

using namespace testing_support;

namespace {

// Drives a FileArea through open_area, read_area, write_area and close_area on databases that
// build_ra makes, then compares the bytes on disk and the logged lines. The fixture's tests share
// env, which holds the boxed files and the configuration, and fa, set up as RemoteAccess area 4.
// read_area fills the list at fa.head, and that list outlives close_area. A rewriting test
// therefore reads, closes, changes the list, opens again for the rewrite and writes; the new files
// replace the old ones at the close. The date helpers at the end are tested without the fixture.
class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    fa.area.set_area_name("Frame area");
    fa.area.set_storage_type(kFdbRemoteAccess);
    fa.area_number = 4;
  }
  static RaEntry entry(const char* name, const char* uploader) {
    RaEntry e;
    e.name = name;
    e.uploader = uploader;
    e.description = std::string(name) + "\r\n";
    return e;
  }
  void put(const RaFiles& f, int n = 4) {
    std::string num = std::to_string(n);
    env.box.write("FDB/HDR/FDB" + num + ".HDR", f.hdr);
    env.box.write("FDB/IDX/FDB" + num + ".IDX", f.idx);
    env.box.write("FDB/TXT/FDB" + num + ".TXT", f.txt);
  }
  // Passing "BAK" three times reads the backup set. The number is fixed at 4, so a database put
  // under another number is not seen here.
  RaFiles files(const char* ext_hdr = "HDR", const char* ext_idx = "IDX", const char* ext_txt = "TXT") const {
    return {env.box.read(std::string("FDB/HDR/FDB4.") + ext_hdr), env.box.read(std::string("FDB/IDX/FDB4.") + ext_idx),
            env.box.read(std::string("FDB/TXT/FDB4.") + ext_txt)};
  }

  // Declared before fa, so it is built first and destroyed last: fa still has its files and
  // configuration while it is torn down.
  FdbEnv env;
  FileArea fa;
};

TEST_F(FrameTest, MissingIndexFailsTheOpenAndClosesTheHeaderAgain) {
  RaFiles f = build_ra({entry("A.ZIP", "X")});
  env.box.write("FDB/HDR/FDB4.HDR", f.hdr);
  env.box.write("FDB/TXT/FDB4.TXT", f.txt);
  EXPECT_FALSE(fa.open_area(kOpenRead));
  EXPECT_FALSE(fa.main_file.is_open());
  EXPECT_FALSE(fa.index_file.is_open());
  EXPECT_FALSE(fa.text_file.is_open());
  auto err = env.errors();
  // One line only: the text file is present, and the index alone is reported.
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0], "? [OPEN_AREA] Error opening 'C:\\FDB\\IDX\\FDB4.IDX' - (No such file or directory)");
  fa.close_area();  // nothing left to close
}

TEST_F(FrameTest, MissingFilesAreCreatedWhenConfigured) {
  env.cfg.body.set_create_missing_lists(1);
  ASSERT_TRUE(fa.open_area(kOpenRead));
  EXPECT_EQ(fa.read_area(), 0);
  fa.close_area();
  // Three empty files are a valid area without entries, so the read succeeds and leaves the list
  // empty.
  EXPECT_EQ(fa.head, nullptr);
  for (const char* p : {"FDB/HDR/FDB4.HDR", "FDB/IDX/FDB4.IDX", "FDB/TXT/FDB4.TXT"}) {
    EXPECT_TRUE(env.box.exists(p)) << p;
    EXPECT_EQ(env.box.read(p), "");
  }
  auto log = env.log();
  // One note for each created file, header first and text file last.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "[OPEN_AREA] Note - Creating 'C:\\FDB\\HDR\\FDB4.HDR' for area #4");
  EXPECT_EQ(log[2], "[OPEN_AREA] Note - Creating 'C:\\FDB\\TXT\\FDB4.TXT' for area #4");
}

TEST_F(FrameTest, AFileThatExistsButCannotBeOpenedIsNeverEmptied) {
  env.cfg.body.set_create_missing_lists(1);
  RaFiles f = build_ra({entry("A.ZIP", "X")});
  put(f);
  dos::File blocker;
  // The index exists but cannot be shared, so its open fails just as a missing file's would.
  // Creation is switched on, and treating this failure as "missing" would truncate a good index.
  ASSERT_TRUE(blocker.open("C:\\FDB\\IDX\\FDB4.IDX", dos::Access::read_write, dos::Share::deny_all));
  EXPECT_FALSE(fa.open_area(kOpenRead));
  blocker.close();
  EXPECT_EQ(files().idx, f.idx);
  EXPECT_EQ(env.errors().size(), 1u);
}

TEST_F(FrameTest, DatabaseNumberFollowsTheBbsType) {
  fa.area.set_bbs_area(9);
  put(build_ra({entry("NINE.ZIP", "X")}), 9);
  put(build_ra({entry("FOUR.ZIP", "X")}), 4);
  // Area 4 has the BBS area number 9, and a database lies under each number. Type 3 must pick
  // FDB9; types 0 and 4 must pick FDB4.
  struct Case {
    int bbs_type;
    const char* name;
  } cases[] = {{3, "NINE.ZIP"}, {0, "FOUR.ZIP"}, {4, "FOUR.ZIP"}};
  for (const Case& c : cases) {
    env.cfg.body.set_bbs_type(static_cast<std::int16_t>(c.bbs_type));
    ASSERT_TRUE(fa.open_area(kOpenRead));
    ASSERT_EQ(fa.read_area(), 0);
    fa.close_area();
    EXPECT_EQ(fa.head->name, c.name) << c.bbs_type;
    // The list survives the close, so it is emptied before the next case looks at the head.
    fa.free_entries();
  }
}

TEST_F(FrameTest, BackupCopiesTheFilesAsTheyWereAndRestoreCopiesThemBack) {
  RaFiles before = build_ra({entry("A.ZIP", "X"), entry("B.ZIP", "Y")});
  put(before);
  // The backup mode copies the files and also leaves them open for reading, so the read can follow
  // directly.
  ASSERT_TRUE(fa.open_area(kOpenBackup));
  ASSERT_EQ(fa.read_area(), 0);
  fa.close_area();
  RaFiles bak = files("BAK", "BAK", "BAK");
  EXPECT_EQ(bak.hdr, before.hdr);
  EXPECT_EQ(bak.idx, before.idx);
  EXPECT_EQ(bak.txt, before.txt);

  // A different database goes over the first one, so that the comparison below can only hold if
  // the restore copied the backup over it.
  put(build_ra({entry("C.ZIP", "Z")}));
  // No read or write follows: opening and closing in this mode is all a restore takes.
  ASSERT_TRUE(fa.open_area(kOpenRestore));
  fa.close_area();
  RaFiles now = files();
  EXPECT_EQ(now.hdr, before.hdr);
  EXPECT_EQ(now.txt, before.txt);
}

TEST_F(FrameTest, RewriteIsPutInPlaceOnlyWhenClosed) {
  RaFiles before = build_ra({entry("A.ZIP", "X"), entry("B.ZIP", "Y")});
  put(before);
  ASSERT_TRUE(fa.open_area(kOpenRead));
  ASSERT_EQ(fa.read_area(), 0);
  fa.close_area();
  // The head is A.ZIP. The rewrite leaves out removed entries, so the result must equal a database
  // built from B.ZIP alone.
  fa.head->flags |= kEntryRemoved;
  ASSERT_TRUE(fa.open_area(kOpenRewrite));
  fa.write_area();
  EXPECT_EQ(files().hdr, before.hdr);  // the BBS still sees the old database
  EXPECT_TRUE(env.box.exists("FDB/HDR/FDB4.HDR.$$$"));
  fa.close_area();
  EXPECT_EQ(files().hdr, build_ra({entry("B.ZIP", "Y")}).hdr);
  for (const char* p : {"FDB/HDR/FDB4.HDR.$$$", "FDB/IDX/FDB4.IDX.$$$", "FDB/TXT/FDB4.TXT.$$$"})
    EXPECT_FALSE(env.box.exists(p)) << p;
}

TEST_F(FrameTest, FailedWriteLeavesTheWholeDatabaseAsItWas) {
  RaFiles before = build_ra({entry("A.ZIP", "X")});
  put(before);
  ASSERT_TRUE(fa.open_area(kOpenRead));
  ASSERT_EQ(fa.read_area(), 0);
  fa.close_area();
  ASSERT_TRUE(fa.open_area(kOpenRewrite));
  fa.write_area();
  // Only the text file is marked as failed, after all three were written. The header and index
  // must be held back too, because new ones would not match the old texts.
  fa.text_file.failed = true;  // as a full disk would leave it
  fa.close_area();
  RaFiles now = files();
  EXPECT_EQ(now.hdr, before.hdr);
  EXPECT_EQ(now.idx, before.idx);
  EXPECT_EQ(now.txt, before.txt);
  EXPECT_FALSE(env.box.exists("FDB/HDR/FDB4.HDR.$$$"));
  auto err = env.errors();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("FDB4.TXT"), std::string::npos);
}

// A disk that fills up during the rewrite: a child process writes the area
// under a file size limit far below the database's size.
TEST_F(FrameTest, DiskFullDuringARewriteLeavesTheOldDatabaseWhole) {
  std::vector<RaEntry> many;
  for (int i = 0; i < 2000; ++i) many.push_back(entry(("F" + std::to_string(i) + ".ZIP").c_str(), "Uploader"));
  const RaFiles before = build_ra(many);
  // The index alone is over 65536 bytes, twice the 32768 bytes the child may write to a file, so
  // leaving out one entry cannot bring it under the limit.
  ASSERT_GT(before.idx.size(), 64u * 1024);
  put(before);
  ASSERT_TRUE(fa.open_area(kOpenRead));
  ASSERT_EQ(fa.read_area(), 0);
  fa.close_area();
  fa.head->flags |= kEntryRemoved;  // a change to write

  // The limit and the ignored signal stay in the child, which works on its own copy of fa and its
  // list. The parent can then read the files without the limit.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
    rlimit limit{};
    // Read first, so that only the soft limit is lowered and the hard limit goes back unchanged.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 32 * 1024;
    // The exit codes tell the parent which step failed: 2 for the limit, 3 for the open.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    if (!fa.open_area(kOpenRewrite)) _exit(3);
    fa.write_area();
    fa.close_area();
    // _exit runs no destructors, so the child neither tears down the fixture that the parent still
    // needs nor goes on with the remaining tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal ended the child, as SIGXFSZ would by default.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const RaFiles now = files();
  EXPECT_EQ(now.hdr, before.hdr);
  EXPECT_EQ(now.idx, before.idx);
  EXPECT_EQ(now.txt, before.txt);
  for (const char* p : {"FDB/HDR/FDB4.HDR.$$$", "FDB/IDX/FDB4.IDX.$$$", "FDB/TXT/FDB4.TXT.$$$"})
    EXPECT_FALSE(env.box.exists(p)) << p;
  const auto err = env.errors();
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], "? [WRITE_AREA] Error writing 'C:\\FDB\\HDR\\FDB4.HDR', file left as it was");
}

TEST_F(FrameTest, ReadOnlyDatabaseIsNotRewritten) {
  RaFiles before = build_ra({entry("A.ZIP", "X")});
  put(before);
  // The rewrite goes to a separate work file, which the attribute on the old header does not
  // protect. The open itself has to refuse.
  ASSERT_EQ(dos::set_attributes("C:\\FDB\\HDR\\FDB4.HDR", dos::attr_readonly), dos::Err::ok);
  EXPECT_FALSE(fa.open_area(kOpenRewrite));
  EXPECT_EQ(files().hdr, before.hdr);
  auto err = env.errors();
  ASSERT_EQ(err.size(), 1u);
  // Position 0 means the line begins with this text; the reason that follows is left open.
  EXPECT_EQ(err[0].find("? [OPEN_AREA] Error opening 'C:\\FDB\\HDR\\FDB4.HDR'"), 0u);
}

TEST_F(FrameTest, UnknownStorageTypeOpensNothing) {
  for (std::int16_t t : {-1, 7, 100}) {
    fa.area.set_storage_type(t);
    EXPECT_FALSE(fa.open_area(kOpenRead));
  }
  auto err = env.errors();
  ASSERT_EQ(err.size(), 3u);
  EXPECT_EQ(err[0], "? Unknown storage type for area #4");
  EXPECT_EQ(fdb::storage_ops(7), nullptr);
  EXPECT_EQ(fdb::storage_ops(kFdbConcord), &fdb::kConcordOps);
}

TEST_F(FrameTest, UploadersListedInReplaceCtlBecomeTheSysop) {
  env.cfg.body.set_sysop_name("Real Name");
  env.cfg.body.set_sysop_alias("The Alias");
  // The list holds "guest" in lower case and the database has "Guest", so the match ignores case.
  // An empty uploader is replaced as well, but only when the option is on and the list exists.
  struct Case {
    bool ctl_file;
    int replace;
    int alias;
    std::vector<std::string> want;  // uploaders of Guest, Host, (empty)
  } cases[] = {
      {true, 1, 0, {"Real Name", "Host", "Real Name"}},
      {true, 1, 1, {"The Alias", "Host", "The Alias"}},
      {true, 0, 0, {"Guest", "Host", ""}},
      {false, 1, 0, {"Guest", "Host", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ctl_file << c.replace << c.alias);
    if (c.ctl_file) env.box.write("TEV/REPLACE.CTL", "guest\r\nvisitor\r\n");
    else std::remove(env.box.host("TEV/REPLACE.CTL").c_str());
    env.cfg.body.set_replace_uploader(static_cast<std::int16_t>(c.replace));
    env.cfg.body.set_alias_system(static_cast<std::int16_t>(c.alias));
    // Put afresh for each case, since the case before has rewritten the database with its own
    // uploaders.
    put(build_ra({entry("A.ZIP", "Guest"), entry("B.ZIP", "Host"), entry("C.ZIP", "")}));
    ASSERT_TRUE(fa.open_area(kOpenRead));
    ASSERT_EQ(fa.read_area(), 0);
    fa.close_area();
    ASSERT_TRUE(fa.open_area(kOpenRewrite));
    fa.write_area();
    fa.close_area();
    std::vector<std::string> got;
    // Looked at after both a read and a rewrite, so the test does not settle which of the two
    // replaces the names.
    for (FileEntry* e = fa.head; e; e = e->next) got.push_back(e->uploader);
    EXPECT_EQ(got, c.want);
    fa.free_entries();
  }
}

TEST(FrameHelpers, DosDatesAreTakenOnlyWhenValid) {
  // The bad values all fit their bit fields: 60 << 5 puts 60 in the six-bit minute field, which
  // can hold 63. They must be refused by the calendar and the clock, as 29 February 2023 is.
  struct Case {
    std::uint16_t date, time;
    bool valid;
  } cases[] = {
      {dos_date(2024, 2, 29), dos_time(23, 59, 58), true},
      {dos_date(1980, 1, 1), 0, true},
      {0, 0, false},
      {dos_date(2023, 2, 29), 0, false},
      {dos_date(2000, 0, 1), 0, false},
      {dos_date(2000, 1, 1), dos_time(24, 0, 0), false},
      {dos_date(2000, 1, 1), static_cast<std::uint16_t>(60 << 5), false},
      {dos_date(2000, 1, 1), 30, false},  // 60 seconds
  };
  for (const Case& c : cases) {
    DateTime d;
    fdb::set_dos_date(d, c.date, c.time);
    EXPECT_EQ(d.year() != -1, c.valid) << c.date << " " << c.time;
    // Starting at 1 shows that the words are really set to zero for an invalid date, not just left
    // alone.
    std::uint16_t date = 1, time = 1;
    fdb::dos_words(d, date, time);
    EXPECT_EQ(date, c.valid ? c.date : 0);
    EXPECT_EQ(time, c.valid ? c.time : 0);
  }
  DateTime before_dos;
  // One day before the first date a DOS word can hold, 1 January 1980. The date is valid in itself
  // but has no DOS form, so it becomes zero.
  before_dos.set_fields(1979, 12, 31, 0, 0, 0);
  std::uint16_t date = 1, time = 1;
  fdb::dos_words(before_dos, date, time);
  EXPECT_EQ(date, 0);
}

}  // namespace
