/*
 * Shows the records of one file in a box, one at a time, and turns keys into moves, appended
 * records, deletion marks or a field menu. Each pass of the outer loop reads record r into a
 * buffer inside the configuration, and the caller's items and edit_field callbacks work on that
 * same buffer. A record change therefore lasts only if it is written before the next pass reads
 * again. The file is opened once on entry and closed after Esc.
 */
#include "editor/record_editor.h"

#include "core/crc32.h"
#include "editor/app.h"

namespace ed {

void run_record_editor(Editor& e, RecordEditorSpec& s) {
  Config& cfg = e.cfg;
  FieldEditor& ui = e.ui;
  if (!cfg.open_config_file(s.kind)) {
    ui.show_status_line("Unable to open " + cfg.path());
    return;
  }
  int r = 1;
  // A failed read or write is shown in place of the status text until the
  // next key; the box then shows what the file holds.
  std::string failure;
  for (;;) {
    ui.show_status_line(s.status);
    ui.help_base = s.help_base;
    const int count = cfg.count(s.kind);
    // Browsing wraps: with 5 records, Right on 5 makes r 6, which becomes 1, and Left on 1 makes r
    // 0, which becomes 5.
    if (r > count) r = 1;
    if (r < 1) r = count;
    const bool read_ok = cfg.read_config_record(s.kind, r) != 0;
    codec::Record& rec = cfg.record(s.kind);
    const bool deleted = rec.i16(record_kind_info(s.kind)->deleted_at) != 0;
    s.box.title = s.name + " - Record " + std::to_string(r) + "/" + std::to_string(count) + (deleted ? " [Deleted]" : "");
    s.box.items = s.items();
    if (!read_ok) failure = "Unable to read record " + std::to_string(r) + " of " + std::string(record_kind_info(s.kind)->file);
    if (!failure.empty()) ui.show_status_line(failure);
    failure.clear();
    con::Key k = ui.show_message_box(s.box, static_cast<char>(13), 1);

    if (k == con::keys::ch(13)) {
      // Edit mode.
      const std::uint32_t before = Crc32::crc32_block(rec.data(), s.record_size);
      const std::uint32_t set_before =
          s.with_area_set ? Crc32::crc32_block(cfg.area_set().data(), cfg.area_set().size()) : 0;
      s.box.title = s.edit_title;
      s.box.selected = 2;
      for (;;) {
        ui.help_base = s.help_base;
        s.box.items = s.items();
        int key = ui.run_menu(s.box, 1);
        if (key == kMenuEsc) break;
        if (key == kMenuF1) {
          e.show_help(s.help_topic);
          continue;
        }
        auto saved = ui.save_screen();
        s.edit_field(s.box.selected);
        ui.restore_screen(saved);
      }
      const bool changed = Crc32::crc32_block(rec.data(), s.record_size) != before ||
                           (s.with_area_set &&
                            Crc32::crc32_block(cfg.area_set().data(), cfg.area_set().size()) != set_before);
      // Answering no needs no undo: the next pass reads the stored record over the edited buffer.
      if (changed && ui.confirm_box(0) != 0) {
        if (!cfg.write_config_record(s.kind, r)) {
          failure = "Unable to write " + std::string(record_kind_info(s.kind)->file);
        }
      }
      continue;
    }
    if (k == con::keys::esc) break;
    if (k == con::keys::f1) {
      e.show_help(s.help_topic);
    } else if (k == con::keys::f3 || k == con::keys::ins) {
      // before_copy alters just the buffer. The record it was read from is not written, so it
      // keeps its old values on disk.
      if (k == con::keys::f3 && s.before_copy) s.before_copy();
      if (cfg.append_config_record(s.kind, k == con::keys::f3 ? 1 : 0)) {
        r = cfg.count(s.kind);
      } else {
        failure = "Unable to add a record to " + std::string(record_kind_info(s.kind)->file);
      }
    } else if (k == con::keys::del) {
      const std::size_t at = record_kind_info(s.kind)->deleted_at;
      rec.set_i16(at, deleted ? 0 : 1);
      if (!cfg.write_config_record(s.kind, r)) {
        failure = "Unable to write " + std::string(record_kind_info(s.kind)->file);
      }
    } else if (k == con::keys::home) {
      r = 1;
    } else if (k == con::keys::end) {
      r = count;
    } else if (k == con::keys::left) {
      --r;
    } else if (k == con::keys::right) {
      ++r;
    }
  }
  cfg.close_config_file(s.kind);
}

}  // namespace ed
