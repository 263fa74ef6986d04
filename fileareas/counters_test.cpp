// FILES.BBS import and export, and the download counters from XUPDINFO.TEV.
#include <gtest/gtest.h>

#include "fileareas/counters.h"
#include "fileareas/filearea.h"
#include "fileareas/fdb_lora.h"
#include "platform/dos_file.h"
#include "platform/dos_time.h"
#include "testing/fdb_fixtures.h"
#include "testing/area_fixtures.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

// --- download counters ------------------------------------------------------

std::string xfer(std::string_view file, std::int16_t kind, std::int16_t source) {
  // Builds one XUPDINFO.TEV record. Its length must equal the record size that update_counters()
  // reads, because the tests set records end to end and one wrong byte would shift all that
  // follow.
  std::string r(55, '\0');
  // At most 12 characters go in, at offsets 36 to 47. Offset 48 therefore stays NUL, and
  // match_name() cuts the name at the first NUL.
  for (std::size_t i = 0; i < file.size() && i < 12; ++i) r[36 + i] = file[i];
  put16(r, 49, static_cast<std::uint16_t>(kind));
  put16(r, 51, static_cast<std::uint16_t>(source));
  return r;
}

// Written as plain numbers, so that changing the value of kStatDownload, kFromBbsLog or
// kFromMailerLog makes these tests fail.
constexpr std::int16_t kUp = 2, kDown = 3, kBbs = 0, kMailer = 1;

class CountersTest : public ::testing::Test {
 protected:
  // A list of plain entries by name; "-NAME" is a removed entry.
  void list(std::initializer_list<const char*> names) {
    FileEntry* first = nullptr;
    FileEntry* last = nullptr;
    for (const char* n : names) {
      auto* e = new FileEntry();
      // The '-' is only a mark for this helper: it is stepped over before the name is stored, so
      // "-A.ZIP" and "A.ZIP" give entries of the same name.
      if (*n == '-') {
        e->flags |= kEntryRemoved;
        ++n;
      }
      e->name = n;
      // A start value other than 0 tells an untouched counter (7) from one that was reset, and two
      // downloads show as 9.
      e->downloads = 7;
      (last ? last->next : first) = e;
      last = e;
    }
    fa.append_entries(first);
  }
  // Counters in list order with a blank after each one, the last included: "9 7 " for two entries.
  std::string counts() const {
    std::string s;
    for (FileEntry* e = fa.head; e; e = e->next) s += std::to_string(e->downloads) + " ";
    return s;
  }

  // Declared before fa, so the environment is set up before the FileArea and outlives it.
  FdbEnv env;
  FileArea fa;
};

// The expected strings follow from the matching rules. "readme" and "README." both reduce to
// README, so that entry goes from 7 to 8. The record named " " reduces to nothing and is skipped,
// which leaves the nameless entry at 7. For a name listed twice the search stops at the first hit,
// giving "8 7 ", while a removed entry is passed over, giving "7 8 ".
TEST_F(CountersTest, DownloadsRaiseTheFirstEntryOfTheirName) {
  struct Case {
    const char* what;
    bool bbsdl, mailerdl;
    std::vector<std::string> records;
    std::initializer_list<const char*> names;
    const char* counts;
  } cases[] = {
      {"two BBS downloads", true, false, {xfer("A.ZIP", kDown, kBbs), xfer("A.ZIP", kDown, kBbs)}, {"A.ZIP", "B.ZIP"},
       "9 7 "},
      {"mailer download, BBSDL only", true, false, {xfer("A.ZIP", kDown, kMailer)}, {"A.ZIP"}, "7 "},
      {"mailer download, MAILERDL", false, true, {xfer("A.ZIP", kDown, kMailer), xfer("A.ZIP", kDown, kBbs)},
       {"A.ZIP"}, "8 "},
      {"an upload", true, true, {xfer("A.ZIP", kUp, kBbs)}, {"A.ZIP"}, "7 "},
      {"listed twice", true, false, {xfer("A.ZIP", kDown, kBbs)}, {"A.ZIP", "A.ZIP"}, "8 7 "},
      {"removed entry", true, false, {xfer("A.ZIP", kDown, kBbs)}, {"-A.ZIP", "A.ZIP"}, "7 8 "},
      {"case, padding, trailing dot", true, false,
       {xfer("readme", kDown, kBbs), xfer("foo.zip", kDown, kBbs), xfer(" ", kDown, kBbs)},
       {"README.", "FOO.ZIP     ", ""}, "8 8 7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (const std::string& r : c.records) bytes += r;
    // The 20 extra bytes are too few for a record, so the exact read fails there and ends the loop
    // without counting anything.
    env.box.write("TEV/XUPDINFO.TEV", bytes + std::string(20, 'x'));  // a record cut short at the end
    list(c.names);
    fa.area.set_do_bbsdl(c.bbsdl);
    fa.area.set_do_mailerdl(c.mailerdl);
    // Without a ledger both start positions are 0, so every record of the file is considered. The
    // file counts as used even in the cases where no counter changes.
    CounterUpdate u = update_counters(fa);
    EXPECT_TRUE(u.stats_used);
    EXPECT_EQ(counts(), c.counts);
    // The fixture's list lives on through the whole loop; without this the next case would find
    // the entries of the last one still in it.
    fa.free_entries();
  }
}

TEST_F(CountersTest, CountedEntryLogsAndGetsTodayAsLastDownload) {
  env.box.write("TEV/XUPDINFO.TEV", xfer("B.ZIP", kDown, kBbs));
  list({"A.ZIP", "B.ZIP"});
  fa.area.set_do_bbsdl(1);
  CounterUpdate u = update_counters(fa);
  EXPECT_EQ(u.counted, 1);
  // The tail is B.ZIP, the second of the two names. The date parts expected here are those of the
  // test environment's clock, which set_now() picks up.
  const DateTime& d = fa.tail->last_dl_date;
  EXPECT_EQ(d.year(), 2024);
  EXPECT_EQ(d.day(), 5);
  EXPECT_EQ(d.second(), 9);
  // A.ZIP had no download, so its date is still the unset one, whose year reads as -1.
  EXPECT_EQ(fa.head->last_dl_date.year(), -1);
  EXPECT_EQ(env.log().back(), "[UPDATE] Updating counter for 'B.ZIP'");
}

TEST_F(CountersTest, NoStatisticsFileChangesNothing) {
  list({"A.ZIP"});
  fa.area.set_do_bbsdl(1);
  CounterUpdate u = update_counters(fa);
  EXPECT_FALSE(u.stats_used);
  EXPECT_EQ(u.counted, 0);
  EXPECT_EQ(counts(), "7 ");
  // The log file itself is absent, which shows that not even a log line was written.
  EXPECT_FALSE(env.box.exists("TEV/TEV.L$G"));
}

// --- import and export --------------------------------------------------------

class ExchangeTest : public ::testing::Test {
 protected:
  // Sets up what a listing needs to be read: a continuation line is known by one of these signs in
  // column 2, as in " +second line". The two files exist on disk with different sizes because an
  // imported entry takes its size and date from the file, not from the listing.
  ExchangeTest() {
    env.cfg.body.set_continuation_chars("+-!|");
    env.cfg.body.set_continuation_column(2);
    env.box.write("FILES/A.ZIP", std::string(1000, 'a'));
    env.box.write("FILES/B.ZIP", std::string(24, 'b'));
    fa.area_number = 1;
    fa.area.set_download_path("C:\\FILES");
  }
  // Lays down the three RemoteAccess files of area 1. An empty vector gives a database without
  // entries, ready to be replaced by an import.
  void ra_area(const std::vector<RaEntry>& entries) {
    fa.area.set_storage_type(kFdbRemoteAccess);
    RaFiles f = build_ra(entries);
    env.box.write("FDB/HDR/FDB1.HDR", f.hdr);
    env.box.write("FDB/IDX/FDB1.IDX", f.idx);
    env.box.write("FDB/TXT/FDB1.TXT", f.txt);
  }
  // The area's own database as read back: "NAME|description" per entry.
  std::vector<std::string> own_entries() {
    // The list stays loaded on return so that a test can look at sizes and dates through fa.head;
    // the test then frees it itself. EXPECT is used because the ASSERT macros need a function that
    // returns void.
    std::vector<std::string> out;
    EXPECT_TRUE(fa.open_area(kOpenRead));
    EXPECT_EQ(fa.read_area(), 0);
    fa.close_area();
    for (FileEntry* e = fa.head; e; e = e->next) out.push_back(e->name + "|" + e->description);
    return out;
  }
  std::vector<std::string> ra_db() const {
    return {env.box.read("FDB/HDR/FDB1.HDR"), env.box.read("FDB/IDX/FDB1.IDX"), env.box.read("FDB/TXT/FDB1.TXT")};
  }
  // The area copy is as before and the object holds nothing.
  void expect_left_clean(std::int16_t type, const std::string& list_file) {
    EXPECT_EQ(fa.area.storage_type(), type);
    EXPECT_EQ(fa.area.list_file(), list_file);
    EXPECT_EQ(fa.head, nullptr);
    for (FdbFile* f : {&fa.filesbbs_file, &fa.main_file, &fa.index_file, &fa.text_file}) EXPECT_FALSE(f->is_open());
  }

  FdbEnv env;
  FileArea fa;
};

// Serves both as import input and as the exact text expected from an export, so its name padding
// and line ends matter to the byte.
const char* const kListing =
    "A.ZIP        First line\r\n"
    " +second line\r\n"
    "B.ZIP        Only one\r\n";

// A round trip through the RemoteAccess form. The area's list_file names a different listing on
// purpose: the exchange must use the one in the download directory, leave the other alone and put
// the name back.
TEST_F(ExchangeTest, ImportThenExportGivesTheSameListing) {
  ra_area({});
  fa.area.set_list_file("C:\\ELSE\\LIST.BBS");
  env.box.write("ELSE/LIST.BBS", "X.ZIP        not this one\r\n");
  env.box.write("FILES/FILES.BBS", kListing);

  EXPECT_TRUE(importbbs(fa));
  expect_left_clean(kFdbRemoteAccess, "C:\\ELSE\\LIST.BBS");
  EXPECT_EQ(env.log().back(), "[IMPORTBBS] Importing FILES.BBS to FDB");
  std::vector<std::string> own = own_entries();
  ASSERT_EQ(own.size(), 2u);
  // The listing is read with LF line ends, and import_entry() turns each into CR LF for this type.
  EXPECT_EQ(own[0], "A.ZIP|First line\r\nsecond line\r\n");
  EXPECT_EQ(own[1], "B.ZIP|Only one\r\n");
  EXPECT_EQ(fa.head->size, 1000);
  EXPECT_EQ(fa.head->upload_date.unix_time(), fa.head->file_date.unix_time());
  EXPECT_EQ(fa.head->last_dl_date.unix_time(), fa.head->file_date.unix_time());
  fa.free_entries();

  // With the listing gone, the text compared below can come only from the export.
  std::filesystem::remove(env.box.host("FILES/FILES.BBS"));
  EXPECT_TRUE(exportbbs(fa));
  expect_left_clean(kFdbRemoteAccess, "C:\\ELSE\\LIST.BBS");
  EXPECT_EQ(env.box.read("FILES/FILES.BBS"), kListing);
  EXPECT_EQ(env.box.read("ELSE/LIST.BBS"), "X.ZIP        not this one\r\n");
  EXPECT_EQ(env.log().back(), "[EXPORTBBS] Exporting FDB to FILES.BBS");
}

// The added line " A comment" belongs to no file and becomes a third entry with an empty name. For
// such an entry import_entry() cuts the description at its first line break, whatever the type.
// Concord gets a blank for each LF, hence the blank at the end of "First line second line ".
TEST_F(ExchangeTest, ImportInTheFormOfEachType) {
  env.box.write("FILES/FILES.BBS", std::string(kListing) + " A comment\r\n");
  env.box.write("FDB/CON.HDR", "");
  env.box.write("FDB/CON.TXT", "");
  struct Case {
    std::int16_t type;
    const char* list_file;
    const char* first;
  } cases[] = {
      {kFdbRemoteAccess, "", "A.ZIP|First line\r\nsecond line\r\n"},
      {kFdbConcord, "CON", "A.ZIP|First line second line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    if (c.type == kFdbRemoteAccess) ra_area({});
    fa.area.set_storage_type(c.type);
    fa.area.set_list_file(c.list_file);
    EXPECT_TRUE(importbbs(fa));
    std::vector<std::string> own = own_entries();
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0], c.first);
    EXPECT_EQ(own[2].find("| A comment"), 0u) << own[2];
    EXPECT_EQ(fa.tail->description.find_first_of("\r\n"), std::string::npos);
    fa.free_entries();
  }
}

// Concord and Ezycom records have no date of their own for an imported
// file: the upload date is the file's date, never 0.
TEST_F(ExchangeTest, ImportIntoConcordAndEzycomTakesTheFileDateAsUploadDate) {
  // Lets the import create the databases, since this test lays down none for either type.
  env.cfg.body.set_create_missing_lists(1);
  env.box.mkdir("FDB/AREA1");
  env.box.write("FILES/FILES.BBS", kListing);
  // A date far from the test clock's 2024, so an upload date of 2019 can have come only from the
  // file.
  ASSERT_TRUE(dos::set_file_time("C:\\FILES\\A.ZIP", dos_date(2019, 6, 15), dos_time(10, 20, 30)));
  for (std::int16_t type : {kFdbConcord, kFdbEzycom}) {
    SCOPED_TRACE(type);
    fa.area.set_storage_type(type);
    fa.area.set_list_file("CON");
    EXPECT_TRUE(importbbs(fa));
    std::vector<std::string> own = own_entries();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(fa.head->upload_date.year(), 2019);
    EXPECT_EQ(fa.head->upload_date.month(), 6);
    EXPECT_EQ(fa.head->upload_date.day(), 15);
    fa.free_entries();
  }
}

// A Telegard 3.09g description keeps its lines with CR; the listing gets
// them as continuation lines, with no CR inside a line.
TEST_F(ExchangeTest, ExportOfTelegard309WritesWholeLines) {
  // export_entry() turns each CR of this type into LF, the line end the listing writer works with.
  // The result must then equal kListing, continuation sign included.
  fa.area.set_storage_type(kFdbTelegard309);
  fa.area.set_list_file("C:\\TG\\GAMES");
  TgEntry a;
  a.name = tg_padded("A.ZIP");
  a.lines = {"First line", "second line"};
  TgEntry b;
  b.name = tg_padded("B.ZIP");
  b.lines = {"Only one"};
  Tg309Files f = build_tg309({a, b});
  env.box.write("TG/GAMES.FA", f.fa);
  env.box.write("TG/GAMES.FAD", f.fad);
  EXPECT_TRUE(exportbbs(fa)) << ::testing::PrintToString(env.log());
  const std::string out = env.box.read("FILES/FILES.BBS");
  EXPECT_EQ(out, kListing);
  EXPECT_EQ(out.find("\r\r"), std::string::npos);
}

TEST_F(ExchangeTest, MissingListingIsNotImportedNorCreated) {
  // Creation of missing lists is switched on to show that importbbs() checks for the listing
  // before any open could create it.
  env.cfg.body.set_create_missing_lists(1);
  RaEntry a;
  a.name = "A.ZIP";
  a.description = "Kept\r\n";
  ra_area({a});
  const std::vector<std::string> before = ra_db();
  EXPECT_FALSE(importbbs(fa));
  EXPECT_FALSE(env.box.exists("FILES/FILES.BBS"));
  EXPECT_EQ(ra_db(), before);
  EXPECT_FALSE(env.box.exists("TEV/TEV.L$G"));
  expect_left_clean(kFdbRemoteAccess, "");
}

TEST_F(ExchangeTest, WhatIsNotExchanged) {
  env.box.write("FILES/FILES.BBS", kListing);
  // An area kept as FILES.BBS: nothing to do, nothing logged.
  fa.area.set_storage_type(kFdbFilesBbs);
  EXPECT_FALSE(importbbs(fa));
  EXPECT_FALSE(exportbbs(fa));
  EXPECT_FALSE(env.box.exists("TEV/TEV.L$G"));

  // A CD-ROM area is never exported.
  ra_area({});
  // ra_area() has just changed the type from FILES.BBS, so the refusal below can be due only to
  // this flag. The flag is tested first and logs an error, whereas the type check returns
  // silently.
  fa.area.set_area_flags(TEV_FileAreaDef::kFlagCdrom);
  EXPECT_FALSE(exportbbs(fa));
  EXPECT_EQ(env.errors(), std::vector<std::string>{"! [EXPORTBBS] This option not for use on CD areas"});
  EXPECT_EQ(env.box.read("FILES/FILES.BBS"), kListing);
}

TEST_F(ExchangeTest, EndOfTheRunInTheMiddleLeavesTheAreaAsItWas) {
  // A LoraBBS area whose area file cannot be rewritten: the run ends.
  ASSERT_TRUE(fdb::lora_open_fatal());
  env.cfg.body.set_bbs_type(13);
  // A directory takes this name, so no file can be created under it and the rewrite fails.
  env.box.mkdir("FDB/$$$1.FDB");
  env.box.write("FILES/FILES.BBS", kListing);
  fa.area.set_storage_type(kFdbLora);
  fa.area.set_list_file("KEEP");
  // The exception leaves importbbs() after the type and list name were already put back for the
  // rewrite. What the guard's destructor still has to do is close the files and free the loaded
  // entries.
  EXPECT_THROW(importbbs(fa), RunAbort);
  expect_left_clean(kFdbLora, "KEEP");
  EXPECT_EQ(env.box.read("FILES/FILES.BBS"), kListing);
}

}  // namespace

namespace {

// A run that counts the downloads of some areas only (BBSDL[1]) keeps
// XUPDINFO.TEV for the others, and no area counts a download twice.
class LedgerTest : public ::testing::Test {
 protected:
  // The switches are stored in the area records because settle() reads them from there to decide
  // whether an area still waits. Both areas use only BBSDL, so only the BBS positions matter.
  LedgerTest() {
    TEV_FileAreaDef one = AreaEnv::ra_area("One", "ONE"), two = AreaEnv::ra_area("Two", "TWO");
    one.set_do_bbsdl(1);
    two.set_do_bbsdl(1);
    env.write_areas({one, two});
    env.put_ra(1, {ra_file("A.ZIP")});
    env.put_ra(2, {ra_file("B.ZIP")});
  }
  void add_downloads(std::initializer_list<const char*> names) {
    // New records go behind the old ones, as the stored positions hold only while the file keeps
    // its first record and its order.
    std::string recs = env.box.exists("TEV/XUPDINFO.TEV") ? env.box.read("TEV/XUPDINFO.TEV") : std::string();
    for (const char* n : names) recs += xfer(n, kDown, kBbs);
    env.box.write("TEV/XUPDINFO.TEV", recs);
  }
  // Counts area n with a ledger as one run does; the downloads of its file.
  int count(DownloadLedger& ledger, int n, bool written = true) {
    // Nothing is saved to the database here; `written` only tells the ledger what to assume. Each
    // call loads the list afresh, so the value returned is what this call alone added.
    FileArea fa;
    EXPECT_TRUE(load_area(fa, n));
    update_counters(fa, &ledger);
    ledger.finish_area(n, written);
    return fa.head->downloads;
  }

  AreaEnv env;
};

// Run 1 sees 3 records and area 1 counts two, so its position is 3 while area 2 stays at 0 and
// keeps the file alive. Run 2 sees 4: area 1 starts at index 3 and adds one, area 2 starts at 0
// and adds one. Both then stand at 4, and settle() deletes both files.
TEST_F(LedgerTest, ARunOverSomeAreasLosesNoOtherAreasDownloadsAndCountsNoneTwice) {
  add_downloads({"A.ZIP", "B.ZIP", "A.ZIP"});
  {
    DownloadLedger run1;  // BBSDL[1]
    EXPECT_EQ(count(run1, 1), 2);
    run1.settle(env.cfg);
  }
  EXPECT_TRUE(env.box.exists("TEV/XUPDINFO.TEV"));
  EXPECT_TRUE(env.box.exists("TEV/XUPDPOS.TEV"));

  add_downloads({"A.ZIP"});  // the next run's log reader adds one
  {
    // A new object knows nothing of run 1 except through XUPDPOS.TEV.
    DownloadLedger run2;  // every area
    EXPECT_EQ(count(run2, 1), 1);
    EXPECT_EQ(count(run2, 2), 1);
    run2.settle(env.cfg);
  }
  EXPECT_FALSE(env.box.exists("TEV/XUPDINFO.TEV"));
  EXPECT_FALSE(env.box.exists("TEV/XUPDPOS.TEV"));
  EXPECT_TRUE(env.errors().empty());
}

// An area whose list could not be written back counts its downloads again
// in the next run.
TEST_F(LedgerTest, DownloadsOfAnAreaNotWrittenBackAreCountedAgain) {
  add_downloads({"A.ZIP", "B.ZIP"});
  {
    DownloadLedger run1;
    // Passing false drops the pending position, so area 1 stays at 0 while area 2 moves to 2. In
    // run 2 area 1 therefore finds its download again and area 2 finds nothing new.
    EXPECT_EQ(count(run1, 1, false), 1);
    EXPECT_EQ(count(run1, 2), 1);
    run1.settle(env.cfg);
  }
  ASSERT_TRUE(env.box.exists("TEV/XUPDINFO.TEV"));
  DownloadLedger run2;
  EXPECT_EQ(count(run2, 1), 1);
  EXPECT_EQ(count(run2, 2), 0);
  run2.settle(env.cfg);
  EXPECT_FALSE(env.box.exists("TEV/XUPDINFO.TEV"));
}

// Positions taken from another XUPDINFO.TEV (one deleted and begun anew)
// are not used.
TEST_F(LedgerTest, PositionsOfAnEarlierFileAreNotUsed) {
  add_downloads({"A.ZIP", "A.ZIP"});
  {
    DownloadLedger run1;
    EXPECT_EQ(count(run1, 1), 2);
    run1.settle(env.cfg);
  }
  ASSERT_TRUE(env.box.exists("TEV/XUPDPOS.TEV"));
  std::remove(env.box.host("TEV/XUPDINFO.TEV").c_str());
  // The new file has to begin with another record, since its 3 records would pass the check
  // against the stored total of 2. Were the old position 2 used, only the last A.ZIP would count
  // and the result would be 1 instead of 2.
  add_downloads({"B.ZIP", "A.ZIP", "A.ZIP"});
  DownloadLedger run2;
  EXPECT_EQ(count(run2, 1), 2);
}

}  // namespace
