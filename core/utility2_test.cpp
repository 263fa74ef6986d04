/*
 * Compares the results of Utility2's text functions, screen buffer and directory creation with
 * fixed values. The text functions are called with plain codes, through one table and one loop
 * over a range, so that listed codes, gaps between them and values beyond the ends are covered.
 * The screen test installs an in-memory console, draws, saves, clears and restores; the console is
 * a local object, so it is unset again before the test returns. The directory test works on a
 * sandbox drive C that starts with a single directory.
 */
#include "core/utility2.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "testing/sandbox.h"

namespace {

// One call and the text it must give. The routine text is there for the failure message, since a
// function object cannot name itself.
struct NameCase {
  const char* routine;
  std::function<std::string(int)> text;
  int value;
  std::string want;
};

TEST(Utility2Names, CodedSettingsAndTheirFallbacks) {
  using U = Utility2;
  // Most values sit at the edges of a list or in a gap: mailer 7 is unknown although 6 and 8 are
  // known. Level 17 is invalid although 16 is a level, so a value is not rounded down to a step of
  // 16.
  const NameCase cases[] = {
      {"file_base_type", U::file_base_type_text, 0, "RA;"},
      {"file_base_type", U::file_base_type_text, 6, "TG 3.09g;"},
      {"file_base_type", U::file_base_type_text, 7, "Unknown;"},
      {"file_base_type", U::file_base_type_text, -1, "Unknown;"},
      {"date_format", U::date_format_text, 0, "MM-DD-YY;"},
      {"date_format", U::date_format_text, 5, "YY-DD-MM;"},
      {"date_format", U::date_format_text, 6, "Unknown ;"},
      {"mailer", U::mailer_text, 0, "None            ;"},
      {"mailer", U::mailer_text, 6, "MainDoor        ;"},
      {"mailer", U::mailer_text, 7, "Unknown         ;"},
      {"mailer", U::mailer_text, 8, "Xenia           ;"},
      {"mailer", U::mailer_text, 9, "McMail          ;"},
      {"mailer", U::mailer_text, 10, "Unknown         ;"},
      {"sort_order", U::sort_order_text, 2, "A-Z, new"},
      {"sort_order", U::sort_order_text, 5, "Z-A, old"},
      {"sort_order", U::sort_order_text, 6, "Unknown"},
      {"cd_list", U::cd_list_format_text, 0, "Type 4"},
      {"cd_list", U::cd_list_format_text, 2, "Type 1"},
      {"cd_list", U::cd_list_format_text, 4, "Type 3"},
      {"cd_list", U::cd_list_format_text, 5, "Unknown"},
      {"bbs_type", U::bbs_type_text, 0, "RemoteAccess 2.02      ;"},
      {"bbs_type", U::bbs_type_text, 6, "QuickBBS 2.85/GoldBase ;"},
      {"bbs_type", U::bbs_type_text, 7, "Unknown                ;"},
      {"bbs_type", U::bbs_type_text, 8, "Concord 0.01           ;"},
      {"bbs_type", U::bbs_type_text, 14, "Unknown                ;"},
      {"bbs_type", U::bbs_type_text, 15, "EzyCom 1.20/1.48g      ;"},
      {"bbs_type", U::bbs_type_text, 17, "Telegard 3.09g         ;"},
      {"bbs_type", U::bbs_type_text, 18, "Unknown                ;"},
      {"colour", U::colour_text, 0, "Black;"},
      {"colour", U::colour_text, 15, "White;"},
      {"colour", U::colour_text, 16, "Unknown;"},
      {"archiver", U::archiver_name, 0, "ARC"},
      {"archiver", U::archiver_name, 9, "RAR"},
      {"archiver", U::archiver_name, 10, "???"},
      {"level_x16", U::level_name_x16, 16, "Twit"},
      {"level_x16", U::level_name_x16, 96, "Priviledged"},
      {"level_x16", U::level_name_x16, 192, "Hidden"},
      {"level_x16", U::level_name_x16, 0, "Invalid value"},
      {"level_x16", U::level_name_x16, 17, "Invalid value"},
      {"level_x16", U::level_name_x16, 208, "Invalid value"},
      {"privilege", U::privilege_name, -2, "Twit"},
      {"privilege", U::privilege_name, -1, "Invalid value"},
      {"privilege", U::privilege_name, 0, "Disgrace"},
      {"privilege", U::privilege_name, 8, "Assistant Sysop"},
      {"privilege", U::privilege_name, 9, "Invalid value"},
      {"privilege", U::privilege_name, 10, "Sysop"},
      {"privilege", U::privilege_name, 11, "Hidden"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(c.text(c.value), c.want) << c.routine << " " << c.value;
}

TEST(Utility2Names, PanelItemsKeepTheirWidthForEveryValue) {
  // A panel lines its items up by these widths, the fallback included.
  for (int v = -2; v < 20; ++v) {
    // 16 characters and the ';' make 17, 23 and the ';' make 24, and MM-DD-YY has 8 before its
    // ';'. The range -2 to 19 takes in gaps such as mailer 7 and BBS type 14.
    EXPECT_EQ(Utility2::mailer_text(v).size(), 17u) << v;
    EXPECT_EQ(Utility2::bbs_type_text(v).size(), 24u) << v;
    EXPECT_EQ(Utility2::date_format_text(v).size(), 9u) << v;
    EXPECT_EQ(Utility2::mailer_text(v).back(), ';');
    EXPECT_EQ(Utility2::bbs_type_text(v).back(), ';');
  }
}

TEST(Utility2Flags, YesNoAndMarkedCharacters) {
  EXPECT_EQ(Utility2::toggle_yes_no(5), 0);
  EXPECT_EQ(Utility2::toggle_yes_no(-1), 0);
  EXPECT_EQ(Utility2::toggle_yes_no(0), 1);
  EXPECT_EQ(Utility2::yes_no_text(3), "Yes;");
  EXPECT_EQ(Utility2::yes_no_text(0), "No ;");
  EXPECT_EQ(Utility2::yes_no_word(1), "Yes");
  EXPECT_EQ(Utility2::yes_no_word(0), "No");

  // The literals are split because a hex escape takes in each hex digit that follows: written as
  // one piece, the letter a would become part of the escape.
  EXPECT_EQ(Utility2::drop_marked_chars("\xFE" "a\xFE\xFE" "b c\xFE"), "ab c");
  std::string long_text(100, 'x');
  long_text[0] = '\xFE';
  // The byte 254 at the front goes, 99 of the 100 characters remain, and these are cut to 78.
  EXPECT_EQ(Utility2::drop_marked_chars(long_text), std::string(78, 'x'));
}

TEST(Utility2Screen, SavedScreenGoesBackWhole) {
  con::MemoryConsole mem;
  con::set_console(&mem);
  Utility2 u;
  ASSERT_EQ(u.screen_buffer.size(), 4000u);

  mem.write_at(1, 1, 0x1F, "desktop");
  // The last cell of the screen, bytes 3998 and 3999 of the 4000, shows that the copy does not
  // stop short.
  mem.put(80, 25, 0xDB, 0x4E);
  u.save_full_screen();
  EXPECT_EQ(u.screen_buffer, mem.save());
  mem.clear();
  u.restore_full_screen();
  EXPECT_EQ(mem.row_text(1, 1, 7), "desktop");
  EXPECT_EQ(mem.cell(80, 25), (con::Cell{0xDB, 0x4E}));

  // Nothing saved yet: the zero-filled buffer goes back as it is.
  Utility2 fresh;
  fresh.restore_full_screen();
  EXPECT_EQ(mem.cell(40, 12), (con::Cell{0, 0}));
  con::set_console(nullptr);
}

TEST(Utility2Dirs, MakeDirectoriesCreatesEveryLevel) {
  testing_support::Sandbox box('C');
  box.mkdir("BBS");
  Utility2::make_directories("C:\\BBS\\FILES\\NEW\\TODAY");
  EXPECT_TRUE(dos::is_directory("C:\\BBS\\FILES\\NEW\\TODAY"));

  // A backslash at the end of the path does not keep the last directory from being made.
  Utility2::make_directories("C:\\UP\\LOAD\\");
  EXPECT_TRUE(dos::is_directory("C:\\UP\\LOAD"));

  // An existing path and a bare drive are passed over.
  Utility2::make_directories("C:\\BBS\\FILES");
  Utility2::make_directories("C:");
  EXPECT_TRUE(dos::is_directory("C:\\BBS\\FILES\\NEW"));

  // Only the first 131 characters count.
  std::string deep = "C:\\" + std::string(120, 'D') + "\\ABCDEFGH";  // 132 characters
  Utility2::make_directories(deep);
  // The cut drops the final H, so the directory made ends in ABCDEFG and the full name does not
  // exist.
  EXPECT_TRUE(dos::is_directory(deep.substr(0, 131)));
  EXPECT_FALSE(dos::is_directory(deep));
}

}  // namespace
