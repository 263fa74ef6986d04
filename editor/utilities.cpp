// External Utilities (the archiver and virus-scanner rows of CONFIG.TEV)
// and Edit Files (the control and template files, opened in the configured
// text editor).
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "editor/app.h"
#include "editor/listbox.h"
#include "editor/screens.h"

namespace ed {

namespace {

// Entry numbers are positions in this list counted from 1: 1 to 10 are archivers and 11 to 15
// scanners. The code below splits them at 10, so a name added in the middle would shift entries
// onto other rows of the configuration.
const char* const kEntryNames[15] = {"ARC", "ARJ", "HAP", "LZH", "PAK", "SQZ", "ZIP", "ZOO",
                                     "UC2", "RAR", "Virus 1", "Virus 2", "Virus 3", "Virus 4", "Virus 5"};

// One field of an entry box.
struct UtilityField {
  // `max` and `type` go to the field editor as its width and field type; a width of 41 holds 40
  // characters.
  const char* label;
  int max;
  int type;
};

// The position of a line is the field number in get_field and set_field: 0 to 3 are the DOS half,
// 4 to 7 the OS/2 half. Moving a line here alone would put a label over another value.
const UtilityField kArchiverFields[8] = {
    {"DOS Compressor       : ", 11, kFieldPath},  {"\xC0 Parameters         : ", 41, kFieldText},
    {"DOS Decompressor     : ", 11, kFieldPath},  {"\xC0 Parameters         : ", 41, kFieldText},
    {"OS/2 Compressor      : ", 11, kFieldPath},  {"\xC0 Parameters         : ", 41, kFieldText},
    {"OS/2  Decompressor   : ", 11, kFieldPath},  {"\xC0 Parameters         : ", 41, kFieldText},
};
// Same halves as the archiver table, but the third field of each is a directory and the fourth a
// number, so Enter checks them by their own rules.
const UtilityField kScannerFields[8] = {
    {"DOS virus scanner    : ", 11, kFieldPath},      {"\xC0 Parameters         : ", 41, kFieldText},
    {"Path to DOS scanner  : ", 41, kFieldDirectory}, {"DOS virus errorlevel : ", 3, kFieldNum1To200},
    {"OS/2 virus scanner   : ", 11, kFieldPath},      {"\xC0 Parameters         : ", 41, kFieldText},
    {"Path to OS/2 scanner : ", 41, kFieldDirectory}, {"OS2 virus errorlevel : ", 3, kFieldNum1To200},
};

// Reads and writes field 0-7 of an entry's row.
std::string get_field(Editor& e, int entry, int f) {
  // f / 4 picks the half and f % 4 the member: entry 3 with field 6 reads the decompressor in the
  // OS/2 half of archiver row 2.
  TEV_Config& b = e.cfg.body;
  if (entry <= 10) {
    ArchiverRow row = b.archiver(entry - 1);
    ArchiverHalf h = f < 4 ? row.dos() : row.os2();
    switch (f % 4) {
      case 0: return h.compressor();
      case 1: return h.add();
      case 2: return h.decompressor();
      default: return h.extract();
    }
  }
  // Scanner rows count from 0 again, so entry 12 is row 1.
  ScannerRow row = b.scanner(entry - 11);
  ScannerHalf h = f < 4 ? row.dos() : row.os2();
  switch (f % 4) {
    case 0: return h.program();
    case 1: return h.switches();
    case 2: return h.directory();
    default: return h.errorlevel();
  }
}

// The mirror of get_field; the two switches must keep the same order, or a value would be shown
// from one member and stored in another. Nothing is stored back at the end, so the setters of the
// half have to write into the body themselves.
void set_field(Editor& e, int entry, int f, const std::string& v) {
  TEV_Config& b = e.cfg.body;
  if (entry <= 10) {
    ArchiverRow row = b.archiver(entry - 1);
    ArchiverHalf h = f < 4 ? row.dos() : row.os2();
    switch (f % 4) {
      case 0: h.set_compressor(v); break;
      case 1: h.set_add(v); break;
      case 2: h.set_decompressor(v); break;
      default: h.set_extract(v); break;
    }
    return;
  }
  ScannerRow row = b.scanner(entry - 11);
  ScannerHalf h = f < 4 ? row.dos() : row.os2();
  switch (f % 4) {
    case 0: h.set_program(v); break;
    case 1: h.set_switches(v); break;
    case 2: h.set_directory(v); break;
    default: h.set_errorlevel(std::to_string(read_number(v))); break;  // "012" is stored as "12"
  }
}

}  // namespace

// ---- External Utilities ----

void edit_external_utilities(Editor& e) {
  // Fifteen entries without a frame, run below in 3 columns of 5. There are no blank items, so the
  // selection starts at 1 and is the entry number itself.
  MenuSpec shape;
  shape.row = 9;
  shape.col = 45;
  shape.width = 24;
  shape.selected = 1;
  for (const char* n : kEntryNames) shape.items.emplace_back(n);
  for (;;) {
    // Set again on each pass, because the entry box leaves its own help base behind. With -1 the
    // menu shows no help line and the text written next stays on the status line.
    e.ui.help_base = -1;
    e.ui.show_status_line("External utility configuration");
    int key = e.ui.run_menu(shape, 3);
    if (key == kMenuEsc) break;
    if (key == kMenuF1) {
      // The selection is kept in `shape`, so after the help the menu opens on the same entry.
      e.show_help(5);
      continue;
    }
    auto saved = e.ui.save_screen();
    edit_utility_entry(e, shape.selected);
    e.ui.restore_screen(saved);
  }
}

std::vector<std::string> utility_entry_items(Editor& e, int entry) {
  const UtilityField* fields = entry <= 10 ? kArchiverFields : kScannerFields;
  // The blank lines at both ends are the items a framed menu does not select. They shift the
  // fields by two: field 0 is item 2 and field 7 is item 9.
  std::vector<std::string> items = {"  "};
  for (int f = 0; f < 8; ++f) items.push_back(item_text(fields[f].label, get_field(e, entry, f)));
  items.emplace_back("  ");
  return items;
}

void edit_utility_entry_field(Editor& e, int entry, int item) {
  // Items 1 and 10 are the blank lines and have no field behind them.
  if (item < 2 || item > 9) return;
  const UtilityField& f = (entry <= 10 ? kArchiverFields : kScannerFields)[item - 2];
  // The type is shared state of the field editor: it must be set before the edit, and is put back
  // to plain text so that the next field does not inherit its checks.
  e.ui.field_type = f.type;
  // The box starts at column 8, row 8. Its text begins at column 10 and the labels are 23
  // characters long, which gives column 33; item 2 lies on row 10.
  std::string text = e.ui.edit_text_field(get_field(e, entry, item - 2), 33, 8 + item, f.max);
  e.ui.field_type = kFieldText;
  // After Esc nothing is written, so the stored value stays as it was, even an errorlevel that
  // set_field would write in another form.
  if (!e.ui.last_escaped) set_field(e, entry, item - 2, text);
}

void edit_utility_entry(Editor& e, int entry) {
  if (entry < 1 || entry > 15) return;
  MenuSpec shape;
  shape.row = 8;
  shape.col = 8;
  shape.width = 65;
  shape.label_width = 20;
  shape.framed = true;
  shape.selected = 2;
  shape.title = entry <= 10 ? "Archivers" : "Virus scanner";
  const int base = entry <= 10 ? 950 : 1000;
  auto saved = e.ui.save_screen();
  for (;;) {
    e.ui.help_base = base;
    // Built anew on each pass so that the value just edited is shown; the selection stays on its
    // line.
    shape.items = utility_entry_items(e, entry);
    int key = e.ui.run_menu(shape, 1);
    if (key == kMenuEsc) break;
    if (key == kMenuF1) e.show_help(5);
    else edit_utility_entry_field(e, entry, shape.selected);
  }
  e.ui.restore_screen(saved);
}

// ---- Edit Files ----

std::vector<std::string> text_file_names(Editor& e) {
  Config& cfg = e.cfg;
  // Put before the fixed names and the bulletin files; names from the other records are listed as
  // they are stored.
  const std::string sys = cfg.body.system_path();
  std::vector<ListItem> items;
  for (const char* n : {"NOADOPT.CTL", "CARRIER.CTL", "TRASH.CTL", "ADD.CTL", "LOCKED.CTL", "COMMENT.TXT", "TEV.HDR",
                        "NOPOST.CTL", "SEMAPHOR.CTL"})
    items.push_back({sys + n, static_cast<int>(items.size()) + 1});
  // Skips empty names and those already listed, since several records may share a file. The number
  // is the position in the list, counted from 1.
  auto add = [&](const std::string& name) {
    if (!name.empty() && !list_contains(items, name)) items.push_back({name, static_cast<int>(items.size()) + 1});
  };
  // The names in the enabled records of each record file.
  auto walk = [&](int kind, const std::function<void()>& take) {
    // A file the caller had open is left open, and one opened here is closed again. Reading goes
    // through the record buffers of `cfg`, so the record loaded there before is replaced.
    const bool was_open = cfg.is_open(kind);
    if (!was_open && !cfg.open_config_file(kind)) return;
    for (int n = 1; n <= cfg.count(kind); ++n) {
      // Leaves the loop but not the function, so the file is still closed below.
      if (!cfg.read_config_record(kind, n)) break;
      // Deleted records stay in the file and would otherwise add their names.
      if (cfg.record(kind).i16(record_kind_info(kind)->deleted_at) != 0) continue;
      take();
    }
    if (!was_open) cfg.close_config_file(kind);
  };
  // The callbacks read the record that walk() has just loaded. A return inside one skips that
  // record only.
  walk(kLists, [&] {
    TEV_ListDef& r = cfg.list();
    if (!r.enabled()) return;
    add(r.main_header());
    add(r.main_footer());
    add(r.area_header());
    add(r.area_footer());
  });
  walk(kEnforce, [&] {
    TEV_EnforceDef& r = cfg.enforce();
    if (!r.enabled()) return;
    add(r.user_msg_name());
    add(r.sysop_msg_name());
  });
  walk(kBulletins, [&] {
    TEV_BulletinDef& r = cfg.bulletin();
    // The record holds a bare name, so the path and extension are added here; an empty name would
    // otherwise give a file called just ".CTL".
    if (r.enabled() && r.type() == 40 && !r.data_filename().empty()) add(sys + r.data_filename() + ".CTL");
  });
  walk(kUserMsgs, [&] {
    TEV_UserMsgDef& r = cfg.user_msg();
    if (!r.enabled()) return;
    add(r.user_msg_name());
    add(r.sysop_msg_name());
  });
  walk(kMaint, [&] {
    TEV_MaintDef& r = cfg.maint();
    if (r.enabled()) add(r.maintenance_file());
  });
  std::vector<std::string> names;
  for (const ListItem& i : items) names.push_back(i.text);
  // Must stay the last entry, because edit_text_files recognises it by its position and not by its
  // text.
  names.emplace_back("Other");
  return names;
}

namespace {

std::string ask_filename_to_edit(Editor& e) {
  auto saved = e.ui.save_screen();
  MenuSpec box;
  box.row = 8;
  box.col = 12;
  box.width = 55;
  box.framed = true;
  box.items = {" ", "     Enter the filename to edit:              ", " ", " ", " "};
  e.ui.show_message_box(box, 'S', 1, false);
  e.ui.field_type = kFieldPath;
  // The box starts on row 8, so row 12 is its fourth item, one of the blank lines under the
  // prompt.
  std::string name = e.ui.edit_text_field("", 19, 12, 40);
  e.ui.field_type = kFieldText;
  // Esc and an empty field give the same result, an empty name, which takes the caller back to the
  // list.
  if (e.ui.last_escaped) name.clear();
  e.ui.restore_screen(saved);
  e.ui.set_colours(kBlack, kLightGrey);
  return name;
}

}  // namespace

void edit_text_files(Editor& e) {
  std::vector<ListItem> items;
  // The list is built once, so the files stay the same for as long as the screen is open.
  for (const std::string& n : text_file_names(e)) items.push_back({n, static_cast<int>(items.size()) + 1});
  for (;;) {
    ListBox box(e.ui);
    int pos = box.run(items, "Select file to edit", 50);
    // A position outside the list means that nothing was chosen and ends the screen.
    if (pos < 1 || pos > static_cast<int>(items.size())) break;
    std::string name = pos == static_cast<int>(items.size()) ? ask_filename_to_edit(e)
                                                               : items[static_cast<std::size_t>(pos - 1)].text;
    if (name.empty()) continue;
    const std::string editor = e.cfg.body.text_editor();
    // Checked only after a file is chosen, so the list can be looked through without an editor
    // being set.
    if (editor.empty()) {
      e.ui.show_status_line("No text editor is set (System Data, Filenames: DOS Editor)");
      continue;
    }
    e.ext.run_program_on_file(editor, name);
    e.return_home();
    // The program just run had the screen to itself, so the cursor is hidden again before the list
    // returns.
    e.ui.console().set_cursor_shape(con::CursorShape::hidden);
  }
}

}  // namespace ed
