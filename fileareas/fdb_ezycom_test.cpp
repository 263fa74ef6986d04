// Ezycom file databases: file names, reading, golden round trips, the
// description trim, FLCOUNT.BBS and damaged files.
#include <gtest/gtest.h>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

// Checks the Ezycom header and text files of an area, and the word for that area in FLCOUNT.BBS.
// Reading tests build both files with build_ezycom() and put(), then compare the entries after
// load(); writing tests fill the list with add(), call save() and look at the raw bytes. save()
// leaves the list in memory, so a test that starts a new list calls free_entries() first. The
// paths in put() and files() are those of area 7, set in the constructor.
class EzycomTest : public FdbAreaTest {
 protected:
  EzycomTest() {
    env.box.mkdir("FDB/AREA1");
    env.box.mkdir("FDB/AREA2");
    fa.area.set_area_name("Ezycom area");
    fa.area.set_storage_type(kFdbEzycom);
    fa.area_number = 7;
    // Ten areas make a rewritten FLCOUNT.BBS ten words long, 20 bytes. The file itself is not
    // created here, so a save() in a test that neither writes it nor allows its creation logs an
    // error line.
    env.cfg.set_count(kFileAreas, 10);
  }
  void put(const EzyFiles& f) {
    env.box.write("FDB/AREA1/FLH00007.BBS", f.hdr);
    env.box.write("FDB/AREA1/FLT00007.BBS", f.txt);
  }
  EzyFiles files() const { return {env.box.read("FDB/AREA1/FLH00007.BBS"), env.box.read("FDB/AREA1/FLT00007.BBS")}; }
  FileEntry* add(const char* name, const char* desc, std::uint16_t flags = 0) {
    FileEntry* e = new FileEntry();
    e->name = name;
    e->description = desc;
    e->flags = flags;
    fa.append_entries(e);
    return e;
  }
};

// The description takes 18 bytes in the text file with its NUL. It has no blanks or line end at
// its end, so trim_description() leaves it alone and it can be compared byte for byte after a
// rewrite.
EzyEntry file_entry(const std::string& name) {
  EzyEntry e;
  e.name = name;
  e.attr = 0x40;
  e.area = 7;
  e.size = 99999;
  e.file_date = dos_date(1997, 1, 2);
  e.upload_date = dos_date(2023, 12, 31);
  e.downloads = 12;
  e.last_dl_date = dos_date(2024, 3, 1);
  e.uploader = "Jane Roe";
  e.description = "Line one\rLine two";
  return e;
}

// Covers the three kinds of line that differ on reading: a plain file, a comment with an empty
// name, and a file whose attribute bit 0x02 must become kEntryLocked.
std::vector<EzyEntry> sample() {
  EzyEntry comment;
  comment.area = 7;
  comment.description = "=== Section";
  EzyEntry locked = file_entry("LOCKED.ARJ");
  locked.attr = 0x02;
  locked.last_dl_date = 0;
  return {file_entry("FOO.ZIP"), comment, locked};
}

TEST_F(EzycomTest, FilesOfArea150LieInAREA2) {
  // The directory number is (150 - 1) / 100 + 1 = 2, while area 7 gives 1. The file number is
  // padded to five digits.
  fa.area_number = 150;
  env.box.write("FDB/AREA2/FLH00150.BBS", "");
  env.box.write("FDB/AREA2/FLT00150.BBS", "");
  ASSERT_TRUE(fa.open_area(kOpenBackup));
  fa.close_area();
  EXPECT_TRUE(env.box.exists("FDB/AREA2/FLH00150.BAK"));
  EXPECT_TRUE(env.box.exists("FDB/AREA2/FLT00150.BAK"));
}

TEST_F(EzycomTest, ReadsEveryField) {
  put(build_ezycom(sample()));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  const FileEntry& e = *v[0];
  EXPECT_EQ(e.name, "FOO.ZIP");
  EXPECT_EQ(e.bbs_attr, 0x40);
  EXPECT_EQ(e.size, 99999);
  EXPECT_EQ(e.downloads, 12);
  EXPECT_EQ(e.uploader, "Jane Roe");
  EXPECT_EQ(e.description, "Line one\rLine two");
  EXPECT_EQ(e.desc_offset, 0);
  EXPECT_EQ(e.file_date.year(), 1997);
  EXPECT_EQ(e.file_date.hour(), 0);
  EXPECT_EQ(e.upload_date.day(), 31);
  EXPECT_EQ(e.last_dl_date.month(), 3);
  EXPECT_EQ(v[1]->flags, kEntryComment);
  EXPECT_EQ(v[2]->flags, kEntryLocked);
  // A stored date of 0 means no date, which a DateTime shows as year -1.
  EXPECT_EQ(v[2]->last_dl_date.year(), -1);
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(EzycomTest, UnchangedListIsWrittenBackByteForByte) {
  EzyFiles in = build_ezycom(sample());
  put(in);
  ASSERT_EQ(load(), 0);
  save();
  EzyFiles out = files();
  EXPECT_EQ(out.hdr, in.hdr);
  EXPECT_EQ(out.txt, in.txt);
}

TEST_F(EzycomTest, MissingDescriptionReadsAsCarriageReturn) {
  EzyEntry e = file_entry("FOO.ZIP");
  e.no_description = true;
  put(build_ezycom({e, file_entry("BAR.ZIP")}));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->description, "\r");
  EXPECT_EQ(fa.head->desc_offset, -1);
  // The carriage return that stands for a missing description is trimmed to nothing on writing.
  // The first entry therefore gets offset 0 and length 1 for a lone NUL instead of its old -1, and
  // the next description starts at 1.
  save();
  EzyFiles out = files();
  EXPECT_EQ(get32(out.hdr, 0), 0u);
  EXPECT_EQ(get16(out.hdr, 4), 1);
  EXPECT_EQ(get32(out.hdr, 128), 1u);
  // The length is given because the text holds NULs: 1 byte for the empty description and 18 for
  // the other.
  EXPECT_EQ(out.txt, std::string("\0Line one\rLine two\0", 19));
}

TEST_F(EzycomTest, DescriptionLosesTrailingBlanksAndOneLineEnd) {
  // Blanks and tabs at the end go first, then one CR, LF or CR LF, then the blanks before it. So
  // "Text \r\n" loses the line end as a pair and then the blank, but "a\r\r" loses only one CR.
  struct Case {
    const char* in;
    const char* stored;
  } cases[] = {
      {"Text \r\n", "Text"},
      {"Text\t \r", "Text"},
      {"a\rb\r", "a\rb"},
      {"a\r\r", "a\r"},
      {"x \n", "x"},
      {"  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    FileEntry* e = add("FOO.ZIP", c.in);
    save();
    EzyFiles out = files();
    EXPECT_EQ(out.txt, std::string(c.stored) + std::string(1, '\0'));
    EXPECT_EQ(get16(out.hdr, 4), std::string(c.stored).size() + 1);
    EXPECT_EQ(e->description, c.stored);  // trimmed in the entry itself
    // Without this the next case would write the entries of the earlier ones as well.
    fa.free_entries();
  }
}

TEST_F(EzycomTest, HeaderLineKeepsOnlyItsOffsetAreaAndText) {
  // For a header line ezycom_write() skips the name, size, uploader, dates and attribute, so the
  // uploader and size set here must not reach the file.
  FileEntry* h = add("", "\x08 Head", kEntryComment | kEntryHeader);
  h->uploader = "Not stored";
  h->size = 5;
  add("GONE.ZIP", "removed", kEntryRemoved);
  save();
  EzyFiles out = files();
  // One record is expected, as the removed entry leaves neither a header nor text. The two sevens
  // are different things: at 4 the text length, six characters and a NUL, and at 20 the area
  // number.
  std::string expect(128, '\0');
  put16(expect, 4, 7);
  put16(expect, 20, 7);
  EXPECT_EQ(out.hdr, expect);
  EXPECT_EQ(out.txt, std::string("\x08 Head\0", 7));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->flags, kEntryComment | kEntryHeader);
}

TEST_F(EzycomTest, FileCountGrowsFlcountToTheAreaCount) {
  // Two words are there already, 5 files for area 1 and 6 for area 2. They must stay as they are
  // while the file grows to ten words.
  env.box.write("FDB/FLCOUNT.BBS", std::string("\x05\x00\x06\x00", 4));
  add("A.ZIP", "a");
  add("", "comment", kEntryComment);
  add("B.ZIP", "b");
  add("C.ZIP", "c");
  add("D.ZIP", "removed", kEntryRemoved);
  save();
  std::string count = env.box.read("FDB/FLCOUNT.BBS");
  ASSERT_EQ(count.size(), 20u);
  EXPECT_EQ(get16(count, 0), 5);
  EXPECT_EQ(get16(count, 2), 6);
  // Word k belongs to area k + 1, so area 7 has index 6. Its count is 3, since the comment has no
  // name and the removed entry is not written.
  for (int k = 2; k < 10; ++k) EXPECT_EQ(get16(count, 2 * k), k == 6 ? 3 : 0) << k;

  fa.free_entries();
  add("", "only a comment", kEntryComment);
  add("", "\x08 and a header", kEntryComment | kEntryHeader);
  save();
  // Byte 12 is (7 - 1) * 2, the word of area 7. Comment and header lines have no name, so the
  // earlier 3 goes back to 0.
  EXPECT_EQ(get16(env.box.read("FDB/FLCOUNT.BBS"), 12), 0);
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(EzycomTest, MissingFlcountIsAnErrorOrCreatedWhenConfigured) {
  add("A.ZIP", "a");
  save();
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0], "? [WRITE_AREA] Unable to open 'C:\\FDB\\FLCOUNT.BBS' - (No such file or directory)");
  // The database itself is written.
  EXPECT_EQ(files().hdr.size(), 128u);

  // A missing FLCOUNT.BBS is created only with this setting on. The entry is still in the list, so
  // the second save() counts it again.
  env.cfg.body.set_create_missing_lists(1);
  save();
  EXPECT_EQ(env.log().back(), "[WRITE_AREA] Note - Creating 'C:\\FDB\\FLCOUNT.BBS'");
  std::string count = env.box.read("FDB/FLCOUNT.BBS");
  ASSERT_EQ(count.size(), 20u);
  EXPECT_EQ(get16(count, 12), 1);
}

TEST_F(EzycomTest, AreaBeyondTheConfiguredCountStillGetsItsWord) {
  // One byte is no whole word, so it is dropped before the file is filled with zeros. The area
  // number 7 is above the configured 2 and sets the length: 7 words, 14 bytes.
  env.box.write("FDB/FLCOUNT.BBS", std::string("\x05", 1));  // an odd byte
  env.cfg.set_count(kFileAreas, 2);
  add("A.ZIP", "a");
  save();
  std::string count = env.box.read("FDB/FLCOUNT.BBS");
  ASSERT_EQ(count.size(), 14u);
  EXPECT_EQ(get16(count, 12), 1);
}

TEST_F(EzycomTest, DamagedFiles) {
  EzyEntry outside = file_entry("OUT.ZIP");
  outside.offset = 1000000;
  EzyEntry negative = file_entry("NEG.ZIP");
  // Only -1 marks a missing description; any other negative offset is reported as damage. Both
  // read as a lone carriage return.
  negative.offset = -77;
  EzyEntry evil = file_entry("A:EVIL.COM");
  EzyEntry past_end = file_entry("PAST.ZIP");
  past_end.description = "Kept";
  EzyFiles f = build_ezycom({outside, negative, evil, file_entry("GOOD.ZIP"), past_end});
  // The offset is still good, so the record is reported but keeps its text.
  put16(f.hdr, 4 * 128 + 4, 900);  // PAST.ZIP's length runs past the end of the text file
  f.hdr += std::string(50, '\x7F');  // a header record cut short
  put(f);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  auto v = entries();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0]->description, "\r");
  EXPECT_EQ(v[1]->description, "\r");
  EXPECT_EQ(v[2]->name, "A:EVIL.COM");  // kept; no path is built from it unchecked
  EXPECT_EQ(v[2]->flags, 0);
  EXPECT_EQ(v[3]->name, "GOOD.ZIP");
  EXPECT_EQ(v[3]->description, "Line one\rLine two");
  EXPECT_EQ(v[4]->description, "Kept");
  // One line each for the offset too large, the negative offset, the length past the end and the
  // short last record. The odd name A:EVIL.COM gives none.
  EXPECT_EQ(env.errors().size(), 4u);
}

// Offset 34 and the bytes behind the uploader (71-127) are the BBS's own:
// kept for entries read from an Ezycom area, zero for the others.
TEST_F(EzycomTest, BytesTheSystemDoesNotHandleAreKeptForEzycomEntriesOnly) {
  EzyFiles in = build_ezycom({file_entry("FOO.ZIP"), file_entry("BAR.ZIP")});
  for (std::size_t r : {0u, 128u}) {
    in.hdr[r + 34] = '\x5A';
    for (std::size_t k = 71; k < 128; ++k) in.hdr[r + k] = static_cast<char>(k);
  }
  put(in);
  ASSERT_EQ(load(), 0);
  add("NEW.ZIP", "made here");
  // The copy takes the kept bytes with it, but the type set below says they came from another
  // system, so restore_bytes() must not put them into an Ezycom header.
  FileEntry* moved = new FileEntry(*fa.head);
  // The copied links still point into the list and have to be cleared before the entry is
  // appended.
  moved->next = moved->prev = nullptr;
  moved->kept_type = kFdbTelegard302;
  fa.append_entries(moved);
  save();
  const EzyFiles out = files();
  ASSERT_EQ(out.hdr.size(), 4u * 128);
  EXPECT_EQ(out.hdr.substr(0, 256), in.hdr);
  // Records 2 and 3 are the new entry and the copy. Bytes 71 to 127 are 57 bytes.
  for (std::size_t r : {2u, 3u}) {
    EXPECT_EQ(out.hdr[r * 128 + 34], '\0') << r;
    EXPECT_EQ(out.hdr.substr(r * 128 + 71, 57), std::string(57, '\0')) << r;
  }
}

TEST_F(EzycomTest, FlcountThatExistsButCannotBeOpenedIsNeverEmptied) {
  // With creation allowed, a failed open could be mistaken for a missing file. Only the error
  // not_found leads to creation, so a file that another handle holds with deny_all is reported and
  // left as it was.
  env.cfg.body.set_create_missing_lists(1);
  const std::string count("\x05\x00\x06\x00", 4);
  env.box.write("FDB/FLCOUNT.BBS", count);
  dos::File blocker;
  ASSERT_TRUE(blocker.open("C:\\FDB\\FLCOUNT.BBS", dos::Access::read_write, dos::Share::deny_all));
  add("A.ZIP", "a");
  save();
  blocker.close();
  EXPECT_EQ(env.box.read("FDB/FLCOUNT.BBS"), count);
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0].find("? [WRITE_AREA] Unable to open 'C:\\FDB\\FLCOUNT.BBS'"), 0u);
}

}  // namespace
