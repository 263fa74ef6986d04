// Concord file database: reading, golden round trips and damaged files.
#include <gtest/gtest.h>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures.h"

using namespace testing_support;

namespace {

// Checks that Concord header and text files are read into the right entries, that an unchanged
// list is written back byte for byte, and what becomes of damaged records and of values too long
// for their fields. A test either builds both files from ConcordEntry values with build_concord()
// and put() and then calls load(), or appends an entry itself and calls save(). It then looks at
// entries(), files() or the log. The list file AREA7 set in the constructor has to match the paths
// in put() and files().
class ConcordTest : public FdbAreaTest {
 protected:
  ConcordTest() {
    fa.area.set_area_name("Concord area");
    fa.area.set_storage_type(kFdbConcord);
    fa.area.set_list_file("AREA7");
    fa.area_number = 7;
  }
  void put(const ConcordFiles& f) {
    env.box.write("FDB/AREA7.HDR", f.hdr);
    env.box.write("FDB/AREA7.TXT", f.txt);
  }
  ConcordFiles files() const { return {env.box.read("FDB/AREA7.HDR"), env.box.read("FDB/AREA7.TXT")}; }
};

// The name field is eleven characters without a dot: eight of name padded with blanks, then three
// of extension. The attribute 0x8001 sets the highest and lowest bit, so a read of only one byte
// would show.
ConcordEntry file_entry() {
  ConcordEntry e;
  e.name_field = "FOO     ZIP";
  e.size = 4242;
  e.date = dos_date(1997, 8, 9);
  e.time = dos_time(10, 11, 12);
  e.downloads = 3;
  e.attr = 0x8001;
  e.description = "A file\r\nwith two lines";
  e.uploader = "Jane Roe";
  e.last_dl_date = dos_date(2003, 4, 5);
  e.word = 0xCAFE;
  return e;
}

std::vector<ConcordEntry> sample() {
  ConcordEntry readme = file_entry();
  readme.name_field = "README     ";
  readme.description = "";
  readme.uploader = "";
  ConcordEntry one = file_entry();
  // The extension stands at the right of its three characters, so C is the eleventh character. It
  // must read as A.C and go back to the same place.
  one.name_field = "A         C";
  // Only the text is set, because concord_write() fills in no name, size, upload date or counter
  // for a header line.
  ConcordEntry header;
  header.description = "\x08Header";
  ConcordEntry comment;
  comment.name_field = "           ";  // a comment line gets a blank name field
  comment.description = "Just a comment";
  comment.uploader = "Sysop";
  return {file_entry(), readme, header, comment, one};
}

TEST_F(ConcordTest, ReadsEveryField) {
  put(build_concord(sample()));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 5u);
  const FileEntry& e = *v[0];
  EXPECT_EQ(e.name, "FOO.ZIP");
  EXPECT_EQ(e.size, 4242);
  EXPECT_EQ(e.downloads, 3);
  EXPECT_EQ(e.bbs_attr, 0x8001);
  EXPECT_EQ(e.desc_offset, 0);
  EXPECT_EQ(e.description, "A file\r\nwith two lines");
  EXPECT_EQ(e.uploader, "Jane Roe");
  EXPECT_EQ(e.bbs_word, 0xCAFE);
  EXPECT_EQ(e.upload_date.year(), 1997);
  EXPECT_EQ(e.upload_date.minute(), 11);
  // Upload and file date are one stored value.
  EXPECT_EQ(e.file_date.unix_time(), e.upload_date.unix_time());
  EXPECT_EQ(e.last_dl_date.year(), 2003);
  // The text block holds a date word for the last download but no time, so the reader passes 0 for
  // the time.
  EXPECT_EQ(e.last_dl_date.hour(), 0);
  // An empty extension leaves the dot at the end of the name.
  EXPECT_EQ(v[1]->name, "README.");
  EXPECT_EQ(v[1]->description, "");
  EXPECT_EQ(v[2]->flags, kEntryComment | kEntryHeader);
  EXPECT_EQ(v[3]->flags, kEntryComment);
  EXPECT_EQ(v[3]->uploader, "Sysop");
  EXPECT_EQ(v[4]->name, "A.C");
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(ConcordTest, UnchangedListIsWrittenBackByteForByte) {
  ConcordFiles in = build_concord(sample());
  put(in);
  ASSERT_EQ(load(), 0);
  save();
  ConcordFiles out = files();
  EXPECT_EQ(out.hdr, in.hdr);
  EXPECT_EQ(out.txt, in.txt);
}

TEST_F(ConcordTest, LastDownloadTimeIsLostAndRemovedEntriesDrop) {
  put(build_concord(sample()));
  ASSERT_EQ(load(), 0);
  fa.head->last_dl_date.set_fields(2010, 1, 2, 3, 4, 6);
  fa.head->next->flags |= kEntryRemoved;
  save();
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]->last_dl_date.day(), 2);
  EXPECT_EQ(v[0]->last_dl_date.hour(), 0);
  EXPECT_EQ(v[1]->flags, kEntryComment | kEntryHeader);
  EXPECT_EQ(v[3]->name, "A.C");
  // Blocks follow each other without gaps.
  EXPECT_EQ(v[1]->desc_offset, static_cast<std::int32_t>(23 + 9 + 4));
}

// --- damaged files ---------------------------------------------------------

TEST_F(ConcordTest, LongTextsAreReadWholeAndTheBlockStaysInStep) {
  // With their NULs the texts take 3001 and 101 bytes, so the date and word lie at 3102 and the
  // next block at 3106. A part read from the wrong place would show in the word, the date or the
  // second description.
  ConcordEntry big = file_entry();
  big.description = std::string(3000, 'd');
  big.uploader = std::string(100, 'u');
  put(build_concord({big, file_entry()}));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->description, std::string(3000, 'd'));
  EXPECT_EQ(v[0]->uploader, std::string(100, 'u'));
  EXPECT_EQ(v[0]->bbs_word, 0xCAFE);
  EXPECT_EQ(v[0]->last_dl_date.year(), 2003);
  EXPECT_EQ(v[1]->description, "A file\r\nwith two lines");
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(ConcordTest, BlocksOutsideTheTextFileGiveAnErrorLineAndNoText) {
  ConcordFiles f = build_concord({file_entry(), file_entry()});
  // Byte 23 of a header record holds the block offset. As a signed number this is -256, so no text
  // is read, but the name still comes from the header.
  put32(f.hdr, 23, 0xFFFFFF00u);     // negative offset
  // This block starts inside the file, so it is reported and its text is read all the same. Only
  // the first six characters are checked below.
  put16(f.hdr, 30 + 27, 60000);      // description length past the end
  put(f);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->description, "");
  EXPECT_EQ(v[0]->uploader, "");
  EXPECT_EQ(v[0]->name, "FOO.ZIP");
  EXPECT_EQ(v[1]->description.substr(0, 6), "A file");
  EXPECT_EQ(env.errors().size(), 2u);
}

TEST_F(ConcordTest, RecordCutShortEndsTheReadWithAnErrorLine) {
  ConcordFiles f = build_concord({file_entry(), file_entry()});
  // The second record has 29 of its 30 bytes. The reader stops before it makes an entry for a
  // short record, so one entry is left.
  f.hdr.resize(30 + 29);
  put(f);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  EXPECT_EQ(entries().size(), 1u);
  auto err = env.errors();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("AREA7.HDR"), std::string::npos);
}

TEST_F(ConcordTest, NameFieldThatIsNoDosNameIsKept) {
  ConcordEntry e = file_entry();
  e.name_field = "..\\X    ZIP";
  put(build_concord({e}));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->name, "..\\X.ZIP");
  EXPECT_EQ(fa.head->flags, 0);
  EXPECT_TRUE(env.errors().empty());
}

}  // namespace

namespace {

// What the Concord records cannot hold is cut with a note: a name beyond
// 8.3, an uploader beyond what its length byte counts.
TEST_F(ConcordTest, WhatTheRecordCannotHoldIsCutWithANote) {
  auto* e = new FileEntry();
  e->name = "LONGFILENAME.ZIP";
  e->uploader = std::string(300, 'u');
  e->description = "Text";
  fa.append_entries(e);
  save();
  const std::vector<std::string> log = env.log();
  ASSERT_GE(log.size(), 2u);
  // The stem has twelve characters and its field eight; the 11 in the note is eight plus three of
  // extension. concord_write() checks the name before the uploader, which fixes the order of the
  // two notes.
  EXPECT_EQ(log[log.size() - 2], "[WRITE_AREA] Note - the name of 'LONGFILENAME.ZIP' in area #7 is cut to 11 characters");
  EXPECT_EQ(log.back(), "[WRITE_AREA] Note - the uploader of 'LONGFILENAME.ZIP' in area #7 is cut to 254 characters");
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->name, "LONGFILE.ZIP");
  // The length byte counts the NUL, so 254 characters are stored as 255, the most a byte can hold.
  EXPECT_EQ(fa.head->uploader, std::string(254, 'u'));
  EXPECT_TRUE(env.errors().empty());
}

}  // namespace
