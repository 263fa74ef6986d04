/*
 * Lays out the built-in help on a console and converts a console screen to plain UTF-8 text. The
 * page table holds only option words; the text for each is looked up in the option table while a
 * page is drawn. On a console that is not interactive, the finished page goes through screen_text,
 * so the printed pages match the drawn ones.
 */
#include "batch/help.h"

#include <array>
#include <vector>

#include "batch/options.h"

namespace {

constexpr std::uint8_t kYellow = 14, kCyan = 3, kGrey = 7, kWhite = 15;

// Words of each page, in the order shown.
const std::array<std::vector<std::string_view>, 3> kPages{{
    {"ADOPT", "BACKUP", "BBSDLS", "COMMENT", "COMPTXT", "EXPORTBBS", "EXPORTDIZ", "HEADERS", "IMPORTBBS",
     "IMPORTDIZ", "MAILERDLS", "NODESC", "OLD", "ORPHAN", "PACK", "REARC"},
    {"SCAN", "SORT", "LISTS", "BDAY_MSG", "CARRIER_MSG", "CREDIT_MSG", "NEWUSER_MSG", "SUBEXP_MSG",
     "UPLOADS_MSG", "ENFORCE", "BDAYLIST", "DAILYDL", "DAILYUL", "DOORS", "FILEOVR", "MSGOVR", "SUBLIST"},
    {"TODAYCALL", "TOPFILE", "TOPUSERS", "USERLIST", "ARCHIVES", "CLEAN", "DAILY_MAINT", "INTERVAL_MAINT",
     "MONTHLY_MAINT", "WEEKLY_MAINT", "SWITCH", "OKFILE", "RESTORE"},
}};

// A word missing from the option table gives an empty view, so its row shows the word alone.
std::string_view help_text(std::string_view word) {
  for (const OptionRow& row : option_table())
    if (word == row.word) return row.help;
  return {};
}

// Covers code points up to U+FFFF in one to three bytes: U+2219 takes the last branch and becomes
// E2 88 99.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void print_option_line(con::Console& con, std::string_view word, std::string_view text, int row) {
  std::string padded(word);
  // INTERVAL_MAINT fills the 14 columns exactly; a longer word is not shortened and would run into
  // the text at column 15.
  if (padded.size() < 14) padded.resize(14, ' ');
  con.write_at(1, row, kWhite, padded);
  con.write_at(15, row, kGrey, text);
}

void draw_help_page(con::Console& con, int page) {
  con.clear();
  std::string title = std::string("TEV ") + kTevVersion + " \xF9 Timed Event Valet \xF9 Help screen (Page " +
                      std::to_string(page) + "/3)";
  con.write_at(1, 1, kYellow, title);
  con.write_at(1, 2, kCyan, "Batch maintenance of the data files of a DOS BBS");
  con.write_at(1, 4, kGrey, "Usage: TEV <options> to use selected options");
  con.write_at(1, 5, kGrey, "       TEV to use options in CONFIG.TEV");
  int row = 7;
  // page must be 1 to 3, as the index is not checked.
  for (std::string_view word : kPages[static_cast<std::size_t>(page - 1)]) {
    std::string_view shown = word == "OKFILE" ? std::string_view("OKFILExxxxx") : word;
    print_option_line(con, shown, help_text(word), row++);
  }
  if (page < 3) {
    std::string prompt = "Press any key for Page " + std::to_string(page + 1) + "...";
    con.write_at(1, row + 1, kGrey, prompt);
  }
  // Page 2 is the longest: 17 words fill rows 7 to 23, the prompt goes to row 25, and the cursor
  // would want row 26, hence the limit.
  con.set_cursor(1, row + 2 > con::kRows ? con::kRows : row + 2);
}

void show_help_screens(con::Console& con, std::ostream& out) {
  for (int page = 1; page <= 3; ++page) {
    draw_help_page(con, page);
    con.refresh();
    if (page == 3) break;
    if (con.interactive()) {
      con.get_key();
    } else {
      out << screen_text(con) << '\n';
      out.flush();
    }
  }
}

std::string screen_text(const con::Console& con) {
  std::vector<std::string> rows;
  for (int r = 1; r <= con::kRows; ++r) {
    std::string text = con.row_text(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows.push_back(std::move(text));
  }
  std::size_t first = 0, last = rows.size();
  while (first < last && rows[first].empty()) ++first;
  while (last > first && rows[last - 1].empty()) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    for (char c : rows[i]) {
      auto b = static_cast<std::uint8_t>(c);
      // Bytes below 0x20 are glyphs on a CP437 screen, so they are converted too instead of
      // reaching the output as control codes.
      if (b < 0x80 && b >= 0x20) out += c;
      else append_utf8(out, con::cp437_to_unicode(b));
    }
    out += '\n';
  }
  return out;
}
