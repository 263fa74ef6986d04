// The record editor shared by the screens over a record file: one box per
// record, browsed with the arrows, records appended, copied and marked
// deleted, fields edited in a menu with a save question when the record
// changed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "editor/ui.h"

namespace ed {

class Editor;

struct RecordEditorSpec {
  int kind = 0;                 // ConfigFileKind
  std::size_t record_size = 0;  // bytes covered by the change test
  bool with_area_set = false;   // the area set is tested (and written) too
  MenuSpec box;                 // framed; its items are rebuilt on every pass
  std::string status;           // status line of the record box
  std::string name;             // "Logfiles": the title is "<name> - Record r/n"
  std::string edit_title;
  int help_base = -1;
  int help_topic = -1;
  std::function<std::vector<std::string>()> items;
  std::function<void(int item)> edit_field;
  // Called on F3 before the record buffer is appended as the copy.
  std::function<void()> before_copy;
};

// Runs the editor until Esc; the record file is closed afterwards.
void run_record_editor(Editor& e, RecordEditorSpec& shape);

}  // namespace ed
