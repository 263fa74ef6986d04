// The per-area dispatcher.
#include "fileareas/dispatcher.h"

#include <cstdio>

#include "core/config.h"
#include "core/extprog.h"
#include "fileareas/fdb_frame.h"
#include "fileareas/listing_tasks.h"
#include "fileareas/moves.h"

namespace {


// The task switches in the order their words are asked for.
struct TaskSwitch {
  const char* word;
  // Byte offset of the switch inside the record, so loops can reach it through i16() and set_i16()
  // instead of a named accessor for each switch.
  std::size_t offset;
};
// process_area() walks this table to switch everything on, to apply the words and to test for an
// idle area. A task left out of it could not be overridden by a word and would not keep its area
// from being skipped.
constexpr TaskSwitch kSwitches[] = {
    {"BACKUP", TEV_FileAreaDef::Off::do_backup},       {"SORT", TEV_FileAreaDef::Off::do_sort},
    {"HEADERS", TEV_FileAreaDef::Off::do_headers},     {"ADOPT", TEV_FileAreaDef::Off::do_adopt},
    {"ORPHAN", TEV_FileAreaDef::Off::do_orphan},       {"OLD", TEV_FileAreaDef::Off::do_old},
    {"BBSDL", TEV_FileAreaDef::Off::do_bbsdl},         {"MAILERDL", TEV_FileAreaDef::Off::do_mailerdl},
    {"PACK", TEV_FileAreaDef::Off::do_pack},           {"REARC", TEV_FileAreaDef::Off::do_rearc},
    {"COMMENT", TEV_FileAreaDef::Off::do_comment},     {"SCAN", TEV_FileAreaDef::Off::do_scan},
    {"IMPORTDIZ", TEV_FileAreaDef::Off::do_importdiz}, {"EXPORTDIZ", TEV_FileAreaDef::Off::do_exportdiz},
    {"IMPORTBBS", TEV_FileAreaDef::Off::do_importbbs}, {"EXPORTBBS", TEV_FileAreaDef::Off::do_exportbbs},
    {"NODESC", TEV_FileAreaDef::Off::do_nodesc},       {"COMPTXT", TEV_FileAreaDef::Off::do_comptxt},
};

// Whether an enabled list of LISTS.TEV holds area n.
bool in_enabled_list(int n) {
  Config* cfg = run_config();
  if (!cfg) return false;
  for (int i = 1; i <= cfg->count(kLists); ++i) {
    // Records count from 1. Each must be read before list() and area_selected() are asked about
    // it; one that cannot be read is passed over.
    if (!cfg->read_config_record(kLists, i)) continue;
    const TEV_ListDef& list = cfg->list();
    if (list.deleted() || !list.enabled()) continue;
    if (cfg->area_selected(n)) return true;
  }
  return false;
}

class Status {
 public:
  explicit Status(const AreaDispatch& with)
      : screen_(with.screen ? *with.screen : run_screen()), status_(with.status ? *with.status : own_) {}
  void area(std::string text) { status_.area_text = std::move(text); }
  // Sends both status lines, so area() has to be called before the first show().
  void show(const char* text) {
    status_.option_text = text;
    screen_.show_status(status_);
  }

 private:
  Screen& screen_;
  ScreenStatus own_;
  ScreenStatus& status_;
};

}  // namespace

AreaTaskHooks& no_area_task_hooks() {
  static AreaTaskHooks none;
  return none;
}

bool process_area(FileArea& fa, std::int16_t n, const TEV_FileAreaDef& record, const CommandLine& cmd,
                  const AreaDispatch& with) {
  // Cleared before the first return, so a FileArea used for several areas never carries over the
  // result of the one before.
  fa.written_back = false;
  if (record.deleted() || record.area_name().empty() || record.download_path().empty()) return true;
  AreaTaskHooks& hooks = with.hooks ? *with.hooks : no_area_task_hooks();
  Status status(with);

  fa.area = record;
  fa.modified = false;
  TEV_FileAreaDef& a = fa.area;
  if (!cmd.empty()) {
    // Everything starts on, then each word's answer decides: -1 (bare word) puts back the stored
    // value, 0 (absent, or this area not in its list) turns the switch off, and 1 leaves it on.
    // With SORT[1-5], area 3 sorts even if its stored switch is 0, while PACK goes off.
    for (const TaskSwitch& s : kSwitches) a.set_i16(s.offset, 1);
    for (const TaskSwitch& s : kSwitches) {
      int answer = Utility::option_selected(cmd, s.word, n);
      if (answer == -1) a.set_i16(s.offset, record.i16(s.offset));
      else if (answer == 0) a.set_i16(s.offset, 0);
    }
  }

  char text[80];
  status.area(std::string("(") + std::to_string(n) + ") " + a.area_name());
  fa.area_number = n;
  // The order of this area's sort, taken before any task runs.
  const std::int16_t sort_order = a.sort_order();

  bool idle = true;
  for (const TaskSwitch& s : kSwitches)
    if (a.i16(s.offset)) idle = false;
  // Both a bare LISTS (-1) and an empty command line give a non-zero answer here and count as
  // asking for the lists.
  const bool lists = Utility::option_selected(cmd, "LISTS", 0) != 0;
  if (idle && lists && in_enabled_list(n)) idle = false;

  // Restoring needs an explicit word, so a run without words never replaces the database with its
  // backup. It comes before the idle test because RESTORE is not a task switch and must work in an
  // idle area too.
  if (!cmd.empty()) {
    int restore = Utility::option_selected(cmd, "RESTORE", n);
    if (restore == 1 || restore == -1) {
      std::snprintf(text, sizeof text, "Restoring file listing #%d", n);
      status.show(text);
      fa.util.write_log(text, kLogNormal);
      if (!fa.open_area(kOpenRestore)) return false;
      fa.close_area();
    }
  }

  if (idle) {
    status.show("No options enabled, skipping area");
    return false;
  }
  fa.util.logf(kLogNormal, "Processing area #%d", n);

  if (a.do_importbbs()) {
    status.show("Importing FILES.BBS data");
    hooks.importbbs(fa);
  }

  status.show("Reading file area");
  if (a.do_backup()) status.show("Backing up file listings");
  // The backup is made by the open itself, before anything is read, so a failed open ends the area
  // with its database unchanged.
  if (!fa.open_area(a.do_backup() ? kOpenBackup : kOpenRead)) return false;
  const fdb::ReadResult read = fa.read_area();
  fa.close_area();
  // An incomplete list must not reach the write-back below, which would replace the database with
  // the part that was read.
  if (read != fdb::kReadComplete) {
    // A damaged database was reported by the reader itself.
    if (read == fdb::kReadNoMemory) fa.util.write_log("! Not enough memory to read file area", kLogMinimal);
    fa.free_entries();
    return false;
  }

  if (a.do_adopt()) {
    status.show("Adopting missing files");
    adopt_files(fa);
    fa.modified = true;
  }
  if (a.do_orphan()) {
    status.show("Removing orphan files");
    remove_orphans(fa);
    fa.modified = true;
  }
  if (a.do_old()) {
    status.show("Moving/Deleting old files");
    move_old_files(fa);
    fa.modified = true;
  }
  if (a.do_pack()) {
    status.show("Packing file database");
    pack_area(fa);
    fa.modified = true;
  }

  status.show("Rearc/Scan/Import/Export/Comment");
  // A false answer must not clear the flag, as an earlier task may have set it.
  if (hooks.process_archives(fa)) fa.modified = true;

  if (a.do_sort()) {
    status.show("Sorting file entries");
    sort_area(fa, sort_order);
    fa.modified = true;
  }
  if (a.do_mailerdl() || a.do_bbsdl()) {
    status.show("Updating download counters");
    if (hooks.update_counters(fa)) fa.modified = true;
  }
  if (a.do_nodesc()) {
    status.show("Moving files with 'Missing Desc'");
    move_nodesc_files(fa);
    fa.modified = true;
  }
  if (a.do_comptxt()) {
    status.show("Compressing text files");
    comp_txt(fa);
    fa.modified = true;
  }

  status.show("Compiling area totals");
  // Counted after the tasks that add or drop entries and before the headers, whose texts can quote
  // these totals.
  area_totals(fa, fa.totals);

  if (a.do_headers()) {
    if (fdb::config_body().bbs_type() == kBbsLora299) {
      fa.util.write_log("! [PROCESS_AREA] Note - 'Headers' option is incompatible with LoraBBS 3.00, skipping",
                        kLogMinimal);
    } else {
      status.show("Adding headers");
      // Old headers go first, otherwise each run would add another set.
      strip_headers(fa);
      add_headers(fa);
      fa.modified = true;
    }
  }

  if (lists) {
    status.show("Writing Allfiles/Newfiles");
    hooks.allnew(fa, 1);
  }

  if (fa.modified && fa.open_area(kOpenRewrite)) {
    status.show("Updating file area");
    fa.write_area();
    fa.close_area();
    // Read after close_area(), because closing is what puts the new files in place and can still
    // fail.
    fa.written_back = fa.rewritten;
  }
  // Needed even when the write-back failed; EXPORTBBS then starts with no list loaded.
  fa.free_entries();

  if (a.do_exportbbs()) {
    status.show("Exporting FDB to FILES.BBS");
    hooks.exportbbs(fa);
  }
  return false;
}
