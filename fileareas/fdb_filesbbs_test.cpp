// FILES.BBS listings: line kinds, counters, continuation lines, CD-ROM
// columns, golden round trips, opening and damaged listings.
#include <gtest/gtest.h>

#include "fileareas/fdb_frame.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "platform/dos_time.h"
#include "testing/fdb_fixtures.h"

using namespace testing_support;

namespace {

// Tests FILES.BBS listings by writing raw text into a sandbox directory, loading it into the
// linked entries of `fa`, checking them, and often saving and comparing the bytes written. The
// constructor sets the area and the counter and continuation settings that the expected texts
// depend on; single tests override them before loading. The flow is `put`, `load`, then `entries`
// or `fa.head`, then `save` and `listing`. Tests that load repeatedly in a loop call
// `free_entries` between passes, so each pass starts from an empty list. Opening, backup and
// restore are driven directly through `open_area` and `close_area`.
class FilesBbsTest : public FdbAreaTest {
 protected:
  FilesBbsTest() {
    env.box.mkdir("FILES");
    fa.area.set_area_name("Listing area");
    fa.area.set_storage_type(kFdbFilesBbs);
    fa.area.set_download_path("C:\\FILES\\");
    fa.area.set_list_file("C:\\FILES\\FILES.BBS");
    // Shows up in expected results: the log text names area #3 and the CD-ROM backup is called
    // FILESBAK.3.
    fa.area_number = 3;
    TEV_Config& b = env.cfg.body;
    b.set_dl_counter_width(2);
    b.set_counter_open('[');
    b.set_counter_close(']');
    // The first character is also the mark used for writing, so a line read with `|`, `-` or `!`
    // comes back with `+`. With column 2 the mark is preceded by one blank, giving " +".
    b.set_continuation_chars("+-!|");
    b.set_continuation_column(2);
  }
  void put(std::string_view text) { env.box.write("FILES/FILES.BBS", text); }
  std::string listing() const { return env.box.read("FILES/FILES.BBS"); }
  // Reads `in`, writes it back and returns the listing written.
  std::string round_trip(std::string_view in) {
    put(in);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and would not
    // compile in a function that returns a string.
    EXPECT_EQ(load(), 0);
    save();
    return listing();
  }
  // Layouts 0 and 3 have both size and date columns, 1 only the size, 4 only the date, and 2
  // neither. Call it before `load`, since the layout decides how the text after the name is split.
  void cdrom(int layout) {
    fa.area.set_area_flags(TEV_FileAreaDef::kFlagCdrom);
    fa.area.set_cd_list_format(static_cast<std::int16_t>(layout));
  }
};

TEST_F(FilesBbsTest, ReadsEveryKindOfLine) {
  put(" A comment line\r\n"
      "FOO.ZIP [ 5] Text\r\n"
      " | more\r\n"
      "-and more\r\n"
      "\x08 Header line\r\n"
      "\r\n"
      "bar.txt No counter here\n"
      "not/valid first word\r\n"
      "LAST.ZIP [12] End"
      "\x1A"
      "JUNK.ZIP [01] after the end of the text\r\n");
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(fa.tail, v[7]);

  EXPECT_EQ(v[0]->flags, kEntryComment);
  EXPECT_EQ(v[0]->description, " A comment line\n");

  EXPECT_EQ(v[1]->name, "FOO.ZIP");
  EXPECT_EQ(v[1]->downloads, 5);
  // Only the mark and the white space before it are dropped. " | more" therefore keeps the blank
  // behind the bar and gives " more", while "-and more" gives "and more".
  EXPECT_EQ(v[1]->description, "Text\n more\nand more\n");
  EXPECT_EQ(v[1]->flags, 0);
  EXPECT_EQ(v[1]->size, 0);  // not in the directory
  EXPECT_EQ(v[1]->file_date.year(), -1);

  EXPECT_EQ(v[2]->flags, kEntryComment | kEntryHeader);
  EXPECT_EQ(v[3]->flags, kEntryComment);
  // An empty line is an entry of its own, so that saving can put it back in the same place.
  EXPECT_EQ(v[3]->description, "\n");

  EXPECT_EQ(v[4]->name, "BAR.TXT");  // upper-cased
  EXPECT_EQ(v[4]->downloads, 0);
  EXPECT_EQ(v[4]->description, "No counter here\n");

  // A first word that is no DOS file name keeps the line as a comment.
  EXPECT_EQ(v[5]->flags, kEntryComment);
  EXPECT_EQ(v[5]->name, "");
  EXPECT_EQ(v[5]->description, "not/valid first word\n");

  // A line counts without a line end; Ctrl-Z (the end of one part of a
  // listing joined with copy /b) ends that line, not the listing.
  EXPECT_EQ(v[6]->name, "LAST.ZIP");
  EXPECT_EQ(v[6]->downloads, 12);
  EXPECT_EQ(v[6]->description, "End\n");
  EXPECT_EQ(v[7]->name, "JUNK.ZIP");
  EXPECT_EQ(v[7]->downloads, 1);
  EXPECT_EQ(v[7]->description, "after the end of the text\n");
  EXPECT_TRUE(env.errors().empty());
}

// The configured width is a minimum for writing and no limit for reading: with width 2, 5 is
// written as [05] and 123 stays [123]. Larger numbers stop at 65535, the top of a 16-bit count. A
// counter of blanks reads as 0 and is consumed. Width 0 turns counters off both ways, so "[ 5]"
// remains description text and no counter is added.
TEST_F(FilesBbsTest, CounterReadAndWrittenByTheConfiguredWidth) {
  struct Case {
    int width;
    const char* line;
    int downloads;
    const char* description;
    const char* written;
  } cases[] = {
      {2, "FOO.ZIP [ 5] Text\r\n", 5, "Text\n", "FOO.ZIP      [05] Text\r\n"},
      {2, "FOO.ZIP [123] Text\r\n", 123, "Text\n", "FOO.ZIP      [123] Text\r\n"},
      {3, "FOO.ZIP [  7]Text\r\n", 7, "Text\n", "FOO.ZIP      [007] Text\r\n"},
      {2, "FOO.ZIP [99999999] Text\r\n", 65535, "Text\n", "FOO.ZIP      [65535] Text\r\n"},
      // Only digits and blanks up to the close mark make a counter; any
      // other text stays in the description.
      {2, "FOO.ZIP [ 4\r\n", 0, "[ 4\n", "FOO.ZIP      [00] [ 4\r\n"},
      {2, "FOO.ZIP [1a] Text\r\n", 0, "[1a] Text\n", "FOO.ZIP      [00] [1a] Text\r\n"},
      {2, "FOO.ZIP [Beta] Text\r\n", 0, "[Beta] Text\n", "FOO.ZIP      [00] [Beta] Text\r\n"},
      {2, "FOO.ZIP [  ] Text\r\n", 0, "Text\n", "FOO.ZIP      [00] Text\r\n"},
      {2, "FOO.ZIP Text [ 5]\r\n", 0, "Text [ 5]\n", "FOO.ZIP      [00] Text [ 5]\r\n"},
      {0, "FOO.ZIP [ 5] Text\r\n", 0, "[ 5] Text\n", "FOO.ZIP      [ 5] Text\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    env.cfg.body.set_dl_counter_width(static_cast<std::int16_t>(c.width));
    put(c.line);
    ASSERT_EQ(load(), 0);
    ASSERT_NE(fa.head, nullptr);
    EXPECT_EQ(fa.head->downloads, c.downloads);
    EXPECT_EQ(fa.head->description, c.description);
    save();
    EXPECT_EQ(listing(), c.written);
    fa.free_entries();
  }
}

// Holds only because the input is already in the form that saving produces: names padded to 12
// characters, counters of at least two digits, " +" marks, and a blank after the counter even when
// no text follows. The dashed line starts with a continuation mark but has no file entry above it,
// so it stays a comment.
TEST_F(FilesBbsTest, UnchangedListingIsWrittenBackByteForByte) {
  const std::string in =
      "------------------------------------------------\r\n"
      " Games area\r\n"
      "\r\n"
      "FOO.ZIP      [05] First line\r\n"
      " + second line\r\n"
      " + third line\r\n"
      "BAR.TXT      [00] \r\n"
      "\x08 A header line\r\n"
      "LONGNAME.EXE [1234] One line only\r\n";
  EXPECT_EQ(round_trip(in), in);
  // No temporary file may be left beside the listing after a successful save.
  EXPECT_FALSE(env.box.exists("FILES/FILES.BBS.$$$"));
}

// Blanks or a tab may stand before the mark, and any amount of them is reduced to the one blank
// that column 2 calls for. " plain comment" has no mark after its blank, so it ends the
// description of FOO.ZIP and becomes an entry of its own.
TEST_F(FilesBbsTest, ContinuationLinesInMarkForm) {
  put("FOO.ZIP [01] Text\r\n"
      " | more\r\n"
      "    !indented mark\r\n"
      "\t+tab first\r\n"
      " plain comment\r\n"
      "BAR.ZIP [02] x\r\n");
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->description, "Text\n more\nindented mark\ntab first\n");
  EXPECT_EQ(v[1]->flags, kEntryComment);
  save();
  EXPECT_EQ(listing(),
            "FOO.ZIP      [01] Text\r\n"
            " + more\r\n"
            " +indented mark\r\n"
            " +tab first\r\n"
            " plain comment\r\n"
            "BAR.ZIP      [02] x\r\n");
}

// A leading `-` is ambiguous, and the download directory settles it. -NEW.ZIP exists there with
// one byte, so its line starts a new entry; -OLD.ZIP does not, so its line loses the dash and
// joins the description above.
TEST_F(FilesBbsTest, MarkLineNamingAFileOfTheAreaIsAFileLine) {
  env.box.write("FILES/-NEW.ZIP", "x");
  put("FOO.ZIP [01] Text\r\n"
      "-NEW.ZIP [02] A file whose name starts with a mark\r\n"
      "-OLD.ZIP no such file: a continuation\r\n");
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1]->name, "-NEW.ZIP");
  EXPECT_EQ(v[1]->size, 1);
  EXPECT_EQ(v[1]->description, "A file whose name starts with a mark\nOLD.ZIP no such file: a continuation\n");
}

// A blank in the set lets an indented line continue a description without any mark, and such a
// line keeps its indentation.
TEST_F(FilesBbsTest, WholeLineContinuationWithABlankInTheSet) {
  env.cfg.body.set_continuation_chars(" |");
  env.cfg.body.set_continuation_column(3);
  const std::string in =
      "FOO.ZIP      [01] Text\r\n"
      "               aligned under the text\r\n"
      " | a mark line after a whole line\r\n"
      "BAR.ZIP      [02] Other\r\n"
      " |a mark line\r\n"
      "   x\r\n";
  put(in);
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  // The same " |" prefix is treated in two ways. Here it follows a line taken whole and is kept as
  // text; below BAR.ZIP it comes straight after the file line, so it counts as a mark and is
  // removed.
  EXPECT_EQ(v[0]->description, "Text\n               aligned under the text\n | a mark line after a whole line\n");
  EXPECT_EQ(v[1]->description, "Other\na mark line\n   x\n");
  save();
  // The first character of the set is the blank: lines are written as they are.
  EXPECT_EQ(listing(),
            "FOO.ZIP      [01] Text\r\n"
            "               aligned under the text\r\n"
            " | a mark line after a whole line\r\n"
            "BAR.ZIP      [02] Other\r\n"
            "a mark line\r\n"
            "   x\r\n");
}

TEST_F(FilesBbsTest, SemicolonContinuationAddsTheSemicolonMark) {
  const char* in = "FOO.ZIP [01] Text\r\n;more\r\n";
  put(in);
  ASSERT_EQ(load(), 0);
  // Without semicolon continuation the line is no file line either: a comment.
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(fa.head->next->flags, kEntryComment);
  // The setting is applied while reading, so the listing has to be loaded again for it to take
  // effect.
  fa.free_entries();

  env.cfg.body.set_semicolon_continuation(1);
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(fa.head->description, "Text\nmore\n");
  save();
  // The semicolon is accepted on reading only. Writing uses the first mark of the set, which turns
  // ";more" into " +more".
  EXPECT_EQ(listing(), "FOO.ZIP      [01] Text\r\n +more\r\n");
}

// Outside CD-ROM areas the listing has no size or date columns. A file that is listed but absent
// keeps its entry, with size 0 and year -1 as the sign of no date.
TEST_F(FilesBbsTest, SizeAndDateOfAListedFileComeFromItsDirectory) {
  env.box.write("FILES/HERE.ZIP", std::string(1234, 'x'));
  ASSERT_TRUE(dos::set_file_time("C:\\FILES\\HERE.ZIP", dos_date(2020, 7, 14), dos_time(10, 20, 30)));
  put("HERE.ZIP [01] Present\r\nGONE.ZIP [02] Missing\r\n");
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->size, 1234);
  EXPECT_EQ(v[0]->file_date.year(), 2020);
  EXPECT_EQ(v[0]->file_date.day(), 14);
  EXPECT_EQ(v[0]->file_date.minute(), 20);
  EXPECT_EQ(v[1]->size, 0);
  EXPECT_EQ(v[1]->file_date.year(), -1);
}

// Text columns win only when the layout holds both size and date. With layout 1 the listed 999
// gives way to the 77 bytes on disk, and with layout 4 the listed 05-06-97 gives way to
// 2001-02-03; saving then writes the directory's values. Dates are month-day-year, so 01/02/03 is
// 2 January 2003. The impossible 13-45-99 leaves no date and is written as 00-00-00, yet the size
// 12 beside it is kept.
TEST_F(FilesBbsTest, CdRomColumnsByLayout) {
  env.box.write("FILES/FOO.ZIP", std::string(77, 'x'));
  ASSERT_TRUE(dos::set_file_time("C:\\FILES\\FOO.ZIP", dos_date(2001, 2, 3), 0));
  struct Case {
    int layout;
    const char* line;
    std::int32_t size;
    int year, month, day;  // year -1: no date
    const char* written;
  } cases[] = {
      {0, "FOO.ZIP  1,234,567 12-31-98 [03] Text\r\n", 1234567, 1998, 12, 31,
       "FOO.ZIP         1234567 12-31-98 [03] Text\r\n"},
      {0, "FOO.ZIP 12 13-45-99 [03] Text\r\n", 12, -1, 0, 0, "FOO.ZIP              12 00-00-00 [03] Text\r\n"},
      {1, "FOO.ZIP 999 [03] Text\r\n", 77, 2001, 2, 3, "FOO.ZIP              77 [03] Text\r\n"},
      {2, "FOO.ZIP [03] Text\r\n", 77, 2001, 2, 3, "FOO.ZIP      [03] Text\r\n"},
      {3, "FOO.ZIP 01/02/03 4096 [03] Text\r\n", 4096, 2003, 1, 2, "FOO.ZIP      01-02-03       4096 [03] Text\r\n"},
      {4, "FOO.ZIP 05-06-97 [03] Text\r\n", 77, 2001, 2, 3, "FOO.ZIP      02-03-01 [03] Text\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cdrom(c.layout);
    put(c.line);
    ASSERT_EQ(load(), 0);
    ASSERT_NE(fa.head, nullptr);
    EXPECT_EQ(fa.head->size, c.size);
    EXPECT_EQ(fa.head->downloads, 3);
    EXPECT_EQ(fa.head->description, "Text\n");
    EXPECT_EQ(fa.head->file_date.year(), c.year);
    if (c.year > 0) {
      EXPECT_EQ(fa.head->file_date.month(), c.month);
      EXPECT_EQ(fa.head->file_date.day(), c.day);
      // Listed dates carry no time of day, and the file on disk was stamped with time 0, so both
      // sources give midnight.
      EXPECT_EQ(fa.head->file_date.hour(), 0);
    }
    save();
    EXPECT_EQ(listing(), c.written);
    fa.free_entries();
  }
}

// Covers a line that ends after the name, after the size, and in the middle of the date without a
// line end. A partial date such as 12-3 counts as no date, and the name is still taken.
TEST_F(FilesBbsTest, CdRomLinesCutShortReadWithoutHarm) {
  cdrom(0);
  for (const char* line : {"FOO.ZIP\r\n", "FOO.ZIP 12\r\n", "FOO.ZIP 12 12-3", "FOO.ZIP   \r\n"}) {
    SCOPED_TRACE(line);
    put(line);
    ASSERT_EQ(load(), 0);
    ASSERT_NE(fa.head, nullptr);
    EXPECT_EQ(fa.head->name, "FOO.ZIP");
    EXPECT_EQ(fa.head->file_date.year(), -1);
    fa.free_entries();
  }
}

// Entries are built by hand to reach states that a loaded listing would not give, such as a
// comment of two lines. For comments and headers the text stops at the first LF or CR. Removed
// entries are left out, and a description without a final LF still gets a line end.
TEST_F(FilesBbsTest, CommentAndHeaderEntriesAreWrittenAsTheirFirstLine) {
  auto add = [&](const char* name, const char* desc, std::uint16_t flags) {
    FileEntry* e = new FileEntry();
    e->name = name;
    e->description = desc;
    e->flags = flags;
    fa.append_entries(e);
  };
  add("", "first\nsecond\n", kEntryComment);
  add("", "\x08 head\rer", kEntryComment | kEntryHeader);
  add("GONE.ZIP", "removed\n", kEntryRemoved);
  add("A.B", "one\ntwo", 0);
  add("C.D", "", 0);
  save();
  EXPECT_EQ(listing(),
            "first\r\n"
            "\x08 head\r\n"
            "A.B          [00] one\r\n"
            " +two\r\n"
            "C.D          [00] \r\n");
  // Saving changes the entry in memory, so code that compares names after a save must allow for
  // trailing blanks up to 12 characters.
  EXPECT_EQ(fa.tail->name, "C.D         ");  // padded in the entry itself
}

TEST_F(FilesBbsTest, OverlongLinesAndBinaryJunkStayInStep) {
  std::string junk;
  // 37 is odd, so the low byte runs through all 256 values before repeating. The 600 bytes thus
  // include NUL, CR and LF, which break the junk into several lines.
  for (int i = 0; i < 600; ++i) {
    char c = static_cast<char>((i * 37 + 11) & 0xFF);
    junk += c == '\x1A' ? 'Z' : c;  // Ctrl-Z would end the listing
  }
  std::string in = "FOO.ZIP [01] " + std::string(1500, 'a') + "\r\n" + "BAR.ZIP [02] next\r\n" + junk + "\r\n" +
                   "END.ZIP [03] last\r\n";
  put(in);
  ASSERT_EQ(load(), 0);
  auto v = entries();
  // How many entries the junk yields is left open. Only its neighbours are fixed: the two entries
  // before it and the last one after it.
  ASSERT_GE(v.size(), 3u);
  EXPECT_EQ(v[0]->name, "FOO.ZIP");
  // The line is read whole.
  EXPECT_EQ(v[0]->description, std::string(1500, 'a') + "\n");
  EXPECT_EQ(v[1]->name, "BAR.ZIP");
  EXPECT_EQ(v[1]->description, "next\n");
  EXPECT_EQ(v.back()->name, "END.ZIP");
  EXPECT_EQ(v.back()->description, "last\n");
  for (FileEntry* e : v) EXPECT_TRUE(e->name.empty() || dos::is_83_name(e->name)) << e->name;
  save();
  // 20 is the 18 characters of padded name, counter and blanks, plus the CR LF after the 1500
  // letters.
  EXPECT_EQ(listing().substr(0, 20 + 1500), "FOO.ZIP      [01] " + std::string(1500, 'a') + "\r\n");
}

// The listing is read in blocks: a CR LF, a NUL and Ctrl-Z on either side
// of a block's end read as anywhere else.
TEST_F(FilesBbsTest, LineEndsAndMarksAtTheEndOfAReadBlock) {
  // Must match the reader's block size; with another value the test would still pass but would no
  // longer place the line end at a block edge.
  constexpr std::size_t kBlock = 64 * 1024;
  // Shift 0 puts the CR in the last byte of the block and the LF in the first byte of the next.
  // Shift 1 puts the LF in the last byte, and shift 2 ends the block one byte after the LF.
  for (std::size_t shift : {0u, 1u, 2u}) {
    SCOPED_TRACE(shift);
    std::string in;
    int lines = 0;
    const std::string line = "AAAAAAAA.ZIP [01] Filler text of the listing\r\n";
    while (in.size() + line.size() <= kBlock - shift - 20) in += line, ++lines;
    // "LAST.ZIP x" then CR LF, with the CR at kBlock - 1 - shift.
    std::string last = "LAST.ZIP x";
    // The loop stops with at least 20 bytes to spare, so this always lengthens the string. For
    // shift 0, 1424 filler lines of 46 bytes make 65504, and `last` becomes 31 characters, placing
    // the CR at 65535.
    last.resize(kBlock - 1 - shift - in.size(), 'y');
    static constexpr char kTail[] = "\r\nNUL.ZIP a\0hidden\r\nEND.ZIP e\x1A" "GONE.ZIP g\r\n";
    in += last + std::string(kTail, sizeof kTail - 1);
    put(in);
    ASSERT_EQ(load(), 0);
    auto v = entries();
    // The four extra entries are LAST.ZIP, NUL.ZIP, END.ZIP and GONE.ZIP.
    ASSERT_EQ(v.size(), static_cast<std::size_t>(lines) + 4);
    EXPECT_EQ(v[lines]->name, "LAST.ZIP");
    // Nine characters are skipped, the name LAST.ZIP and one blank. There is no counter, so all
    // the rest is description.
    EXPECT_EQ(v[lines]->description, last.substr(9) + "\n");
    // A NUL is passed over; Ctrl-Z ends its line and nothing else.
    EXPECT_EQ(v[lines + 1]->description, "ahidden\n");
    EXPECT_EQ(v[lines + 2]->description, "e\n");
    EXPECT_EQ(v[lines + 3]->name, "GONE.ZIP");
    EXPECT_EQ(v[lines + 3]->description, "g\n");
    fa.free_entries();
  }
}

// White space at the start makes a line a continuation only if a mark follows it. "\tmore for FOO"
// therefore does not extend FOO.ZIP, and its tab is preserved in the comment entry.
TEST_F(FilesBbsTest, LinesThatBeginWithWhiteSpaceAreCommentLines) {
  put("\tTabbed comment\r\n"
      "\fForm feed\r\n"
      "FOO.ZIP [01] Text\r\n"
      "\tmore for FOO\r\n"  // a candidate, but no mark follows the white space
      "BAR.ZIP [02] Bar\r\n");
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0]->flags, kEntryComment);
  EXPECT_EQ(v[0]->description, "\tTabbed comment\n");
  EXPECT_EQ(v[1]->flags, kEntryComment);
  EXPECT_EQ(v[2]->name, "FOO.ZIP");
  EXPECT_EQ(v[2]->description, "Text\n");
  EXPECT_EQ(v[3]->flags, kEntryComment);
  EXPECT_EQ(v[3]->description, "\tmore for FOO\n");
  EXPECT_EQ(v[4]->name, "BAR.ZIP");
}

// With no set configured, `|` still continues a description and `+` is still written. The
// semicolon joins in only when its own setting is on; otherwise " ; semi" is left out of the
// description.
TEST_F(FilesBbsTest, EmptyContinuationSetMeansTheUsualMarks) {
  for (int semicolon : {0, 1}) {
    SCOPED_TRACE(semicolon);
    env.cfg.body.set_continuation_chars("");
    env.cfg.body.set_semicolon_continuation(static_cast<std::int16_t>(semicolon));
    put("FOO.ZIP [01] Text\r\n"
        " | more\r\n"
        " ; semi\r\n");
    ASSERT_EQ(load(), 0);
    ASSERT_NE(fa.head, nullptr);
    EXPECT_EQ(fa.head->description, semicolon ? "Text\n more\n semi\n" : "Text\n more\n");
    save();
    // Compares just the first 33 bytes, 24 for the file line and 9 for " + more", because what
    // follows depends on the semicolon setting.
    EXPECT_EQ(listing().substr(0, 33), "FOO.ZIP      [01] Text\r\n + more\r\n");
    fa.free_entries();
  }
}

// --- opening ---------------------------------------------------------------

TEST_F(FilesBbsTest, MissingListFallsBackToTheDownloadDirectory) {
  fa.area.set_list_file("C:\\ELSE\\LIST.TXT");
  put("FOO.ZIP [01] Text\r\n");
  ASSERT_EQ(load(), 0);
  ASSERT_NE(fa.head, nullptr);
  EXPECT_EQ(fa.head->name, "FOO.ZIP");
  EXPECT_TRUE(env.errors().empty());
}

TEST_F(FilesBbsTest, EmptyListFileBecomesTheDownloadDirectoryListing) {
  fa.area.set_list_file("");
  fa.area.set_download_path("C:\\FILES");
  put("FOO.ZIP [01] Text\r\n");
  ASSERT_EQ(load(), 0);
  // Opening stores the resolved path in the area itself, and adds the backslash that the download
  // path lacks here.
  EXPECT_EQ(fa.area.list_file(), "C:\\FILES\\FILES.BBS");
}

TEST_F(FilesBbsTest, MissingListIsAnErrorOrCreatedWhenConfigured) {
  EXPECT_FALSE(fa.open_area(kOpenRead));
  ASSERT_EQ(env.errors().size(), 1u);
  EXPECT_EQ(env.errors()[0], "? [OPEN_AREA] Error opening 'C:\\FILES\\FILES.BBS' - (No such file or directory)");

  env.cfg.body.set_create_missing_lists(1);
  fa.area.set_list_file("C:\\FILES\\MINE.BBS");
  ASSERT_EQ(load(), 0);
  // A freshly created listing has no lines, so a successful load leaves the list empty. FILES.BBS
  // is missing too, so there is nothing to fall back on, and the file is created under its
  // configured name.
  EXPECT_EQ(fa.head, nullptr);
  EXPECT_TRUE(env.box.exists("FILES/MINE.BBS"));
  auto log = env.log();
  EXPECT_EQ(log.back(), "[OPEN_AREA] Note - creating 'C:\\FILES\\MINE.BBS' for area #3");
}

TEST_F(FilesBbsTest, ListingThatExistsButCannotBeOpenedIsNeverEmptied) {
  // Creation is switched on deliberately: an open that fails because of sharing must not be taken
  // for a missing file, or the create step would replace the listing with an empty one.
  env.cfg.body.set_create_missing_lists(1);
  const std::string in = "FOO.ZIP [01] Text\r\n";
  put(in);
  dos::File blocker;
  ASSERT_TRUE(blocker.open("C:\\FILES\\FILES.BBS", dos::Access::read_write, dos::Share::deny_all));
  EXPECT_FALSE(fa.open_area(kOpenRead));
  // The deny-all handle has to be closed before `listing` can read the file back.
  blocker.close();
  EXPECT_EQ(listing(), in);
  ASSERT_EQ(env.errors().size(), 1u);
  // Only the start of the message is compared; the reason given for the failure is left open.
  EXPECT_EQ(env.errors()[0].find("? [OPEN_AREA] Error opening 'C:\\FILES\\FILES.BBS'"), 0u);
}

TEST_F(FilesBbsTest, ReadOnlyListingCannotBeOpenedForWritingAndSaysNothing) {
  cdrom(2);
  put("FOO.ZIP [01] Text\r\n");
  ASSERT_EQ(dos::set_attributes("C:\\FILES\\FILES.BBS", dos::attr_readonly), dos::Err::ok);
  EXPECT_EQ(load(), 0);  // reading works
  EXPECT_FALSE(fa.open_area(kOpenRewrite));
  EXPECT_TRUE(env.log().empty());
  dos::set_attributes("C:\\FILES\\FILES.BBS", 0);
}

// Opening for backup copies the listing to FILES.BAK in the download directory and clears away
// FILESBAK files there, whatever area number they carry. Opening for restore copies the backup
// over the listing first and leaves the area open for reading, which is why `read_area` can follow
// directly.
TEST_F(FilesBbsTest, BackupAndRestore) {
  env.box.write("FILES/FILESBAK.3", "old backup of this area");
  env.box.write("FILES/FILESBAK.7", "old backup of another area");
  put("FOO.ZIP [01] Text\r\n");
  ASSERT_TRUE(fa.open_area(kOpenBackup));
  fa.close_area();
  EXPECT_EQ(env.box.read("FILES/FILES.BAK"), "FOO.ZIP [01] Text\r\n");
  EXPECT_FALSE(env.box.exists("FILES/FILESBAK.3"));
  EXPECT_FALSE(env.box.exists("FILES/FILESBAK.7"));

  put("BROKEN");
  ASSERT_TRUE(fa.open_area(kOpenRestore));
  ASSERT_EQ(fa.read_area(), 0);
  fa.close_area();
  EXPECT_EQ(listing(), "FOO.ZIP [01] Text\r\n");
  ASSERT_NE(fa.head, nullptr);
  EXPECT_EQ(fa.head->name, "FOO.ZIP");
}

// For a CD-ROM area the backup goes to the directory of the list file, and nothing is written to
// the download directory. The area number as extension keeps areas whose listings share a
// directory apart.
TEST_F(FilesBbsTest, CdRomBackupLivesBesideTheListing) {
  cdrom(2);
  env.box.mkdir("LISTS");
  env.box.write("LISTS/CD.BBS", "FOO.ZIP [01] Text\r\n");
  fa.area.set_list_file("C:\\LISTS\\CD.BBS");
  ASSERT_TRUE(fa.open_area(kOpenBackup));
  fa.close_area();
  EXPECT_EQ(env.box.read("LISTS/FILESBAK.3"), "FOO.ZIP [01] Text\r\n");
  EXPECT_FALSE(env.box.exists("FILES/FILES.BAK"));
}

}  // namespace

namespace {

// A CD-ROM line that lacks the columns of its layout keeps its counter and
// its whole description; the size then comes from the directory.
TEST_F(FilesBbsTest, CdRomLineWithoutItsColumnsKeepsCounterAndDescription) {
  env.box.write("FILES/FOO.ZIP", std::string(321, 'x'));
  // Layout 2 is left out because it has no columns that could be lacking.
  for (int layout : {0, 1, 3, 4}) {
    SCOPED_TRACE(layout);
    cdrom(layout);
    put("FOO.ZIP [05] Description text\r\n");
    ASSERT_EQ(load(), 0);
    ASSERT_NE(fa.head, nullptr);
    EXPECT_EQ(fa.head->name, "FOO.ZIP");
    EXPECT_EQ(fa.head->downloads, 5);
    EXPECT_EQ(fa.head->description, "Description text\n");
    EXPECT_EQ(fa.head->size, 321);
    fa.free_entries();
  }
  // Columns that are there are still taken.
  cdrom(0);
  put("FOO.ZIP      1,234 12-31-98 [07] Text\r\n");
  ASSERT_EQ(load(), 0);
  // The file on disk has 321 bytes, so 1234 shows that the value came from the line.
  EXPECT_EQ(fa.head->size, 1234);
  EXPECT_EQ(fa.head->file_date.year(), 1998);
  EXPECT_EQ(fa.head->downloads, 7);
  EXPECT_EQ(fa.head->description, "Text\n");
}

// Lines ending in CR CR LF read as lines ending in CR LF, the first time
// and every time after.
TEST_F(FilesBbsTest, CrCrLfIsOneLineEnd) {
  // The second CR must not end up in the description or produce an empty comment entry between the
  // two files. FOO.ZIP has no counter in the input and gets [00] on saving.
  EXPECT_EQ(round_trip("FOO.ZIP\r\r\nBAR.ZIP [01] Text\r\r\n +more\r\r\n"),
            "FOO.ZIP      [00] \r\n"
            "BAR.ZIP      [01] Text\r\n"
            " +more\r\n");
  auto v = entries();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->flags, 0);
  EXPECT_EQ(v[1]->description, "Text\nmore\n");
}

// Listings joined with copy /b carry a Ctrl-Z at the end of each part (and
// NULs from some editors): every line behind them is kept and sorted, and
// the log says that marks were passed over.
TEST_F(FilesBbsTest, JoinedListingKeepsEveryLine) {
  // The explicit length 80 carries the text past its embedded NUL, where a plain C string would
  // end; it must be recounted whenever the text changes. The literal is split after each \x1A
  // because a hex escape takes in any hex digits that follow, such as the A of AAA.ZIP.
  put(std::string("ZZZ.ZIP [01] last part one\r\n\x1A"
                  "MMM.ZIP [02] part two\r\n\x1A"
                  "AAA.ZIP [03] part th\0ree\r\n\x1A",
                  80));
  ASSERT_EQ(load(), 0);
  auto v = entries();
  ASSERT_EQ(v.size(), 3u);
  // Reading keeps the order of the listing, so AAA.ZIP stays last.
  EXPECT_EQ(v[2]->name, "AAA.ZIP");
  EXPECT_EQ(v[2]->description, "part three\n");
  auto log = env.log();
  // The text holds three Ctrl-Z and one NUL, yet 3 are reported: the Ctrl-Z at the very end of the
  // file is not counted as inside it.
  EXPECT_NE(log.back().find("[READ_AREA] Note - 3 NUL or Ctrl-Z bytes inside 'C:\\FILES\\FILES.BBS' passed over"),
            std::string::npos)
      << log.back();
  EXPECT_TRUE(env.errors().empty());
}

}  // namespace
