// Layout checks of the configuration records: every field table fits its
// record, has no overlap and no gap, and the accessors reach the bytes the
// file format puts them at.
#include "core/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

namespace {

using layout::Field;
using FieldType = layout::Kind;

// One row of the table below. A deleted_at of 0 can stand for "none" because the tiling test also
// counts the deleted fields: one found at offset 0 would match the offset but still fail the
// count.
struct Layout {
  const char* name;
  std::span<const Field> fields;
  std::size_t size;
  std::size_t deleted_at;  // 0 when the layout has no deleted word
};

const Layout kLayouts[] = {
    {"TEV_ConfigHeader", TEV_ConfigHeader::kFields, 118, 0},
    {"TEV_Config", TEV_Config::kFields, 8161, 0},
    {"ArchiverHalf", ArchiverHalf::kFields, 108, 0},
    {"ScannerHalf", ScannerHalf::kFields, 100, 0},
    {"TEV_ListDef", TEV_ListDef::kFields, 610, 299},
    {"TEV_ArchiveDef", TEV_ArchiveDef::kFields, 153, 97},
    {"TEV_EnforceDef", TEV_EnforceDef::kFields, 175, 173},
    {"TEV_LogDef", TEV_LogDef::kFields, 145, 45},
    {"TEV_FileAreaDef", TEV_FileAreaDef::kFields, 653, 145},
    {"TEV_BulletinDef", TEV_BulletinDef::kFields, 321, 69},
    {"TEV_UserMsgDef", TEV_UserMsgDef::kFields, 150, 146},
    {"TEV_MsgAreaDef", TEV_MsgAreaDef::kFields, 459, 128},
    {"TEV_MaintDef", TEV_MaintDef::kFields, 107, 55},
};

// Walks each table in offset order with pos as the end of the field before, so a gap and an
// overlap both show up as an offset that differs from pos. In TEV_EnforceDef the deleted word
// starts at 173, and a width of 2 ends it exactly at the record size of 175.
TEST(RecordLayout, FieldsTileEachRecordWithoutOverlapOrGap) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    // The span is read-only, so a copy is sorted; a table may therefore list its fields in any
    // order.
    std::vector<Field> fs(l.fields.begin(), l.fields.end());
    std::sort(fs.begin(), fs.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
    std::size_t pos = 0;
    int deleted_words = 0;
    for (const Field& f : fs) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(f.offset, pos) << "gap or overlap before the field";
      EXPECT_GT(f.width, 0u);
      // A natural width of 0 means the kind fixes no width, and then only the check for a width
      // above 0 applies.
      if (std::size_t w = layout::natural_width(f.kind)) {
        EXPECT_EQ(f.width, w);
      }
      if (f.kind == FieldType::deleted) {
        ++deleted_words;
        EXPECT_EQ(f.offset, l.deleted_at);
      }
      pos = f.offset + f.width;
    }
    EXPECT_EQ(pos, l.size) << "fields do not end at the record size";
    // The offset check in the loop passes when no deleted field exists at all; this count catches
    // that case, and a second deleted field too.
    EXPECT_EQ(deleted_words, l.deleted_at ? 1 : 0);
  }
}

TEST(RecordLayout, SizesAndDeletedWords) {
  EXPECT_EQ(TEV_ConfigHeader().size(), 118u);
  EXPECT_EQ(TEV_Config().size(), 8161u);
  EXPECT_EQ(TEV_ListDef().size(), 610u);
  EXPECT_EQ(TEV_ArchiveDef().size(), 153u);
  EXPECT_EQ(TEV_EnforceDef().size(), 175u);
  EXPECT_EQ(TEV_LogDef().size(), 145u);
  EXPECT_EQ(TEV_FileAreaDef().size(), 653u);
  EXPECT_EQ(TEV_BulletinDef().size(), 321u);
  EXPECT_EQ(TEV_UserMsgDef().size(), 150u);
  EXPECT_EQ(TEV_MsgAreaDef().size(), 459u);
  EXPECT_EQ(TEV_MaintDef().size(), 107u);
  // The archiver and scanner tables fill their blocks of the body exactly.
  EXPECT_EQ(TEV_Config::Width::archivers, TEV_Config::kArchiverRows * ArchiverRow::kSize);
  EXPECT_EQ(TEV_Config::Width::scanners, TEV_Config::kScannerRows * ScannerRow::kSize);

  TEV_UserMsgDef u;
  u.set_deleted(true);
  EXPECT_EQ(u.u16(146), 1);
  EXPECT_TRUE(u.deleted());
  u.set_u16(146, 7);  // any non-zero word means deleted
  EXPECT_TRUE(u.deleted());
  u.set_deleted(false);
  EXPECT_FALSE(u.deleted());
}

// Values placed through the accessors land at the byte offsets of the file
// format, in little-endian order.
TEST(RecordLayout, AccessorsReachTheirBytes) {
  TEV_Config c;
  c.set_password_crc(0x11223344u);
  // The lowest byte of the four comes first: 0x44 at 7185, up to 0x11 at 7188.
  EXPECT_EQ(c.data()[7185], 0x44);
  EXPECT_EQ(c.data()[7188], 0x11);
  c.set_bbs_type(-2);
  // -2 as a 16-bit two's complement word is 0xFFFE.
  EXPECT_EQ(c.u16(7018), 0xFFFE);
  c.set_date_sep_char('.');
  EXPECT_EQ(c.data()[7191], '.');
  c.set_continuation_chars("+-!|;xxxxxxxxxx");
  EXPECT_EQ(c.continuation_chars(), "+-!|;xxxxx");  // 10 characters at most
  EXPECT_EQ(c.data()[7081 + 10], 0);

  c.archiver(6).os2().set_add("-k -j");
  // Row 6 starts at 123 + 1944 = 2067, its second half 108 bytes later at 2175, and the text 24
  // bytes into that half, at 2199.
  EXPECT_EQ(c.str(123 + 6 * 324 + 108 + 24, 42), "-k -j");
  c.scanner(4).dos().set_errorlevel("200");
  EXPECT_EQ(c.str(4983 + 4 * 300 + 96, 4), "200");
  // Rows outside the tables touch nothing.
  TEV_Config before = c;
  // Unchecked, row 15 would start at 123 + 15 * 324 = 4983, which is the first byte of the scanner
  // table, so the write would damage a neighbour instead of failing visibly.
  c.archiver(15).dos().set_compressor("X");
  c.scanner(-1).os2().set_program("X");
  EXPECT_EQ(c, before);
  EXPECT_EQ(c.archiver(15).dos().compressor(), "");

  TEV_ListDef l;
  l.set_total_bytes(1.5);  // IEEE double 0x3FF8000000000000
  EXPECT_EQ(l.u32(313), 0u);
  // The double takes bytes 313 to 320 with its low half first, so the sign, the exponent 0x3FF and
  // the top fraction bits are in the word at 317.
  EXPECT_EQ(l.u32(317), 0x3FF80000u);
  EXPECT_EQ(l.total_bytes(), 1.5);

  TEV_EnforceDef e;
  e.set_ratio_left(-5);
  EXPECT_EQ(e.i32(4), -5);
  // 65000 is above 32767, so it only survives as an unsigned word; read as signed it would be
  // -536.
  e.set_current_level(65000);
  EXPECT_EQ(e.current_level(), 65000);
}

TEST(RecordLayout, TerminateTextsPutsNulInLastByteOfEveryText) {
  TEV_Config c;
  // With no NUL anywhere in the record, each length below shows where the terminator was put: 40
  // characters mean a field of 41 bytes.
  std::fill(c.bytes().begin(), c.bytes().end(), 'A');
  c.terminate_all_texts();
  EXPECT_EQ(c.sysop_name(), std::string(40, 'A'));
  EXPECT_EQ(c.date_sep_char(), 'A');  // characters are not texts
  EXPECT_EQ(c.archiver(14).os2().extract(), std::string(41, 'A'));
  EXPECT_EQ(c.scanner(4).os2().errorlevel(), "AAA");
  EXPECT_EQ(c.data()[7192], 'A');  // reserved bytes stay as read

  TEV_FileAreaDef f;
  std::fill(f.bytes().begin(), f.bytes().end(), 'B');
  f.terminate_texts();
  EXPECT_EQ(f.list_file(), std::string(328, 'B'));
  EXPECT_EQ(f.data()[652], 0);
  EXPECT_EQ(f.download_path().size(), 128u);
}

// Area n is bit n % 8 of byte n / 8. Area 8191 is thus bit 7 of byte 1023, the last bit of the
// set.
TEST(AreaSetBits, BitOrderAndBounds) {
  AreaSet s;
  s.toggle(0);
  EXPECT_EQ(s.data()[0], 0x01);
  s.toggle(8191);
  EXPECT_EQ(s.data()[1023], 0x80);
  s.toggle(13);  // bit 13 of word 0 = bit 5 of byte 1
  EXPECT_EQ(s.data()[1], 0x20);
  EXPECT_TRUE(s.test(0));
  EXPECT_TRUE(s.test(13));
  EXPECT_FALSE(s.test(12));

  AreaSet copy = s;
  s.toggle(500);
  s.toggle(500);
  EXPECT_EQ(s, copy);

  // Area 8192 would fall in byte 1024, just past the end, so numbers outside 0 to 8191 must change
  // nothing and test as false.
  s.toggle(-1);
  s.toggle(8192);
  EXPECT_EQ(s, copy);
  EXPECT_FALSE(s.test(-1));
  EXPECT_FALSE(s.test(8192));
  s.clear();
  EXPECT_TRUE(s.empty());
}

}  // namespace
