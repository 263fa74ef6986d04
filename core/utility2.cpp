/*
 * Saves and restores the console screen, turns numeric setting codes into display texts, creates
 * directory chains and takes a checksum of the configuration body. Several of the text functions
 * index a fixed table through one lookup helper, so the order of a table's entries is the meaning
 * of the codes. The saved screen and the checksum are kept in the object between calls, so a
 * screen has to be saved before it is restored.
 */
#include "core/utility2.h"

#include "core/bbsinfo.h"

#include "core/config.h"
#include "core/utility.h"
#include "platform/console.h"
#include "platform/dos_file.h"

namespace {

// Text of `value` from a table indexed from 0, or `fallback` when the value
// is outside it or names an empty slot.
template <std::size_t N>
std::string pick(const char* const (&table)[N], int value, const char* fallback) {
  // The sign is tested before the cast, since a negative value would turn into a huge index.
  if (value < 0 || static_cast<std::size_t>(value) >= N || table[value] == nullptr) return fallback;
  return table[value];
}

}  // namespace

void Utility2::save_full_screen() {
  std::vector<std::uint8_t> cells = con::console().save();
  screen_buffer.assign(cells.begin(), cells.end());
  // Brings the buffer to exactly kScreenBytes: a shorter save is filled up with zeros, a longer
  // one is cut.
  screen_buffer.resize(kScreenBytes, 0);
}

void Utility2::restore_full_screen() {
  con::console().restore(screen_buffer);
  con::console().refresh();
}

// Any nonzero value counts as yes, so 5 or -1 becomes 0 and the result is only ever 0 or 1.
std::int16_t Utility2::toggle_yes_no(std::int16_t v) { return v != 0 ? 0 : 1; }

std::string Utility2::yes_no_text(int flag) { return flag ? "Yes;" : "No ;"; }

std::string Utility2::yes_no_word(int flag) { return flag ? "Yes" : "No"; }

std::string Utility2::drop_marked_chars(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Plain char may be signed, in which case byte 254 would compare as -2 and never match without
    // the cast.
    if (static_cast<unsigned char>(c) == 254) continue;
    // Dropped characters do not use up the limit: 3 marks among 83 characters leave 80, of which
    // the first 78 are kept.
    if (out.size() == 78) break;
    out += c;
  }
  return out;
}

std::string Utility2::file_base_type_text(int type) {
  static const char* const names[] = {"RA;",     "Concord;", "FILES.BBS;", "LoraBBS;",
                                      "Ezycom;", "TG 3.02;", "TG 3.09g;"};
  return pick(names, type, "Unknown;");
}

std::string Utility2::date_format_text(int format) {
  static const char* const names[] = {"MM-DD-YY;", "MM-YY-DD;", "DD-MM-YY;",
                                      "DD-YY-MM;", "YY-MM-DD;", "YY-DD-MM;"};
  return pick(names, format, "Unknown ;");
}

std::string Utility2::mailer_text(int mailer) {
  // Code 7 has an empty slot that yields the fallback text and keeps the entries after it at codes
  // 8 and 9.
  static const char* const names[] = {
      "None            ;", "FrontDoor       ;", "D'Bridge        ;", "BinkleyTerm     ;",
      "InterMail       ;", "Portal of Power ;", "MainDoor        ;", nullptr,
      "Xenia           ;", "McMail          ;"};
  return pick(names, mailer, "Unknown         ;");
}

std::string Utility2::sort_order_text(int order) {
  static const char* const names[] = {"A-Z", "Z-A", "A-Z, new", "A-Z, old", "Z-A, new", "Z-A, old"};
  return pick(names, order, "Unknown");
}

std::string Utility2::cd_list_format_text(int format) {
  // The codes do not follow the type numbers: 0 is Type 4 and 2 is Type 1. Sorting this table
  // would relabel stored settings.
  static const char* const names[] = {"Type 4", "Type 2", "Type 1", "Type 5", "Type 3"};
  return pick(names, format, "Unknown");
}

std::string Utility2::bbs_type_text(int type) {
  // The choice names padded to one width, each ended by ';'.
  const BbsTypeRow* row = BBSInfo::type_row(type);
  std::string text = row ? row->choice_name : "Unknown";
  // Pads to 23 characters, 24 with the semicolon. A longer name is not cut.
  if (text.size() < 23) text.resize(23, ' ');
  return text + ";";
}

std::string Utility2::colour_text(int colour) {
  static const char* const names[] = {
      "Black;",     "Blue;",       "Green;",      "Cyan;",       "Red;",      "Magenta;",
      "Brown;",     "Light Grey;", "Dark Grey;",  "Light Blue;", "Light Green;", "Light Cyan;",
      "Light Red;", "Light Magenta;", "Yellow;", "White;"};
  return pick(names, colour, "Unknown;");
}

const char* Utility2::archiver_name(int type) {
  static const char* const names[] = {"ARC", "ARJ", "HAP", "LZH", "PAK", "SQZ", "ZIP", "ZOO", "UC2", "RAR"};
  // The bound 10 is the table's length written by hand, so a new name needs both changed.
  return type >= 0 && type < 10 ? names[type] : "???";
}

const char* Utility2::level_name_x16(int level) {
  static const char* const names[] = {"Twit",  "Disgrace", "Limited", "Normal",          "Worthy", "Priviledged",
                                      "Favored", "Extra",  "Clerk",   "Assistant Sysop", "Sysop",  "Hidden"};
  // Accepts only multiples of 16 from 16 to 192, which map to indexes 0 to 11; 160 gives 160 / 16
  // - 1 = 9, "Assistant Sysop". Zero is rejected, as it would give index -1.
  if (level < 16 || level > 192 || level % 16 != 0) return "Invalid value";
  return names[level / 16 - 1];
}

const char* Utility2::privilege_name(int priv) {
  // The same twelve names as the level table, but on a scale with gaps: -1 and 9 fall to the
  // default.
  switch (priv) {
    case -2: return "Twit";
    case 0: return "Disgrace";
    case 1: return "Limited";
    case 2: return "Normal";
    case 3: return "Worthy";
    case 4: return "Priviledged";
    case 5: return "Favored";
    case 6: return "Extra";
    case 7: return "Clerk";
    case 8: return "Assistant Sysop";
    case 10: return "Sysop";
    case 11: return "Hidden";
    default: return "Invalid value";
  }
}

void Utility2::make_directories(std::string_view path) {
  if (path.size() > 131) path = path.substr(0, 131);
  // Creates the parents from the outermost inwards: "C:\A\B" tries "C:", then "C:\A", and the line
  // after the loop makes the full path. Starting at 1 keeps a leading backslash from asking for an
  // empty name. Results are ignored, so a level that cannot be created, for instance because it
  // exists, does not stop the rest.
  for (std::size_t i = 1; i < path.size(); ++i)
    if (path[i] == '\\') (void)dos::make_dir(path.substr(0, i));
  // A path ending in a backslash was already made in full by the loop.
  if (!path.empty() && path.back() != '\\') (void)dos::make_dir(path);
}

void Utility2::checksum_config_body() {
  // Without an installed run configuration the previous checksum stays as it was.
  if (Config* cfg = run_config()) body_checksum = Crc32::crc32_block(cfg->body.data(), cfg->body.size());
}
