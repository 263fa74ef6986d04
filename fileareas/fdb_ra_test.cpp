// RemoteAccess file database: reading, golden round trips and damaged files.
#include <gtest/gtest.h>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "testing/fdb_fixtures.h"

using namespace testing_support;

namespace {

class RaTest : public FdbAreaTest {
 protected:
  RaTest() {
    fa.area.set_area_name("Test area");
    fa.area.set_storage_type(kFdbRemoteAccess);
    fa.area_number = 1;
  }
  void put(const RaFiles& f) {
    env.box.write("FDB/HDR/FDB1.HDR", f.hdr);
    env.box.write("FDB/IDX/FDB1.IDX", f.idx);
    env.box.write("FDB/TXT/FDB1.TXT", f.txt);
  }
  RaFiles files() const {
    return {env.box.read("FDB/HDR/FDB1.HDR"), env.box.read("FDB/IDX/FDB1.IDX"), env.box.read("FDB/TXT/FDB1.TXT")};
  }
};

RaEntry full_file() {
  RaEntry e;
  e.name = "FOO.ZIP";
  e.size = 123456;
  e.uploader = "John Doe";
  e.upload_date = dos_date(1999, 12, 31);
  e.upload_time = dos_time(23, 58, 30);
  e.file_date = dos_date(1998, 2, 3);
  e.file_time = dos_time(4, 5, 6);
  e.last_dl_date = dos_date(2001, 6, 7);
  e.last_dl_time = dos_time(8, 9, 10);
  e.downloads = 77;
  e.attr = 0x20;
  e.text = "Kept text";
  e.keywords = {"ALPHA", "", "GAMMA", "", "EPSILON"};
  e.word = 0xBEEF;
  e.index_values = {1, -2, 3, 0x7FFFFFFF, 5};
  e.description = "First line\r\nSecond line\r\n";
  return e;
}

std::vector<RaEntry> sample() {
  RaEntry comment;
  comment.description = "--- A comment without a line end";
  RaEntry header;
  header.description = "\x08 Header line";
  RaEntry locked;
  locked.name = "BAR.TXT";
  locked.size = 5;
  locked.attr = 0x10;
  locked.upload_date = dos_date(2024, 2, 29);
  locked.file_date = dos_date(2024, 2, 29);
  locked.description = "Locked file\r\n";
  return {full_file(), comment, header, locked};
}

TEST_F(RaTest, ReadsEveryField) {
  put(build_ra(sample()));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(fa.tail, v[3]);
  const FileEntry& e = *v[0];
  EXPECT_EQ(e.name, "FOO.ZIP");
  EXPECT_EQ(e.size, 123456);
  EXPECT_EQ(e.uploader, "John Doe");
  EXPECT_EQ(fdb::ra_text(e), "Kept text");
  EXPECT_EQ(fdb::ra_keyword(e, 0), "ALPHA");
  EXPECT_EQ(fdb::ra_keyword(e, 2), "GAMMA");
  EXPECT_EQ(fdb::ra_keyword(e, 4), "EPSILON");
  EXPECT_EQ(e.downloads, 77);
  EXPECT_EQ(e.bbs_attr, 0x20);
  EXPECT_EQ(e.bbs_word, 0xBEEF);
  EXPECT_EQ(e.index_values[1], -2);
  EXPECT_EQ(e.index_values[3], 0x7FFFFFFF);
  EXPECT_EQ(e.desc_offset, 0);
  EXPECT_EQ(e.description, "First line\r\nSecond line\r\n");
  EXPECT_EQ(e.upload_date.year(), 1999);
  EXPECT_EQ(e.upload_date.second(), 30);
  EXPECT_EQ(e.file_date.month(), 2);
  EXPECT_EQ(e.file_date.hour(), 4);
  EXPECT_EQ(e.last_dl_date.day(), 7);
  EXPECT_EQ(e.flags, 0);
  EXPECT_EQ(v[1]->flags, kEntryComment);
  EXPECT_EQ(v[1]->description, "--- A comment without a line end");
  EXPECT_EQ(v[2]->flags, kEntryComment | kEntryHeader);
  EXPECT_EQ(v[3]->flags, kEntryLocked);
  EXPECT_EQ(v[3]->desc_offset, 26 + 33 + 14);
  // Dates the record leaves zero stay unset.
  EXPECT_EQ(v[3]->last_dl_date.year(), -1);
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(RaTest, UnchangedListIsWrittenBackByteForByte) {
  RaFiles in = build_ra(sample());
  put(in);
  ASSERT_EQ(load(), 0);
  save();
  RaFiles out = files();
  EXPECT_EQ(out.hdr, in.hdr);
  EXPECT_EQ(out.idx, in.idx);
  EXPECT_EQ(out.txt, in.txt);
  EXPECT_FALSE(env.box.exists("FDB/HDR/FDB1.HDR.$$$"));
}

TEST_F(RaTest, MissingDescriptionReadsAsLineEndAndGetsARealOffset) {
  RaEntry a = full_file();
  a.no_description = true;
  RaEntry b = full_file();
  b.name = "NEXT.ZIP";
  b.description = "Next";  // a file description without CR LF
  put(build_ra({a, b}));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->description, "\r\n");
  EXPECT_EQ(fa.head->desc_offset, -1);
  save();
  RaFiles out = files();
  EXPECT_EQ(out.txt, std::string("\r\n\0Next\r\n\0", 10));
  EXPECT_EQ(get32(out.hdr, 170), 0u);
  EXPECT_EQ(get32(out.hdr, 194 + 170), 3u);
  EXPECT_EQ(get32(out.idx, 41 + 37), 3u);
}

TEST_F(RaTest, RemovedEntryDisappearsAndNeighboursKeepOrder) {
  std::vector<RaEntry> s = sample();
  put(build_ra(s));
  ASSERT_EQ(load(), 0);
  fa.head->flags |= kEntryRemoved;
  save();
  s.erase(s.begin());
  RaFiles want = build_ra(s);
  RaFiles out = files();
  EXPECT_EQ(out.hdr, want.hdr);
  EXPECT_EQ(out.idx, want.idx);
  EXPECT_EQ(out.txt, want.txt);
}

TEST_F(RaTest, HeaderLineIsWrittenAsDescriptionOnly) {
  RaEntry named = full_file();
  put(build_ra({named}));
  ASSERT_EQ(load(), 0);
  fa.head->flags |= kEntryHeader;  // as a task makes one
  fa.head->name.clear();
  fa.head->description = "\x08Header";
  save();
  RaFiles out = files();
  EXPECT_EQ(out.hdr.substr(0, 170), std::string(170, '\0'));
  EXPECT_EQ(out.idx.substr(0, 37), std::string(37, '\0'));
  EXPECT_EQ(out.txt, std::string("\x08Header\0", 8));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->flags, kEntryComment | kEntryHeader);
}

TEST_F(RaTest, BackspaceInAFileDescriptionDoesNotMakeAHeaderLine) {
  RaEntry e = full_file();
  e.description = "Odd \x08 text\r\n";
  RaFiles in = build_ra({e});
  put(in);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->flags, 0);
  save();
  EXPECT_EQ(files().hdr, in.hdr);
}

TEST_F(RaTest, InvalidDatesStayUnsetAndAreWrittenAsZero) {
  RaEntry e = full_file();
  e.upload_date = dos_date(2000, 13, 1);  // month 13
  e.file_date = dos_date(2001, 2, 29);    // no such day
  e.last_dl_time = dos_time(25, 0, 0);    // hour 25
  put(build_ra({e}));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->upload_date.year(), -1);
  EXPECT_EQ(fa.head->file_date.year(), -1);
  EXPECT_EQ(fa.head->last_dl_date.year(), -1);
  save();
  RaFiles out = files();
  for (std::size_t off : {57, 59, 61, 63, 65, 67}) EXPECT_EQ(get16(out.hdr, off), 0) << off;
}

// Every name the BBS listed is kept as it was read, upper-cased, and
// written back; the tasks that build paths check the names themselves.
TEST_F(RaTest, NamesThatAreNotPlainDosNamesAreKept) {
  const char* bad[] = {"..", "C:FOO.ZIP", "A\\B.ZIP", "DIR/X.ZIP", "LONGFILENAME", "A.ZIPX", "*.ZIP"};
  std::vector<RaEntry> list;
  for (const char* n : bad) {
    RaEntry e = full_file();
    e.name = n;
    e.description = std::string("desc of ") + n;
    list.push_back(e);
  }
  list.push_back(full_file());
  put(build_ra(list));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), std::size(bad) + 1);
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_EQ(v[i]->name, bad[i]);
    EXPECT_EQ(v[i]->flags, 0) << bad[i];
    EXPECT_EQ(v[i]->description, std::string("desc of ") + bad[i]);
  }
  EXPECT_EQ(v.back()->name, "FOO.ZIP");
  EXPECT_TRUE(env.errors().empty());
  save();
  ASSERT_EQ(load(), 0);
  v = entries();
  ASSERT_EQ(v.size(), std::size(bad) + 1);
  for (std::size_t i = 0; i < std::size(bad); ++i) EXPECT_EQ(v[i]->name, bad[i]);
}

TEST_F(RaTest, LowerCaseNamesAreUpperCased) {
  RaEntry e = full_file();
  e.name = "foo.zip";
  put(build_ra({e}));
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->name, "FOO.ZIP");
}

// --- damaged files ---------------------------------------------------------

TEST_F(RaTest, RecordCutShortEndsTheReadWithAnErrorLine) {
  RaFiles f = build_ra({full_file(), full_file()});
  f.hdr.resize(194 + 100);
  put(f);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  ASSERT_EQ(entries().size(), 1u);
  auto err = env.errors();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("FDB1.HDR"), std::string::npos);
  EXPECT_NE(err[0].find("cut short"), std::string::npos);
}

TEST_F(RaTest, DescriptionOffsetsOutsideTheTextFileGiveNoText) {
  for (std::uint32_t bad : {100000u, 0x80000000u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(bad);
    RaFiles f = build_ra({full_file(), full_file()});
    put32(f.hdr, 170, bad);
    put(f);
    ASSERT_EQ(load(), fdb::kReadDamaged);
    auto v = entries();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->description, "\r\n");
    EXPECT_EQ(v[1]->description, "First line\r\nSecond line\r\n");
    fa.free_entries();
  }
  EXPECT_EQ(env.errors().size(), 3u);
}

TEST_F(RaTest, LengthBytesBeyondTheirFieldsAreClamped) {
  RaFiles f = build_ra({full_file(), full_file()});
  f.hdr[21] = static_cast<char>(255);  // uploader
  f.hdr[72] = static_cast<char>(200);  // text field
  f.hdr[88] = static_cast<char>(255);  // first keyword
  f.hdr[194] = static_cast<char>(13);  // name of the second record
  put(f);
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->uploader.size(), 35u);
  EXPECT_EQ(fdb::ra_text(*v[0]).size(), 15u);
  EXPECT_EQ(fdb::ra_keyword(*v[0], 0).size(), 15u);
  EXPECT_EQ(fdb::ra_keyword(*v[0], 1), "");
  EXPECT_EQ(v[0]->size, 123456);
  // A name whose length runs into the padding of its field takes the field.
  EXPECT_EQ(v[1]->name.size(), 12u);
  EXPECT_EQ(v[1]->flags, 0);
  EXPECT_EQ(v[1]->description, "First line\r\nSecond line\r\n");
}

TEST_F(RaTest, ShortIndexIsReportedOnceAndReadsAsZero) {
  RaFiles f = build_ra({full_file(), full_file(), full_file()});
  f.idx.resize(41 + 20);
  put(f);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->index_values[0], 1);
  EXPECT_EQ(v[1]->index_values[0], 0);
  EXPECT_EQ(v[2]->index_values[0], 0);
  auto err = env.errors();
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find("FDB1.IDX"), std::string::npos);
}

// A description is read whole, also beyond 2048 bytes; one without its NUL
// ends with the file, and only past the longest text a reader takes is it
// cut, with a note.
TEST_F(RaTest, DescriptionWithoutNulIsReadToTheEndOfTheFile) {
  RaEntry e = full_file();
  RaFiles f = build_ra({e});
  f.txt = std::string(5000, 'x');
  put(f);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->description.size(), 5000u);
  f.txt = std::string(fdb::kMaxText + 10, 'x');
  put(f);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->description.size(), fdb::kMaxText);
  EXPECT_TRUE(env.errors().empty());
  EXPECT_NE(env.log().back().find("[READ_AREA] Note - the description of record 1 in area #1 is cut"),
            std::string::npos)
      << env.log().back();
}

// The texts are read forward through large blocks of the text file; texts
// that lie elsewhere must read as they always did: out of entry order,
// overlapping another, reaching past a block, jumping far ahead, without a
// NUL (cut at kMaxText), and running to the end of the file.
TEST_F(RaTest, TextsInAnyOrderReadAsTheBytesAtTheirOffsets) {
  constexpr std::size_t kFile = 900 * 1024;
  std::string txt(kFile, '\0');
  for (std::size_t i = 0; i < kFile; ++i) txt[i] = static_cast<char>('A' + (i * 7 + i / 13) % 26);
  // NULs scattered so that texts end at many lengths.
  for (std::size_t i = 97; i < kFile; i += 97 + (i % 1013)) txt[i] = '\0';
  // A stretch without NUL longer than the longest text, across the block
  // boundaries at 256 KB and 512 KB.
  for (std::size_t i = 250 * 1024; i < 340 * 1024; ++i)
    if (txt[i] == '\0') txt[i] = 'z';
  const std::int64_t end = static_cast<std::int64_t>(kFile);
  std::vector<std::int64_t> offsets;
  for (std::int64_t o = 0; o < 200 * 1024; o += 1500) offsets.push_back(o);  // in order
  offsets.insert(offsets.end(), {100, 98, 0, 150 * 1024 + 3});                // backwards, overlapping
  offsets.insert(offsets.end(), {250 * 1024, 255 * 1024 + 1, 262144 - 1, 262144, 300 * 1024});  // long texts
  offsets.insert(offsets.end(), {800 * 1024, 120 * 1024, 600 * 1024, 800 * 1024 + 50});  // jumps both ways
  offsets.insert(offsets.end(), {end - 1, end - 70000, end - 5, 1});                      // to the end
  txt[kFile - 1] = 'q';  // the last text has no NUL
  std::vector<RaEntry> list(offsets.size(), full_file());
  RaFiles f = build_ra(list);
  for (std::size_t i = 0; i < offsets.size(); ++i)
    put32(f.hdr, i * 194 + 170, static_cast<std::uint32_t>(offsets[i]));
  f.txt = txt;
  put(f);
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), offsets.size());
  std::size_t cut = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    SCOPED_TRACE(offsets[i]);
    const std::size_t at = static_cast<std::size_t>(offsets[i]);
    std::size_t len = 0;
    while (len < fdb::kMaxText && at + len < kFile && txt[at + len] != '\0') ++len;
    if (len == fdb::kMaxText && at + len < kFile && txt[at + len] != '\0') ++cut;
    EXPECT_EQ(v[i]->description, txt.substr(at, len));
  }
  EXPECT_GT(cut, 0u);
  std::size_t notes = 0;
  for (const std::string& line : env.log())
    if (line.find("is cut to 65535 bytes") != std::string::npos) ++notes;
  EXPECT_EQ(notes, cut);
  EXPECT_TRUE(env.errors().empty());
}

// The BBS's own bytes of a header (the file CRC at 17, the 20 bytes at 174,
// the text field and the keywords) come back as they were read; an entry
// made by the system, one moved in from another storage type and a header
// line get zeros there.
TEST_F(RaTest, BytesTheSystemDoesNotHandleAreKeptForRemoteAccessEntriesOnly) {
  RaFiles in = build_ra({full_file(), full_file()});
  for (std::size_t r : {0u, 194u}) {
    put32(in.hdr, r + 17, 0xDEADBEEF);
    for (std::size_t k = 0; k < 20; ++k) in.hdr[r + 174 + k] = static_cast<char>(0xA0 + k);
  }
  in.hdr[72 + 12] = 'Z';  // a byte behind the end of the text field's text
  put(in);
  ASSERT_EQ(load(), 0);

  FileEntry* made = new FileEntry();
  made->name = "NEW.ZIP";
  made->description = "New\r\n";
  FileEntry* moved = new FileEntry(*fa.head);
  moved->next = moved->prev = nullptr;
  moved->kept_type = kFdbEzycom;  // as if it came from an Ezycom area
  FileEntry* header = new FileEntry(*fa.head);
  header->next = header->prev = nullptr;
  header->name.clear();
  header->description = "\x08 Header";
  header->flags = kEntryComment | kEntryHeader;
  made->next = moved;
  moved->next = header;
  fa.append_entries(made);
  save();

  const std::string hdr = files().hdr;
  ASSERT_EQ(hdr.size(), 5u * 194);
  EXPECT_EQ(hdr.substr(0, 2 * 194), in.hdr);
  for (std::size_t r = 2; r < 5; ++r) {
    SCOPED_TRACE(r);
    const std::string rec = hdr.substr(r * 194, 194);
    EXPECT_EQ(get32(rec, 17), 0u);
    EXPECT_EQ(rec.substr(72, 96), std::string(96, '\0'));
    EXPECT_EQ(rec.substr(174, 20), std::string(20, '\0'));
  }
  // The moved entry keeps its own fields.
  EXPECT_EQ(get32(hdr, 3 * 194 + 13), 123456u);
}

}  // namespace

namespace {

// REPLACE.CTL names uploaders one to a line; an uploader is replaced only
// by a line naming it whole, so parts of a listed name are left alone.
TEST_F(RaTest, ReplaceCtlMatchesWholeNames) {
  env.cfg.body.set_sysop_name("Sysop");
  env.cfg.body.set_replace_uploader(1);
  env.box.write("TEV/REPLACE.CTL", "Ed Smith\r\n  guest  \r\nVISITOR");
  std::vector<RaEntry> list;
  const char* uploaders[] = {"Ed", "E", "ed smith", "Guest", "Guests", "Smith", "visitor", "Visitors"};
  for (const char* u : uploaders) {
    RaEntry e = full_file();
    e.uploader = u;
    list.push_back(e);
  }
  put(build_ra(list));
  ASSERT_EQ(load(), 0);
  save();
  ASSERT_EQ(load(), 0);
  std::vector<std::string> got;
  for (FileEntry* e : entries()) got.push_back(e->uploader);
  EXPECT_EQ(got, (std::vector<std::string>{"Ed", "E", "Sysop", "Sysop", "Guests", "Smith", "Sysop", "Visitors"}));
}

}  // namespace

namespace {

// An entry from a database that holds more (a LoraBBS uploader, a long
// name) loses only what the header cannot hold, with a note.
TEST_F(RaTest, WhatTheHeaderCannotHoldIsCutWithANote) {
  auto* e = new FileEntry();
  e->name = "A LONG FILE NAME.ZIP";
  e->uploader = std::string(50, 'u');
  e->description = "Text\r\n";
  fa.append_entries(e);
  save();
  const std::vector<std::string> log = env.log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "[WRITE_AREA] Note - the name of 'A LONG FILE NAME.ZIP' in area #1 is cut to 12 characters");
  EXPECT_EQ(log.back(), "[WRITE_AREA] Note - the uploader of 'A LONG FILE NAME.ZIP' in area #1 is cut to 35 characters");
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->uploader, std::string(35, 'u'));
  EXPECT_TRUE(env.errors().empty());
}

}  // namespace
