/*
 * Runs the archive pass on real archives in a sandboxed DOS drive and judges it by what it leaves:
 * files, log lines, tracking marks and list entries. A test puts files into the download
 * directory, lists them with add, turns on switches in fa.area and calls process_archives. The
 * fixture's ArchiveEnv and FileArea live for one test, so a second run in it meets the marks and
 * log of the first. Tests that need an outside program skip when it is not installed; others put a
 * shell script in its place to force an errorlevel or a stray file.
 */
#include "fileareas/archive_tasks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/tracking.h"
#include "fileareas/filearea.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "testing/archive_fixtures.h"

using namespace testing_support;
using namespace testing_support::archives;

namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. The do/while (0) makes it one
// statement, so it can be used with a semicolon like a call.
#define NEED(program)                                                          \
  do {                                                                         \
    if (!have_program(program)) GTEST_SKIP() << program << " is not installed"; \
  } while (0)

// Quotes a string for the shell by closing the single quotes around each quote character, adding
// it escaped, and opening them again: a'b becomes 'a'\''b'. Host paths go through here before
// capture hands them to a shell.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives what the command wrote to standard output, with its exit status dropped. A command that
// fails without output, or a pipe that could not be opened, therefore looks like an empty answer,
// and callers must check the content.
std::string capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Splits at LF and drops the LF; a final line end adds no empty line. "a\nb\n" and "a\nb" both
// give two lines, while "\n" gives one empty line. A CR before the LF stays part of the line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Compares whole elements, so an expected log line must match to the last character. Lines with a
// part that varies, such as a path of the host, are looked for with any_contains.
bool contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Changes the ASCII letters alone, whatever the locale. full_disk uses it to find the program
// "unzip" for a script that is named "UNZIP".
std::string upper_to_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool any_contains(const std::vector<std::string>& v, std::string_view part) {
  for (const std::string& s : v)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

class ArchiveTasksTest : public ::testing::Test {
 protected:
  // These defaults are what the expected results below rest on: area number 1 picks the template
  // COMMENT.1, the storage type makes descriptions end their lines in CR LF, and the ZIP area type
  // decides what REARC converts to. The missing-description text is the one that MISSING.ZIP in
  // the export test contains.
  void SetUp() override {
    fa.area_number = 1;
    fa.area.set_area_name("Test files");
    fa.area.set_storage_type(kFdbRemoteAccess);
    fa.area.set_download_path("C:\\FILES\\");
    fa.area.set_rearc_type(ArchiveEnv::kZip);
    env.cfg.body.set_missing_desc_text("Missing description");
    env.cfg.body.set_max_desc_length(200);
  }

  // Lists a file that need not exist. When it is on disk already, the entry takes its size from
  // it; a test that adds first and writes later gets no size here. The reference stays good until
  // fa.free_entries, so tests keep it to see what a run changed.
  FileEntry& add(const std::string& name, const std::string& description = "Old description") {
    FileEntry* e = fa.new_entry();
    e->name = name;
    e->description = description;
    if (env.box.exists("FILES/" + name)) e->size = static_cast<std::int32_t>(env.box.read("FILES/" + name).size());
    // The tail is moved here by hand after new_entry, so that it names the entry added last.
    fa.tail = e;
    return *e;
  }
  // A file of the download directory, dated 2 January 2021 10:20:30.
  void put_file(const std::string& name, const std::string& bytes) {
    env.box.write("FILES/" + name, bytes);
    // The fixed time lets a test tell whether a rewritten archive got its old date back: a file
    // that kept the time of its rewriting would fail dated_as_put.
    dos::set_file_time(file(name), kDate, kTime);
  }
  // The same file has two names: file gives the DOS path that the code under test, its log and the
  // tracking records use, and host gives the path that unzip, arj and other host programs need.
  std::string file(const std::string& name) const { return "C:\\FILES\\" + name; }
  std::string host(const std::string& name) const { return env.box.host("FILES/" + name); }
  // The marks are looked up by the full DOS path, so an archive converted from X.LZH to X.ZIP has
  // to be asked for under its new name.
  std::uint8_t marks(const std::string& name) { return find_tracking_entry(file(name)).flags(); }
  // Sorted by byte value, so capitals come before small letters and an expected list must be
  // written in that order: "ADVERT.TXT" before "readme.txt". An archive that unzip cannot list
  // gives an empty list.
  std::vector<std::string> members(const std::string& name) {
    auto v = lines_of(capture("unzip -Z1 " + quoted(host(name))));
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string member(const std::string& name, const std::string& m) {
    return capture("unzip -p " + quoted(host(name)) + " " + quoted(m));
  }
  // False also when the time cannot be read, so a missing file does not pass as one that kept its
  // date.
  bool dated_as_put(const std::string& name) {
    std::uint16_t d = 0, t = 0;
    return dos::get_file_time(file(name), d, t) && d == kDate && t == kTime;
  }
  // Nothing of the unpacking is left in the work directory.
  bool work_is_empty() const { return std::filesystem::is_empty(env.box.host("WORK")); }

  // DOS packing of the date: years since 1980 from bit 9, month from bit 5, then the day. 41 << 9
  // | 1 << 5 | 2 is 21026.
  static constexpr std::uint16_t kDate = (2021 - 1980) << 9 | 1 << 5 | 2;
  // Hours from bit 11, minutes from bit 5, and seconds counted in steps of two, so 15 stands for
  // 30 seconds. An odd second could not be stored, and a comparison with it would fail.
  static constexpr std::uint16_t kTime = 10 << 11 | 20 << 5 | 15;

  // Declared before fa, so the sandbox and its configuration are set up before the area is
  // constructed and are still there while the area is destroyed.
  ArchiveEnv env;
  FileArea fa;
};

// --- descriptions ------------------------------------------------------------------

TEST(DizFileText, EveryLineEndsInOneCrLf) {
  // The cases mix the three line ends on purpose. CR LF has to count as one break, or the first
  // case would give an empty line after each line; a blank line in the middle keeps its own CR LF,
  // and an empty description gives an empty file.
  struct Case {
    const char* description;
    const char* file;
  } cases[] = {
      {"One\r\nTwo\r\n", "One\r\nTwo\r\n"},  // RemoteAccess form: no CR CR LF
      {"One\nTwo", "One\r\nTwo\r\n"},        // the last line gets its line end
      {"One\rTwo\r", "One\r\nTwo\r\n"},
      {"One\n\nTwo\n", "One\r\n\r\nTwo\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(archive_tasks::diz_file_text(c.description), c.file) << c.description;
}

// Each row sets the area up anew and calls get_diz without unpacking, on an entry that is not in
// the list. The rows cover the line break of each storage type, the limits on lines and width, the
// character filter, the fallback to DESC.SDI, and texts that must leave the old description alone.
TEST_F(ArchiveTasksTest, GetDizReadsTheDescriptionFileByTheRulesOfTheArea) {
  struct Case {
    const char* what;
    int storage;
    bool multiline;
    // Zero sets no limit: the rows with 0 import their text whole. With 10 lines allowed the first
    // ten of thirty are taken, and with width 3 "Longer" is cut to "Lon" while "Ab" stays as it
    // is.
    int max_lines, max_width;
    const char* file;
    std::string content;
    int result;
    std::string description;
  };
  std::string thirty, ten;
  for (int i = 1; i <= 30; ++i) thirty += "Line " + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 10; ++i) ten += "Line " + std::to_string(i) + "\r\n";
  // The two filter rows differ in byte B0, which goes only when the filter is on. The control
  // character 08 is dropped in both, and AD passes the filter. "One Two " shows that the blank
  // which replaces a line break also follows the last line.
  const Case cases[] = {
      {"RemoteAccess lines", 0, false, 0, 0, "FILE_ID.DIZ", "One\r\nTwo\r\n", 1, "One\r\nTwo\r\n"},
      {"last line without line end", 1, false, 0, 0, "FILE_ID.DIZ", "One\r\nTwo", 1, "One\rTwo\r"},
      {"FILES.BBS one line", 2, false, 0, 0, "FILE_ID.DIZ", "One\nTwo\n", 1, "One Two "},
      {"FILES.BBS multi-line", 2, true, 0, 0, "FILE_ID.DIZ", "One\nTwo\n", 1, "One\nTwo\n"},
      {"Telegard", 5, false, 0, 0, "FILE_ID.DIZ", "One\r\nTwo\r\n", 1, "One\nTwo\n"},
      {"Ezycom", 4, false, 0, 0, "FILE_ID.DIZ", "One\r\n", 1, "One\r"},
      {"30 lines, 10 taken", 0, false, 10, 0, "FILE_ID.DIZ", thirty, 1, ten},
      {"width", 0, false, 0, 3, "FILE_ID.DIZ", "Longer\r\nAb\r\n", 1, "Lon\r\nAb\r\n"},
      {"filter", 0, false, 0, 0, "FILE_ID.DIZ", "A\xB0\x08Z\xAD\r\n", 1, "AZ\xAD\r\n"},
      {"no filter", 0, false, 0, 0, "FILE_ID.DIZ", "A\xB0\x08Z\r\n", 1, "A\xB0Z\r\n"},
      {"DESC.SDI", 0, false, 0, 0, "DESC.SDI", "From SDI\r\n", 1, "From SDI\r\n"},
      {"empty file", 0, false, 0, 0, "FILE_ID.DIZ", "", 0, "Old description"},
      {"only blank lines", 0, false, 0, 0, "FILE_ID.DIZ", "\r\n  \r\n", 0, "Old description"},
  };
  // get_diz without unpacking reads from the current directory, so the test has to stand in the
  // directory where it writes the description files.
  dos::change_drive('C');
  ASSERT_TRUE(dos::change_dir("C:\\WORK"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fa.area.set_storage_type(static_cast<std::int16_t>(c.storage));
    // The filter is tied to the label of the case: renaming the row "filter" would switch it off
    // there and change the expected text.
    fa.area.set_diz_filter(std::string_view(c.what) == "filter" ? 1 : 0);
    env.cfg.body.set_multiline_desc(c.multiline);
    env.cfg.body.set_diz_max_lines(static_cast<std::int16_t>(c.max_lines));
    env.cfg.body.set_diz_max_width(static_cast<std::int16_t>(c.max_width));
    // Both names are cleared because FILE_ID.DIZ is taken before DESC.SDI. A FILE_ID.DIZ left by
    // the row before would hide the DESC.SDI that is to be tested. Removing a file that is not
    // there is no error.
    std::filesystem::remove(env.box.host("WORK/FILE_ID.DIZ"));
    std::filesystem::remove(env.box.host("WORK/DESC.SDI"));
    env.box.write(std::string("WORK/") + c.file, c.content);
    FileEntry e;
    e.name = "A.ZIP";
    e.description = "Old description";
    EXPECT_EQ(get_diz(fa, 0, e), c.result);
    EXPECT_EQ(e.description, c.description);
  }
  EXPECT_TRUE(env.errors().empty());
}

// Concord descriptions are cut at 1024 characters: of 5000 the first 1024 remain, with no line
// break added after the cut, and an error line tells of it. The second half puts a symbolic link
// in the place of the file and expects the description to stay.
TEST_F(ArchiveTasksTest, GetDizCutsLongTextsAndIgnoresLinkedFiles) {
  dos::change_drive('C');
  ASSERT_TRUE(dos::change_dir("C:\\WORK"));
  fa.area.set_storage_type(kFdbConcord);
  env.box.write("WORK/FILE_ID.DIZ", std::string(5000, 'x'));
  FileEntry e;
  e.name = "A.ZIP";
  EXPECT_EQ(get_diz(fa, 0, e), 1);
  EXPECT_EQ(e.description, std::string(1024, 'x'));
  EXPECT_TRUE(contains(env.errors(), "! [GET_DIZ] 'FILE_ID.DIZ' for 'A.ZIP' too large, truncating"));

  // A description file that is a link is never read.
  std::filesystem::remove(env.box.host("WORK/FILE_ID.DIZ"));
  env.box.write("SECRET.TXT", "secret\r\n");
  std::filesystem::create_symlink(env.box.host("SECRET.TXT"), env.box.host("WORK/FILE_ID.DIZ"));
  e.description = "Old description";
  EXPECT_EQ(get_diz(fa, 0, e), 0);
  EXPECT_EQ(e.description, "Old description");
}

TEST_F(ArchiveTasksTest, ImportTakesTheDescriptionOnceAndRestoresTheDirectory) {
  NEED("unzip");
  put_file("A.ZIP", build_zip({{"file_id.diz", "Great tool\r\nVersion 2\r\n"}, {"TOOL.EXE", "MZ"}}));
  FileEntry& e = add("A.ZIP");
  // A wrong size on purpose: the pass has to replace it with the real length of the archive, even
  // though importing does not change the file.
  e.size = 1;
  fa.area.set_do_importdiz(1);
  dos::change_drive('C');
  // Any directory other than the work directory will do here. The pass moves into TMPDIR.TEV to
  // unpack, and the checks below expect it to come back to this one.
  ASSERT_TRUE(dos::change_dir("C:\\TEV"));

  EXPECT_TRUE(process_archives(fa));
  EXPECT_EQ(e.description, "Great tool\r\nVersion 2\r\n");
  EXPECT_EQ(e.size, static_cast<std::int32_t>(env.box.read("FILES/A.ZIP").size()));
  EXPECT_TRUE(contains(env.log(), "[IMPORT] Description imported for 'A.ZIP'"));
  // Compared as a whole and not as a single bit, so a run that also marked a task that was
  // switched off would fail.
  EXPECT_EQ(marks("A.ZIP"), kTrackImportDiz);
  EXPECT_TRUE(dated_as_put("A.ZIP"));
  EXPECT_TRUE(work_is_empty());
  EXPECT_EQ(dos::current_drive(), 'C');
  EXPECT_EQ(dos::current_dir(), "C:\\TEV");

  // The mark keeps the next run from importing again.
  e.description = "Edited by the sysop";
  // False because no entry changed; the caller takes this as no need to write the database back.
  EXPECT_FALSE(process_archives(fa));
  EXPECT_EQ(e.description, "Edited by the sysop");
  EXPECT_TRUE(env.errors().empty());
}

// Puts six archives through one pass and compares each with its row. The mark depends on whether
// the archive unpacked and not on whether a description was found: NODIZ.LZH is marked with its
// old description, while BROKEN.LZH, cut to 100 bytes, stays unmarked and is due again.
TEST_F(ArchiveTasksTest, ImportFindsTheDescriptionFileWhateverItsCase) {
  NEED("lha");
  NEED("unzip");
  struct Case {
    const char* name;
    std::string bytes;
    bool done;                // marked: the archive unpacked
    const char* description;  // afterwards
  } cases[] = {
      {"UPPER.LZH", build_lzh({{"FILE_ID.DIZ", "Upper case name\r\n"}, {"TOOL.EXE", "MZ"}}), true,
       "Upper case name\r\n"},
      {"MIXED.LZH", build_lzh({{"File_Id.Diz", "Mixed case name\r\n"}}), true, "Mixed case name\r\n"},
      {"SDI.LZH", build_lzh({{"desc.sdi", "From desc.sdi\r\n"}}), true, "From desc.sdi\r\n"},
      {"LOWER.ZIP", build_zip({{"file_id.diz", "Lower case in a ZIP\r\n"}}), true, "Lower case in a ZIP\r\n"},
      // Nothing to import, but the archive was looked into: done.
      {"NODIZ.LZH", build_lzh({{"README.TXT", "read me"}}), true, "Old description"},
      // An archive that does not unpack is tried again next time.
      {"BROKEN.LZH", build_lzh({{"FILE_ID.DIZ", std::string(5000, 'x')}}).substr(0, 100), false,
       "Old description"},
  };
  // unzip without its switch for names in any case.
  env.set_archiver(ArchiveEnv::kZip, "zip", "unzip", "-q", "-qq -o -j");
  for (const Case& c : cases) {
    put_file(c.name, c.bytes);
    add(c.name);
  }
  fa.area.set_do_importdiz(1);
  process_archives(fa);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entries were added in a loop and no references were kept, so they are found again by
    // name from the head of the list.
    const FileEntry* e = fa.head;
    while (e && e->name != c.name) e = e->next;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->description, c.description);
    EXPECT_EQ(marks(c.name), c.done ? kTrackImportDiz : 0);
    // Importing only reads: the archives, the broken one included, must be the same byte for byte
    // afterwards.
    EXPECT_EQ(env.box.read(std::string("FILES/") + c.name), c.bytes);
  }
  EXPECT_TRUE(work_is_empty());

  // get_diz unpacking on its own finds it too.
  dos::change_drive('C');
  ASSERT_TRUE(dos::change_dir("C:\\WORK"));
  // With unpacking asked for, get_diz extracts into the current directory and deletes description
  // files there, so it gets an empty directory of its own. The entry needs no place in the list:
  // its name is looked up in the area's download path.
  env.box.mkdir("WORK/UNPACK");
  ASSERT_TRUE(dos::change_dir("C:\\WORK\\UNPACK"));
  FileEntry mixed;
  mixed.name = "MIXED.LZH";
  EXPECT_EQ(get_diz(fa, 1, mixed), 1);
  EXPECT_EQ(mixed.description, "Mixed case name\r\n");
  FileEntry broken;
  broken.name = "BROKEN.LZH";
  broken.description = "Kept";
  EXPECT_EQ(get_diz(fa, 1, broken), 0);
  EXPECT_EQ(broken.description, "Kept");
}

// --- export ----------------------------------------------------------------------

TEST_F(ArchiveTasksTest, ExportWritesDescriptionsLongerThanTenCharacters) {
  NEED("zip");
  NEED("unzip");
  struct Case {
    const char* name;
    const char* description;
    bool exported;
  } cases[] = {
      {"TEN.ZIP", "0123456789", false},
      {"ELEVEN.ZIP", "0123456789A", true},
      {"LINES.ZIP", "First line\r\nSecond line\r\n", true},
      {"MISSING.ZIP", "Missing description here", false},
  };
  for (const Case& c : cases) {
    put_file(c.name, build_zip({{"DATA.BIN", "data"}}));
    add(c.name, c.description);
  }
  fa.area.set_do_exportdiz(1);
  process_archives(fa);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contains(members(c.name), "FILE_ID.DIZ"), c.exported);
    EXPECT_EQ(marks(c.name), c.exported ? kTrackExportDiz : 0);
    // Adding a member rewrites the archive, so the old date has to be set again afterwards. For
    // the rows without an export this shows that the file was left alone.
    EXPECT_TRUE(dated_as_put(c.name));
  }
  EXPECT_EQ(member("LINES.ZIP", "FILE_ID.DIZ"), "First line\r\nSecond line\r\n");
  // The description had no line end; the file in the archive gets one, as diz_file_text gives it.
  EXPECT_EQ(member("ELEVEN.ZIP", "FILE_ID.DIZ"), "0123456789A\r\n");
  EXPECT_TRUE(work_is_empty());

  // An empty missing-description text is in every description.
  env.cfg.body.set_missing_desc_text("");
  put_file("EMPTY.ZIP", build_zip({{"DATA.BIN", "data"}}));
  add("EMPTY.ZIP", "A long enough description");
  process_archives(fa);
  EXPECT_FALSE(contains(members("EMPTY.ZIP"), "FILE_ID.DIZ"));
  EXPECT_TRUE(env.errors().empty());
}

// --- rearchiving --------------------------------------------------------------------

TEST_F(ArchiveTasksTest, RearcConvertsToTheAreaTypeWithTheControlLists) {
  NEED("lha");
  NEED("zip");
  NEED("unzip");
  put_file("X.LZH", build_lzh({{"README.TXT", "read me"}, {"JUNK.NFO", "junk"}}));
  env.box.write("TEV/ADVERT.TXT", "Call our BBS");
  // The line that starts with a semicolon is a remark: it must neither be added nor give an error,
  // which the check for an empty error list confirms.
  env.box.write("TEV/ADD.CTL", "; our advert\r\nC:\\TEV\\ADVERT.TXT\r\n");
  env.box.write("TEV/TRASH.CTL", "*.NFO\r\n");
  // An unpacking directory may survive a run that was interrupted. It has to be emptied before
  // use, or STALE.TXT would be packed into the new archive as if it had been a member.
  env.box.write("WORK/TMPDIR.TEV/STALE.TXT", "left by a run that was cut off");
  FileEntry& e = add("X.LZH");
  fa.area.set_do_rearc(1);

  EXPECT_TRUE(process_archives(fa));
  EXPECT_EQ(e.name, "X.ZIP");
  EXPECT_FALSE(env.box.exists("FILES/X.LZH"));
  EXPECT_EQ(members("X.ZIP"), (std::vector<std::string>{"ADVERT.TXT", "readme.txt"}));
  EXPECT_EQ(e.size, static_cast<std::int32_t>(env.box.read("FILES/X.ZIP").size()));
  EXPECT_TRUE(dated_as_put("X.ZIP"));
  EXPECT_TRUE(contains(env.log(), "[REARC] Converting 'C:\\FILES\\X.LZH' to 'C:\\FILES\\X.ZIP'"));
  // The mark is stored under the new name. If it stayed with X.LZH, the next run would take X.ZIP
  // for an archive not yet worked on.
  EXPECT_EQ(marks("X.ZIP"), kTrackRearchived);
  EXPECT_TRUE(work_is_empty());
  EXPECT_TRUE(env.errors().empty());
}

// A packer adds to an archive that exists, so converting onto a taken name would mix two archives.
// The name counts as taken in two ways: X.ZIP is a file on disk, while Y.ZIP is just an entry in
// the list. In both cases the source stays and an error is logged.
TEST_F(ArchiveTasksTest, RearcNeverAddsIntoAnotherArchive) {
  NEED("lha");
  NEED("zip");
  put_file("X.LZH", build_lzh({{"README.TXT", "read me"}}));
  const std::string other = build_zip({{"OTHER.TXT", "another archive"}});
  put_file("X.ZIP", other);
  put_file("Y.LZH", build_lzh({{"README.TXT", "read me"}}));
  add("X.LZH");
  add("Y.LZH");
  add("Y.ZIP");  // listed, though its file is gone
  fa.area.set_do_rearc(1);

  process_archives(fa);
  EXPECT_EQ(env.box.read("FILES/X.ZIP"), other);
  EXPECT_TRUE(env.box.exists("FILES/X.LZH"));
  EXPECT_TRUE(env.box.exists("FILES/Y.LZH"));
  EXPECT_FALSE(env.box.exists("FILES/Y.ZIP"));
  EXPECT_TRUE(contains(env.errors(), "! [REARC] 'C:\\FILES\\X.ZIP' exists already, not converting 'C:\\FILES\\X.LZH'"));
  EXPECT_TRUE(contains(env.errors(), "! [REARC] 'C:\\FILES\\Y.ZIP' exists already, not converting 'C:\\FILES\\Y.LZH'"));
}

// Three runs on one archive that is already a ZIP. Without force nothing happens, and no mark is
// set that would stop the second run; with force it is rebuilt under its own name; the third run
// finds the mark and leaves both the file and the log as they were.
TEST_F(ArchiveTasksTest, RearcForceRebuildsAnArchiveOfTheAreaTypeOnce) {
  NEED("zip");
  NEED("unzip");
  const std::string original = build_zip({{"A.TXT", "aaaa"}, {"B.TXT", "bbbb"}});
  put_file("A.ZIP", original);
  FileEntry& e = add("A.ZIP");
  fa.area.set_do_rearc(1);

  // Without force an archive of the area type is left as it is.
  EXPECT_FALSE(process_archives(fa));
  EXPECT_EQ(env.box.read("FILES/A.ZIP"), original);

  fa.area.set_rearc_force(1);
  process_archives(fa);
  EXPECT_EQ(e.name, "A.ZIP");
  EXPECT_NE(env.box.read("FILES/A.ZIP"), original);
  EXPECT_EQ(members("A.ZIP"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_TRUE(contains(env.log(), "[REARC] Converting 'C:\\FILES\\A.ZIP' to 'C:\\FILES\\A.ZIP'"));
  // In a conversion onto the same name the original waits in TMPARC.TEV while the new archive is
  // made. After a success that copy must be gone, since one left behind blocks later conversions
  // of this kind.
  EXPECT_FALSE(env.box.exists("WORK/TMPARC.TEV"));
  EXPECT_EQ(marks("A.ZIP"), kTrackRearchived);
  EXPECT_TRUE(dated_as_put("A.ZIP"));

  const std::string rebuilt = env.box.read("FILES/A.ZIP");
  const std::size_t lines = env.log().size();
  process_archives(fa);
  EXPECT_EQ(env.box.read("FILES/A.ZIP"), rebuilt);
  EXPECT_EQ(env.log().size(), lines);
  EXPECT_TRUE(env.errors().empty());
}

// A conversion counts as done when the packer ended with errorlevel 0 and left a file that is not
// empty. The rows break one of these at a time: junk with errorlevel 2, no file with 0, an empty
// file with 0. In each the half-made X.ZIP goes and X.LZH stays.
TEST_F(ArchiveTasksTest, FailedRearcKeepsTheOldArchive) {
  NEED("lha");
  NEED("unzip");
  struct Case {
    const char* what;
    const char* compressor;  // $1 is the new archive
    const char* error;       // expected error line ("" for none of ours)
  } cases[] = {
      {"errorlevel", "printf junk > \"$1\"; exit 2", nullptr},
      {"nothing made", "exit 0", "! [REARC] 'C:\\FILES\\X.ZIP' was not made, keeping 'C:\\FILES\\X.LZH'"},
      {"empty archive", ": > \"$1\"; exit 0", "! [REARC] 'C:\\FILES\\X.ZIP' was not made, keeping 'C:\\FILES\\X.LZH'"},
  };
  const std::string lzh = build_lzh({{"README.TXT", "read me"}});
  fa.area.set_do_rearc(1);
  FileEntry& e = add("X.LZH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_file("X.LZH", lzh);
    // The switches of the packer are left empty so that the archive name is the first argument of
    // the script, which it reads as $1. With a switch in front the script would write to the wrong
    // file.
    env.set_archiver(ArchiveEnv::kZip, env.script("FZIP", c.compressor), "unzip", "", "-qq -o -j");
    process_archives(fa);
    EXPECT_EQ(e.name, "X.LZH");
    EXPECT_EQ(env.box.read("FILES/X.LZH"), lzh);
    EXPECT_FALSE(env.box.exists("FILES/X.ZIP"));
    // A null error means that the log is not checked for this row.
    if (c.error) {
      EXPECT_TRUE(contains(env.errors(), c.error));
    }
    EXPECT_TRUE(work_is_empty());
  }
}

// Converting A.ZIP onto itself overwrites the original, so a failure must bring it back from
// TMPARC.TEV. The test goes through the three outcomes in order: the copy back works, the copy
// back fails and TMPARC.TEV is kept, and a later conversion of B.ZIP is refused because it would
// overwrite the one good copy.
TEST_F(ArchiveTasksTest, FailedSameNameRearcRestoresFromTmparcOrKeepsIt) {
  NEED("unzip");
  const std::string original = build_zip({{"A.TXT", "aaaa"}});
  put_file("A.ZIP", original);
  put_file("B.ZIP", original);
  fa.area.set_do_rearc(1);
  fa.area.set_rearc_force(1);
  add("A.ZIP");

  // The compressor fails: the original comes back from TMPARC.TEV.
  env.set_archiver(ArchiveEnv::kZip, env.script("FZIP", "printf junk > \"$1\"; exit 2"), "unzip", "", "-qq -o -j");
  process_archives(fa);
  EXPECT_EQ(env.box.read("FILES/A.ZIP"), original);
  EXPECT_FALSE(env.box.exists("WORK/TMPARC.TEV"));

  // It also leaves a read-only file, so the copy back fails: TMPARC.TEV keeps
  // the original, and no further same-name conversion overwrites it.
  TEV_FileTracking rec = find_tracking_entry(file("A.ZIP"));
  // Clearing the flags makes the archive due again, whatever the failed run recorded, so that the
  // second packer script is really started.
  rec.set_flags(0);
  update_tracking_entry(rec);
  env.set_archiver(ArchiveEnv::kZip, env.script("FZIP", "printf junk > \"$1\"; chmod 444 \"$1\"; exit 2"), "unzip",
                   "", "-qq -o -j");
  process_archives(fa);
  EXPECT_EQ(env.box.read("WORK/TMPARC.TEV"), original);
  EXPECT_TRUE(contains(env.errors(),
                       "! [REARC] Unable to restore 'C:\\FILES\\A.ZIP', the archive is kept in 'C:\\WORK\\TMPARC.TEV'"));

  add("B.ZIP");
  process_archives(fa);
  EXPECT_EQ(env.box.read("WORK/TMPARC.TEV"), original);
  EXPECT_EQ(env.box.read("FILES/B.ZIP"), original);
  EXPECT_TRUE(contains(env.errors(), "! [REARC] 'C:\\WORK\\TMPARC.TEV' still holds an archive that was not restored, "
                                     "not converting 'C:\\FILES\\B.ZIP'"));
}

// The listed name is matched whatever its case: "x.lzh" covers X.LZH. The check comes before any
// unpacking, so the test needs no lha.
TEST_F(ArchiveTasksTest, ArchivesListedInNorearcAreNotConverted) {
  put_file("X.LZH", build_lzh({{"README.TXT", "read me"}}));
  env.box.write("TEV/NOREARC.CTL", "keep.arj\r\nx.lzh\r\n");
  add("X.LZH");
  fa.area.set_do_rearc(1);
  EXPECT_FALSE(process_archives(fa));
  EXPECT_TRUE(env.box.exists("FILES/X.LZH"));
  EXPECT_TRUE(contains(env.log(), "[REARC] 'X.LZH' found in NOREARC.CTL, skipping"));
}

// --- archives that are not to be changed -----------------------------------------

TEST_F(ArchiveTasksTest, SecureArchiveIsScannedAndImportedButNotChanged) {
  NEED("unzip");
  const std::string secure = build_zip({{"FILE_ID.DIZ", "Signed release\r\n"}, {"APP.EXE", "MZ"}}, true);
  put_file("S.ZIP", secure);
  FileEntry& e = add("S.ZIP", "A description long enough to export");
  fa.area.set_honor_av(1);
  fa.area.set_rearc_force(1);
  // The five setters share one signature, so the loop can go over pointers to them and call each
  // on fa.area with 1.
  for (auto set : {&TEV_FileAreaDef::set_do_rearc, &TEV_FileAreaDef::set_do_comment, &TEV_FileAreaDef::set_do_scan,
                   &TEV_FileAreaDef::set_do_importdiz, &TEV_FileAreaDef::set_do_exportdiz})
    (fa.area.*set)(1);
  env.box.write("TEV/COMMENT.TXT", "A comment\r\n");

  process_archives(fa);
  EXPECT_EQ(env.box.read("FILES/S.ZIP"), secure);
  EXPECT_EQ(e.description, "Signed release\r\n");
  EXPECT_EQ(marks("S.ZIP"), kTrackVirusScanned | kTrackImportDiz | kTrackExportDiz | kTrackComment | kTrackRearchived);
  EXPECT_TRUE(contains(env.log(), "[ARCS] Note - Not modifying secure file 'C:\\FILES\\S.ZIP'"));

  // A secure archive of another type is noted once, though rearc stays due.
  env.box.write("FILES/T.ARJ", std::string("\x60\xEA\x20\x00\x1E\x0B\x01\x02\x40", 9) + std::string(40, '\0'));
  add("T.ARJ");
  // Counts whole log lines instead of asking whether one is there, because the point is that two
  // runs give one note. env.log is read into a variable first so that both iterators belong to the
  // same copy.
  const auto noted = [&] {
    auto log = env.log();
    return std::count(log.begin(), log.end(), "[ARCS] Note - Not modifying secure file 'C:\\FILES\\T.ARJ'");
  };
  // With scanning and importing off, nothing asks for T.ARJ to be unpacked. Its bytes after the
  // header are just padding that an unpacker could not use.
  fa.area.set_do_scan(0);
  fa.area.set_do_importdiz(0);
  process_archives(fa);
  process_archives(fa);
  EXPECT_EQ(noted(), 1);
  EXPECT_TRUE(env.box.exists("FILES/T.ARJ"));
}

TEST_F(ArchiveTasksTest, MultiVolumeArchiveIsNotProcessed) {
  // ARJ header flags byte 8 with the volume bit: no archiver is needed, as
  // none may run.
  env.box.write("FILES/V.ARJ", std::string("\x60\xEA\x20\x00\x1E\x0B\x01\x02\x04", 9) + std::string(40, '\0'));
  add("V.ARJ");
  fa.area.set_do_rearc(1);
  fa.area.set_do_exportdiz(1);
  process_archives(fa);
  process_archives(fa);
  auto log = env.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "[ARCS] Note - Not processing multivolume archive 'C:\\FILES\\V.ARJ'"), 1);
  // The tasks that would change the archive are marked, the comment included although its switch
  // is off, while scan and import get no mark. These marks are also why the second run writes no
  // second note.
  EXPECT_EQ(marks("V.ARJ"), kTrackExportDiz | kTrackComment | kTrackRearchived);
  EXPECT_TRUE(env.box.exists("FILES/V.ARJ"));
  EXPECT_FALSE(any_contains(log, "Converting"));
}

TEST_F(ArchiveTasksTest, CdAreaIsNeverChanged) {
  put_file("X.LZH", build_lzh({{"README.TXT", "read me"}}));
  add("X.LZH", "A description long enough to export");
  fa.area.set_area_flags(TEV_FileAreaDef::kFlagCdrom);
  fa.area.set_do_rearc(1);
  fa.area.set_do_exportdiz(1);
  fa.area.set_do_comment(1);
  EXPECT_FALSE(process_archives(fa));
  // The pass itself switches these three off in the area's record, as each would write to the
  // medium. The OR is zero only when all three are off.
  EXPECT_EQ(fa.area.do_rearc() | fa.area.do_exportdiz() | fa.area.do_comment(), 0);
  EXPECT_TRUE(env.box.exists("FILES/X.LZH"));
  EXPECT_TRUE(work_is_empty());
}

// The name is checked before the disk: TOOLONGNAME.ZIP has eleven characters before the dot where
// DOS allows eight, and it is reported as invalid, not as missing. README.TXT is a proper file but
// no archive; it is passed over in silence, so exactly three errors remain.
TEST_F(ArchiveTasksTest, EntriesThatCannotBeWorkedOnAreSkipped) {
  add("TOOLONGNAME.ZIP");
  add("..\\ESCAPE.ZIP");
  add("GONE.ZIP");
  add("README.TXT");
  put_file("README.TXT", "text");
  fa.area.set_do_scan(1);
  EXPECT_FALSE(process_archives(fa));
  const auto errors = env.errors();
  EXPECT_TRUE(contains(errors, "! [ARCS] Invalid file name 'TOOLONGNAME.ZIP', skipping entry"));
  EXPECT_TRUE(contains(errors, "! [ARCS] Invalid file name '..\\ESCAPE.ZIP', skipping entry"));
  EXPECT_TRUE(contains(errors, "! [ARCS] 'C:\\FILES\\GONE.ZIP' does not exist, skipping entry"));
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_TRUE(work_is_empty());
}

// --- bad archives ------------------------------------------------------------------

TEST_F(ArchiveTasksTest, OnlyAnArchiveTheUnpackerCallsBadIsDeleted) {
  NEED("unzip");
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool deleted;
    const char* error;
  } cases[] = {
      {"bad archive", [] {}, true, "! [ARCS] Removing bad archive 'C:\\FILES\\B.ZIP'"},
      {"no room", [&] { fa.programs.free_space = [](std::string_view) -> std::int64_t { return 0; }; }, false,
       "! Not enough free space to decompress 'C:\\FILES\\B.ZIP'"},
      {"unpacker missing", [&] { env.set_archiver(ArchiveEnv::kZip, "zip", "NOSUCHUNZIP", "", ""); }, false,
       "! Error executing 'NOSUCHUNZIP' - (No such file or directory)"},
      {"no unpacker", [&] { env.set_archiver(ArchiveEnv::kZip, "zip", "", "", ""); }, false,
       "! [ARCS] No decompressor set up for 'C:\\FILES\\B.ZIP'"},
      {"killed", [&] { env.set_archiver(ArchiveEnv::kZip, "zip", env.script("DIES", "kill -9 $$"), "", ""); },
       false, nullptr},
  };
  env.cfg.body.set_delete_bad_archives(1);
  fa.area.set_do_scan(1);
  add("B.ZIP");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything a setup may change is put back before the next one runs, and the file is written
    // again because the first row deletes it. The entry stays in the list throughout and is tried
    // in each round, since a failed unpacking sets no scan mark.
    env.set_archiver(ArchiveEnv::kZip, "zip", "unzip", "-q", "-qq -o -j");
    fa.programs.free_space = dos::free_space;
    c.setup();
    put_file("B.ZIP", "PK\x03\x04 this is no archive");
    process_archives(fa);
    EXPECT_EQ(env.box.exists("FILES/B.ZIP"), !c.deleted);
    if (c.error) {
      EXPECT_TRUE(contains(env.errors(), c.error));
    }
    EXPECT_EQ(marks("B.ZIP") & kTrackVirusScanned, 0);
    EXPECT_TRUE(work_is_empty());
  }
  // Switched off, nothing is deleted.
  env.cfg.body.set_delete_bad_archives(0);
  put_file("B.ZIP", "PK\x03\x04 this is no archive");
  process_archives(fa);
  EXPECT_TRUE(env.box.exists("FILES/B.ZIP"));
}

// Errorlevels of the unpackers, from their documentation.
TEST(ReportsDamagedArchive, OnlyTheDocumentedDamageLevelsOfKnownUnpackers) {
  struct Case {
    int type;
    const char* program;
    int level;
    bool damaged;
  } cases[] = {
      {ArchiveEnv::kZip, "unzip", 2, true},    // error in the zipfile format
      {ArchiveEnv::kZip, "unzip", 3, true},    // severe error in the zipfile format
      {ArchiveEnv::kZip, "unzip", 9, true},    // no zipfile directory
      {ArchiveEnv::kZip, "unzip", 51, true},   // unexpected end of the zipfile
      {ArchiveEnv::kZip, "unzip", 1, false},   // warning
      {ArchiveEnv::kZip, "unzip", 11, false},  // no matching files
      {ArchiveEnv::kZip, "unzip", 50, false},  // disk full
      {ArchiveEnv::kZip, "unzip", 82, false},  // bad password
      {ArchiveEnv::kZip, "unzip", 0, false},
      {ArchiveEnv::kZip, "unzip", -1, false},  // did not start
      {ArchiveEnv::kZip, "C:\\UTIL\\UNZIP.EXE", 3, true},
      {ArchiveEnv::kZip, "/usr/bin/unzip", 51, true},
      {ArchiveEnv::kZip, "PKUNZIP.EXE", 3, false},  // not known: never
      {ArchiveEnv::kZip, "arj", 3, false},          // not the unpacker of this type
      {ArchiveEnv::kArj, "arj", 2, true},           // fatal error: bad header, end of archive
      {ArchiveEnv::kArj, "ARJ.EXE", 3, true},       // CRC error
      {ArchiveEnv::kArj, "arj", 9, true},           // not an ARJ archive
      {ArchiveEnv::kArj, "arj", 1, false},          // warning
      {ArchiveEnv::kArj, "arj", 5, false},          // disk full or write error
      {ArchiveEnv::kArj, "arj", 6, false},          // cannot open
      {ArchiveEnv::kLzh, "lha", 1, false},          // lhasa: every failure is 1
      {ArchiveEnv::kLzh, "lhasa", 2, false},
      {9, "UNRAR.EXE", 3, true},                    // CRC error
      {9, "unrar", 5, false},                       // write error
      {ArchiveEnv::kZip, "", 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(archive_tasks::reports_damaged_archive(c.type, c.program, c.level), c.damaged)
        << c.program << " " << c.level;
}

// What the real unpackers answer for damaged and for sound archives.
TEST_F(ArchiveTasksTest, SoundArchivesAreNeverDeletedWhateverTheUnpackerSays) {
  NEED("unzip");
  std::string big;
  // The member must be far larger than the file-size limit set in full_disk, or the unpacker would
  // finish its writing and the full disk would not happen.
  for (int i = 0; big.size() < 200000; ++i) big += "Line " + std::to_string(i) + " of a large member\r\n";
  const std::string zip = build_zip({{"BIG.DAT", big}, {"README.TXT", "read me"}});
  std::string corrupt_zip = zip;
  corrupt_zip[100] ^= 0x55;  // inside the stored data: bad CRC
  std::string arj, lzh = build_lzh({{"BIG.DAT", big}});
  if (have_program("arj")) {
    env.box.write("ARJSRC/BIG.DAT", big);
    capture("cd " + quoted(env.box.host("ARJSRC")) + " && arj a -y X.ARJ BIG.DAT");
    arj = env.box.read("ARJSRC/X.ARJ");
  }
  std::string corrupt_arj = arj;
  // Without arj the string is empty and has no byte to change. The rows for ARJ are still built,
  // so cutting off the end also limits itself to the archive's size; the loop then skips those
  // rows.
  if (!arj.empty()) corrupt_arj[arj.size() / 2] ^= 0x55;
  // A full disk: the real unpacker runs under a file-size limit, with the
  // signal of that limit ignored, so its writes fail as on a full disk.  The
  // stand-in in C:\F\ has the unpacker's name.
  auto full_disk = [&](const char* program) {
    const auto real = find_program(upper_to_lower(program));
    const std::string rel = std::string("F/") + program;
    // A signal set to be ignored stays ignored across exec, so the real unpacker gets a write
    // error at the limit instead of being killed. It takes over the process, and its errorlevel is
    // what the pass sees.
    env.box.write(rel, "#!/bin/sh\ntrap '' XFSZ; ulimit -f 16; exec " + quoted(real ? real->host : "false") +
                           " \"$@\"\n");
    ::chmod(env.box.host(rel).c_str(), 0755);
    return std::string("C:\\F\\") + program;
  };

  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    std::function<void()> setup;
    bool deleted;
    const char* line;  // in the log, "" for none checked
  } cases[] = {
      {"truncated zip", "B.ZIP", zip.substr(0, zip.size() / 2), [] {}, true,
       "! [ARCS] Removing bad archive 'C:\\FILES\\B.ZIP'"},
      {"zip with a bad CRC", "B.ZIP", corrupt_zip, [] {}, true, "! [ARCS] Removing bad archive 'C:\\FILES\\B.ZIP'"},
      {"zip on a full disk", "B.ZIP", zip,
       [&] { env.set_archiver(ArchiveEnv::kZip, "zip", full_disk("UNZIP"), "", "-qq -o -j"); }, false,
       "[ARCS] Note - Errorlevel 50 does not report 'C:\\FILES\\B.ZIP' damaged, keeping it"},
      {"zip with a warning, every member unpacked", "B.ZIP", "Leading junk" + zip, [] {}, false,
       "[ARCS] Note - Errorlevel 1 does not report 'C:\\FILES\\B.ZIP' damaged, keeping it"},
      {"arj without its end", "B.ARJ", arj.substr(0, arj.size() - std::min<std::size_t>(arj.size(), 4)), [] {}, true,
       "! [ARCS] Removing bad archive 'C:\\FILES\\B.ARJ'"},
      {"arj with a bad CRC", "B.ARJ", corrupt_arj, [] {}, true, "! [ARCS] Removing bad archive 'C:\\FILES\\B.ARJ'"},
      {"arj on a full disk", "B.ARJ", arj,
       [&] { env.set_archiver(ArchiveEnv::kArj, "arj", full_disk("ARJ"), "a -y", "e -y"); }, false,
       "[ARCS] Note - Errorlevel 5 does not report 'C:\\FILES\\B.ARJ' damaged, keeping it"},
      {"lzh on a full disk", "B.LZH", lzh,
       [&] { env.set_archiver(ArchiveEnv::kLzh, "", full_disk("LHA"), "", "eqif"); }, false,
       "[ARCS] Note - Errorlevel 1 does not report 'C:\\FILES\\B.LZH' damaged, keeping it"},
      {"truncated lzh: lhasa does not tell", "B.LZH", lzh.substr(0, lzh.size() / 2), [] {}, false,
       "[ARCS] Note - Errorlevel 1 does not report 'C:\\FILES\\B.LZH' damaged, keeping it"},
  };
  env.cfg.body.set_delete_bad_archives(1);
  fa.area.set_do_scan(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the extension from the third character on, so the names in the table must have one
    // letter before the dot: "B.ZIP" gives "ZIP".
    const std::string ext = std::string(c.name).substr(2);
    if ((ext == "ARJ" && !have_program("arj")) || (ext == "LZH" && !have_program("lha"))) continue;
    // Leaves the list with this row's archive alone; otherwise the rows before would be worked on
    // again with the unpackers of this one.
    fa.free_entries();
    add(c.name);
    env.set_archiver(ArchiveEnv::kZip, "zip", "unzip", "-q", "-qq -o -j");
    env.set_archiver(ArchiveEnv::kArj, "arj", "arj", "a -y", "e -y");
    env.set_archiver(ArchiveEnv::kLzh, "", "lha", "", "eqif");
    c.setup();
    put_file(c.name, c.bytes);
    TEV_FileTracking rec = find_tracking_entry(file(c.name));
    // Marks are kept by path and several rows use the same name, so what an earlier row left must
    // not decide whether this archive is due.
    rec.set_flags(0);
    update_tracking_entry(rec);
    process_archives(fa);
    EXPECT_EQ(env.box.exists(std::string("FILES/") + c.name), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(env.box.read(std::string("FILES/") + c.name), c.bytes);
    }
    // The whole log is put together only when the check fails, since the streamed part is not
    // evaluated on success.
    EXPECT_TRUE(contains(env.log(), c.line)) << [&] {
      std::string all;
      for (const std::string& l : env.log()) all += l + "\n";
      return all;
    }();
    // No row earns the scan mark, not even the ZIP with a warning whose members all came out: an
    // errorlevel other than 0 means that the content was not scanned as a whole.
    EXPECT_EQ(marks(c.name) & kTrackVirusScanned, 0);
    EXPECT_TRUE(work_is_empty());
  }
}

// The rule for the area's archives holds one level down too. BAD.ZIP lost its second half, so its
// directory is gone and unzip calls it damaged; WARN.ZIP has junk in front and gives just a
// warning, so it goes into the new archive unchanged. The log names both with "..\" because they
// are seen from the level below.
TEST_F(ArchiveTasksTest, OnlyDamagedNestedArchivesAreDeleted) {
  NEED("zip");
  NEED("unzip");
  const std::string good = build_zip({{"INNER.TXT", "inner"}});
  put_file("OUTER.ZIP", build_zip({{"BAD.ZIP", good.substr(0, good.size() / 2)},
                                   {"WARN.ZIP", "Leading junk" + good},
                                   {"TOP.TXT", "top"}}));
  add("OUTER.ZIP");
  env.cfg.body.set_delete_bad_archives(1);
  fa.area.set_do_rearc(1);
  fa.area.set_rearc_force(1);
  process_archives(fa);
  EXPECT_EQ(members("OUTER.ZIP"), (std::vector<std::string>{"TOP.TXT", "WARN.ZIP"}));
  EXPECT_EQ(member("OUTER.ZIP", "WARN.ZIP"), "Leading junk" + good);
  EXPECT_TRUE(contains(env.errors(), "! [ARCS] Removing bad nested archive '..\\BAD.ZIP'"));
  EXPECT_TRUE(contains(env.log(), "[ARCS] Note - Errorlevel 1 does not report '..\\WARN.ZIP' damaged, keeping it"));
  EXPECT_TRUE(work_is_empty());
}

// --- unpacking safely ---------------------------------------------------------------

TEST_F(ArchiveTasksTest, UnpackedLinksAndOutsidePathsNeverLeaveTheUnpackingDirectory) {
  NEED("zip");
  NEED("unzip");
  // The absolute path leads into the sandbox, so a file that did get out would be found there by
  // the check below.
  const std::string absolute = env.box.host("ABSOLUTE.TXT");
  put_file("E.ZIP", build_zip({{"../ESCAPE.TXT", "up"}, {"LINK", "/etc/passwd", true}, {"OK.TXT", "ok"}}));
  put_file("F.ZIP", build_zip({{absolute, "absolute"}, {"OK.TXT", "ok"}}));
  add("E.ZIP");
  add("F.ZIP");
  fa.area.set_do_rearc(1);
  fa.area.set_rearc_force(1);
  process_archives(fa);
  EXPECT_FALSE(env.box.exists("WORK/ESCAPE.TXT"));
  EXPECT_FALSE(env.box.exists("ESCAPE.TXT"));
  EXPECT_FALSE(env.box.exists("ABSOLUTE.TXT"));
  EXPECT_TRUE(work_is_empty());
  // The link did not go into the new archive; the other members did.
  EXPECT_EQ(members("E.ZIP"), (std::vector<std::string>{"ESCAPE.TXT", "OK.TXT"}));
  EXPECT_TRUE(contains(env.log(), "[ARCS] Note - Removed link 'LINK' unpacked from 'C:\\FILES\\E.ZIP'"));
  // unzip warns about the absolute path (errorlevel 1): F.ZIP stays as it was.
  EXPECT_TRUE(contains(members("F.ZIP"), absolute));
}

// Path parts written with backslashes are dropped in unpacking like others, so "..\..\EVIL.TXT"
// ends up as evil.txt beside readme.txt. The three places checked are where the name could lead
// from the levels above the unpacking directory.
TEST_F(ArchiveTasksTest, LzhMembersWithParentPathsStayInside) {
  NEED("lha");
  NEED("zip");
  NEED("unzip");
  put_file("P.LZH", build_lzh({{"..\\..\\EVIL.TXT", "evil"}, {"README.TXT", "read me"}}));
  FileEntry& e = add("P.LZH");
  fa.area.set_do_rearc(1);
  process_archives(fa);
  EXPECT_EQ(e.name, "P.ZIP");
  EXPECT_FALSE(env.box.exists("EVIL.TXT"));
  EXPECT_FALSE(env.box.exists("WORK/EVIL.TXT"));
  EXPECT_FALSE(env.box.exists("FILES/EVIL.TXT"));
  EXPECT_EQ(members("P.ZIP"), (std::vector<std::string>{"evil.txt", "readme.txt"}));
}

// This unpacker reports success, so only the sweep afterwards can notice the file beside the
// level. The file is removed, the archive is neither scanned nor marked, and it is not deleted
// although that switch is on, because the unpacker did not call it damaged.
TEST_F(ArchiveTasksTest, AnUnpackerThatWritesOutsideIsCaught) {
  env.set_archiver(ArchiveEnv::kZip, "zip",
                   env.script("BUNZ", "echo x > ../ESCAPED.TXT; echo ok > GOOD.TXT; ln GOOD.TXT HARD.TXT"), "", "");
  put_file("A.ZIP", build_zip({{"GOOD.TXT", "ok"}}));
  add("A.ZIP");
  env.cfg.body.set_delete_bad_archives(1);
  fa.area.set_do_scan(1);
  process_archives(fa);
  EXPECT_FALSE(env.box.exists("WORK/ESCAPED.TXT"));
  // The message goes on with a part that is not fixed here, so its beginning is compared.
  EXPECT_TRUE(any_contains(env.errors(), "! [ARCS] 'C:\\FILES\\A.ZIP' unpacked '"));
  EXPECT_TRUE(env.box.exists("FILES/A.ZIP"));
  EXPECT_EQ(marks("A.ZIP"), 0);
  EXPECT_TRUE(work_is_empty());
}

TEST_F(ArchiveTasksTest, AControlFileWrittenOutsideIsCaughtToo) {
  NEED("zip");
  NEED("unzip");
  // With the work directory in the system directory, an ADD.CTL written
  // beside the unpacking directory would pull any file into the rearchive.
  env.cfg.body.set_work_path("C:\\TEV\\");
  env.box.write("SECRET/USERS.BBS", "passwords");
  env.set_archiver(ArchiveEnv::kZip, "zip",
                   env.script("BUNZ", R"(printf '%s\r\n' 'C:\SECRET\USERS.BBS' > ../ADD.CTL; echo ok > GOOD.TXT)"),
                   "", "");
  const std::string original = build_zip({{"GOOD.TXT", "ok"}});
  put_file("A.ZIP", original);
  add("A.ZIP");
  fa.area.set_do_rearc(1);
  fa.area.set_rearc_force(1);
  process_archives(fa);
  EXPECT_FALSE(env.box.exists("TEV/ADD.CTL"));
  EXPECT_TRUE(any_contains(env.errors(), "! [ARCS] 'C:\\FILES\\A.ZIP' unpacked '"));
  EXPECT_EQ(env.box.read("FILES/A.ZIP"), original);
  EXPECT_EQ(marks("A.ZIP"), 0);
}

// If the link were followed, emptying the unpacking directory would delete the files in KEEP. The
// pass gives up with an error instead, and does the same when the work path does not exist;
// neither run reports a change.
TEST_F(ArchiveTasksTest, UnpackingDirectoryMustBeARealDirectory) {
  NEED("unzip");
  put_file("A.ZIP", build_zip({{"FILE_ID.DIZ", "New description\r\n"}}));
  add("A.ZIP");
  fa.area.set_do_importdiz(1);
  env.box.write("KEEP/IMPORTANT.TXT", "keep me");
  std::filesystem::create_directory_symlink(env.box.host("KEEP"), env.box.host("WORK/TMPDIR.TEV"));
  EXPECT_FALSE(process_archives(fa));
  EXPECT_TRUE(env.box.exists("KEEP/IMPORTANT.TXT"));
  EXPECT_TRUE(contains(env.errors(), "! [ARCS] Unable to make the unpacking directory 'C:\\WORK\\TMPDIR.TEV'"));

  env.cfg.body.set_work_path("C:\\NOWORK\\");
  EXPECT_FALSE(process_archives(fa));
  EXPECT_TRUE(contains(env.errors(), "! [ARCS] Unable to change to the work directory 'C:\\NOWORK\\'"));
}

// --- nested archives --------------------------------------------------------------

TEST_F(ArchiveTasksTest, NestedArchivesAreConvertedInsideTheirArchive) {
  NEED("lha");
  NEED("zip");
  NEED("unzip");
  put_file("OUTER.LZH", build_lzh({{"INNER.LZH", build_lzh({{"DEEP.TXT", "deep"}})}, {"TOP.TXT", "top"}}));
  FileEntry& e = add("OUTER.LZH");
  fa.area.set_do_rearc(1);
  process_archives(fa);
  EXPECT_EQ(e.name, "OUTER.ZIP");
  EXPECT_EQ(members("OUTER.ZIP"), (std::vector<std::string>{"INNER.ZIP", "top.txt"}));
  // unzip lists an archive from a file and not from a pipe, so the inner one is first written out.
  env.box.write("INNER.ZIP", member("OUTER.ZIP", "INNER.ZIP"));
  EXPECT_EQ(lines_of(capture("unzip -Z1 " + quoted(env.box.host("INNER.ZIP")))),
            (std::vector<std::string>{"deep.txt"}));
  EXPECT_TRUE(any_contains(env.log(), "[REARC] Converting nested file '..\\INNER.LZH' to '..\\INNER.ZIP'"));
  EXPECT_TRUE(work_is_empty());
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(ArchiveTasksTest, NestingStopsAtAFixedDepth) {
  NEED("unzip");
  // LEVEL1.ZIP holds LEVEL2.ZIP ... holds LEVELn.ZIP, which holds a text.
  auto chain = [](int depth) {
    std::string inner = build_zip({{"TEXT.TXT", "bottom"}});
    for (int level = depth; level > 1; --level)
      inner = build_zip({{"LEVEL" + std::to_string(level) + ".ZIP", inner}});
    return inner;
  };
  // The note counts levels below the area's archive, one less than kMaxUnpackLevels, which counts
  // that archive too: 4 - 1 is 3. The number is written out here, so a change of the constant
  // needs a change of this text.
  const std::string note = "[ARCS] Note - Archives nested more than 3 levels deep in 'C:\\FILES\\DEEP.ZIP' are not unpacked";
  fa.area.set_do_scan(1);
  // FLAT.ZIP uses the allowed depth exactly and must give no note. DEEP.ZIP has one level more:
  // its LEVEL4.ZIP is still unpacked and scanned, while LEVEL5.ZIP stays packed.
  put_file("FLAT.ZIP", chain(archive_tasks::kMaxUnpackLevels));
  put_file("DEEP.ZIP", chain(archive_tasks::kMaxUnpackLevels + 1));
  add("FLAT.ZIP");
  add("DEEP.ZIP");
  process_archives(fa);
  EXPECT_TRUE(contains(env.log(), note));
  EXPECT_FALSE(any_contains(env.log(), "'C:\\FILES\\FLAT.ZIP' are not unpacked"));
  EXPECT_TRUE(any_contains(env.log(), "[VIRUS] Scanning nested archive '..\\LEVEL4.ZIP'"));
  EXPECT_FALSE(any_contains(env.log(), "LEVEL5.ZIP'"));
  EXPECT_TRUE(work_is_empty());
}

// --- virus scans -------------------------------------------------------------------

TEST_F(ArchiveTasksTest, ClamavFindsTheTestVirusAndTheSysopIsTold) {
  NEED("unzip");
  if (!env.use_clamav()) GTEST_SKIP() << "clamscan is not installed";
  // Made before the run so that it is there to collect the messages to the sysop that the pass
  // posts.
  CapturingReporter reporter;
  put_file("CLEAN.ZIP", build_zip({{"README.TXT", "nothing to see"}}));
  put_file("VIRUS.ZIP", build_zip({{"EICAR.COM", eicar()}}));
  put_file("NESTED.ZIP", build_zip({{"INNER.ZIP", build_zip({{"EICAR.COM", eicar()}})}}));
  add("CLEAN.ZIP");
  add("VIRUS.ZIP");
  add("NESTED.ZIP");
  fa.area.set_do_scan(1);

  // A find changes no entry, so the result is false. It is logged and posted, and the archive
  // stays where it is; what to do with it is left to the sysop.
  EXPECT_FALSE(process_archives(fa));
  const auto errors = env.errors();
  EXPECT_TRUE(contains(errors, "! [VIRUS] Scanner 0 reports virus in 'C:\\FILES\\VIRUS.ZIP'"));
  EXPECT_TRUE(contains(errors, "! [VIRUS] Scanner 0 reports virus in '..\\INNER.ZIP'"));
  EXPECT_FALSE(any_contains(errors, "CLEAN.ZIP"));
  EXPECT_TRUE(contains(env.log(), "[VIRUS] Scanning 'C:\\FILES\\CLEAN.ZIP'"));
  ASSERT_GE(reporter.posts.size(), 2u);
  EXPECT_EQ(reporter.posts[0].subject, "Possible virus found!");
  EXPECT_NE(reporter.posts[0].text.find("'C:\\FILES\\VIRUS.ZIP'"), std::string::npos);
  for (const char* name : {"CLEAN.ZIP", "VIRUS.ZIP", "NESTED.ZIP"}) {
    // An infected archive is marked like a clean one, because the mark tells that the scan was
    // done and not what it found. The rearchive mark comes with it although only the scan was
    // switched on.
    EXPECT_EQ(marks(name), kTrackVirusScanned | kTrackRearchived) << name;
    EXPECT_TRUE(env.box.exists(std::string("FILES/") + name)) << name;
  }
  // Scanned archives are not scanned again.
  const std::size_t posts = reporter.posts.size();
  process_archives(fa);
  EXPECT_EQ(reporter.posts.size(), posts);
}

// First one scanner cannot be started, which leaves the archive unmarked and due again. Then the
// same scanner is given a program that ends with its virus errorlevel: that is a verdict, so the
// archive is marked and one message is posted.
TEST_F(ArchiveTasksTest, AnArchiveIsScannedOnlyWhenEveryScannerRan) {
  NEED("unzip");
  put_file("A.ZIP", build_zip({{"README.TXT", "text"}}));
  add("A.ZIP");
  fa.area.set_do_scan(1);
  ScannerHalf s = env.cfg.body.scanner(2).dos();
  s.set_program("NOSUCHSCAN");
  s.set_errorlevel("1");
  process_archives(fa);
  EXPECT_EQ(marks("A.ZIP") & kTrackVirusScanned, 0);
  EXPECT_TRUE(contains(env.errors(), "! Error executing 'NOSUCHSCAN' - (No such file or directory)"));

  // A scanner that signals the virus errorlevel.
  CapturingReporter reporter;
  // The changes through s reach the configuration directly, with nothing to store back. The
  // errorlevel "1" set above still holds, so the script's exit 1 counts as a find.
  s.set_program("FAKESCAN");
  s.set_directory("C:\\BIN\\");
  env.script("FAKESCAN", "exit 1");
  process_archives(fa);
  EXPECT_EQ(marks("A.ZIP") & kTrackVirusScanned, kTrackVirusScanned);
  EXPECT_TRUE(contains(env.errors(), "! [VIRUS] Scanner 2 reports virus in 'C:\\FILES\\A.ZIP'"));
  EXPECT_EQ(reporter.posts.size(), 1u);
}

// An errorlevel is read in three ways: 0 is clean, the configured one is a virus, and others, such
// as 2 here, are a failure. A failure is logged as an error and leaves the archive unmarked, but
// the sysop gets no virus message.
TEST_F(ArchiveTasksTest, AScannerThatRanButFailedGivesNoVerdict) {
  NEED("unzip");
  CapturingReporter reporter;
  const bool clam = env.use_clamav();
  struct Case {
    const char* what;
    std::string program, switches, directory;
    bool scanned;
    const char* error;  // nullptr: no error line
  } cases[] = {
      {"errorlevel 0 is clean", "FAKESCAN", "", "C:\\BIN\\", true, nullptr},
      {"errorlevel 2 is a failure", "FAILSCAN", "", "C:\\BIN\\", false,
       "! [VIRUS] Scanner #0 failed on 'C:\\FILES\\A.ZIP' (errorlevel 2)"},
      {"clamscan without its database", "clamscan", "-d /nonexistent/tevclam --quiet", "", false,
       "! [VIRUS] Scanner #0 failed on 'C:\\FILES\\A.ZIP' (errorlevel 2)"},
  };
  env.script("FAKESCAN", "exit 0");
  env.script("FAILSCAN", "exit 2");
  put_file("A.ZIP", build_zip({{"README.TXT", "text"}}));
  add("A.ZIP");
  fa.area.set_do_scan(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.program == "clamscan" && !clam) continue;
    ScannerHalf s = env.cfg.body.scanner(0).dos();
    // All four fields are set for each row, since use_clamav above and the row before have left
    // their own values in scanner 0.
    s.set_program(c.program);
    s.set_switches(c.switches);
    s.set_directory(c.directory);
    s.set_errorlevel("1");
    TEV_FileTracking rec = find_tracking_entry(file("A.ZIP"));
    rec.set_flags(0);
    update_tracking_entry(rec);
    // The error list grows over the whole test. Its length before the run marks where the new
    // lines begin, so each row can demand exactly one new line, or none.
    const std::size_t errors = env.errors().size();
    process_archives(fa);
    EXPECT_EQ((marks("A.ZIP") & kTrackVirusScanned) != 0, c.scanned);
    const auto now = env.errors();
    if (c.error) {
      EXPECT_EQ(std::vector<std::string>(now.begin() + errors, now.end()), std::vector<std::string>{c.error});
    } else {
      EXPECT_EQ(now.size(), errors);
    }
  }
  EXPECT_TRUE(reporter.posts.empty());
}

// --- comments ----------------------------------------------------------------------

TEST_F(ArchiveTasksTest, CommentShowsTheTotalsOfTheArea) {
  NEED("zip");
  NEED("unzip");
  put_file("A.ZIP", build_zip({{"A.TXT", "aaaa"}}));
  put_file("B.ZIP", build_zip({{"B.TXT", "bbbb"}}));
  add("A.ZIP").size = 100;
  add("B.ZIP").size = 200;
  env.box.write("TEV/COMMENT.TXT", "Common template\r\n");
  env.box.write("TEV/COMMENT.1", "Area @AREANAME@: @FILES@ files, @BYTES@ bytes\r\nSecond line\r\n");
  fa.area.set_do_comment(1);
  process_archives(fa);
  const std::string comment = capture("unzip -z " + quoted(host("A.ZIP")));
  EXPECT_NE(comment.find("Area Test files: 2 files"), std::string::npos) << comment;
  EXPECT_NE(comment.find("Second line"), std::string::npos) << comment;
  EXPECT_EQ(marks("A.ZIP"), kTrackComment);
  EXPECT_EQ(marks("B.ZIP"), kTrackComment);
  EXPECT_TRUE(contains(env.log(), "[COMMENT] Adding comment to 'A.ZIP'"));
  // The filled-in template goes through a temporary file in the system directory, which has to be
  // gone after the pass.
  EXPECT_FALSE(env.box.exists("TEV/TEVTMP.CMT"));
  EXPECT_TRUE(dated_as_put("A.ZIP"));

  // Without any template the comment is left out and tried again next time.
  std::filesystem::remove(env.box.host("TEV/COMMENT.TXT"));
  std::filesystem::remove(env.box.host("TEV/COMMENT.1"));
  put_file("C.ZIP", build_zip({{"C.TXT", "cccc"}}));
  add("C.ZIP");
  process_archives(fa);
  EXPECT_TRUE(contains(env.errors(), "! [COMMENT] Unable to open 'C:\\TEV\\COMMENT.TXT'"));
  EXPECT_EQ(marks("C.ZIP"), 0);
}

// The rows compare the stored bytes, since a listing could hide a doubled CR. LF alone becomes CR
// LF, a last line without an end gets one, and an empty line between others is kept.
TEST_F(ArchiveTasksTest, ZipCommentLinesEndInOneCrLf) {
  NEED("zip");
  NEED("unzip");
  struct Case {
    const char* name;
    const char* tpl;
    const char* stored;
  } cases[] = {
      {"ONE.ZIP", "One line\r\n", "One line\r\n"},
      {"TWO.ZIP", "Area @AREANAME@\r\nSecond line\r\n", "Area Test files\r\nSecond line\r\n"},
      {"GAP.ZIP", "First\r\n\r\nThird\r\n", "First\r\n\r\nThird\r\n"},
      {"LAST.ZIP", "No line end", "No line end\r\n"},
      {"UNIX.ZIP", "Unix\nlines\n", "Unix\r\nlines\r\n"},
  };
  fa.area.set_do_comment(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.box.write("TEV/COMMENT.TXT", c.tpl);
    put_file(c.name, build_zip({{"A.TXT", "aaaa"}}));
    // The list is emptied so that the new template is tried on this row's archive alone.
    fa.free_entries();
    add(c.name);
    process_archives(fa);
    EXPECT_EQ(marks(c.name), kTrackComment);
    EXPECT_EQ(zip_comment(env.box.read(std::string("FILES/") + c.name)), std::optional<std::string>(c.stored));
    // unzip reads it back as the same lines.
    EXPECT_EQ(capture("unzip -z " + quoted(host(c.name))).find("\r\r"), std::string::npos);
  }
}

// Tests the reader that the comment checks depend on. It must go back past a signature inside the
// comment itself, and accept an end record only when its comment length reaches exactly to the end
// of the data.
TEST(ZipCommentReader, FindsTheEndRecordFromTheEnd) {
  std::string zip = build_zip({{"A.TXT", "a"}});
  EXPECT_EQ(zip_comment(zip), std::optional<std::string>(""));
  // A comment that holds the signature itself.
  const std::string comment = "PK\x05\x06 inside";
  // An archive without a comment ends with the two bytes of the comment length, low byte first.
  // Writing 11 into the low byte announces the 11 bytes of the comment; with "x" added 12 follow,
  // and the record no longer fits.
  zip[zip.size() - 2] = static_cast<char>(comment.size());
  EXPECT_EQ(zip_comment(zip + comment), std::optional<std::string>(comment));
  EXPECT_EQ(zip_comment(zip + comment + "x"), std::nullopt);  // the length does not reach the end
  EXPECT_EQ(zip_comment("PK"), std::nullopt);
}

TEST_F(ArchiveTasksTest, CommentGoesIntoArjArchives) {
  NEED("arj");
  env.box.write("FILES/README.TXT", "read me");
  // The steps are joined so that README.TXT is removed only after arj succeeded.
  capture("cd " + quoted(env.box.host("FILES")) + " && arj a -y A.ARJ README.TXT && rm README.TXT");
  ASSERT_TRUE(env.box.exists("FILES/A.ARJ"));
  // The archive was made by arj itself and not by put_file, so it gets the fixed time here for
  // dated_as_put to compare with.
  dos::set_file_time(file("A.ARJ"), kDate, kTime);
  env.box.write("TEV/COMMENT.TXT", "Uploaded to @AREANAME@\r\n");
  add("A.ARJ");
  fa.area.set_do_comment(1);
  fa.area.set_rearc_type(ArchiveEnv::kArj);
  process_archives(fa);
  EXPECT_NE(capture("arj l " + quoted(host("A.ARJ"))).find("Uploaded to Test files"), std::string::npos);
  EXPECT_EQ(marks("A.ARJ"), kTrackComment);
  EXPECT_TRUE(dated_as_put("A.ARJ"));
}

// --- GIF pictures ------------------------------------------------------------------

std::string gif(std::uint16_t w, std::uint16_t h, std::uint8_t packed) {
  std::string g = "GIF89a";
  put16(g, 6, w);
  put16(g, 8, h);
  g += static_cast<char>(packed);
  return g + std::string(10, '\0');
}

// The low three bits of the packed byte give the colours as 2 to the power of bits + 1: F7 holds
// 7, so 256, and 80 holds 0, so 2. The other rows give nothing for one reason each: the numbers
// are already in the description, the name is not .GIF, or the content is no GIF.
TEST_F(ArchiveTasksTest, GifInfoTellsSizeAndColours) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* description;
    const char* info;
  } cases[] = {
      {"P.GIF", gif(640, 480, 0xF7), "A picture", " (640x480x256)"},
      {"Q.GIF", gif(320, 200, 0x80), "A picture", " (320x200x2)"},
      {"R.GIF", gif(640, 480, 0xF7), "A picture 640x480x256", ""},
      {"S.JPG", gif(640, 480, 0xF7), "A picture", ""},
      {"T.GIF", "JFIF not a gif at all", "A picture", ""},
  };
  for (const Case& c : cases) {
    put_file(c.name, c.bytes);
    FileEntry e;
    e.name = c.name;
    e.description = c.description;
    EXPECT_EQ(gif_info(fa, file(c.name), e), c.info) << c.name;
  }

  // With the area's switch, an import adds it to the description once.
  FileEntry& p = add("P.GIF", "A picture");
  fa.area.set_add_gif_info(1);
  fa.area.set_do_importdiz(1);
  EXPECT_TRUE(process_archives(fa));
  EXPECT_FALSE(process_archives(fa));
  EXPECT_EQ(p.description, "A picture (640x480x256)");
  EXPECT_TRUE(contains(env.log(), "[IMPORT] Imported GIF information for 'P.GIF'"));
}

}  // namespace
