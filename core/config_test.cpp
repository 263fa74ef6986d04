// The configuration object: opening and creating the record files, counts,
// record access by number, the shared area set, loading CONFIG.TEV.
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/crc32.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "testing/sandbox.h"

namespace {

using testing_support::CwdGuard;
using testing_support::EnvGuard;
using testing_support::Sandbox;

// Exercises Config against real files in a sandbox acting as drive C:, from opening and counting
// through record access to loading CONFIG.TEV. ConfigTest points TEV at C:\TEV\, and the tests
// write raw images there, open the kind, then read, write or load, since record access and
// load_config both need an open file. Record buffers and the one area set belong to the Config
// object, so leftovers from an earlier step are visible to the next; several tests plant such
// leftovers on purpose. bytes_of turns a record into a string of its full size, NULs included.
std::string bytes_of(const codec::Record& r) { return std::string(reinterpret_cast<const char*>(r.data()), r.size()); }

// The box is built first and destroyed last, so the directory behind TEV and cwd exists for as
// long as the guards do.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() { box.mkdir("TEV"); }

  // A CONFIG.TEV of the current version with the given body.
  void write_config(const TEV_Config& body, std::uint16_t version = 10) {
    TEV_ConfigHeader h;
    h.set_version(version);
    h.set_creation_day(19000);
    box.write("TEV/CONFIG.TEV", bytes_of(h) + bytes_of(body));
  }
  std::string file(const char* name) const { return box.read(std::string("TEV/") + name); }

  Sandbox box{'C'};
  EnvGuard tev{"TEV", "C:\\TEV\\"};
  CwdGuard cwd{box.host()};
};

// Pins the on-disk layout. For kinds 0, 5 and 7 the size includes the 1024-byte area set, so
// LISTS.TEV is 610 + 1024 = 1634.
TEST(RecordKinds, TableOfFilesSizesAndDeletedWords) {
  struct Row {
    int kind;
    const char* file;
    std::size_t size;
    std::size_t deleted_at;
  };
  const Row rows[] = {
      {0, "LISTS.TEV", 1634, 299},   {1, "ARCHIVES.TEV", 153, 97}, {2, "ENFORCE.TEV", 175, 173},
      {3, "LOGS.TEV", 145, 45},      {4, "FILEAREA.TEV", 653, 145}, {5, "BULLETIN.TEV", 1345, 69},
      {7, "USERMSGS.TEV", 1174, 146}, {8, "MSGAREA.TEV", 459, 128}, {9, "MAINT.TEV", 107, 55},
  };
  for (const Row& r : rows) {
    const RecordKindInfo* info = record_kind_info(r.kind);
    ASSERT_NE(info, nullptr) << r.kind;
    EXPECT_STREQ(info->file, r.file);
    EXPECT_EQ(info->size(), r.size) << r.file;
    // Packing tests the word at this offset to decide what to drop; a wrong offset would make it
    // discard live records or keep deleted ones.
    EXPECT_EQ(info->deleted_at, r.deleted_at) << r.file;
  }
  for (int kind : {-2, -1, 6, 10}) EXPECT_EQ(record_kind_info(kind), nullptr) << kind;
}

// A missing record file is created with exactly one record. For FILEAREA.TEV that record is the
// template, so the count is 0 and it is read back as number 0; the other kinds count 1 and read
// number 1.
TEST_F(ConfigTest, OpeningCreatesAMissingRecordFileWithItsDefaultRecord) {
  Config cfg;
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
    SCOPED_TRACE(kind);
    const RecordKindInfo* info = record_kind_info(kind);
    cfg.area_set().toggle(77);  // left over from an earlier record
    ASSERT_EQ(cfg.open_config_file(kind), 1);
    EXPECT_EQ(cfg.last_open_error(), ConfigOpenError::none);
    EXPECT_EQ(cfg.path(), std::string("C:\\TEV\\") + info->file);
    EXPECT_EQ(dos::file_size(cfg.path()), static_cast<std::int64_t>(info->size()));
    EXPECT_EQ(cfg.count(kind), kind == kFileAreas ? 0 : 1);

    ASSERT_EQ(cfg.read_config_record(kind, kind == kFileAreas ? 0 : 1), 1);
    // The expected definition part is spelled out by offset, independent of the typed setters. The
    // list's text field starts at 329 and is 281 wide, so it ends at 610, where the area set
    // begins.
    codec::Record expect(info->def_size);
    if (kind == kLists) {
      expect.set_i16(295, 30);
      expect.set_str(329, 281, " @FILENAME<<<<@ @SIZE>>>>>@ @DATE@ @DLS@ @DESC@");
    } else if (kind == kBulletins) {
      expect.set_i16(4, 10);
    }
    EXPECT_EQ(cfg.record(kind), expect);
    if (info->has_area_set) {
      EXPECT_TRUE(cfg.area_set().empty());
    }
    cfg.close_config_file(kind);
    EXPECT_FALSE(cfg.is_open(kind));
  }
  // Kinds have separate buffers, so the list record read in the first pass is still there after
  // the other files were opened. It also ties offset 295 to age_days.
  EXPECT_EQ(cfg.list().age_days(), 30);
}

// A missing CONFIG.TEV must be reported, not replaced by an empty one. Kinds 6 and 12 have no
// table entry; 12 would also index past the handle and count arrays, so it has to be refused
// before they are used.
TEST_F(ConfigTest, ConfigTevIsNeverCreatedAndKindsWithoutFileAreRefused) {
  Config cfg;
  EXPECT_EQ(cfg.open_config_file(kConfigMain), 0);
  EXPECT_EQ(cfg.last_open_error(), ConfigOpenError::missing);
  EXPECT_FALSE(box.exists("TEV/CONFIG.TEV"));
  EXPECT_EQ(cfg.open_config_file(6), 0);
  EXPECT_EQ(cfg.open_config_file(12), 0);
  EXPECT_EQ(cfg.read_config_record(6, 1), 0);
  cfg.close_config_file(6);  // nothing to close
}

// An existing file of length 0 is treated like a new one. The zero template is 653 bytes long but
// does not count as an area.
TEST_F(ConfigTest, EmptyFileAreaFileGetsAZeroTemplateAndCountZero) {
  box.write("TEV/FILEAREA.TEV", "");
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
  EXPECT_EQ(cfg.count(kFileAreas), 0);
  EXPECT_EQ(file("FILEAREA.TEV"), std::string(653, '\0'));
}

// The count is the number of whole records in the file, less one for FILEAREA.TEV: 1959 / 653 = 3
// gives 2 areas, and 3368 / 1634 gives 2 lists with 100 bytes left over.
TEST_F(ConfigTest, CountsLeaveOutTheTemplateAndPartialTails) {
  TEV_FileAreaDef a;
  std::string fa = bytes_of(a);
  a.set_area_name("FIRST AREA");
  fa += bytes_of(a);
  a.set_area_name("SECOND AREA");
  fa += bytes_of(a);
  box.write("TEV/FILEAREA.TEV", fa);
  box.write("TEV/LISTS.TEV", std::string(2 * 1634 + 100, '\x01'));
  box.write("TEV/MAINT.TEV", std::string(50, '\x01'));  // less than one record

  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
  EXPECT_EQ(cfg.count(kFileAreas), 2);
  ASSERT_EQ(cfg.read_config_record(kFileAreas, 1), 1);  // from byte 653
  EXPECT_EQ(cfg.file_area().area_name(), "FIRST AREA");
  ASSERT_EQ(cfg.read_config_record(kFileAreas, 2), 1);
  EXPECT_EQ(cfg.file_area().area_name(), "SECOND AREA");

  ASSERT_EQ(cfg.open_config_file(kLists), 1);
  EXPECT_EQ(cfg.count(kLists), 2);
  // An append after the cut tail lands on the record boundary.
  ASSERT_EQ(cfg.append_config_record(kLists, 0), 1);
  EXPECT_EQ(cfg.count(kLists), 3);
  // The new record starts at 2 * 1634 = 3268 and overwrites the 100 stray bytes. Written at the
  // end of the file instead, it would give 5002 bytes and sit off the record boundary.
  EXPECT_EQ(dos::file_size("C:\\TEV\\LISTS.TEV"), 3 * 1634);
  ASSERT_EQ(cfg.read_config_record(kLists, 3), 1);
  EXPECT_EQ(cfg.list().age_days(), 30);

  // A file holding only a cut record counts as empty: it gets its default
  // record over the cut one.
  ASSERT_EQ(cfg.open_config_file(kMaint), 1);
  EXPECT_EQ(cfg.count(kMaint), 1);
  EXPECT_EQ(file("MAINT.TEV"), std::string(107, '\0'));
}

// Separates two kinds of failure. A number that is valid but has no whole record behind it zeroes
// the buffer, so stale data cannot pass for a record; a refused number or a closed file leaves the
// buffer alone. Filling it with 'Z' before the calls makes the two visible.
TEST_F(ConfigTest, ReadsOutsideTheRecordsFailCleanly) {
  box.write("TEV/ARCHIVES.TEV", std::string(153, 'A') + std::string(60, 'B'));
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kArchives), 1);
  ASSERT_EQ(cfg.count(kArchives), 1);
  const std::string filled(153, 'Z');

  struct Case {
    const char* what;
    int n;
    bool zeroed;  // false: refused, buffer untouched
  };
  const Case cases[] = {
      {"beyond the count", 2, true},
      {"far beyond", 40, true},
      {"negative", -1, false},
      {"zero outside FILEAREA", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(cfg.archive().bytes().begin(), cfg.archive().bytes().end(), 'Z');
    EXPECT_EQ(cfg.read_config_record(kArchives, c.n), 0);
    EXPECT_EQ(bytes_of(cfg.archive()), c.zeroed ? std::string(153, '\0') : filled);
  }

  // A record whose count was raised by hand over a cut tail reads as zero.
  cfg.set_count(kArchives, 2);
  std::fill(cfg.archive().bytes().begin(), cfg.archive().bytes().end(), 'Z');
  EXPECT_EQ(cfg.read_config_record(kArchives, 2), 0);
  EXPECT_EQ(bytes_of(cfg.archive()), std::string(153, '\0'));

  // A file that is not open is refused.
  cfg.close_config_file(kArchives);
  std::fill(cfg.archive().bytes().begin(), cfg.archive().bytes().end(), 'Z');
  EXPECT_EQ(cfg.read_config_record(kArchives, 1), 0);
  EXPECT_EQ(bytes_of(cfg.archive()), filled);
}

// The file has no NUL at all, so a text would run on into the next field. The last byte of a text
// field becomes the NUL: 122 bytes leave 121 characters and 329 leave 328. The number field must
// not be touched by this.
TEST_F(ConfigTest, TextFieldsAreTerminatedAfterARead) {
  box.write("TEV/MSGAREA.TEV", std::string(459, 'M'));
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kMsgAreas), 1);
  ASSERT_EQ(cfg.read_config_record(kMsgAreas, 1), 1);
  EXPECT_EQ(cfg.msg_area().msg_area_name(), std::string(121, 'M'));
  EXPECT_EQ(cfg.msg_area().msg_path(), std::string(328, 'M'));
  EXPECT_EQ(cfg.msg_area().msg_board(), 0x4D4D);  // words stay as read
}

// List, bulletin and user-message records share a single area set in memory. A read of one such
// kind overwrites the set of the record read before, so a caller must store or use the set before
// moving to another of these kinds.
TEST_F(ConfigTest, AreaSetTravelsWithListBulletinAndUserMessageRecords) {
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kLists), 1);
  ASSERT_EQ(cfg.open_config_file(kBulletins), 1);
  ASSERT_EQ(cfg.open_config_file(kArchives), 1);

  cfg.area_set().clear();
  cfg.toggle_area(5);
  cfg.list().set_text_name("C:\\ALLFILES.TXT");
  // Has to come before the set is cleared for the bulletin, or area 5 would be lost.
  ASSERT_EQ(cfg.write_config_record(kLists, 1), 1);
  cfg.area_set().clear();
  cfg.toggle_area(9);
  // The last area the set can hold: 1024 bytes of 8 bits number 0 to 8191.
  cfg.toggle_area(8191);
  // With `keep` set, the buffer and the area set are stored as they stand instead of being
  // replaced by the default record.
  ASSERT_EQ(cfg.append_config_record(kBulletins, 1), 1);
  EXPECT_EQ(cfg.count(kBulletins), 2);

  ASSERT_EQ(cfg.read_config_record(kBulletins, 2), 1);
  EXPECT_EQ(cfg.area_selected(9), 1);
  EXPECT_EQ(cfg.area_selected(8191), 1);
  ASSERT_EQ(cfg.read_config_record(kLists, 1), 1);  // replaces the bulletin's set
  EXPECT_EQ(cfg.list().text_name(), "C:\\ALLFILES.TXT");
  EXPECT_EQ(cfg.area_selected(5), 1);
  EXPECT_EQ(cfg.area_selected(9), 0);
  // Kinds without an area set leave it alone.
  ASSERT_EQ(cfg.read_config_record(kArchives, 1), 1);
  EXPECT_EQ(cfg.area_selected(5), 1);
  // Appending a default record clears it.
  ASSERT_EQ(cfg.append_config_record(kBulletins, 0), 1);
  EXPECT_TRUE(cfg.area_set().empty());

  // On disk the set follows its definition part.
  std::string lists = file("LISTS.TEV");
  ASSERT_EQ(lists.size(), 1634u);
  // The set starts at byte 610, behind the definition part. Area 5 is bit 5 of its first byte, 1
  // << 5 = 0x20.
  EXPECT_EQ(static_cast<unsigned char>(lists[610]), 0x20);
}

// write_config_record replaces records and does not extend the file, so number 2 is refused while
// the count is 1 and the size stays 107. Number 0 is refused here but accepted for FILEAREA.TEV,
// where it is the template.
TEST_F(ConfigTest, WritesStayInsideTheRecords) {
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kMaint), 1);
  cfg.maint().set_maintenance_file("C:\\BBS\\DAILY.CMD");
  EXPECT_EQ(cfg.write_config_record(kMaint, 2), 0);  // beyond the count
  EXPECT_EQ(cfg.write_config_record(kMaint, 0), 0);
  EXPECT_EQ(dos::file_size("C:\\TEV\\MAINT.TEV"), 107);
  ASSERT_EQ(cfg.write_config_record(kMaint, 1), 1);
  // Empties the buffer so that the name checked below can come from the file alone.
  cfg.maint().clear();
  ASSERT_EQ(cfg.read_config_record(kMaint, 1), 1);
  EXPECT_EQ(cfg.maint().maintenance_file(), "C:\\BBS\\DAILY.CMD");

  ASSERT_EQ(cfg.open_config_file(kFileAreas), 1);
  cfg.file_area().set_area_name("DEFAULTS FOR NEW AREAS");
  ASSERT_EQ(cfg.write_config_record(kFileAreas, 0), 1);  // the template
  EXPECT_EQ(file("FILEAREA.TEV").substr(0, 22), "DEFAULTS FOR NEW AREAS");
}

// An open that fails for another reason than a missing file must not fall through to creating one,
// which would wipe the records. The test goes through a sharing conflict, a directory in the way
// and a read-only file, and checks the reason reported for each.
TEST_F(ConfigTest, AFileThatExistsButCannotBeOpenedIsNeverTruncated) {
  const std::string content(3 * 145, 'L');
  box.write("TEV/LOGS.TEV", content);
  Config cfg;
  {
    dos::File other;
    ASSERT_TRUE(other.open("C:\\TEV\\LOGS.TEV", dos::Access::read_write, dos::Share::deny_all));
    EXPECT_EQ(cfg.open_config_file(kLogs), 0);
    EXPECT_EQ(cfg.last_open_error(), ConfigOpenError::in_use);
    EXPECT_EQ(file("LOGS.TEV"), content);
  }
  // A name taken by a directory is not replaced by a new record file.
  box.mkdir("TEV/MAINT.TEV");
  EXPECT_EQ(cfg.open_config_file(kMaint), 0);
  EXPECT_EQ(cfg.last_open_error(), ConfigOpenError::error);
  EXPECT_TRUE(dos::is_directory("C:\\TEV\\MAINT.TEV"));

  if (geteuid() != 0) {  // root writes read-only files anyway
    // Record files are opened for writing too, so a read-only file fails even though nobody holds
    // it. That is reported as error, not in_use.
    ASSERT_EQ(::chmod(box.host("TEV/LOGS.TEV").c_str(), 0444), 0);
    EXPECT_EQ(cfg.open_config_file(kLogs), 0);
    EXPECT_EQ(cfg.last_open_error(), ConfigOpenError::error);
    EXPECT_EQ(file("LOGS.TEV"), content);
    ::chmod(box.host("TEV/LOGS.TEV").c_str(), 0644);
  }
  ASSERT_EQ(cfg.open_config_file(kLogs), 1);
  EXPECT_EQ(cfg.count(kLogs), 3);

  // While this object holds it, another cannot open it either.
  Config second;
  EXPECT_EQ(second.open_config_file(kLogs), 0);
  EXPECT_EQ(second.last_open_error(), ConfigOpenError::in_use);
}

// The rows cover a ';' in the middle, a ';' at the front that leaves no characters, and separators
// both zero and set. Types 7 and 14 have no display name and give an empty string.
TEST_F(ConfigTest, LoadAppliesFixUpsAndTakesTheChecksumAfterThem) {
  struct Case {
    const char* ext;
    char sep;
    int bbs_type;
    const char* ext_loaded;
    char sep_loaded;
    const char* display;
  };
  const Case cases[] = {
      {"+-!|", 0, 3, "+-!|", '-', "RemoteAccess 2.52"},
      {"+-;!|", '/', 7, "+-", '/', ""},
      {";", '.', 17, "", '.', "Telegard 3.09g"},
      {"+", 0, 14, "+", '-', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    TEV_Config body;
    body.set_continuation_chars(c.ext);
    body.set_date_sep_char(c.sep);
    body.set_bbs_type(static_cast<std::int16_t>(c.bbs_type));
    write_config(body);

    Config cfg;
    ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
    ASSERT_TRUE(cfg.load_config());
    EXPECT_EQ(cfg.body.continuation_chars(), c.ext_loaded);
    EXPECT_EQ(cfg.body.date_sep_char(), c.sep_loaded);
    EXPECT_EQ(cfg.bbs_type_name(), c.display);
    EXPECT_EQ(cfg.header.creation_day(), 19000);
    // Unchanged in memory means equal at exit.
    EXPECT_EQ(cfg.checksum, Crc32::crc32_block(cfg.header.data(), cfg.header.size()) +
                                Crc32::crc32_block(cfg.body.data(), cfg.body.size()));
    const std::uint32_t first = cfg.checksum;

    // Saved and loaded again, the configuration gives the same checksum.
    cfg.pack_config_files(true);
    cfg.close_config_file(kConfigMain);
    Config again;
    ASSERT_EQ(again.open_config_file(kConfigMain), 1);
    ASSERT_TRUE(again.load_config());
    EXPECT_EQ(again.checksum, first);
  }
}

// The 41 'S' bytes fill the name field without a NUL, so the load cuts it to 40 characters. The
// body ends after 100 of 8161 bytes; the rest reads as 0, and that zero separator then becomes '-'
// like a stored one.
TEST_F(ConfigTest, LoadTerminatesTextsAndCompletesAShortBody) {
  TEV_Config body;
  std::fill(body.bytes().begin(), body.bytes().begin() + 41, 'S');
  TEV_ConfigHeader h;
  h.set_version(10);
  box.write("TEV/CONFIG.TEV", bytes_of(h) + bytes_of(body).substr(0, 100));
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
  ASSERT_TRUE(cfg.load_config());
  EXPECT_EQ(cfg.body.sysop_name(), std::string(40, 'S'));
  EXPECT_EQ(cfg.body.bbs_name(), "");
  EXPECT_EQ(cfg.body.date_sep_char(), '-');
}

// load_config returns true even for these bodies, so a caller has to look at load_defect as well.
// A path of 40 characters still has room for its NUL in the 41-byte field; 41 bytes without a NUL
// mean it was cut. A name that fills its field is merely cut and is no defect.
TEST_F(ConfigTest, ACutBodyOrAPathTooLongForItsFieldIsADefect) {
  struct Case {
    const char* what;
    std::size_t body_bytes;          // of the body written
    std::size_t fill_at, fill_width;  // bytes set to 'X' (no NUL left)
    const char* defect;
  };
  const Case cases[] = {
      {"sound", TEV_Config::kSize, 0, 0, ""},
      {"name filling its field", TEV_Config::kSize, TEV_Config::Off::sysop_name, 41, ""},
      {"longest path that fits", TEV_Config::kSize, TEV_Config::Off::system_path, 40, ""},
      {"cut body", 100, 0, 0, "its settings are cut short (100 of 8161 bytes)"},
      {"system path", TEV_Config::kSize, TEV_Config::Off::system_path, 41,
       "the setting system_path does not fit its 40 characters"},
      {"log file", TEV_Config::kSize, TEV_Config::Off::log_file, 41,
       "the setting log_file does not fit its 40 characters"},
      {"work path", TEV_Config::kSize, TEV_Config::Off::work_path, 41,
       "the setting work_path does not fit its 40 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEV_Config body;
    body.set_system_path("C:\\TEV\\");
    std::fill(body.bytes().begin() + c.fill_at, body.bytes().begin() + c.fill_at + c.fill_width, 'X');
    TEV_ConfigHeader h;
    h.set_version(10);
    box.write("TEV/CONFIG.TEV", bytes_of(h) + bytes_of(body).substr(0, c.body_bytes));
    Config cfg;
    ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
    ASSERT_TRUE(cfg.load_config());
    EXPECT_EQ(cfg.load_defect(), c.defect);
    if (*c.defect == 0) continue;

    con::HeadlessConsole headless;
    // The headless console makes the report go to standard output, where it can be captured. It is
    // a local object, so it is unregistered before the pass ends.
    con::set_console(&headless);
    ::testing::internal::CaptureStdout();
    cfg.report_load_defect();
    std::string out = ::testing::internal::GetCapturedStdout();
    con::set_console(nullptr);
    EXPECT_EQ(out, std::string("\n\n! 'C:\\TEV\\CONFIG.TEV' cannot be used: ") + c.defect +
                       ".  Aborting.\nRun TEVCFG to correct the configuration.\n");
  }
}

// Variant 0 is a full file with version 9. Variant 1 starts with the bytes of 10 but holds 52
// bytes in place of a 118-byte header, so it is refused for its length. Either way load_config
// closes the file itself.
TEST_F(ConfigTest, OldVersionOrShortHeaderIsRefusedAndReported) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    if (variant == 0) write_config(TEV_Config(), 9);
    else box.write("TEV/CONFIG.TEV", std::string("\x0a\x00", 2) + std::string(50, '\0'));
    Config cfg;
    ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
    EXPECT_FALSE(cfg.load_config());
    EXPECT_FALSE(cfg.is_open(kConfigMain));

    con::MemoryConsole screen;
    // Text left on row 1 shows that the report clears the console before it prints on rows 3 and
    // 4.
    screen.write_at(1, 1, 0x07, "old screen");
    con::set_console(&screen);
    cfg.report_old_version();
    con::set_console(nullptr);
    EXPECT_EQ(screen.row_text(1), std::string(80, ' '));
    const std::string line1 = "! 'C:\\TEV\\CONFIG.TEV' is for an older version.  Aborting.";
    const std::string line2 = "Run 'TEVCFG -UPGRADE' to upgrade the configuration.";
    EXPECT_EQ(screen.row_text(3), line1 + std::string(80 - line1.size(), ' '));
    EXPECT_EQ(screen.row_text(4), line2 + std::string(80 - line2.size(), ' '));
  }

  // Without a screen the two lines go to standard output as well.
  con::HeadlessConsole headless;
  con::set_console(&headless);
  Config cfg;
  // Reads the short file left by the last pass of the loop above.
  ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
  EXPECT_FALSE(cfg.load_config());
  ::testing::internal::CaptureStdout();
  cfg.report_old_version();
  std::string out = ::testing::internal::GetCapturedStdout();
  con::set_console(nullptr);
  EXPECT_EQ(out,
            "\n\n! 'C:\\TEV\\CONFIG.TEV' is for an older version.  Aborting.\n"
            "Run 'TEVCFG -UPGRADE' to upgrade the configuration.\n");
}

// A missing trailing backslash is added, and an empty variable counts as unset, so file names can
// be appended to the result directly.
TEST_F(ConfigTest, ConfigDirectoryFromTheTevVariable) {
  struct Case {
    const char* tev;  // nullptr: unset
    const char* dir;
  };
  const Case cases[] = {
      {"C:\\TEV\\", "C:\\TEV\\"},
      {"C:\\TEV", "C:\\TEV\\"},
      {nullptr, ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tev ? c.tev : "(unset)");
    EnvGuard g("TEV", c.tev);
    Config cfg;
    EXPECT_EQ(cfg.config_dir(), c.dir);
  }

  // A drive in TEV makes that drive and directory current.
  box.mkdir("OTHER");
  ASSERT_TRUE(dos::change_drive('C'));
  ASSERT_TRUE(dos::change_dir("C:\\OTHER"));
  Config cfg;
  // Opening a file does more than build its name: the current directory moves from C:\OTHER to the
  // one TEV names, which a caller relying on relative paths must allow for.
  ASSERT_EQ(cfg.open_config_file(kMaint), 1);
  EXPECT_EQ(dos::current_dir(), "C:\\TEV");

  // Unset: the record files live in the current directory.
  EnvGuard unset("TEV", nullptr);
  CwdGuard here(box.host("OTHER"));
  Config local;
  ASSERT_EQ(local.open_config_file(kMaint), 1);
  EXPECT_EQ(local.path(), "MAINT.TEV");
  EXPECT_TRUE(box.exists("OTHER/MAINT.TEV"));
}

// The constructor reads COMSPEC, so the guard has to be in place before the Config is built; a
// later change would not show in comspec_path().
TEST(ConfigComspec, FromTheEnvironmentUpperCasedElseCommandCom) {
  {
    EnvGuard g("COMSPEC", "c:\\dos\\command.com");
    EXPECT_EQ(Config().comspec_path(), "C:\\DOS\\COMMAND.COM");
  }
  EnvGuard g("COMSPEC", nullptr);
  EXPECT_EQ(Config().comspec_path(), "COMMAND.COM");
}

}  // namespace
