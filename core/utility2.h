// Screen buffer and display names of coded settings.
//
// Keeps a copy of the whole text screen (the saved desktop of the
// configuration editor), turns coded settings into the short texts that the
// editor's panels show ("...;" texts are one panel item each), flips yes/no
// words and creates the directories of a path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc32.h"

class Utility2 {
 public:
  static constexpr std::size_t kScreenBytes = 4000;  // 80x25 cells, character and attribute

  Utility2() : screen_buffer(kScreenBytes, 0) {}

  // Copies the whole 80x25 screen into the screen buffer, and back.
  void save_full_screen();
  void restore_full_screen();

  // 0 for a non-zero word, 1 for zero.
  static std::int16_t toggle_yes_no(std::int16_t v);
  // "Yes;" / "No ;" (panel items) and "Yes" / "No".
  static std::string yes_no_text(int flag);
  static std::string yes_no_word(int flag);
  // A copy without any byte 254, at most 78 characters long.
  static std::string drop_marked_chars(std::string_view text);

  // Display texts of coded settings.  A value outside a list gives an
  // "Unknown" text of the list's width and form.
  static std::string file_base_type_text(int type);  // FileBaseType
  static std::string date_format_text(int format);   // date formats 0-5
  static std::string mailer_text(int mailer);        // mailer_type, padded to 16 + ";"
  static std::string sort_order_text(int order);     // file-area sort order
  static std::string cd_list_format_text(int format);
  static std::string bbs_type_text(int type);        // BbsType, padded to 23 + ";"
  static std::string colour_text(int colour);        // text-mode colour 0-15

  // Constant names.
  static const char* archiver_name(int type);   // ArchiveType; "???" outside 0-9
  static const char* level_name_x16(int level);  // LoraBBS 2.40 levels 16..192
  static const char* privilege_name(int priv);   // Maximus 2.02 privileges

  // Creates every directory along a DOS path (at most 131 characters are
  // used), from the top; failures, existing directories and the drive part
  // are passed over silently.
  static void make_directories(std::string_view path);

  // CRC (buffer form) over the body of the run's configuration, kept in
  // body_checksum; nothing changes when no configuration is installed.
  void checksum_config_body();

  std::vector<std::uint8_t> screen_buffer;
  Crc32 crc;
  std::uint32_t body_checksum = 0;
};
