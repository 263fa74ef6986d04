#include "batch/tasks.h"

#include "batch/dated_archives.h"
#include "batch/maint.h"
#include "batch/switcher.h"
#include "bulletins/bulletin.h"
#include "core/area_import.h"
#include "core/bbsinfo.h"
#include "core/config.h"
#include "fileareas/archive_tasks.h"
#include "fileareas/counters.h"
#include "fileareas/fdb_lora.h"
#include "fileareas/lists.h"
#include "fileareas/lora_split.h"
#include "messages/msgs.h"
#include "users/users.h"

TevTasks::TevTasks() {
  today_.set_now();
  // A LoraBBS area file that cannot be opened ends the run only while the
  // split file base is the working copy (from a successful split to the
  // merge).
  fdb::set_lora_open_fatal(false);
}

void TevTasks::read_logs(RunContext& ctx) {
  // A cut of a log that a killed run left half done is finished first, or
  // the log would be read as begun anew.
  Utility log;
  finish_log_cut(ctx.cfg, log);
  log_reader_.read_logs(ctx.cfg, &ctx.screen, &ctx.status);
}

void TevTasks::process_users(RunContext& ctx) {
  Msgs poster;
  users::Users task(ctx.cfg, poster, ctx.screen, &ctx.screen, &ctx.status);
  task.process_users(ctx.cmd);
}

bool TevTasks::file_areas_changed(RunContext& ctx) { return BBSInfo(ctx.cfg).file_areas_changed(); }

bool TevTasks::msg_areas_changed(RunContext& ctx) { return BBSInfo(ctx.cfg).msg_areas_changed(); }

void TevTasks::update_file_areas(RunContext& ctx) { ::update_file_areas(ctx.cfg); }

void TevTasks::update_msg_areas(RunContext& ctx) { ::update_msg_areas(ctx.cfg); }

bool TevTasks::split_fdb(RunContext&) {
  const bool split = ::split_fdb(area_) != 0;
  fdb::set_lora_open_fatal(split);
  return split;
}

void TevTasks::merge_fdb(RunContext&) {
  ::merge_fdb(area_);
  fdb::set_lora_open_fatal(false);
}

void TevTasks::process_area(RunContext& ctx, int n, const TEV_FileAreaDef& area) {
  ctx_ = &ctx;
  AreaDispatch with;
  with.hooks = this;
  with.screen = &ctx.screen;
  with.status = &ctx.status;
  ::process_area(area_, static_cast<std::int16_t>(n), area, ctx.cmd, with);
  downloads_.finish_area(n, area_.written_back);
  ctx_ = nullptr;
}

void TevTasks::process_bulletins(RunContext& ctx) {
  Bulletin(ctx.cfg, today_).process_bulletins(ctx.cmd, &ctx.screen, &ctx.status);
}

void TevTasks::process_maintenance(RunContext& ctx) {
  Maint(ctx.cfg, today_).process_maintenance(ctx.cmd, &ctx.screen, &ctx.status);
}

void TevTasks::process_dated_archives(RunContext& ctx) {
  DatedArchives(ctx.cfg, today_).process_dated_archives(&ctx.screen, &ctx.status);
}

void TevTasks::pick_random_files(RunContext& ctx) { Switcher(ctx.cfg).pick_random_files(&ctx.screen, &ctx.status); }

void TevTasks::okfile(RunContext& ctx) { ::okfile(area_, ctx.cmd); }

void TevTasks::allnew(RunContext&, int pass) { ::allnew(area_, pass); }

void TevTasks::allnew(FileArea& fa, int pass) { ::allnew(fa, pass); }

void TevTasks::importbbs(FileArea& fa) { ::importbbs(fa); }

bool TevTasks::process_archives(FileArea& fa) { return ::process_archives(fa); }

bool TevTasks::update_counters(FileArea& fa) {
  const CounterUpdate update = ::update_counters(fa, &downloads_);
  if (update.stats_used && ctx_) ctx_->xfer_stats_used = true;
  // The area is written back after every counter pass.
  return true;
}

void TevTasks::exportbbs(FileArea& fa) { ::exportbbs(fa); }

void TevTasks::download_counts_done(RunContext& ctx) { downloads_.settle(ctx.cfg); }

BatchTasks& default_batch_tasks() {
  static TevTasks tasks;
  return tasks;
}
