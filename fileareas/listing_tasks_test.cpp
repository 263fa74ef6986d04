// The tasks on the loaded list: orphans, adoption, packing, header lines,
// sorting and the compression of text files.
#include "fileareas/listing_tasks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/extprog.h"
#include "core/fileutil.h"
#include "platform/console.h"
#include "testing/area_fixtures.h"

using namespace testing_support;

namespace {

// The text must equal a whole log line. A line that ends in text from the system, such as an open
// error, needs a prefix test instead.
bool logged(const FdbEnv& env, const std::string& text) {
  auto lines = env.log();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Each test starts with an empty C:\FILES and an area record pointing at it. The usual order is to
// write host files, adjust rec, call load(), run one task on fa, then compare names(), the log and
// the error lines.
class ListingTest : public ::testing::Test {
 protected:
  ListingTest() : rec(AreaEnv::ra_area("Files", "FILES")) { env.box.mkdir("FILES"); }
  void load(const std::vector<RaEntry>& entries) {
    env.put_ra(1, entries);
    // ASSERT_TRUE leaves this helper alone, not the calling test, which goes on with whatever fa
    // then holds.
    ASSERT_TRUE(load_area(fa, 1, rec));
  }
  FileEntry* find(const std::string& name) {
    for (FileEntry* e = fa.head; e; e = e->next)
      if (e->name == name) return e;
    return nullptr;
  }

  AreaEnv env;
  // Changes to the area's definition belong before load(), which hands rec to load_area(). After
  // loading, a test changes fa.area instead.
  TEV_FileAreaDef rec;
  FileArea fa;
};

// --- ORPHAN ------------------------------------------------------------------

TEST_F(ListingTest, OrphansAreFlaggedRemovedAndCommentsStay) {
  env.box.write("FILES/a.zip", "a");  // found without regard to case
  load({ra_file("A.ZIP"), ra_comment("-- comment"), ra_file("B.ZIP")});
  remove_orphans(fa);
  // names() with true puts '*' after an entry flagged removed and shows '-' for one without a
  // name. B.ZIP is thus still in the list: the task sets a flag and leaves the entry linked.
  EXPECT_EQ(names(fa, true), "A.ZIP - B.ZIP*");
  EXPECT_TRUE(logged(env, "[ORPHAN] Removing 'B.ZIP'"));
  EXPECT_TRUE(env.errors().empty());
}

// The test of each listed file is answered from one listing of the
// directory; it must give what a test of the file's own path would.
TEST_F(ListingTest, OrphansAreTheEntriesWhosePathNamesNoFile) {
  struct Case {
    const char* entry;
    std::vector<std::string> files, dirs;  // host names in C:\FILES
    const char* link_to;                   // a symlink of the entry's name to this, or null
    bool removed;
  };
  // An entry stays if its name leads to a regular file, directly or through a link. TWO.ZIP has
  // two candidates that differ from it in case and either will do. For exact.zip the directory of
  // that very spelling is chosen before the file EXACT.ZIP, and as a directory is no file the
  // entry goes.
  const Case cases[] = {
      {"LOWER.ZIP", {"lower.zip"}, {}, nullptr, false},
      {"TWO.ZIP", {"two.zip", "Two.zip"}, {}, nullptr, false},
      {"GONE.ZIP", {"GONE.ZIP.BAK", "GONE"}, {}, nullptr, true},
      {"DIR.ZIP", {}, {"DIR.ZIP"}, nullptr, true},
      // The exact name comes first, as the path layer matches names.
      {"exact.zip", {"EXACT.ZIP"}, {"exact.zip"}, nullptr, true},
      {"LINK.ZIP", {"target.bin"}, {}, "target.bin", false},
      {"DANGLE.ZIP", {}, {}, "nowhere.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Files left by the previous row could satisfy this one, so the directory is built anew each
    // time.
    std::filesystem::remove_all(env.box.host("FILES"));
    env.box.mkdir("FILES");
    for (const std::string& f : c.files) env.box.write("FILES/" + f, "x");
    for (const std::string& d : c.dirs) env.box.mkdir("FILES/" + d);
    // A relative link target is resolved from the link's own directory, so target.bin means the
    // file written in FILES. Creating a link does not need its target, which is how DANGLE.ZIP
    // comes to point nowhere.
    if (c.link_to) std::filesystem::create_symlink(c.link_to, env.box.host("FILES/" + std::string(c.entry)));
    load({ra_file(c.entry)});
    fa.head->name = c.entry;  // the readers upper-case names; the rule holds for any spelling
    remove_orphans(fa);
    EXPECT_EQ(fa.head->is_removed(), c.removed);
    // All rows share fa, so its list is emptied before the next load().
    fa.free_entries();
  }
}

TEST_F(ListingTest, OrphanSearchNeverEmptiesAnAreaWhoseDirectoryIsUnreachable) {
  struct Case {
    const char* what;
    int bbs_type;
    const char* path;
    const char* fa_list;  // content of C:\PB\FA_1.CTL, or null
    bool skipped;
  };
  // One unreachable directory is enough to skip the area: in the third row C:\FILES can be listed,
  // yet nothing is flagged because C:\GONE cannot. A list of blank lines yields no directory at
  // all and is refused too, since otherwise every entry would count as an orphan.
  const Case cases[] = {
      {"missing directory", 0, "C:\\GONE\\", nullptr, true},
      {"unmapped drive", 0, "Q:\\FILES\\", nullptr, true},
      {"directory list naming a missing directory", 9, "C:\\PB\\FA_1.CTL", "C:\\FILES\r\nC:\\GONE\r\n", true},
      {"directory list with reachable directories", 9, "C:\\PB\\FA_1.CTL", "C:\\FILES\r\nC:\\MORE\r\n", false},
      {"directory list naming no directory", 9, "C:\\PB\\FA_1.CTL", "\r\n\r\n", true},
  };
  env.box.mkdir("MORE");
  // B.ZIP is found through the second directory of the reachable list, while A.ZIP exists in
  // neither. That row therefore shows both that every directory is searched and that real orphans
  // are still flagged.
  env.box.write("MORE/B.ZIP", "b");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.cfg.body.set_bbs_type(static_cast<std::int16_t>(c.bbs_type));
    if (c.fa_list) env.box.write("PB/FA_1.CTL", c.fa_list);
    rec.set_download_path(c.path);
    // The run's error count is reset so that each row can expect exactly 0 or 1. The lines from
    // env.errors() are not reset and add up over the loop.
    reset_run_error_count();
    load({ra_file("A.ZIP"), ra_file("B.ZIP")});
    remove_orphans(fa);
    if (c.skipped) {
      EXPECT_EQ(names(fa, true), "A.ZIP B.ZIP");
      EXPECT_EQ(run_error_count(), 1);
    } else {
      EXPECT_EQ(names(fa, true), "A.ZIP* B.ZIP");
      EXPECT_EQ(run_error_count(), 0);
    }
    fa.free_entries();
  }
  auto errors = env.errors();
  // Four of the five rows are skipped with one line each. The fourth row logs no error, so index 3
  // belongs to the fifth row.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "! [ORPHAN] Unable to list directory 'C:\\GONE\\', skipping area #1");
  EXPECT_EQ(errors[3], "! [ORPHAN] The directory list of area #1 names no directory, skipping area");
}

// --- ADOPT -------------------------------------------------------------------

TEST_F(ListingTest, AdoptionTakesOnlyForeignUnlistedDosFiles) {
  env.cfg.body.set_log_level(kLogExtensive);
  env.cfg.body.set_missing_desc_text("Missing Desc");
  // The substring test looks for the file's name inside the line, without regard to case: A.ZIP is
  // part of "data.zip" and is left out, while NEW.ZIP is not part of it.
  env.box.write("TEV/NOADOPT.CTL", "data.zip\r\n");
  // Of these names just new.zip may be adopted. The others are already listed, barred by
  // NOADOPT.CTL, listing or backup files, the system's own files, or no DOS names. Each file holds
  // five bytes, which the size check below relies on.
  for (const char* f : {"new.zip", "LISTED.ZIP", "FILES.BBS", "FILES.BAK", "FILESBAK.1", "FILESBAK.7", "A.ZIP",
                        "CONFIG.TEV", "TEV1.HDR", "MYLIST.LST", "Long File Name.zip", ".hidden"})
    env.box.write(std::string("FILES/") + f, "12345");
  env.box.mkdir("FILES/SUBDIR");
  rec.set_list_file("C:\\FILES\\MYLIST.LST");
  load({ra_file("listed.zip"), ra_comment("-- comment")});

  adopt_files(fa);

  // The comparison is made in upper case, so the test does not depend on the spelling in which the
  // host name is stored.
  EXPECT_EQ(area_tasks::upper_ascii(names(fa)), "LISTED.ZIP - NEW.ZIP");
  expect_linked(fa);
  // Adopted entries are appended, so the new one is the tail.
  const FileEntry* e = fa.tail;
  EXPECT_EQ(e->uploader, "TEV");
  EXPECT_EQ(e->size, 5);
  EXPECT_EQ(e->description, "Missing Desc");
  EXPECT_EQ(e->upload_date.year(), 2024);
  EXPECT_EQ(e->upload_date.month(), 3);
  EXPECT_EQ(e->upload_date.day(), 5);
  // The file is written while the test runs, so its date is bounded from below, unlike the upload
  // date, which is compared exactly.
  EXPECT_GE(e->file_date.year(), 2024);
  // A new entry has no download yet; its last download date starts as the file date.
  EXPECT_EQ(e->last_dl_date.unix_time(), e->file_date.unix_time());
  EXPECT_EQ(e->flags, 0);
  EXPECT_EQ(e->bbs_attr, 0);
  EXPECT_TRUE(logged(env, "[ADOPT] Adopting 'NEW.ZIP'"));
  EXPECT_TRUE(logged(env, "[ADOPT] Note - Skipping 'C:\\FILES\\Long File Name.zip', not a DOS file name"));
  EXPECT_TRUE(env.errors().empty());
}

// ORPHAN keeps a listed long name whose file is there, removes one whose
// file is gone, and builds no path from a name that could leave the area.
TEST_F(ListingTest, OrphanSearchKeepsLongNamesAndRefusesUnsafeOnes) {
  env.box.write("FILES/C++TOOLS.ZIP", "x");
  // From C:\FILES the name ..\SEC.ZIP would reach this existing file, and the entry would then be
  // kept as well. The error line is what proves that the name was refused.
  env.box.write("SEC.ZIP", "outside the area");
  load({ra_file("C++TOOLS.ZIP"), ra_file("GONE+.ZIP"), ra_file("..\\SEC.ZIP"), ra_file("A/B.ZIP")});
  remove_orphans(fa);
  // Refused entries carry no '*', even A/B.ZIP, for which no file exists: a name that cannot be
  // checked is no proof of an orphan. GONE+.ZIP shows that a name outside the DOS rules is still
  // looked up and flagged when its file is gone.
  EXPECT_EQ(names(fa, true), "C++TOOLS.ZIP GONE+.ZIP* ..\\SEC.ZIP A/B.ZIP");
  EXPECT_EQ(env.errors(), (std::vector<std::string>{"! [ORPHAN] Invalid file name '..\\SEC.ZIP', skipping entry",
                                                    "! [ORPHAN] Invalid file name 'A/B.ZIP', skipping entry"}));
}

// A link in the area's directory to a file elsewhere is not adopted; one to
// a file of the area is.
TEST_F(ListingTest, AdoptionSkipsLinksToFilesOutsideTheArea) {
  env.box.write("OTHER/SECRET.ZIP", "secret");
  env.box.write("FILES/REAL.ZIP", "real");
  std::filesystem::create_symlink(env.box.host("OTHER/SECRET.ZIP"), env.box.host("FILES/OUT.ZIP"));
  std::filesystem::create_symlink(env.box.host("FILES/REAL.ZIP"), env.box.host("FILES/IN.ZIP"));
  load({ra_file("REAL.ZIP")});
  adopt_files(fa);
  // IN.ZIP is adopted under the link's own name although its target REAL.ZIP is listed already;
  // entries are compared by name, not by the file behind them.
  EXPECT_EQ(names(fa), "REAL.ZIP IN.ZIP");
  EXPECT_TRUE(logged(env, "[ADOPT] Note - Skipping 'C:\\FILES\\OUT.ZIP', a link to a file outside the area's directories"));
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(ListingTest, AdoptionSearchesEveryDirectoryOfAnFaListAndKeepsThePath) {
  // The blank line between the two directories must be passed over, not taken as a directory.
  env.box.write("PB/FA_1.CTL", "C:\\D1\r\n\r\nC:\\D2");  // the last line has no line end
  env.box.write("D1/ONE.ZIP", "1");
  env.box.write("D2/TWO.ZIP", "2");
  // The lower-case spelling checks that a directory list is recognised without regard to case.
  rec.set_download_path("c:\\pb\\fa_1.ctl");
  rec.set_storage_type(kFdbTelegard302);
  // Nothing is loaded here: the record and number are set by hand, and adoption has to append to
  // an empty list.
  fa.area = rec;
  fa.area_number = 1;
  adopt_files(fa);
  EXPECT_EQ(names(fa), "ONE.ZIP TWO.ZIP");
  EXPECT_EQ(fa.head->bbs_attr, 12);  // Telegard's attribute of a new entry
  // Walking the directories must leave the area's own path as it was, not replaced by one of the
  // directories searched.
  EXPECT_EQ(fa.area.download_path(), "c:\\pb\\fa_1.ctl");
}

// --- PACK --------------------------------------------------------------------

TEST_F(ListingTest, PackDropsWhatTheBbsMarkedDeleted) {
  struct Case {
    FileBaseType type;
    std::uint16_t attr;
    bool removed;
  };
  // The deleted mark is a different bit of bbs_attr for each type: 0x01, 0x20 or 0x8000. The same
  // bit under another type means nothing here, as the 0x20 and 0x01 rows show. The last three
  // types have no such mark, so even an attribute with all bits set removes nothing.
  const Case cases[] = {
      {kFdbRemoteAccess, 0x01, true}, {kFdbRemoteAccess, 0x20, false}, {kFdbEzycom, 0x20, true},
      {kFdbEzycom, 0x01, false},      {kFdbLora, 0x8000, true},        {kFdbLora, 0x01, false},
      {kFdbConcord, 0xFFFF, false},   {kFdbFilesBbs, 0xFFFF, false},   {kFdbTelegard309, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " attr " << c.attr);
    FileArea area;
    area.area.set_storage_type(c.type);
    auto* e = new FileEntry();
    e->name = "X.ZIP";
    e->bbs_attr = c.attr;
    area.append_entries(e);
    pack_area(area);
    EXPECT_EQ(e->is_removed(), c.removed);
  }
}

// --- HEADERS -----------------------------------------------------------------

TEST_F(ListingTest, OnlyCommentLinesWithTheMarkBecomeHeaderLines) {
  auto* comment = new FileEntry();
  // Everything up to and including the 0xFF byte is replaced by a single 0x08, so "abc" is lost
  // and "Header text" stays.
  comment->description = "abc\xFFHeader text";
  comment->flags = kEntryComment;
  auto* file = new FileEntry();
  file->name = "X.ZIP";
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // This entry has the mark but also a name, so it must stay a file.
  file->description = "a\xFF" "b";
  auto* plain = new FileEntry();
  plain->description = "Just a comment";
  plain->flags = kEntryComment;
  comment->next = file;
  file->next = plain;
  fa.append_entries(comment);
  strip_headers(fa);
  EXPECT_EQ(comment->description, "\x08Header text");
  EXPECT_TRUE(comment->is_header());
  EXPECT_EQ(file->description, "a\xFF" "b");
  EXPECT_FALSE(file->is_header());
  EXPECT_FALSE(plain->is_header());
}

TEST_F(ListingTest, HeaderFileLinesReplaceTheOldHeaders) {
  // The three lines cover a macro, a line too long for one entry and a last line without a line
  // end. The 200 letters are cut into 147 and 53; with the three-byte prefix the first piece fills
  // 150 bytes.
  env.box.write("TEV/TEV.HDR", "Top of @AREANAME@\r\n" + std::string(200, 'L') + "\r\nLast line");
  load({ra_comment("\x08 old header"), ra_file("A.ZIP")});
  add_headers(fa);
  expect_linked(fa);
  std::vector<std::string> descs;
  for (FileEntry* e = fa.head; e; e = e->next) {
    // The old header is still in the list, flagged removed, and must not be counted among the new
    // lines.
    if (e->is_removed() || !e->is_header()) continue;
    descs.push_back(e->description);
  }
  ASSERT_EQ(descs.size(), 4u);
  EXPECT_EQ(descs[0], "  \x08Top of Files");
  EXPECT_EQ(descs[1], "  \x08" + std::string(147, 'L'));
  EXPECT_EQ(descs[2], "  \x08" + std::string(53, 'L'));
  EXPECT_EQ(descs[3], "  \x08Last line");
  // Four new header lines stand in front, then the old one flagged removed, then the file.
  EXPECT_EQ(names(fa, true), "- - - - -* A.ZIP");
  EXPECT_EQ(fa.headers, nullptr);
}

TEST_F(ListingTest, HeaderFileOfTheAreaComesFirst) {
  env.box.write("TEV/TEV.HDR", "Common\r\n");
  env.box.write("TEV/TEV1.HDR", "Own\r\n");
  load({ra_file("A.ZIP")});
  add_headers(fa);
  ASSERT_TRUE(fa.head->is_header());
  EXPECT_EQ(fa.head->description, "  \x08Own");
  // A.ZIP follows directly, so the common file is not added after the area's own.
  EXPECT_EQ(fa.head->next->name, "A.ZIP");
}

TEST_F(ListingTest, MissingHeaderFileKeepsTheOldHeadersAndAnEmptyOneRemovesThem) {
  load({ra_comment("\x08 old header"), ra_file("A.ZIP")});
  add_headers(fa);
  EXPECT_EQ(names(fa, true), "- A.ZIP");
  auto errors = env.errors();
  ASSERT_EQ(errors.size(), 1u);
  // The rest of the line is the system's error text, so the test checks the start: rfind() with
  // position 0 can match there alone.
  EXPECT_EQ(errors[0].rfind("! [HEADERS] Unable to open 'C:\\TEV\\TEV.HDR' - (", 0), 0u);

  // The second run works on the same list. A header file that exists but is empty counts as a
  // valid, empty replacement, so now the old header goes.
  env.box.write("TEV/TEV.HDR", "");
  add_headers(fa);
  EXPECT_EQ(names(fa, true), "-* A.ZIP");
}

// --- SORT --------------------------------------------------------------------

FileEntry* entry(const std::string& name, std::int64_t date, std::uint16_t flags = 0) {
  auto* e = new FileEntry();
  e->name = name;
  e->flags = flags;
  if (date >= 0) e->file_date.set_unix_time(date);
  return e;
}

// Links the entries forward and appends the whole chain by its first entry. The vector must not be
// empty, because front() needs an element.
void build(FileArea& fa, std::vector<FileEntry*> entries) {
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) entries[i]->next = entries[i + 1];
  fa.append_entries(entries.front());
}

TEST_F(ListingTest, SortOrdersSortEachRunStably) {
  struct Case {
    int order;
    const char* expected;
  };
  // Ties show the stability. A.ZIP and a.zip are equal without case and keep their input order in
  // both directions, order 1 included. b.zip and c.zip share date 200, so order 2 leaves them
  // alone while order 4 turns them round by name. Order 9 is unknown, makes all keys equal and so
  // changes nothing.
  const Case cases[] = {
      {0, "A.ZIP a.zip b.zip c.zip - Y.ZIP Z.ZIP"},  {1, "c.zip b.zip A.ZIP a.zip - Z.ZIP Y.ZIP"},
      {2, "a.zip b.zip c.zip A.ZIP - Z.ZIP Y.ZIP"},  {3, "A.ZIP b.zip c.zip a.zip - Y.ZIP Z.ZIP"},
      {4, "a.zip c.zip b.zip A.ZIP - Z.ZIP Y.ZIP"},  {5, "A.ZIP b.zip c.zip a.zip - Z.ZIP Y.ZIP"},
      {9, "b.zip A.ZIP c.zip a.zip - Z.ZIP Y.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    FileArea area;
    build(area, {entry("b.zip", 200), entry("A.ZIP", 100), entry("c.zip", 200), entry("a.zip", 300),
                 entry("", -1, kEntryComment), entry("Z.ZIP", 5), entry("Y.ZIP", 5)});
    sort_area(area, static_cast<std::int16_t>(c.order));
    EXPECT_EQ(names(area), c.expected);
    expect_linked(area);
  }
}

TEST_F(ListingTest, SortComparesDatesAsNumbersAndKeepsHeadersInPlace) {
  // Compared as text, 1000000000 would come before 999999999; as numbers NINE.ZIP is older.
  // ONE.ZIP is the oldest of all but must not cross the comment line into the first run.
  build(fa, {entry("", -1, kEntryHeader), entry("TEN.ZIP", 1000000000), entry("NINE.ZIP", 999999999),
             entry("", -1, kEntryComment), entry("ONE.ZIP", 7), entry("", -1, kEntryHeader)});
  sort_area(fa, 3);
  EXPECT_EQ(names(fa), "- NINE.ZIP TEN.ZIP - ONE.ZIP -");
  expect_linked(fa);

  FileArea only_lines;
  // A list without plain entries has no run to sort and must come back intact.
  build(only_lines, {entry("", -1, kEntryComment), entry("", -1, kEntryHeader)});
  sort_area(only_lines, 3);
  EXPECT_EQ(names(only_lines), "- -");
  expect_linked(only_lines);
}

TEST_F(ListingTest, LongRunsKeepTheOrderOfEqualKeys) {
  std::vector<FileEntry*> v;
  std::string evens, odds;
  // Names fall from F39 to F00 while dates alternate between 0 and 1. Oldest first gives F39, F37
  // and so on, then F38, F36 and so on. An unstable sort can keep a short run in order by chance,
  // which forty entries make unlikely.
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.ZIP", 39 - i);
    v.push_back(entry(name, i % 2));
    (i % 2 ? odds : evens) += std::string(name) + " ";
  }
  build(fa, v);
  sort_area(fa, 5);
  std::string expected = evens + odds;
  expected.pop_back();
  EXPECT_EQ(names(fa), expected);
  expect_linked(fa);
}

// --- COMPTXT -----------------------------------------------------------------

// Stands in for the archiver: makes the archive unless its name holds FAIL.
class ArchiverStub : public ProgramRunner {
 public:
  RunResult run(const std::vector<std::string>& argv, const RunOptions&) override {
    calls.push_back(argv);
    // The archive is the last argument but one and the source file the last, both as host paths.
    const std::string& archive = argv[argv.size() - 2];
    // A failed run reports exit code 1 and leaves no archive behind.
    if (archive.find("FAIL") != std::string::npos) return {1, ""};
    std::FILE* f = std::fopen(archive.c_str(), "wb");
    if (f) std::fclose(f);
    return {0, ""};
  }
  std::vector<std::vector<std::string>> calls;
};

class CompTxtTest : public ListingTest {
 protected:
  // PATH points at the box's BIN so that the archiver configured below can be found there. The
  // base class is built first, so env is ready for use here.
  CompTxtTest() : path_("PATH", env.box.host("BIN").c_str()) {
    con::set_console(&console);
    set_program_runner(&stub);
    // The program has to exist and be executable to be found, but it is not started: the stub
    // takes the call.
    env.box.write("BIN/PKZIP.EXE", "#!/bin/sh\n");
    ::chmod(env.box.host("BIN/PKZIP.EXE").c_str(), 0755);
    auto row = env.cfg.body.archiver(kArcZIP).dos();
    row.set_compressor("PKZIP.EXE");
    row.set_add("-a");
    rec.set_comptxt_type(kArcZIP);
  }
  ~CompTxtTest() override {
    // Both hooks point at members of this fixture, so they are cleared here, before those members
    // are destroyed.
    set_program_runner(nullptr);
    con::set_console(nullptr);
  }
  EnvGuard path_;
  con::MemoryConsole console;
  ArchiverStub stub;
};

TEST_F(CompTxtTest, TextFilesBecomeArchivesUnlessTheTargetIsTaken) {
  env.box.write("TEV/ZIPTEXT.CTL", "txt\r\nzip");
  for (const char* f : {"README.TXT", "OTHER.TXT", "OTHER.ZIP", "NOTES.ZIP", "LOCK.TXT", "DUP.TXT", "FAIL.TXT",
                        "PIC.GIF"})
    env.box.write(std::string("FILES/") + f, "text");
  // LOCK.ZIP exists neither on disk nor in the list, so attribute 0x10 is what keeps this entry
  // from being compressed.
  RaEntry locked = ra_file("LOCK.TXT");
  locked.attr = 0x10;
  load({ra_file("README.TXT"), ra_file("OTHER.TXT"), ra_file("NOTES.ZIP"), locked, ra_file("DUP.TXT"),
        ra_file("DUP.ZIP"), ra_file("FAIL.TXT"), ra_file("PIC.GIF")});

  comp_txt(fa);

  // OTHER.TXT stays because OTHER.ZIP is on disk, DUP.TXT because DUP.ZIP is in the list though
  // not on disk, and NOTES.ZIP because its target would be itself. PIC.GIF has no listed
  // extension. FAIL.TXT is tried, but its entry is renamed only after the archiver succeeds.
  EXPECT_EQ(names(fa), "README.ZIP OTHER.TXT NOTES.ZIP LOCK.TXT DUP.TXT DUP.ZIP FAIL.TXT PIC.GIF");
  ASSERT_EQ(stub.calls.size(), 2u);  // README and FAIL
  EXPECT_EQ(stub.calls[0][1], "-a");
  EXPECT_EQ(stub.calls[0][2], env.box.host("FILES/README.ZIP"));
  EXPECT_EQ(stub.calls[0][3], env.box.host("FILES/README.TXT"));
  // The source is deleted once its archive is made; after the failed run FAIL.TXT must still be
  // there.
  EXPECT_FALSE(env.box.exists("FILES/README.TXT"));
  EXPECT_TRUE(env.box.exists("FILES/README.ZIP"));
  EXPECT_TRUE(env.box.exists("FILES/FAIL.TXT"));
  EXPECT_TRUE(env.box.exists("FILES/OTHER.TXT"));
  EXPECT_TRUE(env.box.exists("FILES/NOTES.ZIP"));
  EXPECT_TRUE(logged(env, "[COMP_TXT] Compressing 'C:\\FILES\\README.TXT' to 'C:\\FILES\\README.ZIP'"));
}

// The name goes into the archiver's command line: only a DOS name does.
TEST_F(CompTxtTest, NamesThatAreNoDosNamesAreNotCompressed) {
  env.box.write("TEV/ZIPTEXT.CTL", "TXT");
  // The file exists and its extension is listed, so the name alone is the reason for the refusal.
  env.box.write("FILES/C++NOTES.TXT", "text");
  load({ra_file("C++NOTES.TXT")});
  comp_txt(fa);
  EXPECT_EQ(names(fa), "C++NOTES.TXT");
  EXPECT_TRUE(stub.calls.empty());
  EXPECT_EQ(env.errors(), std::vector<std::string>{"! [COMP_TXT] Invalid file name 'C++NOTES.TXT', skipping entry"});
}

TEST_F(CompTxtTest, RefusedOnCdAreasAndWithoutTheExtensionList) {
  env.box.write("FILES/README.TXT", "text");
  load({ra_file("README.TXT")});
  comp_txt(fa);
  // The flag is set on the loaded area, which the task reads. The extension list is written before
  // the second run, so the CD flag is the one remaining reason to refuse.
  fa.area.set_area_flags(TEV_FileAreaDef::kFlagCdrom);
  env.box.write("TEV/ZIPTEXT.CTL", "TXT");
  comp_txt(fa);
  EXPECT_EQ(names(fa), "README.TXT");
  EXPECT_TRUE(stub.calls.empty());
  auto errors = env.errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "! [COMP_TXT] 'ZIPTEXT.CTL' not found, aborting");
  EXPECT_EQ(errors[1], "! [COMP_TXT] This option not for use on CD areas");
}

}  // namespace
