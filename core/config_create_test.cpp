// Creation of a new configuration, the archiver defaults and the compaction
// of the record files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/config.h"
#include "platform/dos_time.h"
#include "testing/sandbox.h"

namespace {

using testing_support::CwdGuard;
using testing_support::EnvGuard;
using testing_support::Sandbox;

// Checks what creating a configuration, restoring archiver defaults and packing record files leave
// on disk, with a sandbox directory acting as drive C:. CreateTest supplies the TEV directory, the
// current directory and a fixed clock; PackTest adds the TEV variable and builders for raw record
// images. The tests put a starting state on disk or in memory, run a Config operation, then
// compare bytes or fields. bytes_of passes the size along, so NULs inside a record stay in the
// comparison.
std::string bytes_of(const codec::Record& r) { return std::string(reinterpret_cast<const char*>(r.data()), r.size()); }

class ClockGuard {
 public:
  // Hands out the address of its own member, so the guard must outlive the code that asks for the
  // time. The destructor withdraws that address before clock_ is destroyed.
  explicit ClockGuard(dos::LocalTime t) : clock_(t) { dos::set_clock(&clock_); }
  ~ClockGuard() { dos::set_clock(nullptr); }

 private:
  dos::FixedClock clock_;
};

// The creation day is derived from year, month and day alone, so one minute before midnight must
// still count as 5 March.
dos::LocalTime march_5_2024() {
  dos::LocalTime t;
  t.year = 2024, t.month = 3, t.day = 5, t.hour = 23, t.minute = 59;
  return t;
}

// Member order matters: box exists before the constructor body makes TEV in it and before cwd
// enters it. Destruction runs backwards, so cwd is undone while the sandbox still exists.
class CreateTest : public ::testing::Test {
 protected:
  CreateTest() { box.mkdir("TEV"); }
  Sandbox box{'C'};
  CwdGuard cwd{box.host()};
  ClockGuard clock{march_5_2024()};
};

TEST_F(CreateTest, NewConfigurationWithDefaults) {
  EnvGuard tev("TEV", "c:\\tev\\");
  Config cfg;
  ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
  EXPECT_EQ(cfg.create_error(), "");
  ASSERT_TRUE(cfg.is_open(kConfigMain));
  ASSERT_EQ(box.read("TEV/CONFIG.TEV").size(), 118u + 8161u);

  // Compared before load_config, which turns the stored date separator 0 into '-' in memory; after
  // it, file and body would differ by that byte.
  EXPECT_EQ(box.read("TEV/CONFIG.TEV"), bytes_of(cfg.header) + bytes_of(cfg.body));
  // Left open at its start for the load.
  ASSERT_TRUE(cfg.load_config());
  EXPECT_EQ(cfg.header.version(), 10);
  // With March as month 0, the day is 4 in a year starting 1 March; 24 years into era 5 give
  // 24*365 + 6 + 4 = 8770, and 5*146097 + 8770 - 719468 = 19787.
  EXPECT_EQ(cfg.header.creation_day(), 19787);  // 5 March 2024

  const TEV_Config& b = cfg.body;
  EXPECT_EQ(b.system_path(), "C:\\TEV\\");
  EXPECT_EQ(b.log_file(), "C:\\TEV\\TEV.LOG");
  EXPECT_EQ(b.swapping(), 255);
  EXPECT_EQ(b.counter_open(), '[');
  EXPECT_EQ(b.counter_close(), ']');
  EXPECT_EQ(b.continuation_chars(), "+-!|");
  EXPECT_EQ(b.continuation_column(), 2);
  EXPECT_EQ(b.dl_counter_width(), 2);
  EXPECT_EQ(b.multiline_desc(), 1);
  EXPECT_EQ(b.max_desc_length(), 1024);
  EXPECT_EQ(b.missing_desc_text(), "No description available");
  EXPECT_EQ(b.archiver(1).dos().add(), "a -e -m1 -s -t0 -y");
  EXPECT_EQ(b.scanner(0).os2().directory(), "C:\\UTILITY\\");
  EXPECT_EQ(b.date_sep_char(), '-');  // stored 0, loaded as '-'
  EXPECT_EQ(b.bbs_type(), 0);
  EXPECT_EQ(b.sysop_name(), "");

  // The record files come with their first open.
  ASSERT_EQ(cfg.open_config_file(kLists), 1);
  EXPECT_EQ(cfg.count(kLists), 1);
}

// With no TEV directory the names stay relative and system_path is left empty; the inner guard
// makes the sandbox's TEV directory current, so the file can be found there.
TEST_F(CreateTest, WithoutTevTheConfigurationGoesIntoTheCurrentDirectory) {
  EnvGuard tev("TEV", nullptr);
  CwdGuard here(box.host("TEV"));
  Config cfg;
  ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
  EXPECT_EQ(cfg.path(), "CONFIG.TEV");
  EXPECT_TRUE(box.exists("TEV/CONFIG.TEV"));
  EXPECT_EQ(cfg.body.log_file(), "TEV.LOG");
  EXPECT_EQ(cfg.body.system_path(), "");
}

TEST_F(CreateTest, OnlyTheConfigurationFilesAreDeleted) {
  EnvGuard tev("TEV", "C:\\TEV");
  for (const char* f : {"CONFIG.TEV", "LISTS.TEV", "FILEAREA.TEV", "MAINT.TEV"}) box.write(std::string("TEV/") + f, "old");
  for (const char* f : {"USERINFO.TEV", "TRACKING.TEV", "TOPUL.TEV"}) box.write(std::string("TEV/") + f, "keep");
  Config cfg;
  ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
  for (const char* f : {"LISTS.TEV", "FILEAREA.TEV", "MAINT.TEV"}) EXPECT_FALSE(box.exists(std::string("TEV/") + f)) << f;
  for (const char* f : {"USERINFO.TEV", "TRACKING.TEV", "TOPUL.TEV"}) EXPECT_EQ(box.read(std::string("TEV/") + f), "keep") << f;
  EXPECT_EQ(box.read("TEV/CONFIG.TEV").size(), 118u + 8161u);
}

// The limit is 41 - 1 - 7 = 33 characters including the trailing backslash. 29 letters give 3 + 29
// + 1 = 33 and pass; 30 give 34 and are refused.
TEST_F(CreateTest, ADirectoryTooLongForThePathFieldsIsRefused) {
  struct Case {
    std::size_t letters;  // length of the directory name below C:\ .
    bool accepted;
  };
  // "C:\" + 29 letters + "\TEV.LOG" is 40 characters: the most that fits.
  for (Case c : {Case{29, true}, Case{30, false}, Case{60, false}}) {
    SCOPED_TRACE(c.letters);
    const std::string name(c.letters, 'D');
    box.mkdir(name);
    box.write(name + "/CONFIG.TEV", "old");
    box.write(name + "/LISTS.TEV", "old");
    const std::string dir = "C:\\" + name;
    EnvGuard tev("TEV", dir.c_str());
    Config cfg;
    if (c.accepted) {
      ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
      EXPECT_EQ(cfg.body.log_file(), dir + "\\TEV.LOG");
      EXPECT_EQ(cfg.body.system_path(), dir + "\\");
    } else {
      // The length check comes before the handles are closed and the files deleted, so a refusal
      // must leave the old configuration whole.
      EXPECT_EQ(cfg.create_config(), 0);
      EXPECT_NE(cfg.create_error().find("too long"), std::string::npos) << cfg.create_error();
      EXPECT_FALSE(cfg.is_open(kConfigMain));
      EXPECT_EQ(box.read(name + "/CONFIG.TEV"), "old");
      EXPECT_EQ(box.read(name + "/LISTS.TEV"), "old");
    }
  }
}

// Deleting in a directory that does not exist counts as success, since there is nothing to delete.
// The failure therefore surfaces at the create, and its message names CONFIG.TEV.
TEST_F(CreateTest, ACreateThatCannotWriteReportsWhy) {
  EnvGuard tev("TEV", "C:\\MISSING");  // no such directory
  Config cfg;
  EXPECT_EQ(cfg.create_config(), 0);
  EXPECT_NE(cfg.create_error().find("Unable to create C:\\MISSING\\CONFIG.TEV"), std::string::npos)
      << cfg.create_error();
}

// Needs no sandbox, because set_default_archivers works on the body in memory. Rows 3 and 6 and
// scanner 0 lie inside the range it rewrites; row 12 and scanner 1 lie outside and must keep the
// user's values.
TEST(DefaultArchivers, RestoreRowsZeroToNineAndTheFirstScanner) {
  Config cfg;
  cfg.body.archiver(3).dos().set_add("changed");
  cfg.body.archiver(3).os2().set_compressor("MINE.EXE");
  cfg.body.archiver(12).dos().set_compressor("KEEP.EXE");
  cfg.body.scanner(1).dos().set_program("KEEP.EXE");
  cfg.body.scanner(0).dos().set_errorlevel("7");
  cfg.set_default_archivers();

  for (auto half : {cfg.body.archiver(3).dos(), cfg.body.archiver(3).os2()}) {
    EXPECT_EQ(half.compressor(), "LHA.EXE");
    EXPECT_EQ(half.decompressor(), "LHA.EXE");
    EXPECT_EQ(half.add(), "a /mt");
    EXPECT_EQ(half.extract(), "e /cm");
  }
  // Row 6 is the one row whose two halves differ: the OS/2 half comes from kZipOs2.
  EXPECT_EQ(cfg.body.archiver(6).dos().decompressor(), "PKUNZIP.EXE");
  EXPECT_EQ(cfg.body.archiver(6).os2().decompressor(), "UNZIP.EXE");
  EXPECT_EQ(cfg.body.archiver(6).os2().extract(), "-C -j -o");
  EXPECT_EQ(cfg.body.archiver(9).os2().extract(), "E -Y -STD -EP -C-");
  EXPECT_EQ(cfg.body.archiver(12).dos().compressor(), "KEEP.EXE");
  EXPECT_EQ(cfg.body.scanner(1).dos().program(), "KEEP.EXE");
  for (auto half : {cfg.body.scanner(0).dos(), cfg.body.scanner(0).os2()}) {
    EXPECT_EQ(half.program(), "SCAN.EXE");
    EXPECT_EQ(half.switches(), "/nomem /sub /all");
    EXPECT_EQ(half.directory(), "C:\\UTILITY\\");
    EXPECT_EQ(half.errorlevel(), "1");
  }
}

class PackTest : public CreateTest {
 protected:
  // Builds the disk image of one record. The list definition is recognised by its size, 610 bytes,
  // which no other kind used here shares; it gets an area set with `area` switched on behind it,
  // the others ignore `area`.
  template <class Def>
  static std::string rec(Def d, bool deleted, std::string_view tag, int area = -1) {
    d.set_deleted(deleted);
    d.set_str(0, 10, tag);  // every kind used here has a text at 0
    std::string out = bytes_of(d);
    return out + set_bytes(area, Def::kSize == TEV_ListDef::kSize);
  }
  static std::string set_bytes(int area, bool with_set) {
    if (!with_set) return {};
    AreaSet s;
    s.toggle(area);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }
  EnvGuard tev{"TEV", "C:\\TEV\\"};
};

// Covers four outcomes in one pack: a gap closed (A3 moves from record 3 to 2), a set carried
// along with its list, a file emptied because both records are deleted, and a 50-byte tail dropped
// because it is shorter than a 153-byte record.
TEST_F(PackTest, DeletedRecordsAreDroppedAndTheRestRenumbered) {
  box.write("TEV/FILEAREA.TEV", rec(TEV_FileAreaDef(), false, "TEMPLATE") + rec(TEV_FileAreaDef(), false, "A1") +
                                    rec(TEV_FileAreaDef(), true, "A2") + rec(TEV_FileAreaDef(), false, "A3"));
  box.write("TEV/LISTS.TEV", rec(TEV_ListDef(), false, "L1", 1) + rec(TEV_ListDef(), true, "L2", 2) +
                                 rec(TEV_ListDef(), false, "L3", 3));
  box.write("TEV/MAINT.TEV", rec(TEV_MaintDef(), true, "M1") + rec(TEV_MaintDef(), true, "M2"));
  box.write("TEV/ARCHIVES.TEV", rec(TEV_ArchiveDef(), false, "R1") + std::string(50, 'x'));

  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kLists), 1);  // held open by this object: pack closes it
  cfg.pack_config_files(false);
  EXPECT_FALSE(cfg.is_open(kLists));
  EXPECT_FALSE(box.exists("TEV/NEWCFG.$$$"));

  EXPECT_EQ(box.read("TEV/FILEAREA.TEV"), rec(TEV_FileAreaDef(), false, "TEMPLATE") +
                                              rec(TEV_FileAreaDef(), false, "A1") +
                                              rec(TEV_FileAreaDef(), false, "A3"));
  // The area set moves with its record.
  EXPECT_EQ(box.read("TEV/LISTS.TEV"), rec(TEV_ListDef(), false, "L1", 1) + rec(TEV_ListDef(), false, "L3", 3));
  EXPECT_EQ(box.read("TEV/MAINT.TEV"), "");
  EXPECT_EQ(box.read("TEV/ARCHIVES.TEV"), rec(TEV_ArchiveDef(), false, "R1"));

  // The count comes from the packed file here: three records less the template give 2.
  ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
  EXPECT_EQ(cfg.count(kFileAreas), 2);
  ASSERT_EQ(cfg.read_config_record(kFileAreas, 2), 1);
  EXPECT_EQ(cfg.file_area().area_name(), "A3");
  // An emptied file gets its default record at the next open.
  ASSERT_EQ(cfg.open_config_file(kMaint), 1);
  EXPECT_EQ(cfg.count(kMaint), 1);
  EXPECT_EQ(box.read("TEV/MAINT.TEV"), std::string(107, '\0'));
}

// The exemption holds for position 0 of this kind alone, so A1 goes although the template beside
// it is marked too. Dropping the template would turn A2 into the template. Its deleted word is
// copied unchanged.
TEST_F(PackTest, TheFileAreaTemplateStaysEvenWhenMarkedDeleted) {
  box.write("TEV/FILEAREA.TEV", rec(TEV_FileAreaDef(), true, "TEMPLATE") + rec(TEV_FileAreaDef(), true, "A1") +
                                    rec(TEV_FileAreaDef(), false, "A2"));
  Config cfg;
  cfg.pack_config_files(false);
  EXPECT_EQ(box.read("TEV/FILEAREA.TEV"),
            rec(TEV_FileAreaDef(), true, "TEMPLATE") + rec(TEV_FileAreaDef(), false, "A2"));
}

TEST_F(PackTest, SaveConfigWritesHeaderAndBodyFirst) {
  TEV_ConfigHeader h;
  h.set_version(10);
  box.write("TEV/CONFIG.TEV", bytes_of(h) + bytes_of(TEV_Config()));
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
  ASSERT_TRUE(cfg.load_config());
  cfg.body.set_sysop_name("Sysop Name");
  cfg.header.set_file_area_date(0x5865);

  // Without the flag CONFIG.TEV is not written, so the new name, the date and the '-' put in by
  // the load stay in memory.
  cfg.pack_config_files(false);
  EXPECT_EQ(box.read("TEV/CONFIG.TEV"), bytes_of(h) + bytes_of(TEV_Config()));
  // The load has moved the file position, so the save seeks to 0 before writing through the handle
  // that is already open, and leaves that handle open.
  cfg.pack_config_files(true);
  EXPECT_EQ(box.read("TEV/CONFIG.TEV"), bytes_of(cfg.header) + bytes_of(cfg.body));
  EXPECT_TRUE(cfg.is_open(kConfigMain));
}

// A plain rename over the name would replace the link by an ordinary file and leave the shared one
// unpacked. The test checks that the link, its target's content and its mode come through.
TEST_F(PackTest, ARecordFileThatIsALinkStaysALinkWithItsMode) {
  // MAINT.TEV is a link to a file kept elsewhere, with a mode of its own.
  box.write("SHARED/MAINT.TEV", rec(TEV_MaintDef(), true, "M1") + rec(TEV_MaintDef(), false, "M2"));
  ASSERT_EQ(::chmod(box.host("SHARED/MAINT.TEV").c_str(), 0640), 0);
  box.mkdir("TEV");
  std::filesystem::create_symlink("../SHARED/MAINT.TEV", box.host("TEV/MAINT.TEV"));
  Config cfg;
  cfg.pack_config_files(false);
  EXPECT_TRUE(std::filesystem::is_symlink(box.host("TEV/MAINT.TEV")));
  EXPECT_EQ(box.read("SHARED/MAINT.TEV"), rec(TEV_MaintDef(), false, "M2"));
  struct stat st {};
  ASSERT_EQ(::stat(box.host("SHARED/MAINT.TEV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(box.exists("TEV/NEWCFG.$$$"));
}

TEST_F(PackTest, AFileThatCannotBePackedStaysAsItWas) {
  const std::string logs = rec(TEV_LogDef(), true, "G1") + rec(TEV_LogDef(), false, "G2");
  const std::string msgs = rec(TEV_MsgAreaDef(), true, "X1") + rec(TEV_MsgAreaDef(), false, "X2");
  box.write("TEV/LOGS.TEV", logs);
  box.write("TEV/MSGAREA.TEV", msgs);
  Config cfg;
  {
    // In use by another program.
    dos::File other;
    ASSERT_TRUE(other.open("C:\\TEV\\LOGS.TEV", dos::Access::read_write, dos::Share::deny_write));
    // The other handle denies writers, so the pack's read-write open of LOGS.TEV fails before a
    // scratch file is made. The failure must not stop the loop: MSGAREA.TEV comes later and is
    // still packed.
    cfg.pack_config_files(false);
    EXPECT_EQ(box.read("TEV/LOGS.TEV"), logs);
    EXPECT_EQ(box.read("TEV/MSGAREA.TEV"), rec(TEV_MsgAreaDef(), false, "X2"));
    EXPECT_FALSE(box.exists("TEV/NEWCFG.$$$"));
  }
  // No scratch file possible (its name is taken by a directory).
  box.write("TEV/MSGAREA.TEV", msgs);
  box.mkdir("TEV/NEWCFG.$$$");
  // LOGS.TEV is free again, but the pack stops at creating the scratch file, before a record is
  // read, so both originals stay.
  cfg.pack_config_files(false);
  EXPECT_EQ(box.read("TEV/LOGS.TEV"), logs);
  EXPECT_EQ(box.read("TEV/MSGAREA.TEV"), msgs);
}

}  // namespace
