/*
 * Runs the status screen against a console held in memory and compares characters, colours and
 * cursor state cell by cell. The fixture swaps that console in for the shared one before each test
 * and takes it out afterwards, together with the run's configuration and error count, so no test
 * sees what another left behind. Tests that need a BBS type or a log install a configuration of
 * their own before drawing.
 */
#include "core/screen.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/console.h"
#include "testing/sandbox.h"

namespace {

using con::Cell;

// Installs a memory console for a test and a clean error count.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    con::set_console(&mem);
    reset_run_error_count();
  }
  void TearDown() override {
    // The shared console pointer refers to a member of this fixture, so it must be reset before
    // the fixture is destroyed.
    con::set_console(nullptr);
    set_run_config(nullptr);
    reset_run_error_count();
  }
  con::MemoryConsole mem;
  Screen screen;
};

// A stretch of count equal cells going right from (col,row).
struct Run {
  int col, row, count;
  std::uint8_t ch, attr;
};

// The fixed cells of the frame, left to right, top to bottom.
const Run kFrame[] = {
    {1, 1, 1, 0xD5, 0x71},   {2, 1, 78, 0xCD, 0x71},  {80, 1, 1, 0xB8, 0x71},
    {1, 2, 1, 0xB3, 0x71},   {80, 2, 1, 0xB3, 0x71},  {1, 3, 1, 0xB3, 0x71},
    {80, 3, 1, 0xB3, 0x71},  {1, 4, 1, 0xD4, 0x71},   {2, 4, 78, 0xCD, 0x71},
    {80, 4, 1, 0xBE, 0x71},  {1, 5, 80, 0xB1, 0x07},  {1, 8, 80, 0xB1, 0x07},
    {1, 9, 9, 0xB1, 0x07},   {10, 9, 1, 0xC9, 0x07},  {11, 9, 58, 0xCD, 0x07},
    {69, 9, 1, 0xBB, 0x07},  {70, 9, 11, 0xB1, 0x07}, {10, 10, 1, 0xBA, 0x07},
    {11, 10, 58, ' ', 0x07}, {69, 10, 1, 0xBA, 0x07}, {70, 10, 2, 0xB1, 0x08},
    {72, 10, 9, 0xB1, 0x07}, {10, 16, 1, 0xBA, 0x07}, {11, 16, 58, ' ', 0x07},
    {69, 16, 1, 0xBA, 0x07}, {70, 16, 2, 0xB1, 0x08}, {10, 17, 1, 0xC8, 0x07},
    {11, 17, 58, 0xCD, 0x07}, {69, 17, 1, 0xBC, 0x07}, {70, 17, 2, 0xB1, 0x08},
    {1, 18, 11, 0xB1, 0x07}, {12, 18, 60, 0xB1, 0x08}, {72, 18, 9, 0xB1, 0x07},
    {1, 23, 80, 0xB1, 0x07}, {1, 24, 80, 0xC4, 0x01}, {1, 25, 80, ' ', 0x07},
};

// Expands each run into single cells, so a failure names the exact column and row instead of a
// whole line.
void expect_runs(const con::Console& c, const Run* runs, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < runs[i].count; ++k)
      EXPECT_EQ(c.cell(runs[i].col + k, runs[i].row), (Cell{runs[i].ch, runs[i].attr}))
          << "col " << runs[i].col + k << " row " << runs[i].row;
}

TEST_F(ScreenTest, StatusFrameCells) {
  screen.draw_status_frame();
  expect_runs(mem, kFrame, std::size(kFrame));
  // The edge, a blank and 37 title characters make 39 columns; 40 blanks and the right edge
  // complete the 80.
  EXPECT_EQ(mem.row_text(2), "\xB3 TEV 3.20 - (DOS Version)  Feb  7 1999" + std::string(40, ' ') + "\xB3");
  EXPECT_EQ(mem.cell(3, 2).attr, 0x71);
  EXPECT_NE(mem.row_text(3, 3, 76), std::string(76, ' '));  // a notice is there
  // No configuration is installed here, so only the label appears, followed by the blank inside of
  // the box.
  EXPECT_EQ(mem.row_text(12, 12, 20), "BBS Type       :    ");
  EXPECT_EQ(mem.row_text(13, 12, 17), "Current Area   : ");
  EXPECT_EQ(mem.row_text(14, 12, 17), "Current Option : ");
  EXPECT_EQ(mem.row_text(15, 12, 18), "Errors         : 0");
  EXPECT_EQ(mem.cell(12, 15).attr, 0x03);
  EXPECT_EQ(mem.cursor_shape(), con::CursorShape::hidden);
}

TEST_F(ScreenTest, FrameShowsTheBbsTypeOfTheLoadedConfiguration) {
  testing_support::Sandbox box('C');
  testing_support::EnvGuard tev("TEV", "C:\\");
  TEV_ConfigHeader header;
  header.set_version(TEV_ConfigHeader::kVersion);
  TEV_Config body;
  body.set_bbs_type(9);
  // The file is the header directly followed by the body, 118 + 8161 = 8279 bytes.
  box.write("CONFIG.TEV", std::string(header.bytes().begin(), header.bytes().end()) +
                              std::string(body.bytes().begin(), body.bytes().end()));
  Config cfg;
  ASSERT_EQ(cfg.open_config_file(kConfigMain), 1);
  ASSERT_TRUE(cfg.load_config());
  // Must come before the drawing: the type is looked up only while the frame is drawn, and
  // show_status does not add it later.
  set_run_config(&cfg);
  screen.draw_status_frame();
  EXPECT_EQ(mem.row_text(12, 12, 32), "BBS Type       : ProBoard 2.16  ");
  cfg.close_config_file(kConfigMain);
}

TEST_F(ScreenTest, StatusLinesAreCutAtFortyColumnsAndLineEnds) {
  struct Case {
    std::string in, shown;
  };
  const std::string sixty = "0123456789abcdefghijABCDEFGHIJ0123456789abcdefghijABCDEFGHIJ";
  const Case cases[] = {
      {sixty, sixty.substr(0, 40)},
      {"Sorting\r\n", "Sorting"},
      {"one\ntwo\rthree", "one"},
      {"one\rtwo\nthree", "one"},
      {std::string(39, 'x') + "y\r\nz", std::string(39, 'x') + "y"},
      {"", ""},
  };
  screen.draw_status_frame();
  // The frame is not redrawn between cases, so each short text also has to wipe out the longer one
  // shown before it. The first case fills all 40 columns and the next leaves only "Sorting".
  for (const Case& c : cases) {
    screen.show_status(ScreenStatus{c.in, "Area " + c.in});
    std::string want = c.shown + std::string(40 - c.shown.size(), ' ');
    EXPECT_EQ(mem.row_text(14, 29, 40), want) << c.in;
    // The prefix takes 5 of the 40 columns, so the 60-character input shows only its first 35
    // characters here.
    EXPECT_EQ(mem.row_text(13, 29, 40), ("Area " + c.shown + std::string(40, ' ')).substr(0, 40)) << c.in;
    EXPECT_EQ(mem.cell(68, 14).attr, 0x03);
    // Column 68 is the last one of the status line; a text one character too long would overwrite
    // this edge.
    EXPECT_EQ(mem.cell(69, 14), (Cell{0xBA, 0x07}));  // the box edge stays
  }
}

TEST_F(ScreenTest, ErrorLinesRaiseTheErrorsRow) {
  testing_support::Sandbox box('C');
  Config cfg;
  cfg.body.set_system_path(box.dos());
  cfg.body.set_log_file("C:\\TEV.LOG");
  cfg.body.set_log_level(kLogNormal);
  set_run_config(&cfg);
  screen.draw_status_frame();
  // Each of these twelve lines raises the run's error count, while the plain line after them does
  // not, so the row must show 12 and not 13.
  for (int i = 0; i < 12; ++i) screen.write_log("! [SORT] Unable to allocate sorting array", kLogMinimal);
  screen.write_log("plain line", kLogMinimal);
  screen.show_status(ScreenStatus{"Sorting", "Area 1"});
  // 23 columns are the 17 of the label and the 6 of the left-aligned number, "12" and four blanks.
  EXPECT_EQ(mem.row_text(15, 12, 23), "Errors         : 12    ");
}

TEST_F(ScreenTest, MonochromeDrawsEverythingBlackOnLightGrey) {
  mem.set_monochrome(true);
  screen.draw_status_frame();
  screen.show_status(ScreenStatus{"Sorting", "Area 1"});
  // Asks for a coloured attribute on purpose; the flag has to override it as well as the frame's
  // own colours.
  screen.write_at(5, 20, 0x4E, "note");
  for (int row = 1; row <= 24; ++row)  // row 25 is not part of the frame
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(mem.cell(col, row).attr, 0x70) << col << "," << row;
  EXPECT_EQ(mem.row_text(20, 5, 4), "note");
}

TEST_F(ScreenTest, SaveAndRestoreOnlyWhileEnabled) {
  screen.draw_status_frame();
  std::vector<std::uint8_t> saved;
  screen.save_screen(saved);
  // 80 columns by 25 rows with two bytes a cell, character and attribute.
  ASSERT_EQ(saved.size(), 4000u);
  EXPECT_EQ(saved, mem.save());

  // Wipes the screen first, so that the comparison after the restore proves the saved cells were
  // really written back.
  screen.clear_screen();
  EXPECT_EQ(mem.cell(1, 1), (Cell{' ', 0x07}));
  screen.restore_screen(saved);
  EXPECT_EQ(mem.save(), saved);

  screen.save_enabled = 0;
  // Three marker bytes show that a disabled save neither fills nor empties the buffer.
  std::vector<std::uint8_t> untouched{1, 2, 3};
  screen.save_screen(untouched);
  EXPECT_EQ(untouched, (std::vector<std::uint8_t>{1, 2, 3}));
  screen.clear_screen();
  screen.restore_screen(saved);
  // Still blank, so the disabled restore did not bring the frame back.
  EXPECT_EQ(mem.cell(1, 1), (Cell{' ', 0x07}));
}

TEST_F(ScreenTest, RestoreConsoleLeavesTheCursorOnTheLastRow) {
  screen.draw_status_frame();
  EXPECT_EQ(mem.cursor_shape(), con::CursorShape::hidden);
  screen.restore_console();
  EXPECT_EQ(mem.cursor_col(), 1);
  EXPECT_EQ(mem.cursor_row(), 25);
  EXPECT_EQ(mem.cursor_shape(), con::CursorShape::normal);
  // Hides the cursor once more, now from the normal shape, so the call is seen to make the change
  // itself.
  screen.hide_cursor();
  EXPECT_EQ(mem.cursor_shape(), con::CursorShape::hidden);
}

}  // namespace
