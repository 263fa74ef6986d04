// The System Data menu: System information, the system paths, the system
// filenames and the logfile records.
#include <cstdio>
#include <functional>

#include "core/bbs_types.h"
#include "core/crc32.h"
#include "core/strutil.h"
#include "core/utility2.h"
#include "editor/app.h"
#include "editor/choice.h"
#include "editor/record_editor.h"
#include "platform/env.h"

namespace ed {

namespace {

// The menu loop of the body screens: the items are rebuilt on every pass so
// a changed value shows at once.
void body_screen(Editor& e, MenuSpec& shape, int help_base, const std::function<std::vector<std::string>()>& items,
                 const std::function<void(int)>& enter, const std::function<int(int)>& topic) {
  // The screen is saved once, before the loop, and restored once after it, so redraws between
  // passes all land on the same background and the caller gets back the screen it had.
  auto saved = e.ui.save_screen();
  for (;;) {
    // Set again on each pass because enter() may run another screen that leaves its own value
    // here: the System Data menu uses 150 and opens System information, which sets 200.
    e.ui.help_base = help_base;
    // An empty function means a fixed list: the System Data menu passes nullptr and keeps the
    // items already in its shape.
    if (items) shape.items = items();
    int key = e.ui.run_menu(shape, 1);
    // The selection is kept in shape, so after an edit or a help page the menu reopens on the same
    // item. A key other than Enter and F1 ends the loop.
    if (key == kMenuEnter) enter(shape.selected);
    else if (key == kMenuF1) e.show_help(topic(shape.selected));
    else break;
  }
  e.ui.restore_screen(saved);
}

// Items count from 1 and each screen here starts its list with a blank line, so the selection
// starts at 2, the first real entry. The case numbers in the edit functions follow the same count.
MenuSpec framed_menu(int row, int col, int width, int label_width, const char* title) {
  MenuSpec m;
  m.row = row;
  m.col = col;
  m.width = width;
  m.label_width = label_width;
  m.framed = true;
  m.selected = 2;
  m.title = title;
  return m;
}

std::string number_text(int v) { return std::to_string(v); }

// The environment variable that names the BBS software's directory.
std::optional<std::string> bbs_directory_variable(int bbs_type) {
  // A type without a case gives nullopt, as does an unset variable, and system_information_items()
  // then leaves the stored BBS path alone.
  switch (bbs_type) {
    case kBbsRemoteAccess202: case kBbsRemoteAccess252: case kBbsRemoteAccess111: return dos::getenv("RA");
    case kBbsQuickBbs276: case kBbsQuickBbs285Hudson: case kBbsQuickBbs285GoldBase: return dos::getenv("QUICK");
    case kBbsConcord: return dos::getenv("CONCORD");
    case kBbsProBoard: return dos::getenv("PROBOARD");
    case kBbsLora240: case kBbsLora299: return dos::getenv("LORA");
    case kBbsMaximus202: case kBbsMaximus301: {
      // MAX wins when both variables are set; MAXIMUS is read only when MAX is absent.
      auto v = dos::getenv("MAX");
      return v ? v : dos::getenv("MAXIMUS");
    }
    case kBbsEzycom: return dos::getenv("EZY");
    default: return std::nullopt;
  }
}

// Maps the type word stored in a logfile record to its display name. The numbering has gaps: 4 and
// 14, like values above 22, give nullptr, which logfile_items() has to handle before it builds its
// text.
const char* logfile_type_name(int kind) {
  switch (kind) {
    case 0: return "RemoteAccess";
    case 1: return "QuickBBS";
    case 2: return "SuperBBS";
    case 3: return "ProBoard";
    case 5: return "FrontDoor";
    case 6: return "InterMail";
    case 7: return "D'Bridge";
    case 8: return "BinkleyTerm";
    case 9: return "Portal of Power";
    case 10: return "Silver Xpress";
    case 11: return "BlueWave";
    case 12: return "JC-QWK";
    case 13: return "Concord";
    case 15: return "Lora";
    case 16: return "MainDoor";
    case 17: return "Maximus";
    case 18: return "Xenia";
    case 19: return "McMail";
    case 20: return "O.L.M.S.";
    case 21: return "EzyCom";
    case 22: return "Telegard";
    default: return nullptr;
  }
}

}  // namespace

// ---- System Data menu ----

void Editor::edit_system_data() {
  MenuSpec shape = framed_menu(9, 37, 19, 0, "System data");
  shape.items = {" ", "System", "Pathnames", "Filenames", "Logfiles", " "};
  // Help topics are 9 + item, so items 2 to 5 give 11 to 14, the same topics the four opened
  // screens use for their own help.
  body_screen(
      *this, shape, 150, nullptr,
      [this](int item) {
        auto saved = ui.save_screen();
        switch (item) {
          case 2: edit_system_information(); break;
          case 3: edit_system_directories(); break;
          case 4: edit_system_filenames(); break;
          case 5: edit_logfiles(); break;
          default: break;
        }
        ui.restore_screen(saved);
      },
      [](int item) { return 9 + item; });
}

// ---- System information ----

std::vector<std::string> Editor::system_information_items() {
  // Building the list also changes the configuration: the BBS path and the swapping value may be
  // rewritten below. As the list is rebuilt on each pass, a newly picked BBS type brings in its
  // directory on the next redraw.
  TEV_Config& b = cfg.body;
  // The BBS software's own variable, when set, names its directory.
  if (auto v = bbs_directory_variable(b.bbs_type()); v && !v->empty()) {
    // Work on a copy in upper case, since the search for "MAX." below is case-sensitive. Only a to
    // z are changed; other bytes stay as they are.
    std::string path = *v;
    for (char& ch : path)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // For Maximus the variable may name a file instead of a directory, so the text is cut where
    // "MAX." first occurs: c:\max\max.prm becomes C:\MAX\. Without a match the whole value is
    // taken as the directory.
    if (b.bbs_type() == kBbsMaximus202 || b.bbs_type() == kBbsMaximus301)
      if (auto cut = path.find("MAX."); cut != std::string::npos) path.resize(cut);
    StrUtil::add_backslash(path);
    // A path that reaches the field width is ignored rather than shortened, so the earlier path
    // stays. The length is tested after the backslash is added, because that character counts too.
    if (path.size() < TEV_Config::Width::bbs_path) b.set_bbs_path(path);
  }
  // Only 0, 3 and 255 are kept. Another value, such as 7, is replaced by 255 in the configuration
  // itself and then shown as XMS/EMS/DISK.
  if (b.swapping() != 0 && b.swapping() != 3 && b.swapping() != 255) b.set_swapping(255);
  const char* swapping = b.swapping() == 0 ? "DISK" : b.swapping() == 3 ? "XMS/EMS" : "XMS/EMS/DISK";
  // Unlike swapping, a log level outside -1 to 1 is only shown as Unknown; the stored value is not
  // touched.
  const char* level = b.log_level() == -1 ? "Minimal" : b.log_level() == 0 ? "Normal" : b.log_level() == 1 ? "Extensive" : "Unknown";
  const int action = b.area_change_action();
  const char* old_config = action == 0 ? "Abort" : action == 1 ? "Use old data" : action == 2 ? "Import new data" : "Unknown";
  // A stored separator of 0 is shown as a space, which keeps a NUL byte out of the item text.
  std::string sep(1, b.date_sep_char() ? b.date_sep_char() : ' ');
  // The order is tied to the case numbers in edit_system_information_field(): the blank line is
  // item 1, the sysop name item 2, the date separator item 18. The password line shows 15 fixed
  // mask characters whether or not a password is set.
  return {
      " ",
      item_text("Sysop name  : ", b.sysop_name()),
      item_text("Sysop alias : ", b.sysop_alias()),
      item_text("BBS name    : ", b.bbs_name()),
      item_text("Date format : ", Utility2::date_format_text(b.date_format())),
      item_text("Swapping    : ", swapping),
      item_text("BBS type    : ", Utility2::bbs_type_text(b.bbs_type())),
      item_text("Mailer type : ", Utility2::mailer_text(b.mailer_type())),
      item_text("Alias system: ", Utility2::yes_no_text(b.alias_system())),
      item_text("Post logfile: ", Utility2::yes_no_text(b.post_run_log())),
      item_text("Post errors : ", Utility2::yes_no_text(b.post_errors())),
      item_text("Post area   : ", number_text(b.own_msg_area())),
      item_text("Switch      : ", Utility2::yes_no_text(b.switch_without_args())),
      item_text("Clean users : ", Utility2::yes_no_text(b.clean_users())),
      item_text("Log level   : ", level),
      item_text("Old config  : ", old_config),
      "Password    : " + std::string(15, static_cast<char>(254)),
      item_text("Date Sep.   : ", sep),
      " ",
  };
}

void Editor::edit_system_information() {
  MenuSpec shape = framed_menu(4, 15, 51, 13, "System information");
  body_screen(
      *this, shape, 200, [this] { return system_information_items(); },
      [this](int item) { edit_system_information_field(item); }, [](int) { return 11; });
}

void Editor::edit_system_information_field(int item) {
  TEV_Config& b = cfg.body;
  // The field must open exactly over the shown value. The item text starts two columns inside the
  // box at 15 and its label takes 14, giving 31; item 1 is on row 5, so the password, item 17, is
  // edited on row 21. Moving the box in edit_system_information() means changing both numbers
  // here.
  const int col = 15 + 16, row = 4 + item;
  auto text_field = [&](std::string value, auto setter) {
    ui.field_type = kFieldText;
    setter(ui.edit_text_field(value, col, row, 35));
  };
  auto toggle = [&](std::int16_t v) { return Utility2::toggle_yes_no(v); };
  // Choice fields work on this copy, and the configuration is set only when pick() reports a
  // choice, so Esc in a list leaves the old value.
  std::int16_t word;
  switch (item) {
    case 2: text_field(b.sysop_name(), [&](const std::string& v) { b.set_sysop_name(v); }); break;
    case 3: text_field(b.sysop_alias(), [&](const std::string& v) { b.set_sysop_alias(v); }); break;
    case 4: text_field(b.bbs_name(), [&](const std::string& v) { b.set_bbs_name(v); }); break;
    case 5:
      word = b.date_format();
      if (pick(ui, ChoiceId::date_format, word)) b.set_date_format(word);
      break;
    case 6:
      word = b.swapping();
      if (pick(ui, ChoiceId::swapping, word)) b.set_swapping(word);
      break;
    case 7:
      word = b.bbs_type();
      if (pick(ui, ChoiceId::bbs_type, word)) b.set_bbs_type(word);
      // Both area lists are refreshed even when the choice was cancelled. An edit of the BBS path
      // is followed by the same two calls.
      refresh_file_areas();
      refresh_msg_areas();
      break;
    case 8:
      word = b.mailer_type();
      if (pick(ui, ChoiceId::mailer_type, word)) b.set_mailer_type(word);
      break;
    case 9: b.set_alias_system(toggle(b.alias_system())); break;
    case 10: b.set_post_run_log(toggle(b.post_run_log())); break;
    case 11: b.set_post_errors(toggle(b.post_errors())); break;
    case 12: {
      refresh_msg_areas();
      auto saved = ui.save_screen();
      ListBox box(ui);
      // The list returns the chosen position, counted from 1, and this is what is stored as the
      // area number; -1 means that nothing was chosen.
      int pos = box.run(msg_areas, "Available message areas", 50);
      ui.restore_screen(saved);
      if (pos != -1) b.set_own_msg_area(static_cast<std::int16_t>(pos));
      break;
    }
    case 13: b.set_switch_without_args(toggle(b.switch_without_args())); break;
    case 14: b.set_clean_users(toggle(b.clean_users())); break;
    case 15:
      word = b.log_level();
      if (pick(ui, ChoiceId::log_level, word)) b.set_log_level(word);
      break;
    case 16:
      word = b.area_change_action();
      if (pick(ui, ChoiceId::old_config_action, word)) b.set_area_change_action(word);
      break;
    case 17: {
      ui.field_type = kFieldText;
      // The field starts empty because only a checksum is stored and there is no text to show; the
      // last argument masks the typing.
      std::string typed = ui.edit_text_field("", col, row, 15, true);
      if (ui.last_escaped) break;  // the password stays as it was
      // The CRC is taken over the upper-case form, so "pw" and "PW" are the same password. An
      // empty entry stores 0, which stands for no password.
      b.set_password_crc(typed.empty() ? 0 : Crc32::crc32_upper(typed));
      break;
    }
    case 18: {
      ui.field_type = kFieldPath;
      char c = b.date_sep_char();
      std::string typed = ui.edit_text_field(c ? std::string(1, c) : std::string(), col, row, 1);
      // Reset before the Esc test, so that both ways out leave the shared field type at text for
      // the next field.
      ui.field_type = kFieldText;
      if (ui.last_escaped) break;
      // An emptied or still empty field must not be indexed for its first character, so it stores
      // 0.
      b.set_date_sep_char(typed.empty() ? '\0' : typed[0]);
      break;
    }
    default:
      break;
  }
}

// ---- System paths ----

std::vector<std::string> Editor::system_directories_items() {
  TEV_Config& b = cfg.body;
  // The three labels have equal length, so the value stays in the column where
  // edit_system_directory_field() opens its field.
  const char* msgbase = b.bbs_type() == kBbsQuickBbs285GoldBase ? "GoldBase  : "
                        : b.bbs_type() == kBbsEzycom        ? "EzyCom    : "
                                                            : "HMB Path  : ";
  return {
      " ",
      item_text("TEV Path  : ", b.system_path()),
      item_text("BBS Path  : ", b.bbs_path()),
      item_text("Work Path : ", b.work_path()),
      item_text("User Path : ", b.user_path()),
      item_text(msgbase, b.msgbase_path()),
      item_text("FDB Path  : ", b.filebase_path()),
      b.bbs_type() == kBbsRemoteAccess111 ? item_text("CDROM list: ", b.cdrom_path())
                                : std::string("CDROM list: Not applicable for your BBS software"),
      " ",
  };
}

void Editor::edit_system_directories() {
  MenuSpec shape = framed_menu(7, 12, 55, 11, "System directories");
  body_screen(
      *this, shape, 250, [this] { return system_directories_items(); },
      [this](int item) { edit_system_directory_field(item); }, [](int) { return 12; });
}

void Editor::edit_system_directory_field(int item) {
  TEV_Config& b = cfg.body;
  const int col = 12 + 14, row = 7 + item;
  // With this field type the editor completes a directory: C:\WORK is returned as C:\WORK\. The
  // type is shared state in ui and is put back to text at the end.
  ui.field_type = kFieldDirectory;
  auto edit = [&](const std::string& v) { return ui.edit_text_field(v, col, row, 40); };
  switch (item) {
    case 2: b.set_system_path(edit(b.system_path())); break;
    case 3:
      // The path is stored before the refreshes so that they run with the new value. If the BBS
      // variable is set, the next build of the System information list replaces a path typed here.
      b.set_bbs_path(edit(b.bbs_path()));
      refresh_file_areas();
      refresh_msg_areas();
      break;
    case 4: b.set_work_path(edit(b.work_path())); break;
    case 5: b.set_user_path(edit(b.user_path())); break;
    case 6: b.set_msgbase_path(edit(b.msgbase_path())); break;
    case 7: b.set_filebase_path(edit(b.filebase_path())); break;
    case 8:
      // Enter does nothing here for other BBS types, matching the "Not applicable" text of this
      // item.
      if (b.bbs_type() == kBbsRemoteAccess111) b.set_cdrom_path(edit(b.cdrom_path()));
      break;
    default: break;
  }
  ui.field_type = kFieldText;
}

// ---- System filenames ----

std::vector<std::string> Editor::system_filenames_items() {
  TEV_Config& b = cfg.body;
  return {
      "  ",
      item_text("TEV log   : ", b.log_file()),
      item_text("Freq dirs : ", b.okfile_name()),
      item_text("DOS Editor: ", b.text_editor()),
      item_text("OS2 Editor: ", b.text_editor_os2()),
      "  ",
  };
}

void Editor::edit_system_filenames() {
  MenuSpec shape = framed_menu(10, 12, 55, 11, "System filenames");
  body_screen(
      *this, shape, 300, [this] { return system_filenames_items(); },
      [this](int item) { edit_system_filename_field(item); }, [](int) { return 13; });
}

void Editor::edit_system_filename_field(int item) {
  TEV_Config& b = cfg.body;
  const int col = 12 + 14, row = 10 + item;
  ui.field_type = kFieldPath;
  auto edit = [&](const std::string& v) { return ui.edit_text_field(v, col, row, 40); };
  switch (item) {
    case 2: b.set_log_file(edit(b.log_file())); break;
    case 3: b.set_okfile_name(edit(b.okfile_name())); break;
    case 4: b.set_text_editor(edit(b.text_editor())); break;
    case 5: b.set_text_editor_os2(edit(b.text_editor_os2())); break;
    default: break;
  }
  ui.field_type = kFieldText;
}

// ---- Logfiles ----

std::vector<std::string> Editor::logfile_items() {
  TEV_LogDef& log = cfg.log();
  const char* type = logfile_type_name(log.kind());
  // A type without a name, such as 4, is set to 0 in the record buffer so that text and value
  // agree. This alone does not cause a write; the 0 reaches the file when the record is saved for
  // another change.
  if (!type) {
    log.set_kind(0);
    type = "RemoteAccess";
  }
  return {
      " ",
      item_text("Filename        : ", log.file_name()),
      item_text("Type of logfile : ", type),
      item_text("Enabled         : ", Utility2::yes_no_text(log.enabled())),
      " ",
  };
}

void Editor::edit_logfile_field(int item) {
  TEV_LogDef& log = cfg.log();
  // The box is at column 10 and the text starts at 12; the label of 18 characters puts the value
  // at column 30.
  const int col = 10 + 20, row = 9 + item;
  switch (item) {
    case 2:
      ui.field_type = kFieldPath;
      log.set_file_name(ui.edit_text_field(log.file_name(), col, row, 40));
      ui.field_type = kFieldText;
      break;
    case 3: {
      std::uint16_t kind = log.kind();
      if (pick(ui, ChoiceId::logfile_type, kind)) log.set_kind(kind);
      break;
    }
    case 4: log.set_enabled(Utility2::toggle_yes_no(log.enabled())); break;
    default: break;
  }
}

void Editor::edit_logfiles() {
  RecordEditorSpec s;
  s.kind = kLogs;
  s.record_size = TEV_LogDef::kSize;
  s.box = MenuSpec{};
  s.box.row = 9;
  s.box.col = 10;
  s.box.width = 60;
  s.box.label_width = 15;
  s.box.framed = true;
  s.box.selected = 2;
  s.status = "Logfile configuration; F3 - Copy";
  // The name heads the box together with the position, as in "Logfiles - Record 3/3".
  s.name = "Logfiles";
  s.edit_title = "Logfiles configuration";
  s.help_base = 350;
  s.help_topic = 14;
  // Both callbacks work on cfg.log(), the shared record buffer, so they show and change whichever
  // record the record editor has loaded there.
  s.items = [this] { return logfile_items(); };
  s.edit_field = [this](int item) { edit_logfile_field(item); };
  run_record_editor(*this, s);
}

}  // namespace ed
