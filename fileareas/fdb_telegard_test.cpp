// Telegard 3.02 and 3.09g file databases and the Tgfdb description lines:
// splitting, record layouts, golden round trips and damaged files.
#include <gtest/gtest.h>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "fileareas/tgfdb.h"
#include "testing/fdb_fixtures_more.h"

using namespace testing_support;

namespace {

// Lines count from 1, and the probes at 0 and one past the end must give null. The text arrives as
// a C string, so it ends at its first zero byte.
std::vector<std::string> lines_of(const char* text) {
  Tgfdb t(text);
  std::vector<std::string> out;
  for (int n = 1; n <= t.line_count(); ++n) out.push_back(t.line_at(n));
  EXPECT_EQ(t.line_at(0), nullptr);
  EXPECT_EQ(t.line_at(t.line_count() + 1), nullptr);
  return out;
}

// Each case pairs a text with the lines it must split into. The wrapped one has 60 characters: the
// first line takes 45, its closing blank at index 44, and the second starts on that same blank,
// which gives it 60 - 44 = 16.
TEST(TgfdbTest, SplitsIntoLinesOfAtMost45) {
  std::string words;
  for (int i = 0; i < 12; ++i) words += "word ";  // 60 characters
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "w" + std::to_string(i) + "\n";
  const std::string full(45, 'f');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", {}},
      {"no blanks", std::string(100, 'x'), {std::string(45, 'x'), std::string(45, 'x'), std::string(10, 'x')}},
      // The blank that ends a line begins the next one too.
      {"wrapped at the last blank", words, {"word word word word word word word word word ", " word word word "}},
      {"line breaks kept", "a\nb\rc", {"a", "b", "c"}},
      {"CR LF is one line end", "a\r\nb\r\n", {"a", "b"}},
      {"LF CR is two", "a\n\rb", {"a", "", "b"}},
      {"a full line ends at its line end", full + "\n" + "next", {full, "next"}},
      {"a full line ends at its CR LF", full + "\r\n" + "next", {full, "next"}},
      {"a full line and an empty one", full + "\n\n" + "next", {full, "", "next"}},
      {"30 lines keep 26", thirty, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = lines_of(c.text.c_str());
    // The table leaves the lines of this case empty, so it is checked by hand: the text counts
    // from w0, which makes w25 the 26th and last line kept.
    if (std::string(c.what) == "30 lines keep 26") {
      ASSERT_EQ(got.size(), 26u);
      EXPECT_EQ(got[25], "w25");
      continue;
    }
    EXPECT_EQ(got, c.lines);
  }
  EXPECT_EQ(Tgfdb(nullptr).line_count(), 0);
}

class TelegardTest : public FdbAreaTest {
 protected:
  TelegardTest() {
    env.box.mkdir("TG");
    fa.area.set_area_name("Telegard area");
    fa.area.set_list_file("C:\\TG\\GAMES");
    fa.area_number = 4;
  }
  void use(FileBaseType t) { fa.area.set_storage_type(t); }
  // The area takes the new entry over and free_entries() deletes it, so the returned pointer is
  // good only until then. Changes made through it before save() are written.
  FileEntry* add(const char* name, const std::string& desc, std::uint16_t flags = 0) {
    FileEntry* e = new FileEntry();
    e->name = name;
    e->description = desc;
    e->flags = flags;
    fa.append_entries(e);
    return e;
  }
  std::string read(const char* ext) const { return env.box.read(std::string("TG/GAMES.") + ext); }
};

TgEntry file_entry(const std::string& name, std::vector<std::string> lines) {
  TgEntry e;
  e.name = name;
  e.lines = std::move(lines);
  e.size = 31337;
  e.upload_date = unix_of(2024, 1, 15);
  e.file_date = unix_of(1995, 6, 7, 8, 9, 10);
  e.last_dl_date = unix_of(2024, 3, 4);
  e.attr = 12;
  e.word = 0x5150;
  e.downloads = 3;
  e.uploader = "Sysop";
  e.carry_a = 0x01020304;
  return e;
}

// A line that fills its field: 45 characters, blanks inside.
const std::string kFullLine = "Forty-five characters fill this line to the e";

// Covers the layouts that differ in 3.02: eight lines need a chain of two extension records (1
// line in the main record, then 5 and 2), one line needs none and two lines need one.
std::vector<TgEntry> sample() {
  TgEntry comment;
  comment.lines = {"--- Section ---"};
  return {file_entry("FOO.C", {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"}), comment,
          file_entry("README", {kFullLine}),
          file_entry("BAR.ZIP", {"a", "b"})};
}

TEST_F(TelegardTest, Reads302Records) {
  use(kFdbTelegard302);
  Tg302Files f = build_tg302(sample());
  env.box.write("TG/GAMES.FB", f.fb);
  env.box.write("TG/GAMES.FBE", f.fbe);
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 4u);
  const FileEntry& e = *v[0];
  EXPECT_EQ(e.name, "FOO.C");
  EXPECT_EQ(e.description, "One\nTwo\nThree\nFour\nFive\nSix\nSeven\nEight\n");
  EXPECT_EQ(e.size, 31337);
  EXPECT_EQ(e.upload_date.day(), 15);
  EXPECT_EQ(e.file_date.year(), 1995);
  EXPECT_EQ(e.file_date.second(), 10);
  EXPECT_EQ(e.last_dl_date.month(), 3);
  EXPECT_EQ(e.bbs_attr, 12);
  EXPECT_EQ(e.bbs_word, 0x5150);
  EXPECT_EQ(e.downloads, 3);
  EXPECT_EQ(e.uploader, "Sysop");
  EXPECT_EQ(e.carry_a, 0x01020304);
  EXPECT_EQ(v[1]->flags, kEntryComment);
  EXPECT_EQ(v[1]->description, "--- Section ---\n");
  EXPECT_EQ(v[2]->name, "README");
  EXPECT_EQ(v[3]->description, "a\nb\n");
  EXPECT_TRUE(env.errors().empty());
}

// Loading and saving without a change must be lossless in both files of a database. The list is
// freed between the blocks because they share one area object, which would otherwise still hold
// the 3.02 entries.
TEST_F(TelegardTest, UnchangedListsAreWrittenBackByteForByte) {
  {
    SCOPED_TRACE("3.02");
    use(kFdbTelegard302);
    Tg302Files in = build_tg302(sample());
    env.box.write("TG/GAMES.FB", in.fb);
    env.box.write("TG/GAMES.FBE", in.fbe);
    ASSERT_EQ(load(), 0);
    save();
    EXPECT_EQ(read("FB"), in.fb);
    EXPECT_EQ(read("FBE"), in.fbe);
    fa.free_entries();
  }
  {
    SCOPED_TRACE("3.09g");
    use(kFdbTelegard309);
    Tg309Files in = build_tg309(sample());
    env.box.write("TG/GAMES.FA", in.fa);
    env.box.write("TG/GAMES.FAD", in.fad);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(fa.head->description, "One\rTwo\rThree\rFour\rFive\rSix\rSeven\rEight\r");
    save();
    EXPECT_EQ(read("FA"), in.fa);
    EXPECT_EQ(read("FAD"), in.fad);
  }
}

// Seven lines split as 1 + 5 + 1, so SEVEN.TXT takes extension records 0 and 1, ONE.TXT takes none
// and NEXT.TXT takes record 2. That makes three records of 145 bytes and three of 257.
TEST_F(TelegardTest, Write302ChainsExtensionRecords) {
  use(kFdbTelegard302);
  add("SEVEN.TXT", "1\n2\n3\n4\n5\n6\n7\n");
  add("ONE.TXT", "only\n");
  add("NEXT.TXT", "x\ny\n");
  save();
  std::string fb = read("FB"), fbe = read("FBE");
  ASSERT_EQ(fb.size(), 3u * 145);
  ASSERT_EQ(fbe.size(), 3u * 257);
  EXPECT_EQ(fb.substr(13, 2), std::string("\x01" "1"));
  // Offset 59 = 13 + 46, behind the name and the first line, holds the index of the first
  // extension record. Here 0 is a real index, and 0xFFFFFFFF stands for none.
  EXPECT_EQ(get32(fb, 59), 0u);
  EXPECT_EQ(get32(fb, 145 + 59), 0xFFFFFFFFu);  // one line: no extension
  EXPECT_EQ(get32(fb, 290 + 59), 2u);           // the next chain starts at 2
  // Record 0 holds lines 2-6 and points at record 1, which holds line 7.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fbe.substr(13 + 46 * i, 2), "\x01" + std::to_string(i + 2));
  // The link to the next record sits behind five line fields of 46 bytes, at 13 + 5 * 46 = 243.
  EXPECT_EQ(get32(fbe, 243), 1u);
  EXPECT_EQ(fbe.substr(257 + 13, 2), "\x01" "7");
  // The field after the last line has length 0, which tells the reader that the description ends
  // inside this record.
  EXPECT_EQ(fbe[257 + 13 + 46], '\0');
  EXPECT_EQ(get32(fbe, 257 + 243), 0xFFFFFFFFu);
  EXPECT_EQ(fbe.substr(0, 13), fb.substr(0, 13));
  EXPECT_EQ(fbe.substr(0, 13), "\x0c" "SEVEN   .TXT");
}

// Saving changes the entries in memory too, so the padded name and the cut upload date are checked
// before the list is freed. The reload then shows what reached the disk: the name without its
// blanks, and a file date that kept its time.
TEST_F(TelegardTest, WriteCutsUploadAndLastDownloadToTheDayAndPadsNames) {
  for (FileBaseType t : {kFdbTelegard302, kFdbTelegard309}) {
    SCOPED_TRACE(t);
    use(t);
    FileEntry* e = add("FOO.C", "text");
    e->upload_date.set_fields(2024, 2, 3, 4, 5, 6);
    e->last_dl_date.set_fields(2024, 2, 4, 23, 59, 59);
    e->file_date.set_fields(2020, 1, 1, 12, 34, 56);
    save();
    EXPECT_EQ(e->name, "FOO     .C  ");
    EXPECT_EQ(e->upload_date.hour(), 0);
    fa.free_entries();
    ASSERT_EQ(load(), 0);
    ASSERT_NE(fa.head, nullptr);
    EXPECT_EQ(fa.head->name, "FOO.C");
    EXPECT_EQ(fa.head->upload_date.day(), 3);
    EXPECT_EQ(fa.head->upload_date.hour(), 0);
    EXPECT_EQ(fa.head->last_dl_date.minute(), 0);
    EXPECT_EQ(fa.head->file_date.minute(), 34);
    EXPECT_EQ(fa.head->file_date.second(), 56);
    fa.free_entries();
  }
}

// A header entry is stored without the uploader and size set here, and the removed entry is not
// stored at all, so the file must end up with exactly one record.
TEST_F(TelegardTest, HeaderLineHasOnlyItsDescription) {
  for (FileBaseType t : {kFdbTelegard302, kFdbTelegard309}) {
    SCOPED_TRACE(t);
    use(t);
    FileEntry* h = add("", "\x08 Header", kEntryComment | kEntryHeader);
    h->uploader = "not stored";
    h->size = 9;
    add("GONE.ZIP", "removed", kEntryRemoved);
    save();
    std::string rec = read(t == kFdbTelegard302 ? "FB" : "FA");
    ASSERT_EQ(rec.size(), t == kFdbTelegard302 ? 145u : 93u);
    EXPECT_EQ(rec[0], '\0');
    EXPECT_EQ(get32(rec, t == kFdbTelegard302 ? 63 : 19), 0u);
    fa.free_entries();
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(fa.head->flags, kEntryComment | kEntryHeader);
    EXPECT_EQ(fa.head->uploader, "");
    fa.free_entries();
  }
}

TEST_F(TelegardTest, Write309JoinsLinesWithCarriageReturns) {
  use(kFdbTelegard309);
  add("A.TXT", "a\n\nb");
  add("B.TXT", "");
  save();
  std::string fa_bytes = read("FA"), fad = read("FAD");
  EXPECT_EQ(get16(fa_bytes, 17), 4);
  EXPECT_EQ(fad.substr(13, 4), "a\rb\r");
  EXPECT_EQ(get32(fa_bytes, 93 + 13), 17u);
  EXPECT_EQ(get16(fa_bytes, 93 + 17), 0);
  EXPECT_EQ(fad.size(), 17u + 13u);
}

TEST_F(TelegardTest, Damaged302Chains) {
  use(kFdbTelegard302);
  Tg302Files f = build_tg302({file_entry("ZERO.ZIP", {"l1", "l2"}), file_entry("OUT.ZIP", {"o1"}),
                              file_entry("GOOD.ZIP", {"g1", "g2"})});
  put32(f.fbe, 243, 0);  // ends the chain (an index of 0 is no next record)
  // Record 1 of .FBE (GOOD.ZIP's) points at itself.
  put32(f.fbe, 257 + 243, 1);
  put32(f.fb, 145 + 59, 5000);  // OUT.ZIP's chain starts beyond the file
  // A tail of 100 bytes is less than the 145 of a record, so it is reported as record 4 and gives
  // no entry.
  env.box.write("TG/GAMES.FB", f.fb + std::string(100, 'x'));
  env.box.write("TG/GAMES.FBE", f.fbe);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->description, "l1\nl2\n");
  EXPECT_EQ(v[1]->description, "o1\n");
  EXPECT_EQ(v[2]->description, "g1\ng2\n");
  auto errors = env.errors();
  // The link of 0 in ZERO.ZIP's chain is a normal end and adds no line. Messages count main
  // records from 1 but quote the extension index as stored.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("extension record 5000 of record 2 is outside the file"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("extension chain of record 3 runs in a loop"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("record 4 is cut short"), std::string::npos) << errors[2];
}

// The limit of 26 lines belongs to writing; reading takes the 60 lines whole. The main record
// holds one and the other 59 need 12 extension records. The size counts 45 characters and a line
// feed per line.
TEST_F(TelegardTest, Long302ChainIsReadWhole) {
  use(kFdbTelegard302);
  std::vector<std::string> lines(60, std::string(45, 'z'));
  Tg302Files f = build_tg302({file_entry("BIG.ZIP", lines)});
  env.box.write("TG/GAMES.FB", f.fb);
  env.box.write("TG/GAMES.FBE", f.fbe);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(fa.head->description.size(), 60u * 46u);
}

// An unreachable block leaves an empty description and a length that is too long is cut at the
// block, but neither stops the records behind. A name with a blank inside comes back as an
// ordinary entry, not as a comment line.
TEST_F(TelegardTest, Damaged309Blocks) {
  use(kFdbTelegard309);
  Tg309Files f = build_tg309({file_entry("OUT.ZIP", {"o"}), file_entry("LONG.ZIP", {"l"}),
                              file_entry("BAD NAME", {"n"}), file_entry("GOOD.ZIP", {"g"})});
  put32(f.fa, 13, 0x7FFFFF00);  // block far beyond the file
  put16(f.fa, 93 + 17, 60000);  // a length running past the end
  env.box.write("TG/GAMES.FA", f.fa);
  env.box.write("TG/GAMES.FAD", f.fad);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  auto v = entries();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]->description, "");
  // The text ends with its block: nothing of the next entry's block.
  EXPECT_EQ(v[1]->description, "l\r");
  EXPECT_EQ(v[2]->name, "BAD NAME");
  EXPECT_EQ(v[2]->flags, 0);
  EXPECT_EQ(v[3]->name, "GOOD.ZIP");
  EXPECT_EQ(v[3]->description, "g\r");
  EXPECT_EQ(env.errors().size(), 2u);
}

// The first open must fail with a single line about .FA, although .FAD is missing as well. With
// the setting for missing lists turned on, the load succeeds and both files exist afterwards.
TEST_F(TelegardTest, MissingFilesAreAnErrorOrCreated) {
  use(kFdbTelegard309);
  EXPECT_FALSE(fa.open_area(kOpenRead));
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0], "? [OPEN_AREA] Error opening 'C:\\TG\\GAMES.FA' - (No such file or directory)");
  env.cfg.body.set_create_missing_lists(1);
  ASSERT_EQ(load(), 0);
  EXPECT_TRUE(env.box.exists("TG/GAMES.FA"));
  EXPECT_TRUE(env.box.exists("TG/GAMES.FAD"));
}

// 3.02 keeps offset 120 and 125-144 of its records and 247-256 of each
// extension record, 3.09g offset 76 and 81-92: back as read for entries of
// the same type, zero for an entry made here.
TEST_F(TelegardTest, BytesTheSystemDoesNotHandleAreKeptForTheSameTypeOnly) {
  {
    SCOPED_TRACE("3.02");
    use(kFdbTelegard302);
    Tg302Files in = build_tg302({file_entry("FOO.C", {"1", "2", "3", "4", "5", "6", "7"}), file_entry("ONE.C", {"x"})});
    for (std::size_t r : {0u, 145u}) {
      in.fb[r + 120] = '\x11';
      for (std::size_t k = 125; k < 145; ++k) in.fb[r + k] = static_cast<char>(k);
    }
    // Both extension records belong to FOO.C, whose seven lines split as 1 + 5 + 1. Adding x / 257
    // shifts the pattern by one in the second, so bytes put back into the wrong record would show.
    for (std::size_t x : {0u, 257u})
      for (std::size_t k = 247; k < 257; ++k) in.fbe[x + k] = static_cast<char>(k + x / 257);
    env.box.write("TG/GAMES.FB", in.fb);
    env.box.write("TG/GAMES.FBE", in.fbe);
    ASSERT_EQ(load(), 0);
    add("NEW.C", "a\nb");
    save();
    const std::string fb = read("FB"), fbe = read("FBE");
    ASSERT_EQ(fb.size(), 3u * 145);
    ASSERT_EQ(fbe.size(), 3u * 257);
    EXPECT_EQ(fb.substr(0, 290), in.fb);
    EXPECT_EQ(fbe.substr(0, 514), in.fbe);
    EXPECT_EQ(fb[290 + 120], '\0');
    EXPECT_EQ(fb.substr(290 + 125), std::string(20, '\0'));
    EXPECT_EQ(fbe.substr(514 + 247), std::string(10, '\0'));
    fa.free_entries();
  }
  {
    SCOPED_TRACE("3.09g");
    use(kFdbTelegard309);
    Tg309Files in = build_tg309({file_entry("FOO.C", {"one", "two"})});
    in.fa[76] = '\x22';
    for (std::size_t k = 81; k < 93; ++k) in.fa[k] = static_cast<char>(k);
    env.box.write("TG/GAMES.FA", in.fa);
    env.box.write("TG/GAMES.FAD", in.fad);
    ASSERT_EQ(load(), 0);
    add("NEW.C", "a");
    save();
    const std::string out = read("FA");
    ASSERT_EQ(out.size(), 2u * 93);
    EXPECT_EQ(out.substr(0, 93), in.fa);
    EXPECT_EQ(out[93 + 76], '\0');
    EXPECT_EQ(out.substr(93 + 81), std::string(12, '\0'));
  }
}

// The 3.02 reader stops at the first empty line of an extension record, so
// an empty line inside a description is stored as one blank and empty lines
// at its end are not stored.
TEST_F(TelegardTest, Write302StoresNoEmptyLineThatWouldEndTheDescription) {
  use(kFdbTelegard302);
  // Stored are first, one blank, third and fourth. With a truly empty second line the reader would
  // give back just the first.
  add("GAP.TXT", "first\n\nthird\nfourth\n\n\n");
  add("NEXT.TXT", "\nsecond");
  save();
  fa.free_entries();
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->description, "first\n \nthird\nfourth\n");
  EXPECT_EQ(v[1]->description, "\nsecond\n");  // the first line lives in the record itself
}

// A name of the right shape is padded to 8 and 3 characters around its dot, so README gets two
// blanks, a dot and three blanks. Other names go in as they are, cut to the 12 characters of the
// field.
TEST_F(TelegardTest, NamesThatCannotBePaddedAndCommentLines) {
  for (FileBaseType t : {kFdbTelegard302, kFdbTelegard309}) {
    SCOPED_TRACE(t);
    use(t);
    struct Case {
      const char* name;
      const char* stored;  // the name field's text
    } cases[] = {
        {"FOO.C", "FOO     .C  "},
        {"README", "README  .   "},
        {"NINECHARS.TX", "NINECHARS.TX"},      // a name part of 9: not padded
        {"A.LONG", "A.LONG"},                  // an extension of 4
        {"VERYLONGNAME.ZIP", "VERYLONGNAME"},  // the field holds 12
        {"A.B.C", "A.B.C"},
        {"", ""},  // a comment line
    };
    for (const Case& c : cases) {
      FileEntry* e = add(c.name, "text");
      if (!*c.name) e->flags = kEntryComment;
    }
    save();
    const std::string rec = read(t == kFdbTelegard302 ? "FB" : "FA");
    const std::size_t size = t == kFdbTelegard302 ? 145 : 93;
    ASSERT_EQ(rec.size(), std::size(cases) * size);
    FileEntry* e = fa.head;
    for (std::size_t i = 0; i < std::size(cases); ++i, e = e->next) {
      SCOPED_TRACE(cases[i].name);
      const std::string field = rec.substr(i * size, 13);
      EXPECT_EQ(field.substr(1, static_cast<unsigned char>(field[0])), cases[i].stored);
      EXPECT_LE(e->name.size(), std::max<std::size_t>(12, std::string(cases[i].name).size()));
    }
    fa.free_entries();
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(fa.tail->name, "");
    EXPECT_EQ(fa.tail->flags, kEntryComment);
    EXPECT_EQ(fa.head->next->name, "README");
    fa.free_entries();
  }
}

}  // namespace

namespace {

// What a record cannot hold is cut, and the log says so: lines beyond the
// 26th, an uploader beyond 35 characters.  Line ends behind the last line
// are no cut.
TEST_F(TelegardTest, CutsAreLogged) {
  for (FileBaseType t : {kFdbTelegard302, kFdbTelegard309}) {
    SCOPED_TRACE(t);
    use(t);
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "line " + std::to_string(i) + "\n";
    std::string twenty_six;
    for (int i = 0; i < 26; ++i) twenty_six += "line " + std::to_string(i) + "\n";
    add("LONG.ZIP", thirty)->uploader = std::string(40, 'u');
    // The extra line end makes an empty 27th line, which must not be logged as a cut.
    add("FULL.ZIP", twenty_six + "\n");
    // The log runs on through both passes of the loop, so lines from before this save are dropped
    // before the exact comparison.
    const std::size_t before = env.log().size();
    save();
    std::vector<std::string> log = env.log();
    log.erase(log.begin(), log.begin() + static_cast<long>(before));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "[WRITE_AREA] Note - the description of 'LONG.ZIP' in area #4 is cut to 26 lines",
                       "[WRITE_AREA] Note - the uploader of 'LONG.ZIP' in area #4 is cut to 35 characters"}));
    EXPECT_TRUE(env.errors().empty());
    fa.free_entries();
  }
}

// A stored length that runs past its block into the next one reads only
// the block, and the database is reported damaged (so it is not rewritten).
TEST_F(TelegardTest, Description309EndsWithItsBlock) {
  use(kFdbTelegard309);
  TgEntry a;
  a.name = tg_padded("A.ZIP");
  a.lines = {"first"};
  TgEntry b;
  b.name = tg_padded("B.ZIP");
  b.lines = {"second"};
  Tg309Files f = build_tg309({a, b});
  // A's block is bytes 0 to 18 of .FAD, 13 for the name and 6 for the text. A text of 20 bytes
  // would end at 33, and the file has 19 + 13 + 7 = 39, so a check against the file size alone
  // would let it pass.
  put16(f.fa, 17, 20);  // A's text is 6 bytes; 20 runs into B's block
  env.box.write("TG/GAMES.FA", f.fa);
  env.box.write("TG/GAMES.FAD", f.fad);
  ASSERT_EQ(load(), fdb::kReadDamaged);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->description, "first\r");
  EXPECT_EQ(v[1]->description, "second\r");
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_NE(env.errors()[0].find("the description of record 1 runs past its block"), std::string::npos);
}

}  // namespace
