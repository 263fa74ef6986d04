// The File Manager: the global file options, the file-area editor over
// FILEAREA.TEV (its defaults record 0 included) and the entries of the
// tracking marks.
#include <cstdio>
#include <string>
#include <vector>

#include "core/bbs_types.h"
#include "core/crc32.h"
#include "core/utility2.h"
#include "editor/app.h"
#include "editor/choice.h"
#include "editor/file_area_fields.h"
#include "editor/screens.h"

namespace ed {

namespace {

std::string yes_no(int v) { return Utility2::yes_no_text(v); }

// Edits a number in place; the old value after Esc.
int edit_number(Editor& e, int value, int type, int col, int row, int max) {
  e.ui.field_type = type;
  std::string text = e.ui.edit_text_field(std::to_string(value), col, row, max);
  // The type is shared state of the field editor, so it goes back to text before either return;
  // otherwise the next text field would still be edited as a number.
  e.ui.field_type = kFieldText;
  if (e.ui.last_escaped) return value;
  return read_number(text);
}

// Edits one character as a one-character text; the old one when the result
// is empty or the edit was left with Esc.
char edit_char(Editor& e, char value, int col, int row) {
  e.ui.field_type = kFieldPath;
  // A zero character becomes an empty text, not a string that holds a NUL.
  std::string text = e.ui.edit_text_field(value ? std::string(1, value) : std::string(), col, row, 1);
  e.ui.field_type = kFieldText;
  if (e.ui.last_escaped || text.empty()) return value;
  return text[0];
}

}  // namespace

// ---- File Manager menu ----

void edit_file_areas_menu(Editor& e) {
  MenuSpec shape;
  shape.row = 10;
  shape.col = 35;
  shape.width = 24;
  shape.framed = true;
  // Selections count from 1 and the blank first line is position 1, so the first real choice is 2.
  // The shape lives outside the loop, which keeps the last selection when a screen returns.
  shape.selected = 2;
  shape.title = "File Areas";
  shape.items = {" ", "Global options", "Areas", "Mark Areas", "Unmark Areas", " "};
  for (;;) {
    e.ui.help_base = 500;
    int key = e.ui.run_menu(shape, 1);
    if (key == kMenuEsc) break;
    if (key == kMenuF1) {
      // The help page follows the selection: position 2 gives page 21 and position 3 gives page
      // 22, the same pages those two screens show for F1 themselves.
      e.show_help(19 + shape.selected);
      continue;
    }
    auto saved = e.ui.save_screen();
    switch (shape.selected) {
      case 2: edit_global_options(e); break;
      case 3: file_area_manager(e); break;
      case 4: mark_tracking_areas(e, false); break;
      case 5: mark_tracking_areas(e, true); break;
      default: break;
    }
    e.ui.restore_screen(saved);
  }
}

// ---- Global Options ----

std::vector<std::string> global_options_items(Editor& e) {
  TEV_Config& b = e.cfg.body;
  // Building the list can change the configuration: a column of 0 or less is set to 1 in memory
  // before it is shown, so the value on screen and the stored one agree.
  if (b.continuation_column() <= 0) b.set_continuation_column(1);
  const std::string cont = "\xC0";
  return {
      " ",
      item_text("Missing Desc      : ", b.missing_desc_text()),
      item_text("Ext. Char         : ", b.continuation_chars()),
      item_text(cont + " Semicolon ok?   : ", yes_no(b.semicolon_continuation())),
      item_text("Ext. Offset       : ", std::to_string(b.continuation_column())),
      item_text("Left Bracket      : ", std::string(1, b.counter_open())),
      item_text("Right Bracket     : ", std::string(1, b.counter_close())),
      item_text("Counter Width     : ", std::to_string(b.dl_counter_width())),
      item_text("Max DIZ Lines     : ", std::to_string(b.diz_max_lines())),
      item_text("Max DIZ Width     : ", std::to_string(b.diz_max_width())),
      item_text("Mult. Desc Lines  : ", yes_no(b.multiline_desc())),
      item_text(cont + " Max Single Line : ", b.multiline_desc() ? std::string("n/a") : std::to_string(b.max_desc_length())),
      item_text("Kill Bad Archives : ", yes_no(b.delete_bad_archives())),
      item_text("Change Uploader   : ", yes_no(b.replace_uploader())),
      item_text("Skip Nested Arcs  : ", yes_no(b.skip_nested())),
      item_text("Create file lists : ", yes_no(b.create_missing_lists())),
      item_text("Shorten filenames : ", yes_no(b.shorten_filenames())),
      " ",
  };
}

// The item is the position in the list of global_options_items, whose blank first line is 1. A
// line inserted there shifts the cases here as well as the row computed below.
void edit_global_option_field(Editor& e, int item) {
  TEV_Config& b = e.cfg.body;
  FieldEditor& ui = e.ui;
  // Row 4 and column 10 repeat the box position set in edit_global_options, so the two must move
  // together. Item 2, for instance, is edited at row 6, column 32.
  const int col = 10 + 22, row = 4 + item;
  auto toggle = [](std::int16_t v) { return Utility2::toggle_yes_no(v); };
  auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
  switch (item) {
    case 2:
      ui.field_type = kFieldText;
      b.set_missing_desc_text(ui.edit_text_field(b.missing_desc_text(), col, row, 35));
      break;
    case 3:
      ui.field_type = kFieldText;
      b.set_continuation_chars(ui.edit_text_field(b.continuation_chars(), col, row, 10));
      break;
    case 4: b.set_semicolon_continuation(toggle(b.semicolon_continuation())); break;
    case 5: b.set_continuation_column(i16(edit_number(e, b.continuation_column(), kFieldNum0To99, col, row, 2))); break;
    case 6: b.set_counter_open(edit_char(e, b.counter_open(), col, row)); break;
    case 7: b.set_counter_close(edit_char(e, b.counter_close(), col, row)); break;
    case 8: b.set_dl_counter_width(i16(edit_number(e, b.dl_counter_width(), kFieldNum0To10, col, row, 2))); break;
    case 9: b.set_diz_max_lines(i16(edit_number(e, b.diz_max_lines(), kFieldNum0To32765, col, row, 5))); break;
    case 10: b.set_diz_max_width(i16(edit_number(e, b.diz_max_width(), kFieldNum0To99, col, row, 2))); break;
    case 11: b.set_multiline_desc(toggle(b.multiline_desc())); break;
    case 12:
      // This value is shown as n/a while multi-line descriptions are on, so Enter leaves it alone
      // then.
      if (!b.multiline_desc())
        b.set_max_desc_length(i16(edit_number(e, b.max_desc_length(), kFieldNum1To32765, col, row, 5)));
      break;
    case 13: b.set_delete_bad_archives(toggle(b.delete_bad_archives())); break;
    case 14: b.set_replace_uploader(toggle(b.replace_uploader())); break;
    case 15: b.set_skip_nested(toggle(b.skip_nested())); break;
    case 16: b.set_create_missing_lists(toggle(b.create_missing_lists())); break;
    case 17: b.set_shorten_filenames(toggle(b.shorten_filenames())); break;
    default: break;
  }
  // The two text cases set the type themselves, and the number and character helpers restore it;
  // this leaves the text type behind on every path.
  ui.field_type = kFieldText;
}

void edit_global_options(Editor& e) {
  MenuSpec shape;
  shape.row = 4;
  shape.col = 10;
  shape.width = 57;
  shape.label_width = 19;
  shape.framed = true;
  shape.selected = 2;
  shape.title = "Global Options";
  auto saved = e.ui.save_screen();
  for (;;) {
    e.ui.help_base = 550;
    // The items are rebuilt on each pass because one edit can alter several lines: switching item
    // 11 also turns item 12 into n/a or back. Edits go straight to the configuration in memory,
    // and Esc here only leaves the screen without undoing them.
    shape.items = global_options_items(e);
    int key = e.ui.run_menu(shape, 1);
    if (key == kMenuEsc) break;
    if (key == kMenuF1) e.show_help(21);
    else edit_global_option_field(e, shape.selected);
  }
  e.ui.restore_screen(saved);
}

// ---- file-area editor ----

std::vector<std::string> file_area_items(Editor& e) {
  // Shows whichever record is loaded in the configuration at the moment, so the caller must read
  // the wanted one first. Items come out in table order without a blank line, so position n in the
  // box is item n.
  TEV_FileAreaDef& a = e.cfg.file_area();
  const int storage = a.storage_type();
  const bool cd = a.area_flags() & TEV_FileAreaDef::kFlagCdrom;
  const bool moves = a.area_flags() & TEV_FileAreaDef::kFlagOldMoves;
  std::vector<std::string> items;
  for (const AreaField& f : area_fields()) {
    const int v = area_field_value(a, f);
    std::string value;
    switch (f.item) {
      case 1: value = Utility2::file_base_type_text(v); break;
      // The list format counts only for a FILES.BBS area with the CD flag; otherwise n/a is shown.
      // As with the other n/a items, the stored value is not touched and reappears when the
      // condition holds again.
      case 3: value = storage == kFdbFilesBbs && cd ? Utility2::cd_list_format_text(v) : std::string("n/a"); break;
      case 5: value = Utility2::sort_order_text(v); break;
      case 8: value = v ? "Move" : "Delete"; break;
      case 9: value = std::to_string(v); break;
      case 10:
        value = storage == kFdbRemoteAccess || storage == kFdbLora || storage == kFdbEzycom ? yes_no(v) : std::string("n/a");
        break;
      // Each destination depends on another option: item 11 on the Move flag of item 8, item 31 on
      // Move Blank, item 30.
      case 11: value = moves ? std::to_string(v) : std::string("n/a"); break;
      case 31: value = a.do_nodesc() ? std::to_string(v) : std::string("n/a"); break;
      default:
        if (f.kind == AreaFieldKind::archiver) value = Utility2::archiver_name(v);
        else value = yes_no(v);
        break;
    }
    items.push_back(item_text(area_field_label(f), value));
  }
  return items;
}

void edit_file_area_field(Editor& e, int item) {
  const AreaField* f = area_field(item);
  if (!f) return;
  TEV_FileAreaDef& a = e.cfg.file_area();
  FieldEditor& ui = e.ui;
  const bool cd = a.area_flags() & TEV_FileAreaDef::kFlagCdrom;
  // The choice works on this copy, and the record is written only when pick reports a choice, so a
  // cancelled dialog changes nothing.
  std::int16_t word = static_cast<std::int16_t>(area_field_value(a, *f));
  auto choose = [&](ChoiceId id) {
    if (pick(ui, id, word)) set_area_field(a, *f, word);
  };
  auto destination = [&] {
    auto saved = ui.save_screen();
    ListBox box(ui);
    int pos = box.run(e.file_areas, "Destination", 50);
    ui.restore_screen(saved);
    // The position in the list is stored as the area number. Zero or less means nothing was
    // chosen, so the old destination stays and the defaults record 0 can't become one.
    if (pos > 0) set_area_field(a, *f, pos);
  };
  switch (f->kind) {
    case AreaFieldKind::storage: choose(ChoiceId::storage_type); break;
    case AreaFieldKind::list_format:
      if (cd) choose(ChoiceId::list_format);
      break;
    case AreaFieldKind::sort_order: choose(ChoiceId::sort_order); break;
    case AreaFieldKind::archiver: choose(ChoiceId::archiver); break;
    case AreaFieldKind::days:
      // The position follows the fields box of file_area_manager, at column 6 and row 10; the 9 is
      // the item number of Days Old, so moving that row means changing it here.
      set_area_field(a, *f, edit_number(e, word, kFieldNum0To32765, 6 + 14, 10 + 9, 5));
      break;
    case AreaFieldKind::area:
      // Both destinations share this kind, so the item number selects the option that must be on
      // before the list opens.
      if (item == 11 ? (a.area_flags() & TEV_FileAreaDef::kFlagOldMoves) != 0 : a.do_nodesc() != 0) destination();
      break;
    case AreaFieldKind::flag:
    case AreaFieldKind::yes_no:
      // A flag field reads as 0 or 1 too, so one toggle serves both kinds, and set_area_field
      // leaves the neighbouring flags as they are.
      set_area_field(a, *f, word ? 0 : 1);
      break;
  }
}

void file_area_manager(Editor& e) {
  Config& cfg = e.cfg;
  FieldEditor& ui = e.ui;
  e.refresh_file_areas();
  // Remembers whether the caller already had the file open, so that only a file opened here is
  // closed at the end.
  const bool was_open = cfg.is_open(kFileAreas);
  if (!was_open && !cfg.open_config_file(kFileAreas)) {
    ui.show_status_line("Unable to open " + cfg.path());
    return;
  }
  MenuSpec header;
  header.row = 6;
  header.col = 19;
  header.width = 40;
  MenuSpec fields;
  fields.row = 10;
  fields.col = 6;
  fields.width = 66;
  fields.label_width = 10;
  fields.selected = 1;
  std::string failure;
  int r = 0;
  for (;;) {
    ui.show_status_line("File Area Manager - F2 Global changes; F3 Copy Settings; F4 Goto Area");
    ui.help_base = 600;
    // Valid records are 0 to count, since the defaults record comes on top of the areas. The arrow
    // keys step past either end and are wrapped here: with 3 areas, Right on 3 gives 4 and then 0,
    // Left on 0 gives -1 and then 3.
    const int count = cfg.count(kFileAreas);
    if (r > count) r = 0;
    if (r < 0) r = count;
    // The record is read again on every pass, which also throws away edits that were not saved.
    if (!cfg.read_config_record(kFileAreas, r)) failure = "Unable to read record " + std::to_string(r) + " of FILEAREA.TEV";
    // A failure replaces the key hints drawn at the top of the pass, so this has to come after
    // them. It may stem from the read just above or from a write in the previous pass, and is
    // cleared to show once only.
    if (!failure.empty()) ui.show_status_line(failure);
    failure.clear();
    header.items = {"Record    : " + std::to_string(r) + "/" + std::to_string(count),
                    "Areaname  : " + cfg.file_area().area_name()};
    ui.show_message_box(header, 'S', 1, false);
    fields.items = file_area_items(e);
    con::Key k = ui.show_message_box(fields, static_cast<char>(13), 3);
    if (k == con::keys::ch(13)) {
      TEV_FileAreaDef& a = cfg.file_area();
      // The checksum of the loaded record is compared after editing. An option switched on and off
      // again gives the same bytes, so no question is asked.
      const std::uint32_t before = Crc32::crc32_block(a.data(), a.size());
      fields.selected = 1;
      for (;;) {
        ui.help_base = 600;
        fields.items = file_area_items(e);
        int key = ui.run_menu(fields, 3);
        if (key == kMenuEsc) break;
        if (key == kMenuF1) {
          e.show_help(22);
          continue;
        }
        auto saved = ui.save_screen();
        edit_file_area_field(e, fields.selected);
        ui.restore_screen(saved);
      }
      // The order of the tests matters: an unchanged record skips the question, and a result of 0
      // from it skips the write. Any other result writes, Esc at the question included.
      if (Crc32::crc32_block(a.data(), a.size()) != before && ui.confirm_box(0) != 0 &&
          !cfg.write_config_record(kFileAreas, r))
        failure = "Unable to write record " + std::to_string(r) + " of FILEAREA.TEV";
      // Going back to the top reloads the record, so after a No the box shows the stored values
      // again.
      continue;
    }
    if (k == con::keys::esc) break;
    if (k == con::keys::f1) {
      e.show_help(22);
    } else if (k == con::keys::f2) {
      auto saved = ui.save_screen();
      global_changes_menu(e);
      ui.restore_screen(saved);
    } else if (k == con::keys::f3) {
      auto saved = ui.save_screen();
      copy_area_settings(e, r);
      ui.restore_screen(saved);
    } else if (k == con::keys::f4) {
      ListBox box(ui);
      int pos = box.run(e.file_areas, "Area to jump to:", 50);
      // List positions start at 1 and equal record numbers; a cancelled list leaves r alone.
      // Record 0 is reached with Home or by wrapping.
      if (pos > 0) r = pos;
    } else if (k == con::keys::home) {
      r = 0;
    } else if (k == con::keys::end) {
      r = count;
    } else if (k == con::keys::left) {
      --r;
    } else if (k == con::keys::right) {
      ++r;
    }
  }
  if (!was_open) cfg.close_config_file(kFileAreas);
}

}  // namespace ed
