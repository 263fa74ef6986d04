// LoraBBS area files: reading, golden round trips, header lines, the full
// path, damaged files and a failed open.
#include <gtest/gtest.h>

#include "fileareas/fdb_frame.h"
#include "fileareas/fdb_lora.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

// Checks the LoraBBS format in both directions. build_lora makes the bytes, put stores them as the
// area file, load fills the list at fa.head, and save writes it back for file to read. Some tests
// append entries made by hand and check only what is written. The area is number 2, hence
// $$$2.FDB, and its tag and download path agree with the sample records because the writer takes
// both from the area.
class LoraTest : public FdbAreaTest {
 protected:
  LoraTest() {
    fa.area.set_area_name("Lora area");
    fa.area.set_storage_type(kFdbLora);
    fa.area.set_lora_tag("GAMES");
    fa.area.set_download_path("C:\\FILES\\");
    fa.area_number = 2;
  }
  // The switch is a global that outlives the fixture, so a test that turned it off would change
  // failed opens for the tests after it.
  ~LoraTest() override { fdb::set_lora_open_fatal(true); }
  void put(const std::string& bytes) { env.box.write("FDB/$$$2.FDB", bytes); }
  std::string file() const { return env.box.read("FDB/$$$2.FDB"); }
};

// The numbers differ from field to field, so a swapped offset shows up. Some also test the sign:
// carry_b 0xABCD must read as 43981, not as -21555, while carry_a must stay -7.
LoraEntry file_entry(const std::string& name) {
  LoraEntry e;
  e.tag = "GAMES";
  e.name = name;
  e.path = "C:\\FILES\\" + name;
  e.description = "First line\nSecond line\n";
  e.uploader = "John Doe";
  e.keywords = "GAME ARCADE";
  e.size = 654321;
  e.downloads = 42;
  e.file_date = unix_of(1998, 12, 31, 23, 59, 58);
  e.upload_date = unix_of(2024, 2, 29, 12, 0, 1);
  e.word = 0x1234;
  e.carry_a = -7;
  e.carry_b = 0xABCD;
  e.carry_c = 0x7FFFFFFF;
  e.carry_d = 99;
  e.attr = 0x0102;
  return e;
}

std::vector<LoraEntry> sample() {
  // A record without a name is read as a comment. It has a tag but no path, which is what the
  // writer produces for such an entry.
  LoraEntry comment;
  comment.tag = "GAMES";
  comment.description = "--- Section";
  LoraEntry no_uploader = file_entry("BAR.TXT");
  no_uploader.uploader.clear();
  no_uploader.description = "One line";
  return {file_entry("FOO.ZIP"), comment, no_uploader};
}

TEST_F(LoraTest, ReadsEveryField) {
  put(build_lora(sample()));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  const FileEntry& e = *v[0];
  EXPECT_EQ(e.name, "FOO.ZIP");
  EXPECT_EQ(e.description, "First line\nSecond line\n");
  EXPECT_EQ(e.uploader, "John Doe");
  EXPECT_EQ(fdb::lora_keywords(e), "GAME ARCADE");
  EXPECT_EQ(e.size, 654321);
  EXPECT_EQ(e.downloads, 42);
  EXPECT_EQ(e.file_date.year(), 1998);
  EXPECT_EQ(e.file_date.second(), 58);
  EXPECT_EQ(e.upload_date.month(), 2);
  EXPECT_EQ(e.upload_date.day(), 29);
  EXPECT_EQ(e.bbs_word, 0x1234);
  EXPECT_EQ(e.carry_a, -7);
  EXPECT_EQ(e.carry_b, 0xABCD);
  EXPECT_EQ(e.carry_c, 0x7FFFFFFF);
  EXPECT_EQ(e.carry_d, 99);
  EXPECT_EQ(e.bbs_attr, 0x0102);
  EXPECT_EQ(e.flags, 0);
  EXPECT_EQ(v[1]->flags, kEntryComment);
  EXPECT_EQ(v[1]->description, "--- Section");
  EXPECT_EQ(v[2]->uploader, "");
  EXPECT_TRUE(env.errors().empty());
}

// The tag and path are rebuilt from the area, the keywords come from the kept bytes, and the rest
// comes from the entry's fields. Equality therefore needs the fixture's tag and path to match
// those in file_entry.
TEST_F(LoraTest, UnchangedListIsWrittenBackByteForByte) {
  const std::string in = build_lora(sample());
  put(in);
  ASSERT_EQ(load(), 0);
  save();
  EXPECT_EQ(file(), in);
  EXPECT_FALSE(env.box.exists("FDB/$$$2.FDB.$$$"));
}

TEST_F(LoraTest, EmptyDescriptionReadsAsLineEndAndIsWrittenWithLengthOne) {
  LoraEntry e = file_entry("FOO.ZIP");
  e.description.clear();
  put(build_lora({e}));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->description, "\n");
  save();
  std::string out = file();
  // The length at offset 196 was 0 and is now 1, because the reader puts a line end in place of an
  // empty description. The uploader moves from offset 268 to 269.
  EXPECT_EQ(get16(out, 196), 1);
  EXPECT_EQ(out.substr(268, 1), "\n");
}

TEST_F(LoraTest, HeaderLineBecomesAnAllZeroRecord) {
  FileEntry* h = new FileEntry();
  h->description = "\x08 Header";
  h->flags = kEntryComment | kEntryHeader;
  // Set to show that a header line loses its texts: the writer drops both and leaves the record
  // cleared, so the file is exactly 268 bytes long.
  h->uploader = "Someone";
  fa.append_entries(h);
  save();
  EXPECT_EQ(file(), std::string(268, '\0'));
  ASSERT_EQ(load(), 0);
  ASSERT_NE(fa.head, nullptr);
  // The zero record has no name and no description, so it comes back as a plain comment holding a
  // line end. The header flag is not stored.
  EXPECT_EQ(fa.head->flags, kEntryComment);
  EXPECT_EQ(fa.head->description, "\n");
}

TEST_F(LoraTest, FullPathIsCutToItsField) {
  // The directory has 123 characters; with the backslash and FOO.ZIP the path has 131. The field
  // keeps 127 and a NUL, so the stored path ends in "FOO".
  std::string dir = "C:\\" + std::string(120, 'D');
  fa.area.set_download_path(dir);
  FileEntry* e = new FileEntry();
  e->name = "FOO.ZIP";
  e->description = "x";
  fa.append_entries(e);
  save();
  std::string out = file();
  EXPECT_EQ(out.substr(68, 127), (dir + "\\FOO.ZIP").substr(0, 127));
  EXPECT_EQ(out[68 + 127], '\0');
  EXPECT_EQ(get32(out, 0), kLoraMark);
  EXPECT_EQ(out.substr(4, 6), std::string("GAMES\0", 6));
}

TEST_F(LoraTest, LongTextsAreReadWholeAndTheNextRecordStaysInStep) {
  LoraEntry big = file_entry("BIG.ZIP");
  // The second record starts at 268 + 3000 + 100 = 3368. The reader must move on by the stored
  // lengths to find its mark there.
  big.description = std::string(3000, 'd');
  big.uploader = std::string(100, 'u');
  put(build_lora({big, file_entry("NEXT.ZIP")}));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->description, std::string(3000, 'd'));
  EXPECT_EQ(v[0]->uploader, std::string(100, 'u'));
  EXPECT_EQ(v[1]->name, "NEXT.ZIP");
  EXPECT_EQ(v[1]->uploader, "John Doe");
}

TEST_F(LoraTest, DamagedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int16_t result;
    std::size_t entries;  // read before the damage
  };
  LoraEntry wrong_len = file_entry("BAD.ZIP");
  // The description really has 23 bytes. The reader takes 5 as the description and the next 8 as
  // the uploader, then looks for a record 18 bytes too early and finds no mark. BAD.ZIP is already
  // in the list by then, hence two entries.
  wrong_len.desc_len = 5;  // the rest of the text is taken as the next record
  LoraEntry beyond = file_entry("CUT.ZIP");
  // The lengths are checked against the file size before an entry is made, so CUT.ZIP never
  // reaches the list and only FOO.ZIP counts.
  beyond.desc_len = 60000;
  std::string good = build_lora({file_entry("FOO.ZIP")});
  Case cases[] = {
      {"length puts the file out of step", good + build_lora({wrong_len, file_entry("NEXT.ZIP")}), fdb::kReadDamaged, 2},
      {"texts beyond the end", good + build_lora({beyond}), fdb::kReadDamaged, 1},
      {"record cut short", good + std::string(100, '\x01'), fdb::kReadDamaged, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count runs on across cases, so it is reset to make the 1 below belong to this case
    // alone.
    reset_run_error_count();
    put(c.bytes);
    ASSERT_TRUE(fa.open_area(kOpenRead));
    EXPECT_EQ(fa.read_area(), c.result);
    fa.close_area();
    EXPECT_EQ(entries().size(), c.entries);
    EXPECT_EQ(run_error_count(), 1);
    EXPECT_NE(env.errors().back().find("? [READ_AREA] Damaged file 'C:\\FDB\\$$$2.FDB' in area #2"), std::string::npos)
        << env.errors().back();
    // Emptied so that the next case counts only its own entries.
    fa.free_entries();
  }
}

// LoraBBS keeps long names; they are read and written back as they are.
TEST_F(LoraTest, NamesThatAreNoDosNamesAreKept) {
  // The names also fit the 31 characters of their field, the longest having 23, so the rewrite can
  // give back the same bytes.
  const std::string bytes = build_lora({file_entry("..\\..\\EVIL.EXE"), file_entry("A LONG FILE NAME.TAR.GZ"),
                                        file_entry("FOO.ZIP")});
  put(bytes);
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->name, "..\\..\\EVIL.EXE");
  EXPECT_EQ(v[0]->flags, 0);
  EXPECT_EQ(v[1]->name, "A LONG FILE NAME.TAR.GZ");
  EXPECT_EQ(v[2]->name, "FOO.ZIP");
  EXPECT_TRUE(env.errors().empty());
  save();
  EXPECT_EQ(file(), bytes);
}

TEST_F(LoraTest, AreaFileThatCannotBeOpenedEndsTheRun) {
  try {
    fa.open_area(kOpenRead);
    // Reached only if the open returns instead of throwing.
    FAIL() << "no abort";
  } catch (const RunAbort& a) {
    EXPECT_EQ(a.exit_code, 1);
  }
  // The line is logged before the throw, so the log tells why the run ended.
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0], "? [OPEN_AREA] Error opening 'C:\\FDB\\$$$2.FDB' - (No such file or directory)");

  // After the merge the area files are gone: a failed open is only a failure.
  fdb::set_lora_open_fatal(false);
  EXPECT_FALSE(fa.open_area(kOpenRead));
  EXPECT_EQ(env.errors().size(), 2u);
}

TEST_F(LoraTest, AreaFileIsNumberedByBbsAreaForRemoteAccess252) {
  env.cfg.body.set_bbs_type(3);
  // With BBS type 3 the file is numbered by the BBS area, so 17 is used and the area number 2 is
  // not.
  fa.area.set_bbs_area(17);
  env.box.write("FDB/$$$17.FDB", build_lora({file_entry("FOO.ZIP")}));
  ASSERT_EQ(load(), 0);
  ASSERT_NE(fa.head, nullptr);
  EXPECT_EQ(fa.head->name, "FOO.ZIP");
}

// The high words of the download count and of the kept word are the BBS's
// own: kept for entries read from a LoraBBS area, zero for the others.
TEST_F(LoraTest, HighWordsAreKeptForLoraEntriesOnly) {
  LoraEntry e = file_entry("FOO.ZIP");
  // The entry holds only the low word, 0x42; the high word 7 survives in the kept bytes.
  e.downloads = 0x00070042;
  e.word = 0xABCD1234;
  const std::string in = build_lora({e});
  put(in);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->downloads, 0x42);
  FileEntry* moved = new FileEntry(*fa.head);
  // Cleared so that the copy goes into the list as a single entry, without links taken from the
  // original.
  moved->next = moved->prev = nullptr;
  // The kept bytes are copied along, but they now count as another format's, so the writer does
  // not put them into the record.
  moved->kept_type = kFdbRemoteAccess;
  fa.append_entries(moved);
  save();
  const std::string out = file();
  // 268 + 23 + 8 = 299 bytes, so the second record starts at 299 and its keyword field at 499.
  const std::size_t one = 268 + e.description.size() + e.uploader.size();
  ASSERT_EQ(out.size(), 2 * one);
  EXPECT_EQ(out.substr(0, one), in);
  EXPECT_EQ(get32(out, one + 236), 0x42u);
  EXPECT_EQ(get32(out, one + 248), 0x1234u);
  EXPECT_EQ(out.substr(one + 200, 32), std::string(32, '\0'));  // no keyword text
}

TEST_F(LoraTest, TagIsCutToTheThirtyOneCharactersOfItsField) {
  const std::string tag(40, 'T');
  fa.area.set_lora_tag(tag);
  FileEntry* e = new FileEntry();
  e->name = "FOO.ZIP";
  e->description = "x";
  fa.append_entries(e);
  save();
  const std::string out = file();
  EXPECT_EQ(out.substr(4, 32), std::string(31, 'T') + std::string(1, '\0'));
  // The name field begins at offset 36, right after the tag's NUL, so an uncut tag of 40
  // characters would run into it.
  EXPECT_EQ(out.substr(36, 8), std::string("FOO.ZIP\0", 8));
}

}  // namespace
