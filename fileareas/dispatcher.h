// process_area(): the one entry through which a run maintains a file area.
//
// It decides which of the area's tasks run in this run (the stored switches
// of its FILEAREA.TEV record, overridden by the words of the command line),
// reads the area's database into the list of the FileArea, runs the tasks in
// their fixed order on that list, writes the database back when a task
// changed the list, and then exports FILES.BBS when asked.
//
// The tasks of other subsystems (archive work, FILES.BBS exchange, download
// counters, the allfiles/newfiles pass) are reached through AreaTaskHooks;
// the listing tasks, the moves and COMPTXT are called directly.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "core/screen.h"
#include "core/utility.h"
#include "fileareas/filearea.h"

// The tasks that process_area() calls but other subsystems bring.  Every
// default does nothing and reports the list unchanged.  A task that returns
// true changed the loaded list: process_area() then writes it back.
class AreaTaskHooks {
 public:
  virtual ~AreaTaskHooks() = default;

  // IMPORTBBS, before the area is read (no list is loaded).
  virtual void importbbs(FileArea&) {}
  // REARC, SCAN, IMPORTDIZ, EXPORTDIZ and COMMENT over the loaded list; run
  // for every area that is read, whatever its switches (the task tests
  // them itself).
  virtual bool process_archives(FileArea&) { return false; }
  // BBSDL / MAILERDL over the loaded list.
  virtual bool update_counters(FileArea&) { return false; }
  // The allfiles/newfiles pass over the loaded, totalled area (pass 1).
  virtual void allnew(FileArea&, int /*pass*/) {}
  // EXPORTBBS, after the area was written back and its list freed.
  virtual void exportbbs(FileArea&) {}
};

// Hooks that do nothing.
AreaTaskHooks& no_area_task_hooks();

// Where process_area() reports.
struct AreaDispatch {
  AreaTaskHooks* hooks = nullptr;  // null: no_area_task_hooks()
  Screen* screen = nullptr;        // status screen; null: run_screen()
  ScreenStatus* status = nullptr;  // the status lines to update; null: a pair of its own
};

// Processes area `n` whose record the caller read.  The record's switches
// are copied into fa.area and overridden there for this run only:
//   - no words on the command line: the stored switches stand;
//   - words: every switch whose word is absent, or whose bracketed list
//     leaves this area out, is off; a word with this area in its list
//     turns its switch on; a word without a list keeps the stored switch.
// An area with no switch on is still read when LISTS is asked for and an
// enabled list holds it; otherwise it shows "No options enabled, skipping
// area" (after a RESTORE, when that was asked for).
// fa.written_back tells afterwards whether the list was written back whole.
// True when the area was skipped because its record is deleted or has no
// name or download path (nothing is shown or logged).
bool process_area(FileArea& fa, std::int16_t n, const TEV_FileAreaDef& record, const CommandLine& cmd,
                  const AreaDispatch& with = {});
