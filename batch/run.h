// One run of TEV: the main flow, the check of the command line, the end of
// the run, and the seam through which the tasks of the other subsystems are
// called.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "core/records.h"
#include "core/screen.h"
#include "core/utility.h"

class Config;

// What every task of a run is handed.
struct RunContext {
  Config& cfg;
  Screen& screen;
  const CommandLine& cmd;
  // The status lines the main flow keeps for the whole run.
  ScreenStatus& status;
  // Set by the download-counter task when it used XUPDINFO.TEV; after the
  // area loop the main flow then calls download_counts_done().
  bool xfer_stats_used = false;
};

// The tasks the main flow calls, in its order.  Every default does nothing,
// so a run without the later subsystems goes through all its steps; those
// subsystems override the steps they bring.
class BatchTasks {
 public:
  virtual ~BatchTasks() = default;

  virtual void read_logs(RunContext&) {}
  virtual void process_users(RunContext&) {}
  // Whether the BBS's area definitions changed since the last import, and
  // the imports.
  virtual bool file_areas_changed(RunContext&) { return false; }
  virtual bool msg_areas_changed(RunContext&) { return false; }
  virtual void update_file_areas(RunContext&) {}
  virtual void update_msg_areas(RunContext&) {}
  // File-area work.
  virtual void okfile(RunContext&) {}
  // False when the split file database could not be made; the rest of the
  // file-area work is then skipped.
  virtual bool split_fdb(RunContext&) { return true; }
  virtual void merge_fdb(RunContext&) {}
  virtual void allnew(RunContext&, int /*pass*/) {}
  virtual void process_area(RunContext&, int /*n*/, const TEV_FileAreaDef& /*area*/) {}
  // After the area loop, when the download counters used XUPDINFO.TEV: the
  // default deletes it.
  virtual void download_counts_done(RunContext& ctx);
  // After the file-area work.
  virtual void process_bulletins(RunContext&) {}
  virtual void process_maintenance(RunContext&) {}
  virtual void process_dated_archives(RunContext&) {}
  virtual void pick_random_files(RunContext&) {}
};

// The tasks of a real run (batch/tasks.cpp).
BatchTasks& default_batch_tasks();

// Checks every word against the option table.  When some are no option
// words: the error line, the two rows on a cleared screen, false.
bool check_parameters(const CommandLine& cmd, Screen& screen);

// "---- Elapsed time: hh:mm:ss; Failed operations: n".
std::string elapsed_line(long seconds, int errors);

// End of the run: the elapsed-time line (from the monotonic start time in
// milliseconds), the console restored, the temporary log merged and the
// run's temporaries deleted.
void finish_run(Screen& screen, std::int64_t start_ms);

// The free memory in units of 1024 bytes (what is available to programs).
long free_memory_k();

// The whole run on the installed console: help pages, configuration, check
// of the words, semaphores, tasks, end of run.  Returns the exit code 0, 1
// or 3.  Help pages that cannot wait for a key are printed to `out`.
int run_tev(const CommandLine& cmd, BatchTasks& tasks, std::ostream& out);
