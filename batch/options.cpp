/*
 * Holds the table of command line options and checks the words of a command line against it.
 * option_base_word strips a typed word down to the bare option name, is_option_word looks that
 * name up, and incorrect_parameters uses both to collect the words that match no row.
 * file_area_work_due works differently: it searches the prepared words for the names in the
 * leading rows of the table, so the order of the rows matters.
 */
#include "batch/options.h"

namespace {

// The first kFileAreaOptionRows rows are the ones file_area_work_due tests, so a row moved or
// inserted there changes its answer. The words must be upper case and free of digits, because
// option_base_word produces nothing else to compare with them.
constexpr std::array<OptionRow, kOptionCount> kOptions{{
    {"ADOPT", "Adopt missing files into the file listings", 1},
    {"BACKUP", "Create backups of the file listings", 1},
    {"BBSDLS", "Update download counters - BBS logfiles", 1},
    {"COMMENT", "Add comments to ARJ, ZIP, and RAR archives", 1},
    {"COMPTXT", "Compress text files", 1},
    {"EXPORTBBS", "Export filebase to FILES.BBS", 1},
    {"EXPORTDIZ", "Export descriptions to FILE_ID.DIZ", 1},
    {"HEADERS", "Add headers to file listings", 1},
    {"IMPORTBBS", "Import FILES.BBS into filebase", 1},
    {"IMPORTDIZ", "Import description files for all files", 1},
    {"MAILERDLS", "Update download counters - Mailer logfiles", 1},
    {"NODESC", "Move files with no description or 'Missing Desc'", 1},
    {"OLD", "Remove/move old files", 1},
    {"ORPHAN", "Remove orphaned file entries", 1},
    {"PACK", "Pack file database (RA 2.xx and Concord 0.01 only)", 1},
    {"REARC", "Re-archive files", 1},
    {"SCAN", "Perform virus scan on files", 2},
    {"SORT", "Sort file listings", 2},
    {"LISTS", "Create Allfiles/Newfiles listings", 2},
    {"OKFILE", "Create list of directories with security <= xxxxx", 3},
    {"RESTORE", "Restore file listings from TEV backups", 3},
    {"TOPFILE", "Create most popular files listing", 3},
    {"FILEOVR", "Create overview of the file areas", 2},
    {"SUBEXP_MSG", "Post message when a subscription is about to expire", 2},
    {"UPLOADS_MSG", "Post message to users who upload", 2},
    {"ENFORCE", "Enforce ratios, etc", 2},
    {"BDAYLIST", "Today's birthdays bulletin", 2},
    {"DAILYDL", "Daily downloads bulletin", 2},
    {"DAILYUL", "Daily uploads bulletin", 2},
    {"DOORS", "Top doors bulletin", 2},
    {"NEWUSER_MSG", "Post message to new users", 2},
    {"MSGOVR", "Create overview of the message base", 2},
    {"SUBLIST", "Subscription expiration bulletin", 2},
    {"TODAYCALL", "Today's callers bulletin", 3},
    {"CREDIT_MSG", "Post message when users' credit is low", 2},
    {"TOPUSERS", "Create top user bulletins", 3},
    {"USERLIST", "Create a list of all users", 3},
    {"ARCHIVES", "Create dated archives", 3},
    {"CLEAN", "Clean user records", 3},
    {"DAILY_MAINT", "Perform daily maintenance", 3},
    {"INTERVAL_MAINT", "Perform interval maintenance", 3},
    {"MONTHLY_MAINT", "Perform monthly maintenance", 3},
    {"WEEKLY_MAINT", "Perform weekly maintenance", 3},
    {"SWITCH", "Pick random menus/textfiles", 3},
    {"BDAY_MSG", "Post message on a user's birthday", 2},
    {"CARRIER_MSG", "Post message to users who drop carrier", 2},
}};

// Changes only a-z, whatever the locale, and avoids toupper, which is undefined for negative char
// values.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const std::array<OptionRow, kOptionCount>& option_table() { return kOptions; }

// Reduces a word in steps whose order matters: "/Sort12[5]" becomes "/Sort12", then "Sort12",
// "Sort" and at last "SORT".
std::string option_base_word(std::string_view word) {
  // The bracket part goes first, since its contents may hold the characters searched for below. In
  // "SORT[1-5]" the "-" would otherwise count as a prefix and leave "5]". Without a bracket, find
  // gives npos and the whole word is kept.
  std::string_view w = word.substr(0, word.find('['));
  if (auto p = w.rfind('-'); p != std::string_view::npos) w.remove_prefix(p + 1);
  if (auto p = w.rfind('/'); p != std::string_view::npos) w.remove_prefix(p + 1);
  // A word that starts with a digit ends up empty here and so matches no option.
  if (auto p = w.find_first_of("0123456789"); p != std::string_view::npos) w = w.substr(0, p);
  std::string out(w);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// The comparison is exact and case-sensitive, so callers pass the result of option_base_word, not
// the typed word.
bool is_option_word(std::string_view word) {
  for (const OptionRow& row : kOptions)
    if (word == row.word) return true;
  return false;
}

// Tests the reduced word but lists it as typed, in quotes: "SORT" and "foo" give "'foo'". An empty
// result means that every word is known.
std::string incorrect_parameters(const CommandLine& cmd) {
  std::string list;
  for (const std::string& raw : cmd.raw)
    if (!is_option_word(option_base_word(raw))) list += "'" + raw + "' ";
  while (!list.empty() && (list.back() == ' ' || list.back() == '\t')) list.pop_back();
  return list;
}

bool file_area_work_due(const CommandLine& cmd) {
  // A command line without a selection counts as selecting the file area work too.
  if (cmd.empty()) return true;
  // Finding the name anywhere in the word is enough, so "SORT[5]" matches without being reduced
  // first, and so does a longer word that merely contains an option name.
  for (const std::string& w : cmd.words)
    for (int row = 0; row < kFileAreaOptionRows; ++row)
      if (w.find(kOptions[row].word) != std::string::npos) return true;
  return false;
}
