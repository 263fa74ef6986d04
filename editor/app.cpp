/*
 * Runs the configuration editor from its start to its exit code. Editor::run opens or creates
 * CONFIG.TEV, carries out a one-shot job if the first word names one, and otherwise draws the
 * desktop, loads the configuration, asks for the password and enters the main menu. The parts
 * share the configuration object, the two area windows, the saved desktop and a transcript of the
 * printed text. Saving goes through save_and_compact, both from the jobs and from exit_editor. The
 * current directories are noted before jobs or the shell can run, so that return_home can go back
 * to them.
 */
#include "editor/app.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/area_import.h"
#include "core/crc32.h"
#include "core/strutil.h"
#include "core/utility.h"
#include "editor/choice.h"
#include "editor/compact.h"
#include "editor/screens.h"
#include "editor/upgrade.h"
#include "platform/dos_path.h"

namespace ed {

namespace {

constexpr std::uint8_t kAttrNormal = 0x07, kAttrLightRed = 0x0C, kAttrYellow = 0x0E, kAttrCyan = 0x03,
                       kAttrWhite = 0x0F;

// An extended key is refused whatever its ascii field holds. Enter and Tab count as well, so they
// too accept the offer to create CONFIG.TEV.
bool is_white_space(con::Key k) {
  if (k.extended()) return false;
  switch (k.ascii) {
    case ' ': case '\t': case '\r': case '\n': case '\v': case '\f': return true;
    default: return false;
  }
}

// Builds one, two or three bytes, which is enough for code points up to FFFF. Example: the shade
// character 2592 (hex) gives E2, 96, 92.
void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) out += static_cast<char>(u);
  else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The console text as the shell shows it: CP437 as UTF-8, DOS line ends as
// plain ones.
std::string shell_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    // Carriage returns are dropped, so "\r\n" and "\n\r" both come out as one line end; line feeds
    // and tabs pass unchanged instead of becoming CP437 symbols.
    if (b == '\r') continue;
    if (b == '\n' || b == '\t') out += c;
    else append_utf8(out, con::cp437_to_unicode(b));
  }
  return out;
}

const char* const kNotice = "Configuration editor of TEV, batch maintenance of BBS data files";

}  // namespace

// ---- area windows ----

void RecordAreaWindow::load(int start) {
  // Reading the list overwrites the configuration's current record of this kind, which a caller
  // may be using, so it is kept here and put back at the end. The file is likewise closed only if
  // this call opened it.
  codec::Record kept = cfg_.record(kind_);
  const bool was_open = cfg_.is_open(kind_);
  items.clear();
  // Without a readable file the window is left empty and starts at 1.
  if (!was_open && !cfg_.open_config_file(kind_)) {
    first_ = 1;
    return;
  }
  const int count = cfg_.count(kind_);
  // A start outside the file falls back to the first record. With no records, start becomes 1 and
  // end 0, so the loop does not run.
  if (start > count || start < 1) start = 1;
  const int end = std::min(start + kSpan - 1, count);
  for (int n = start; n <= end; ++n) {
    cfg_.read_config_record(kind_, n);
    // Each item carries its record number, so a line of the window can be traced back to its
    // record whatever the window's start is.
    items.push_back(ListItem{cfg_.record(kind_).str(0, kind_ == kFileAreas ? 41 : 81), n});
  }
  first_ = start;
  if (!was_open) cfg_.close_config_file(kind_);
  cfg_.record(kind_) = kept;
}

// ---- the program ----

Editor::Editor(con::Console& console, Config& config)
    : ui(console), cfg(config), bbs(config), ext(&config), file_areas(config, kFileAreas),
      msg_areas(config, kMsgAreas) {
  // Evaluated at each call, so help follows a BBS type or list type changed during the session.
  ui.help_context = [this] {
    HelpContext ctx;
    ctx.bbs_type = cfg.body.bbs_type();
    ctx.list_type = cfg.list().list_type();
    return ctx;
  };
  run_shell = [this] { ext.run_program(cfg.comspec_path(), ""); };
  // Menu items that the dispatcher does not handle itself go to this function, which can be
  // replaced, as can run_shell.
  extra_entry = run_main_menu_entry;
  main_menu_.row = 7;
  main_menu_.col = 27;
  main_menu_.width = 24;
  main_menu_.framed = true;
  // Items are counted from 1 and the first is a blank spacer, so 2 is System Data, 11 is Shell and
  // 12 is Exit. dispatch_main_menu relies on these numbers.
  main_menu_.selected = 2;
  main_menu_.title = "Main";
  main_menu_.items = {" ",           "System Data",        "File Manager", "User/Msg Manager", "Bulletin Manager",
                      "File List Manager", "External Utilities", "Archives",     "Maintenance",      "Edit Files",
                      "Shell",       "Exit",               " "};
}

// Writes at the cursor like a terminal. A line feed moves down without going back to column 1, so
// texts need the carriage return too. The text is also added to the transcript and, without an
// interactive console, sent to standard output.
void Editor::print(std::uint8_t attr, std::string_view text) {
  con::Console& c = ui.console();
  for (char ch : text) {
    if (ch == '\r') {
      c.set_cursor(1, c.cursor_row());
      continue;
    }
    int col = c.cursor_col(), row = c.cursor_row();
    if (ch == '\n') {
      ++row;
    } else {
      c.put(col, row, static_cast<std::uint8_t>(ch), ui.monochrome ? 0x70 : attr);
      // A character in the last column moves the cursor to column 1 of the next row at once, so a
      // full line followed by a line end leaves an empty row.
      if (++col > con::kCols) col = 1, ++row;
    }
    if (row > con::kRows) {
      // Scroll up one row.
      auto rest = c.save(1, 2, con::kCols, con::kRows);
      // Rows 2 to the last are put back one row higher and the last row is blanked, since it would
      // otherwise show its old text twice.
      c.restore(rest, 1, 1, con::kCols, con::kRows - 1);
      c.fill(1, con::kRows, con::kCols, ' ', kAttrNormal);
      row = con::kRows;
    }
    c.set_cursor(col, row);
  }
  transcript_ += text;
  if (!c.interactive()) {
    std::fputs(shell_text(text).c_str(), stdout);
    std::fflush(stdout);
  }
}

// Notes the host directory as well as the DOS drive and directory, as the two are kept apart. If
// getcwd fails, the host part stays empty and return_home skips it.
void Editor::remember_home() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) home_host_ = buf;
  home_drive_ = dos::current_drive();
  home_dos_ = dos::current_dir();
}

// The drive is changed before its directory. Without an earlier remember_home nothing is changed.
void Editor::return_home() {
  if (!home_host_.empty() && ::chdir(home_host_.c_str()) != 0) { /* the directory is gone; stay */ }
  if (home_drive_) {
    dos::change_drive(home_drive_);
    dos::change_dir(home_dos_);
  }
}

std::string Editor::system_dir() const { return cfg.body.system_path(); }

void Editor::show_help(int topic) { show_help_topic(ui, system_dir(), topic); }

// The order matters: the file is opened before a job can use it, the jobs come before the terminal
// check because they need no screens, and the password comes before any area data is read or
// shown.
int Editor::run(const std::vector<std::string>& args) {
  con::Console& c = ui.console();
  // Step 1: monochrome on a display without colours.
  if (!c.has_colours()) ui.monochrome = true;
  file_areas.clear();
  msg_areas.clear();
  c.clear();
  c.set_cursor_shape(con::CursorShape::hidden);

  // Step 2: CONFIG.TEV, created only when it is missing.
  if (!cfg.open_config_file(kConfigMain)) {
    // Creation is offered only when the file is missing; a file that is in use or refused exists
    // and must not be replaced by a new one.
    if (cfg.last_open_error() != ConfigOpenError::missing) {
      repeat_transcript_ = true;
      const char* why = cfg.last_open_error() == ConfigOpenError::in_use ? "it is in use by another program"
                                                                          : "access to it was refused";
      print(kAttrLightRed, "Unable to open " + cfg.path() + ": " + why + ".\r\n");
      c.set_cursor_shape(con::CursorShape::normal);
      return kExitNoConfig;
    }
    print(kAttrLightRed, "CONFIG.TEV not found.  Press SPACE to create, any other key to exit. ");
    con::Key k = ui.get_key();
    if (!is_white_space(k)) {
      c.set_cursor_shape(con::CursorShape::normal);
      return kExitNoConfig;
    }
    print(kAttrNormal, "\r\n\r\nCreating CONFIG.TEV...");
    if (!cfg.create_config()) {
      repeat_transcript_ = true;
      print(kAttrNormal, "Unable to create configuration!\r\n");
      if (!cfg.create_error().empty()) print(kAttrNormal, cfg.create_error() + "\r\n");
      return kExitNoConfig;
    }
  }
  remember_home();

  // Step 3: the one-shot jobs of the first command-line word.
  if (!args.empty()) {
    const std::string word = StrUtil::upper_ascii(args[0]);
    static const char* const kJobs[] = {"RESTORE", "IMPORTFILES", "IMPORTMSGS", "UPGRADE", "?"};
    bool job = false;
    // A job name may stand anywhere in the word, so -UPGRADE and /UPGRADE work alike. Only the
    // first word is looked at.
    for (const char* j : kJobs) job = job || word.find(j) != std::string::npos;
    if (job) {
      repeat_transcript_ = true;
      c.clear();
      print(kAttrYellow, std::string("TEV ") + kVersion + " \371 Timed Event Valet Setup \371 Help screen (Page 1/1)\n\r");
      print(kAttrCyan, std::string(kNotice) + "\r\n\r\n");
      return run_job(word);
    }
    if (word.find("MONO") != std::string::npos) ui.monochrome = true;
  }
  if (!c.interactive()) {
    repeat_transcript_ = true;
    print(kAttrNormal, "TEVCFG needs a terminal (80x25 or larger) for its screens.\r\n");
    return kExitNoTerminal;
  }

  // Steps 4 and 5.
  draw_desktop();
  // A false result has two causes, told apart by the header: with the current version the password
  // was wrong, otherwise the configuration was refused.
  if (!load_and_check_password()) return cfg.header.version() == TEV_ConfigHeader::kVersion ? kExitAccessDenied
                                                                                             : kExitNoConfig;

  // Step 6.
  desktop_ = ui.save_screen();
  MenuSpec wait;
  wait.row = 10;
  wait.col = 20;
  wait.width = 40;
  wait.items = {" ", "Reading configuration, please wait...", " "};
  ui.show_message_box(wait, 'S', 1, false);

  // Step 7.
  if (!refresh_file_areas()) file_areas.load(1);
  if (!refresh_msg_areas()) msg_areas.load(1);

  // Step 8.
  ui.restore_screen(desktop_);
  run_main_menu();
  return exit_code_;
}

// Loads first, as the stored password CRC is part of the body. A false result leaves its reason in
// the transcript.
bool Editor::load_and_check_password() {
  if (!cfg.load_config()) {
    repeat_transcript_ = true;
    cfg.report_old_version();
    transcript_ += "! '" + cfg.path() + "' is for an older version.  Aborting.\n"
                   "Run 'TEVCFG -UPGRADE' to upgrade the configuration.\n";
    return false;
  }
  // A stored CRC of 0 means that no password is set, and the question is skipped.
  if (cfg.body.password_crc() != 0 && ask_password() != cfg.body.password_crc()) {
    con::Console& c = ui.console();
    c.clear();
    c.write_at(33, 12, ui.monochrome ? 0x70 : kAttrLightRed, "Access Denied");
    c.set_cursor(1, 24);
    c.set_cursor_shape(con::CursorShape::normal);
    transcript_ += "Access Denied\n";
    repeat_transcript_ = true;
    if (!c.interactive()) std::puts("Access Denied");
    return false;
  }
  return true;
}

// Does the job named in the word and returns the exit code. The names are tested in a fixed order
// and the usage page is what remains when none of the others is found.
int Editor::run_job(const std::string& word) {
  con::Console& c = ui.console();
  // Each way out passes through here, because run hid the cursor and the shell needs it back.
  auto finish = [&](int code) {
    c.set_cursor_shape(con::CursorShape::normal);
    return code;
  };
  auto load = [&]() -> int {
    if (!load_and_check_password())
      return cfg.header.version() == TEV_ConfigHeader::kVersion ? kExitAccessDenied : kExitNoConfig;
    return kExitOk;
  };

  if (word.find("RESTORE") != std::string::npos) {
    print(kAttrNormal, "Restoring default values to external utility configuration..");
    if (int rc = load()) return finish(rc);
    cfg.set_default_archivers();
    if (!save_and_compact(true)) return finish(kExitJobFailed);
    print(kAttrNormal, "Done\r\n");
    return finish(kExitOk);
  }
  bool files = word.find("IMPORTFILES") != std::string::npos;
  if (files || word.find("IMPORTMSGS") != std::string::npos) {
    print(kAttrNormal, files ? "Importing BBS file area configuration... " : "Importing BBS message area configuration... ");
    if (int rc = load()) return finish(rc);
    int ok = files ? update_file_areas(cfg) : update_msg_areas(cfg);
    // A failed import ends the job before save_and_compact, so the configuration file is not
    // written.
    if (!ok) {
      print(kAttrLightRed, std::string("\r\n! Unable to import the BBS ") + (files ? "file" : "message") +
                               " areas (" + cfg.bbs_type_name() + "); nothing was changed\r\n");
      cfg.close_config_file(kConfigMain);
      return finish(kExitJobFailed);
    }
    bool saved = save_and_compact(true);
    cfg.close_config_file(kConfigMain);
    if (!saved) return finish(kExitJobFailed);
    print(kAttrNormal, "Done\r\n");
    return finish(kExitOk);
  }
  if (word.find("UPGRADE") != std::string::npos) {
    print(kAttrNormal, "Upgrading configuration... ");
    // The configuration is not loaded beforehand, since load_and_check_password turns an older
    // version away. The results other than failed and too_old count as success.
    UpgradeResult r = upgrade_config(cfg, [this](std::uint8_t attr, std::string_view t) { print(attr, t); });
    cfg.close_config_file(kConfigMain);
    return finish(r == UpgradeResult::failed || r == UpgradeResult::too_old ? kExitJobFailed : kExitOk);
  }
  // "?": the usage page, on a cleared screen.
  c.clear();
  // run has already printed a heading, so the transcript is emptied along with the screen and
  // holds the usage page only.
  transcript_.clear();
  print(kAttrYellow, std::string("TEV ") + kVersion + " \371 Timed Event Valet - Setup \371 Help screen (Page 1/1)\n\r");
  print(kAttrCyan, std::string(kNotice) + "\r\n\r\n");
  static const char* const kUsage[][2] = {
      {"UPGRADE     ", "Upgrade the configuration"},
      {"RESTORE     ", "Restore external program defaults"},
      {"IMPORTFILES ", "Import BBS file area configuration"},
      {"IMPORTMSGS  ", "Import BBS message area configuration"},
      {"MONO        ", "Run in monochrome mode"},
  };
  for (const auto& row : kUsage) {
    print(kAttrWhite, row[0]);
    print(kAttrNormal, std::string(row[1]) + "\r\n");
  }
  cfg.close_config_file(kConfigMain);
  return finish(kExitOk);
}

// Compacts the record files in any case and writes the configuration first only when asked. A
// failed write does not stop the compacting; the errors of both steps are collected and printed
// together, and one failure makes the result false.
bool Editor::save_and_compact(bool save) {
  std::vector<std::string> errors;
  bool ok = true;
  if (save) {
    std::string error;
    if (!save_config_file(cfg, error)) {
      errors.push_back(error);
      ok = false;
    }
  }
  if (!compact_record_files(cfg, errors)) ok = false;
  for (const std::string& e : errors) print(kAttrLightRed, "\r\n! " + e + "\r\n");
  if (!ok) repeat_transcript_ = true;
  return ok;
}

// ---- desktop and password ----

void Editor::draw_desktop() {
  con::Console& c = ui.console();
  auto colour = [&](int bg, int fg) { return ui.colour(bg, fg); };
  for (int r = 1; r <= 24; ++r) c.fill(1, r, con::kCols, 177, colour(kBlack, kLightGrey));
  c.fill(1, 25, con::kCols, ' ', colour(kBlack, kLightGrey));
  const std::uint8_t frame = colour(kLightGrey, kBlue);
  c.put(1, 1, 213, frame);
  c.fill(2, 1, 78, 205, frame);
  c.put(80, 1, 184, frame);
  for (int r = 2; r <= 3; ++r) {
    c.put(1, r, 179, frame);
    c.fill(2, r, 78, ' ', frame);
    c.put(80, r, 179, frame);
  }
  c.put(1, 4, 212, frame);
  c.fill(2, 4, 78, 205, frame);
  c.put(80, 4, 190, frame);
  c.write_at(3, 2, frame, std::string("TEV Configuration ") + kVersion + "   " + kBuildDate);
  std::string notice = "Configuration editor of the Timed Event Valet";
  // The text starts in column 3, so padding it to 63 characters puts the next one in column 66.
  notice.resize(63, ' ');
  notice += "F1 = Help";  // columns 66 to 74
  c.write_at(3, 3, frame, notice);
  c.fill(1, 24, con::kCols, 196, colour(kBlack, kBlue));
  // The picture of the empty desktop, taken before boxes are drawn; the main menu starts from it.
  desktop_ = ui.save_screen();
}

// Returns the CRC of the typed text and not the text, because the configuration stores just the
// CRC. The screen under the box is put back before returning.
std::uint32_t Editor::ask_password() {
  auto saved = ui.save_screen();
  MenuSpec box;
  box.row = 11;
  box.col = 27;
  box.width = 28;
  box.framed = true;
  box.selected = 4;
  box.items = {" ", "Password: ", " "};
  ui.show_message_box(box, 'S', 1, false);
  ui.field_type = kFieldText;
  std::string typed = ui.edit_text_field("", 39, 13, 15, true);
  ui.restore_screen(saved);
  return Crc32::crc32_upper(typed);
}

// ---- area-change offers ----

int Editor::refresh_file_areas() {
  if (!bbs.file_areas_changed()) return 0;
  if (ui.confirm_box(4) == 0) return 0;
  ui.show_status_line("Reading file area configuration... ");
  // A failed import shows a message but does not end the method: the window is loaded from the
  // stored areas either way, and 1 tells run that this is done.
  if (!update_file_areas(cfg)) ui.show_status_line("Unable to import the BBS file areas; nothing was changed");
  file_areas.load(1);
  return 1;
}

// Works as refresh_file_areas does: 0 leaves the window unloaded, 1 means it holds the areas from
// the first one on.
int Editor::refresh_msg_areas() {
  if (!bbs.msg_areas_changed()) return 0;
  if (ui.confirm_box(5) == 0) return 0;
  ui.show_status_line("Reading message area configuration... ");
  if (!update_msg_areas(cfg)) ui.show_status_line("Unable to import the BBS message areas; nothing was changed");
  msg_areas.load(1);
  return 1;
}

// ---- main menu ----

void Editor::run_main_menu() {
  ui.restore_screen(desktop_);
  for (;;) {
    ui.help_base = 100;
    int key = ui.run_menu(main_menu_, 1);
    if (key == kMenuEnter) {
      if (!dispatch_main_menu(main_menu_.selected)) return;
    } else if (key == kMenuF1) {
      // Help topics count from 0 at System Data, which is item 2; Exit, item 12, gives topic 10.
      show_help(main_menu_.selected - 2);
    } else if (key == kMenuEsc) {
      // Esc is handled as the Exit item, so it asks about changes too and can be taken back.
      if (!dispatch_main_menu(12)) return;
    }
  }
}

// Returns false only when the editor is to end. Otherwise the screen from before the item is put
// back, so an item may draw over the menu freely.
bool Editor::dispatch_main_menu(int item) {
  auto saved = ui.save_screen();
  switch (item) {
    case 2:
      edit_system_data();
      break;
    case 11:
      shell();
      break;
    case 12:
      if (exit_editor()) return false;
      main_menu_.selected = 2;  // the menu starts afresh
      break;
    default:
      // The box appears when there is no function for further items or when it returns false for
      // this one.
      if (!(extra_entry && extra_entry(*this, item))) {
        MenuSpec box;
        box.row = 10;
        box.col = 22;
        box.width = 34;
        box.items = {" ", "This screen is not available yet", " "};
        ui.show_message_box(box, 'Y', 1);
      }
      break;
  }
  ui.restore_screen(saved);
  return true;
}

void Editor::shell() {
  con::Console& c = ui.console();
  c.set_cursor_shape(con::CursorShape::normal);
  c.clear();
  c.set_cursor(1, 1);
  c.refresh();
  run_shell();
  // Goes back to the noted directories, as later file access may depend on the current ones.
  return_home();
  c.set_cursor_shape(con::CursorShape::hidden);
}

// False means that the user chose to stay. Otherwise the files are compacted and closed and the
// screen is cleared, even if saving failed; the failure then shows in the exit code.
bool Editor::exit_editor() {
  // The sum of the two CRCs is compared with the one kept in the configuration, so the question
  // appears only when header or body differ from that state.
  const std::uint32_t sum = Crc32::crc32_block(cfg.header.data(), cfg.header.size()) +
                            Crc32::crc32_block(cfg.body.data(), cfg.body.size());
  bool save = false;
  if (sum != cfg.checksum) {
    int answer = ui.confirm_box(0);
    // 27 goes back to the menu, 1 saves, and another answer leaves without writing the
    // configuration.
    if (answer == 27) return false;
    save = answer == 1;
  }
  con::Console& c = ui.console();
  if (!save_and_compact(save)) {
    exit_code_ = kExitJobFailed;
    MenuSpec box;
    box.row = 10;
    box.col = 15;
    box.width = 48;
    box.items = {" ", save ? "The configuration could not be written." : "The record files could not be compacted.",
                 "The reasons are shown when TEVCFG ends.", " "};
    ui.show_message_box(box, 'Y', 1);
  }
  cfg.close_config_file(kConfigMain);
  file_areas.clear();
  msg_areas.clear();
  c.clear();
  c.set_cursor(1, 1);
  c.set_cursor_shape(con::CursorShape::normal);
  return true;
}

}  // namespace ed
