// process_area: which switches a command line leaves on, the order of the
// steps, RESTORE, LISTS, and when the database is written back.
#include "fileareas/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "testing/area_fixtures.h"

using namespace testing_support;

namespace {

// The command line "TEV <w...>" (no words: an empty command line).
CommandLine words(const std::vector<const char*>& w) {
  std::vector<const char*> argv{"TEV"};
  argv.insert(argv.end(), w.begin(), w.end());
  return CommandLine(static_cast<int>(argv.size()), argv.data());
}

// Compares whole log lines, so a text that is just part of a line does not count.
bool logged(const FdbEnv& env, const std::string& text) {
  auto lines = env.log();
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Records the calls of the hooks and whether a list was loaded then.
class RecordingHooks : public AreaTaskHooks {
 public:
  void importbbs(FileArea& fa) override { note("importbbs", fa); }
  bool process_archives(FileArea& fa) override {
    note("archives", fa);
    return archives_change;
  }
  bool update_counters(FileArea& fa) override {
    note("counters", fa);
    return false;
  }
  void allnew(FileArea& fa, int pass) override { note("allnew" + std::to_string(pass), fa); }
  void exportbbs(FileArea& fa) override { note("exportbbs", fa); }

  // Appends the call's name, with "+" when a list is loaded: IMPORTBBS followed by the archive
  // step gives "importbbs archives+". Comparing this one string checks the order of the calls and
  // the state of the list together.
  void note(const std::string& what, const FileArea& fa) {
    if (!calls.empty()) calls += ' ';
    calls += what + (fa.head ? "+" : "");
  }
  std::string calls;
  bool archives_change = false;
};

// Offsets of the eighteen task switches.
constexpr std::size_t kSwitchOffsets[] = {
    TEV_FileAreaDef::Off::do_sort,      TEV_FileAreaDef::Off::do_headers,   TEV_FileAreaDef::Off::do_adopt,
    TEV_FileAreaDef::Off::do_orphan,    TEV_FileAreaDef::Off::do_old,       TEV_FileAreaDef::Off::do_backup,
    TEV_FileAreaDef::Off::do_pack,      TEV_FileAreaDef::Off::do_rearc,     TEV_FileAreaDef::Off::do_comment,
    TEV_FileAreaDef::Off::do_scan,      TEV_FileAreaDef::Off::do_importdiz, TEV_FileAreaDef::Off::do_exportdiz,
    TEV_FileAreaDef::Off::do_importbbs, TEV_FileAreaDef::Off::do_exportbbs, TEV_FileAreaDef::Off::do_bbsdl,
    TEV_FileAreaDef::Off::do_mailerdl,  TEV_FileAreaDef::Off::do_nodesc,    TEV_FileAreaDef::Off::do_comptxt,
};

// Counts non-zero switches, so a test can tell that no switch beyond the expected ones was left
// on.
int switches_on(const TEV_FileAreaDef& a) {
  int n = 0;
  for (std::size_t off : kSwitchOffsets) n += a.i16(off) != 0;
  return n;
}

// Has to match the text shown by process_area() exactly, as the tests compare it with ==.
constexpr const char* kSkipText = "No options enabled, skipping area";

class DispatcherTest : public ::testing::Test {
 protected:
  // run() passes no screen, so process_area() falls back to run_screen(); it has to be set before
  // the first run.
  DispatcherTest() {
    con::set_console(&console);
    set_run_screen(&screen);
    // Lets a test run areas it wrote no database for, as the option word test does with areas 1 to
    // 7, without error lines in the log.
    env.cfg.body.set_create_missing_lists(1);
    env.box.mkdir("FILES");
  }
  // Takes the global pointers back while console and screen still exist; members are destroyed
  // after this body has run.
  ~DispatcherTest() override {
    set_run_screen(nullptr);
    con::set_console(nullptr);
  }
  // The bool result becomes 1 for a record skipped silently and 0 for everything else, including
  // an idle area or a failed read.
  std::int16_t run(int n, const TEV_FileAreaDef& rec, const CommandLine& cmd) {
    AreaDispatch with;
    with.hooks = &hooks;
    with.status = &status;
    return process_area(fa, static_cast<std::int16_t>(n), rec, cmd, with);
  }
  // Reads the area from disk through a FileArea of its own, so the check sees what was really
  // written and leaves fa as the run left it. The record is always an RA one, so it suits areas
  // stored that way.
  std::string listed(int n) {
    FileArea other;
    if (!load_area(other, n, AreaEnv::ra_area("Any", "FILES"))) return "<unreadable>";
    return names(other);
  }

  AreaEnv env;
  con::MemoryConsole console;
  Screen screen;
  ScreenStatus status;
  RecordingHooks hooks;
  // Shared by all runs of one test, so the second run also shows whether state from the first is
  // reset.
  FileArea fa;
};

TEST_F(DispatcherTest, OptionWordsOverrideTheStoredSwitches) {
  // Stored: SORT on in areas 1-2, PACK on in the odd areas.
  std::vector<TEV_FileAreaDef> areas;
  for (int n = 1; n <= 7; ++n) {
    TEV_FileAreaDef a = AreaEnv::ra_area("Area " + std::to_string(n), "FILES");
    a.set_do_sort(n <= 2);
    a.set_do_pack(n % 2);
    areas.push_back(a);
  }
  struct Case {
    std::vector<const char*> words;
    const char* sort;  // per area 1-7: '1' on
    const char* pack;
  };
  // In the second case PACK is absent and goes off in the odd areas too. In the last, "sort" in
  // lower case with the list 2,4 turns on area 4, stored off, and turns off area 1, stored on,
  // while the bare PACK keeps its stored 1010101.
  const Case cases[] = {
      {{}, "1100000", "1010101"},
      {{"SORT[1-5]"}, "1111100", "0000000"},
      {{"SORT"}, "1100000", "0000000"},
      {{"sort[2,4]", "PACK"}, "0101000", "1010101"},
  };
  for (const Case& c : cases) {
    const CommandLine cmd = words(c.words);
    for (int n = 1; n <= 7; ++n) {
      SCOPED_TRACE(testing::Message() << "case " << (c.words.empty() ? "(none)" : c.words[0]) << ", area " << n);
      // A text left by the area before must not satisfy the checks below.
      status = ScreenStatus{};
      EXPECT_EQ(run(n, areas[n - 1], cmd), 0);
      const bool sort = c.sort[n - 1] == '1', pack = c.pack[n - 1] == '1';
      EXPECT_EQ(fa.area.do_sort() != 0, sort);
      EXPECT_EQ(fa.area.do_pack() != 0, pack);
      // The two bools add up to the expected count: with no words, area 1 gives 2 and area 2 gives
      // 1. A higher count would mean that one of the other sixteen switches came on.
      EXPECT_EQ(switches_on(fa.area), sort + pack);
      EXPECT_EQ(status.area_text, "(" + std::to_string(n) + ") Area " + std::to_string(n));
      EXPECT_EQ(status.option_text == kSkipText, !sort && !pack);
      // The stored record is never changed.
      EXPECT_EQ(areas[n - 1].do_sort() != 0, n <= 2);
    }
  }
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(DispatcherTest, RecordsWithoutNameOrPathOrDeletedAreSkippedSilently) {
  TEV_FileAreaDef no_name = AreaEnv::ra_area("", "FILES");
  TEV_FileAreaDef no_path = AreaEnv::ra_area("Area", "FILES");
  no_path.set_download_path("");
  TEV_FileAreaDef deleted = AreaEnv::ra_area("Area", "FILES");
  deleted.set_deleted(true);
  // Each record fails just one of the three conditions, so each condition is tested by itself.
  for (const TEV_FileAreaDef* rec : {&no_name, &no_path, &deleted}) {
    EXPECT_EQ(run(1, *rec, words({"SORT"})), 1);
    // Not even the idle message appears, which tells this skip from that of an area without
    // options.
    EXPECT_EQ(status.option_text, "");
  }
  EXPECT_TRUE(env.log().empty());
  EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(DispatcherTest, StepsRunInOrderAndTheChangedListIsWrittenBack) {
  RaEntry deleted = ra_file("A.ZIP");
  // This bit marks the entry for PACK to drop; no other task switched on here removes entries.
  deleted.attr = 0x01;
  env.put_ra(1, {ra_file("C.ZIP"), deleted, ra_file("B.ZIP")});
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");
  rec.set_do_sort(1);
  rec.set_do_pack(1);
  rec.set_do_importbbs(1);
  rec.set_do_exportbbs(1);
  rec.set_do_bbsdl(1);

  EXPECT_EQ(run(1, rec, CommandLine()), 0);

  // No "+" on the first and last call: IMPORTBBS runs before the list is read and EXPORTBBS after
  // it is freed. The allnew pass runs because an empty command line counts as asking for LISTS.
  EXPECT_EQ(hooks.calls, "importbbs archives+ counters+ allnew1+ exportbbs");
  EXPECT_EQ(listed(1), "B.ZIP C.ZIP");
  EXPECT_EQ(fa.head, nullptr);
  // Three entries less the packed one; the totals outlive the list they were taken from.
  EXPECT_EQ(fa.totals.area_files, 2);
  EXPECT_EQ(status.option_text, "Exporting FDB to FILES.BBS");
  EXPECT_TRUE(logged(env, "Processing area #1"));
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(DispatcherTest, AnUnchangedListIsNotWrittenBack) {
  env.put_ra(1, {ra_file("A.ZIP")});
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");
  rec.set_do_backup(1);  // reads, backs up, changes nothing
  // A rewrite puts a new file in place of the old one, so the inode changes even when the contents
  // come out the same. Comparing the bytes alone would miss that.
  const ino_t before = env.hdr_inode(1);
  run(1, rec, CommandLine());
  EXPECT_EQ(env.hdr_inode(1), before);
  EXPECT_EQ(env.box.read("FDB/HDR/FDB1.BAK"), env.hdr_of(1));

  // The hook's answer is now the sole reason to write back, as BACKUP does not mark the list
  // changed.
  hooks.archives_change = true;  // an archive task changed an entry
  run(1, rec, CommandLine());
  EXPECT_NE(env.hdr_inode(1), before);
}

TEST_F(DispatcherTest, RestoreBringsBackTheBackupThenSkipsTheIdleArea) {
  env.put_ra(1, {ra_file("NEW.ZIP")});
  RaFiles old = build_ra({ra_file("OLD.ZIP")});
  env.box.write("FDB/HDR/FDB1.BAK", old.hdr);
  env.box.write("FDB/IDX/FDB1.BAK", old.idx);
  env.box.write("FDB/TXT/FDB1.BAK", old.txt);
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");
  rec.set_do_sort(1);

  // Area 1 is not in the bracketed list, so nothing is restored. The stored SORT does not run
  // either, because its word is missing from a command line that has words.
  run(1, rec, words({"RESTORE[2]"}));
  EXPECT_EQ(listed(1), "NEW.ZIP");

  run(1, rec, words({"RESTORE"}));
  EXPECT_EQ(listed(1), "OLD.ZIP");
  EXPECT_EQ(status.option_text, kSkipText);
  EXPECT_TRUE(logged(env, "Restoring file listing #1"));
  // The restore does not count as a task: the area is still idle afterwards and is never read.
  EXPECT_FALSE(logged(env, "Processing area #1"));
}

TEST_F(DispatcherTest, IdleAreaIsListedWhenAnEnabledListHoldsIt) {
  env.put_ra(1, {ra_file("A.ZIP")});
  const TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");
  struct Case {
    AreaEnv::ListRec list;
    std::vector<const char*> words;
    bool listed;
  };
  // The first two cases list the area: LISTS given as a word, and no words at all. The others each
  // break one condition: the list is disabled, deleted or holds another area, or the words leave
  // LISTS out. The bare PACK keeps its stored 0, so the area stays idle.
  const Case cases[] = {
      {{true, false, {1}}, {"LISTS"}, true},   {{true, false, {1}}, {}, true},
      {{false, false, {1}}, {"LISTS"}, false}, {{true, true, {1}}, {"LISTS"}, false},
      {{true, false, {2}}, {"LISTS"}, false},  {{true, false, {1}}, {"PACK"}, false},
  };
  const ino_t before = env.hdr_inode(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.list.enabled << " deleted " << c.list.deleted << " area "
                                    << c.list.areas[0] << " words " << c.words.size());
    // The disabled first record makes the search go on to the second, where the list under test
    // is.
    env.write_lists({AreaEnv::ListRec{false, false, {}}, c.list});
    const CommandLine cmd = words(c.words);
    hooks.calls.clear();
    run(1, rec, cmd);
    EXPECT_EQ(hooks.calls, c.listed ? "archives+ allnew1+" : "");
    EXPECT_EQ(status.option_text == kSkipText, !c.listed);
  }
  // Being listed does not mark the area as changed, so none of the cases replaced the database.
  EXPECT_EQ(env.hdr_inode(1), before);
}

// If a directory that cannot be listed were taken for an empty one, every entry would look like an
// orphan and the whole listing would be lost.
TEST_F(DispatcherTest, OrphanSearchOnAMissingDirectoryKeepsTheListing) {
  env.put_ra(1, {ra_file("A.ZIP"), ra_file("B.ZIP")});
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "GONE");
  run(1, rec, words({"ORPHAN[1]"}));
  EXPECT_EQ(listed(1), "A.ZIP B.ZIP");
  auto errors = env.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "! [ORPHAN] Unable to list directory 'C:\\GONE\\', skipping area #1");
}

TEST_F(DispatcherTest, HeadersSeeTheTotalsAndAreRefusedUnderLora300) {
  env.box.write("TEV/TEV.HDR", "@FILES@ files\r\n");
  env.put_ra(1, {ra_file("A.ZIP"), ra_file("B.ZIP")});
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");

  // The HEADERS word turns the switch on, but under this BBS type the step logs a note and adds
  // nothing.
  env.cfg.body.set_bbs_type(13);
  run(1, rec, words({"HEADERS[1]"}));
  EXPECT_EQ(listed(1), "A.ZIP B.ZIP");
  auto errors = env.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "! [PROCESS_AREA] Note - 'Headers' option is incompatible with LoraBBS 3.00, skipping");

  env.cfg.body.set_bbs_type(0);
  run(1, rec, words({"HEADERS[1]"}));
  FileArea other;
  ASSERT_TRUE(load_area(other, 1, rec));
  ASSERT_TRUE(other.head && other.head->is_header());
  // The literal is split because a hex escape takes in every hex digit that follows: "\x082" would
  // be read as one character. The 2 shows that the totals were ready when the header text was
  // built.
  EXPECT_EQ(other.head->description, "  \x08" "2 files");
  EXPECT_EQ(names(other), "- A.ZIP B.ZIP");
}

}  // namespace

namespace {

// A database the reader found damaged is left as it is: no task's change
// is written over it, and the error line says why.
TEST_F(DispatcherTest, ADamagedDatabaseIsNeverWrittenBack) {
  env.put_ra(1, {ra_file("B.ZIP"), ra_file("A.ZIP")});
  std::string hdr = env.hdr_of(1);
  // The open still succeeds, so it is the reader that finds the damage and process_area() that has
  // to drop the list.
  hdr.resize(hdr.size() - 10);  // the last header record is cut short
  env.box.write("FDB/HDR/FDB1.HDR", hdr);
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");
  rec.set_do_sort(1);
  rec.set_do_orphan(1);
  const ino_t before = env.hdr_inode(1);
  run(1, rec, CommandLine());
  EXPECT_EQ(env.hdr_inode(1), before);
  EXPECT_EQ(env.hdr_of(1), hdr);
  auto errors = env.errors();
  // One line in all: the reader reports the damage and process_area() adds no message of its own.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("? [READ_AREA] Damaged file 'C:\\FDB\\HDR\\FDB1.HDR' in area #1"), std::string::npos);
}

}  // namespace

namespace {

// The caller learns whether the list really went back to disk (the
// download counters record what they counted only then).
TEST_F(DispatcherTest, WrittenBackTellsWhetherTheListReachedTheDisk) {
  env.put_ra(1, {ra_file("B.ZIP"), ra_file("A.ZIP")});
  env.box.write("FILES/A.ZIP", "a");
  env.box.write("FILES/B.ZIP", "b");
  TEV_FileAreaDef rec = AreaEnv::ra_area("Files", "FILES");
  rec.set_do_sort(1);
  run(1, rec, CommandLine());
  EXPECT_TRUE(fa.written_back);
  EXPECT_EQ(listed(1), "A.ZIP B.ZIP");

  // The database can still be read, but its text file may not be replaced. SORT marks the list
  // changed, so the write-back is tried and refused.
  ASSERT_EQ(dos::set_attributes("C:\\FDB\\TXT\\FDB1.TXT", dos::attr_readonly), dos::Err::ok);
  rec.set_sort_order(1);
  run(1, rec, CommandLine());
  // The first run left this true, so the check also shows that each run sets it anew.
  EXPECT_FALSE(fa.written_back);
  EXPECT_EQ(listed(1), "A.ZIP B.ZIP");
}

}  // namespace
