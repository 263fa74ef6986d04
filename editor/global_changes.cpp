// Changes over many file areas: the global changes of one field, the copy
// of an area's processing settings, and the tracking marks of the files of
// marked areas in TRACKING.TEV.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/tracking.h"
#include "core/utility2.h"
#include "editor/app.h"
#include "editor/choice.h"
#include "editor/file_area_fields.h"
#include "editor/screens.h"
#include "fileareas/filearea.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"

namespace ed {

namespace {

// FILEAREA.TEV open for the length of an operation: the file-area editor's
// open file when it has one, else opened here and closed afterwards.
class OpenAreas {
 public:
  // opened_ records whether this object opened the file itself; a file that was already open makes
  // ok_ true without another open. The destructor relies on both.
  explicit OpenAreas(Config& cfg) : cfg_(cfg), opened_(!cfg.is_open(kFileAreas)) {
    ok_ = !opened_ || cfg.open_config_file(kFileAreas);
  }
  ~OpenAreas() {
    // A file that was open before stays open for its owner, and a failed open is not followed by a
    // close.
    if (opened_ && ok_) cfg_.close_config_file(kFileAreas);
  }
  bool ok() const { return ok_; }

 private:
  Config& cfg_;
  bool opened_;
  bool ok_ = false;
};

// Reads, changes and writes back the areas first to last that are not
// deleted; stops at the first failure and shows it.
bool change_areas(Editor& e, int first, int last, const std::function<void(int n, TEV_FileAreaDef&)>& change) {
  // Records pass through the one buffer cfg.file_area(): the read fills it, the callback alters it
  // in place and the write stores it. Records written before a failure keep their changes. With
  // first above last the loop does not run and the result is true.
  Config& cfg = e.cfg;
  OpenAreas open(cfg);
  if (!open.ok()) {
    e.ui.show_status_line("Unable to open " + cfg.path());
    return false;
  }
  for (int n = first; n <= last; ++n) {
    if (!cfg.read_config_record(kFileAreas, n)) {
      e.ui.show_status_line("Unable to read record " + std::to_string(n) + " of FILEAREA.TEV");
      return false;
    }
    TEV_FileAreaDef& a = cfg.file_area();
    if (a.deleted()) continue;
    change(n, a);
    if (!cfg.write_config_record(kFileAreas, n)) {
      e.ui.show_status_line("Unable to write record " + std::to_string(n) + " of FILEAREA.TEV");
      return false;
    }
  }
  return true;
}

// The position returned serves as a record number, so e.file_areas must hold one entry per record
// in file order. Esc gives -1.
int choose_area(Editor& e, const char* title) {
  ListBox box(e.ui);
  return box.run(e.file_areas, title, 50);
}

}  // namespace

// ---- global changes ----

void global_changes_menu(Editor& e) {
  MenuSpec shape;
  shape.row = 5;
  shape.col = 24;
  shape.width = 36;
  shape.selected = 1;
  shape.title = "Global changes";
  static const char* const kNames[33] = {
      "Storage type", "CD Area", "Format", "Sort", "Type", "Headers", "Old", "Delete/Move", "Days old",
      "UL Date", "Move Area", "Adopt", "Orphan", "BBS DLs", "Mailer DLs", "Backup", "Pack", "Rearchive",
      "Format", "Force", "Honor AV", "Comment", "Virus scan", "ImportDIZ", "Filter", "Import GIF", "ExportDIZ",
      "ImportBBS", "ExportBBS", "Move Blank", "New Area", "Comp. Text", "Format"};
  // Item numbers start at 1, hence the - 1 for the label. The menu position is later passed on as
  // the item number, so area_fields() must list its fields in item order.
  for (const AreaField& f : area_fields())
    shape.items.push_back((f.continues ? std::string(1, '\xC0') : std::string()) + kNames[f.item - 1]);
  for (;;) {
    e.ui.help_base = 600;
    int key = e.ui.run_menu(shape, 2);
    if (key == kMenuEsc) break;
    if (key == kMenuF1) {
      e.show_help(22);
      continue;
    }
    auto saved = e.ui.save_screen();
    choose_global_change(e, shape.selected);
    e.ui.restore_screen(saved);
  }
}

void choose_global_change(Editor& e, int item) {
  const AreaField* f = area_field(item);
  if (!f) return;
  Config& cfg = e.cfg;
  FieldEditor& ui = e.ui;
  cfg.area_set().clear();
  if (f->global == GlobalMode::marked) {
    // The areas where the option is on start marked.
    {
      OpenAreas open(cfg);
      if (!open.ok()) {
        ui.show_status_line("Unable to open " + cfg.path());
        return;
      }
      for (int n = 1; n <= cfg.count(kFileAreas); ++n) {
        if (!cfg.read_config_record(kFileAreas, n)) {
          ui.show_status_line("Unable to read record " + std::to_string(n) + " of FILEAREA.TEV");
          return;
        }
        // Starting from the present state matters because the apply step writes 0 to unmarked
        // areas: without these marks, areas the user never touched would lose the option. With
        // areas 1, 3 and 7 on, Enter on row 7 switches off only area 7.
        if (!cfg.file_area().deleted() && area_field_value(cfg.file_area(), *f)) cfg.area_set().set(n, true);
      }
    }
    AreasBox box(ui, cfg.area_set());
    box.run(e.file_areas, "Areas to change:", 50);
    // Marked fields do not use the value; 1 only has to differ from -1, which would end the call
    // early. The range spans the whole file so that cleared marks are written too.
    apply_global_change(e, item, 1, 1, cfg.count(kFileAreas));
    return;
  }
  // Esc at one question does not skip the next ones. The -1 it leaves is caught in
  // apply_global_change, before anything is written.
  const int first = choose_area(e, "Begin area");
  const int last = choose_area(e, "End area");
  int value = -1;
  auto choice = [&](ChoiceId id) {
    auto code = run_choice(ui, choice_list(id));
    value = code ? *code : -1;
  };
  switch (f->kind) {
    case AreaFieldKind::storage: choice(ChoiceId::storage_type); break;
    case AreaFieldKind::list_format: choice(ChoiceId::list_format); break;
    case AreaFieldKind::sort_order: choice(ChoiceId::sort_order); break;
    case AreaFieldKind::archiver: choice(ChoiceId::archiver); break;
    case AreaFieldKind::days: value = ui.ask_number(kFieldNum0To32765); break;
    case AreaFieldKind::area: value = choose_area(e, "New destination"); break;
    case AreaFieldKind::flag:
    case AreaFieldKind::yes_no: value = pick_on_off(ui); break;
  }
  apply_global_change(e, item, value, first, last);
}

void apply_global_change(Editor& e, int item, int value, int first, int last) {
  const AreaField* f = area_field(item);
  // Any -1 ends the change before the question is asked. A range such as 5 to 3 passes this test
  // and does get the question, but the loop in change_areas then finds nothing to do.
  if (!f || first == -1 || last == -1 || value == -1) return;
  if (e.ui.confirm_box(0) == 0) return;
  Config& cfg = e.cfg;
  if (f->global == GlobalMode::marked) {
    // Each area's option follows its mark.
    change_areas(e, first, last, [&](int n, TEV_FileAreaDef& a) { set_area_field(a, *f, cfg.area_set().test(n) ? 1 : 0); });
    return;
  }
  change_areas(e, first, last, [&](int, TEV_FileAreaDef& a) { set_area_field(a, *f, value); });
}

// ---- copied settings ----

void copy_area_settings(Editor& e, int source) {
  Config& cfg = e.cfg;
  {
    OpenAreas open(cfg);
    if (!open.ok() || !cfg.read_config_record(kFileAreas, source)) {
      e.ui.show_status_line("Unable to read record " + std::to_string(source) + " of FILEAREA.TEV");
      return;
    }
  }
  // This has to be a copy, not a reference: change_areas reads each target record into the same
  // buffer and would overwrite the source settings.
  const TEV_FileAreaDef from = cfg.file_area();
  cfg.area_set().clear();
  AreasBox box(e.ui, cfg.area_set());
  box.run(e.file_areas, "Areas to copy settings to", 50);
  // No question follows the box, so leaving it with Esc applies the copy to whatever is marked;
  // clearing the marks is the way to back out.
  if (cfg.area_set().empty()) return;
  change_areas(e, 1, cfg.count(kFileAreas), [&](int n, TEV_FileAreaDef& a) {
    // An area without a mark is left unaltered here, though change_areas still writes its record
    // back. In marked areas, fields without the copied flag keep their own values.
    if (!cfg.area_set().test(n)) return;
    for (const AreaField& f : area_fields())
      if (f.copied) set_area_field(a, f, area_field_value(from, f));
  });
}

// ---- tracking marks ----

std::uint8_t tracking_option_bit(int option) {
  static const std::uint8_t kBits[5] = {kTrackComment, kTrackVirusScanned, kTrackImportDiz, kTrackExportDiz,
                                        kTrackRearchived};
  return option >= 0 && option < 5 ? kBits[option] : 0;
}

void mark_tracking_areas(Editor& e, bool unmark) {
  Config& cfg = e.cfg;
  FieldEditor& ui = e.ui;
  // The whole list of areas, not paged.
  std::vector<ListItem> areas;
  {
    OpenAreas open(cfg);
    if (!open.ok()) {
      ui.show_status_line("Unable to open " + cfg.path());
      return;
    }
    for (int n = 1; n <= cfg.count(kFileAreas); ++n) {
      // A failed read only ends the list; the areas read so far can still be marked.
      if (!cfg.read_config_record(kFileAreas, n)) break;
      // Deleted areas are listed too. The box marks by position, and leaving one out would shift
      // the later positions away from their record numbers.
      areas.push_back({cfg.file_area().area_name(), n});
    }
  }
  static const char* const kLabels[5] = {"Comments    : ", "Virus Scan  : ", "Import DIZ  : ", "Export DIZ  : ",
                                         "Rearchive   : "};
  bool options[5] = {};
  MenuSpec shape;
  shape.row = 9;
  shape.col = 28;
  shape.width = 20;
  shape.framed = true;
  // Rows 1 and 7 are blank, so the cursor starts on row 2, the first option.
  shape.selected = 2;
  shape.title = "Tracking";
  for (;;) {
    // The rows are built again on each pass so that a toggled option shows its new Yes or No text.
    shape.items = {" "};
    for (int i = 0; i < 5; ++i) shape.items.push_back(item_text(kLabels[i], Utility2::yes_no_text(options[i])));
    shape.items.push_back(" ");
    ui.help_base = -1;
    int key = ui.run_menu(shape, 1);
    if (key == kMenuEsc) break;
    // Rows 2 to 6 stand for options 0 to 4: Enter on row 4 toggles options[2], Import DIZ. The
    // blank rows do nothing.
    if (key == kMenuF1) e.show_help(unmark ? 24 : 23);
    else if (shape.selected >= 2 && shape.selected <= 6) options[shape.selected - 2] = !options[shape.selected - 2];
  }
  std::uint8_t bits = 0;
  for (int i = 0; i < 5; ++i)
    if (options[i]) bits = static_cast<std::uint8_t>(bits | tracking_option_bit(i));
  // Leaving without an option set ends here, before the area box and before TRACKING.TEV could be
  // created.
  if (!bits) return;
  cfg.area_set().clear();
  AreasBox box(ui, cfg.area_set());
  box.run(areas, "Areas to change", 50);
  if (cfg.area_set().empty()) return;
  apply_tracking_marks(e, bits, !unmark);
}

// The caller fills cfg.area_set() first; the set is only read here. A failure part way returns
// false, and files already updated keep their new flags.
bool apply_tracking_marks(Editor& e, std::uint8_t bits, bool set) {
  Config& cfg = e.cfg;
  FieldEditor& ui = e.ui;
  const std::string path = std::string(cfg.body.system_path()) + "TRACKING.TEV";
  {
    // The probe creates a missing file and reports an unusable path before any area is read. Its
    // own scope ends it before TrackingHold is made.
    dos::File probe;
    if (!probe.open(path, dos::Access::read_write, dos::Share::deny_none, dos::Create::open_or_create)) {
      ui.show_status_line("!! Unable to create tracking file !!");
      // The message has to reach the screen before the pause, or the two seconds would pass
      // without it.
      ui.console().refresh();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return false;
    }
  }
  OpenAreas open(cfg);
  if (!open.ok()) {
    ui.show_status_line("Unable to open " + cfg.path());
    return false;
  }
  // TRACKING.TEV stays held, denying other programs, until every file is
  // marked.
  TrackingHold hold;
  for (int n = 1; n <= cfg.count(kFileAreas); ++n) {
    if (!cfg.area_set().test(n)) continue;
    ui.show_status_line("Making changes, please wait (Area #" + std::to_string(n) + ")...");
    ui.console().refresh();
    if (!cfg.read_config_record(kFileAreas, n)) {
      ui.show_status_line("Unable to read record " + std::to_string(n) + " of FILEAREA.TEV");
      return false;
    }
    if (cfg.file_area().deleted()) continue;
    FileArea fa;
    fa.area = cfg.file_area();
    fa.area_number = static_cast<std::int16_t>(n);
    auto dirs = fa.area_file_dirs();
    if (!dirs) {
      ui.show_status_line("Unable to read the directory list of area " + std::to_string(n));
      return false;
    }
    for (const std::string& dir : *dirs) {
      if (dir.empty() || dir == "\\") continue;  // the empty line a list may end with
      dos::Finder finder;
      dos::FindData fd;
      for (bool more = finder.first(dir + "*.*", 0x20, fd); more; more = finder.next(fd)) {
        // The entry is looked up by full path, directory plus file name, so equal names in
        // different areas stay apart. Record number 0 is taken as failure.
        TEV_FileTracking& rec = find_tracking_entry(dir + fd.name);
        if (rec.record_no() == 0) {
          ui.show_status_line("Unable to write " + path);
          return false;
        }
        // Only the chosen bits change: unmarking 0x08 in flags 0x19 leaves 0x11. The cast is
        // needed because the bit operations yield int.
        rec.set_flags(static_cast<std::uint8_t>(set ? (rec.flags() | bits) : (rec.flags() & ~bits)));
        if (!update_tracking_entry(rec)) {
          ui.show_status_line("Unable to write " + path);
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace ed
