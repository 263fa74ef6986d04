// The tasks of a real run of TEV, as the main flow calls them.
#pragma once

#include "batch/logreader.h"
#include "batch/run.h"
#include "core/datetime.h"
#include "fileareas/counters.h"
#include "fileareas/dispatcher.h"
#include "fileareas/filearea.h"

// Joins the main flow's steps to the subsystems that do the work.  It is
// also the set of hooks through which process_area() reaches the archive
// tasks, the FILES.BBS exchange and the download counters.
class TevTasks : public BatchTasks, public AreaTaskHooks {
 public:
  TevTasks();

  void read_logs(RunContext& ctx) override;
  void process_users(RunContext& ctx) override;
  bool file_areas_changed(RunContext& ctx) override;
  bool msg_areas_changed(RunContext& ctx) override;
  void update_file_areas(RunContext& ctx) override;
  void update_msg_areas(RunContext& ctx) override;
  bool split_fdb(RunContext& ctx) override;
  void merge_fdb(RunContext& ctx) override;
  void okfile(RunContext& ctx) override;
  void allnew(RunContext& ctx, int pass) override;
  void process_area(RunContext& ctx, int n, const TEV_FileAreaDef& area) override;
  void download_counts_done(RunContext& ctx) override;
  void process_bulletins(RunContext& ctx) override;
  void process_maintenance(RunContext& ctx) override;
  void process_dated_archives(RunContext& ctx) override;
  void pick_random_files(RunContext& ctx) override;

  void importbbs(FileArea& fa) override;
  bool process_archives(FileArea& fa) override;
  bool update_counters(FileArea& fa) override;
  void allnew(FileArea& fa, int pass) override;
  void exportbbs(FileArea& fa) override;

 private:
  DateTime today_;  // the date the run started, for every due test of the run
  LogReader log_reader_;
  FileArea area_;              // the one file area of the run
  DownloadLedger downloads_;   // what each area counted of XUPDINFO.TEV
  RunContext* ctx_ = nullptr;  // the run of the area being processed
};
