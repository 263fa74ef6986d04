/*
 * Takes one run from the command line to its exit code. A help request is answered before any
 * configuration is opened; otherwise the configuration and the screen are installed for the run
 * services, the words are checked, and the tasks are called between the creation and the removal
 * of the semaphores. The tasks share one RunContext, through which they reach the configuration,
 * the screen, the words and the status lines. CONFIG.TEV stays open until a change of the BBS
 * areas has been dealt with and is closed before the area loop. A task ends the run early by
 * throwing RunAbort, and a flag then tells whether the semaphores still have to be removed.
 */
#include "batch/run.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "batch/help.h"
#include "batch/options.h"
#include "batch/semaphores.h"
#include "core/bbs_types.h"
#include "core/config.h"
#include "core/extprog.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_time.h"

namespace {

constexpr std::uint8_t kLightRed = 12;

// A person reads a headless run's messages on standard output.
void print_if_headless(const con::Console& con, const std::string& text) {
  // On an interactive console the text is already on the screen.
  if (con.interactive()) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Installs the run's configuration for the run services and takes it away
// again, whichever way the run ends.
struct RunConfigGuard {
  // The error count is reset along with the installation, so a second run in the same process
  // starts from zero.
  explicit RunConfigGuard(Config* cfg) {
    set_run_config(cfg);
    reset_run_error_count();
  }
  ~RunConfigGuard() { set_run_config(nullptr); }
};

// The status screen that child programs save and restore is the run's own.
struct RunScreenGuard {
  explicit RunScreenGuard(Screen* screen) { set_run_screen(screen); }
  ~RunScreenGuard() { set_run_screen(nullptr); }
};

// Leftovers of an earlier unpack that would be taken for an archive's own.
void delete_stale_descriptions() {
  // The names carry no path, so it is the current directory that is cleared.
  for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
    if (!dos::exists(name)) continue;
    // Clears a read-only attribute first, which could otherwise keep the file from being removed.
    dos::set_attributes(name, 0);
    dos::remove_file(name);
  }
}

void log_run_header(Config& cfg, Screen& screen, const CommandLine& cmd) {
  screen.logf(kLogMinimal, "---- TEV %s (%s) : %s", kTevVersion, kTevEdition, kTevBuildDate);
  screen.logf(kLogMinimal, "Free memory   : %ldk", free_memory_k());
  screen.logf(kLogMinimal, "BBS Software  : %s", cfg.bbs_type_name().c_str());
  std::string words;
  // Each word brings a leading blank and only the end of the list is trimmed, so "lists sort[1]"
  // is logged as ' lists sort[1]' and an empty command line as ''.
  for (const std::string& w : cmd.raw) words += " " + w;
  while (!words.empty() && (words.back() == ' ' || words.back() == '\t')) words.pop_back();
  screen.write_log("Command line  : '" + words + "'", kLogMinimal);
}

// Steps of the file-area work, with CONFIG.TEV closed.
void file_area_work(RunContext& ctx, BatchTasks& tasks) {
  Config& cfg = ctx.cfg;
  const bool lora_split = cfg.body.bbs_type() == kBbsLora299;
  ctx.screen.write_log("Beginning file area operations", kLogMinimal);
  cfg.open_config_file(kLists);
  // When the area file does not open, only the loop over the areas is skipped; the steps around it
  // still run.
  const bool areas_open = cfg.open_config_file(kFileAreas) != 0;

  // The test for an empty command line is needed because option_selected() can also answer yes
  // when there are no words, as it does for LISTS. OKFILE has to be asked for by name.
  if (!ctx.cmd.empty() && Utility::option_selected(ctx.cmd, "OKFILE", 0) != 0) tasks.okfile(ctx);
  // The short circuit calls split_fdb() for this one BBS type only. A failed split skips
  // everything up to and including the merge, so merge_fdb() runs only after a successful split;
  // the record files are closed either way.
  if (!lora_split || tasks.split_fdb(ctx)) {
    const bool lists = Utility::option_selected(ctx.cmd, "LISTS", 0) != 0;
    if (lists) tasks.allnew(ctx, 0);
    // Cleared just before the loop, so that afterwards it tells whether an area of this loop used
    // the statistics file.
    ctx.xfer_stats_used = false;
    if (areas_open) {
      // Record numbers start at 1. Unreadable and deleted records are passed over without
      // renumbering, so the area after a deleted second one is still handed on as number 3.
      for (int n = 1; n <= cfg.count(kFileAreas); ++n) {
        if (!cfg.read_config_record(kFileAreas, n)) continue;
        if (cfg.file_area().deleted()) continue;
        // A copy, because file_area() is the configuration's one record buffer and a task that
        // reads another record would change it under the caller.
        const TEV_FileAreaDef area = cfg.file_area();
        tasks.process_area(ctx, n, area);
      }
    }
    if (ctx.xfer_stats_used) tasks.download_counts_done(ctx);
    if (lists) tasks.allnew(ctx, 2);
    if (lora_split) tasks.merge_fdb(ctx);
  }
  cfg.close_config_file(kFileAreas);
  cfg.close_config_file(kLists);
}

// A change of the BBS's area definitions since the last import.  False when
// the file-area work is to be skipped.
bool handle_area_change(RunContext& ctx, BatchTasks& tasks) {
  // The message areas are asked about only when the file areas have not changed; either change
  // leads to the same action.
  if (!tasks.file_areas_changed(ctx) && !tasks.msg_areas_changed(ctx)) return true;
  Config& cfg = ctx.cfg;
  switch (cfg.body.area_change_action()) {
    case 0:
      ctx.status.option_text = "Aborting file area operations";
      ctx.screen.show_status(ctx.status);
      ctx.screen.write_log("! Run TEVCFG to update BBS file/msg area information", kLogMinimal);
      return false;
    case 1:
      ctx.screen.write_log("[WARNING] Using old data, run TEVCFG to update BBS file/msg area information",
                           kLogMinimal);
      break;
    case 2:
      ctx.screen.write_log("Importing new BBS file/msg area information", kLogMinimal);
      ctx.status.option_text = "Importing new BBS file area information";
      ctx.screen.show_status(ctx.status);
      tasks.update_file_areas(ctx);
      ctx.status.option_text = "Importing new BBS message area information";
      ctx.screen.show_status(ctx.status);
      tasks.update_msg_areas(ctx);
      cfg.pack_config_files(true);
      break;
    // A setting outside 0 to 2 goes on with the old data, like 1, but without a line in the log.
    default:
      break;
  }
  return true;
}

// Steps from the semaphores to their removal.
void run_tasks(RunContext& ctx, BatchTasks& tasks, bool file_area_due, bool& semaphores_up) {
  Config& cfg = ctx.cfg;
  startup(ctx.screen);
  // From here on the exception handlers of run_tev() have semaphores to remove.
  semaphores_up = true;
  tasks.read_logs(ctx);
  tasks.process_users(ctx);
  ctx.status.area_text = "Beginning operations";
  ctx.status.option_text.clear();
  ctx.screen.show_status(ctx.status);

  const bool areas_usable = handle_area_change(ctx, tasks);
  // Closed only now because an import above packs the configuration files while it is open. The
  // settings in cfg.body are still read from memory below.
  cfg.close_config_file(kConfigMain);
  if (areas_usable && file_area_due) file_area_work(ctx, tasks);

  tasks.process_bulletins(ctx);
  tasks.process_maintenance(ctx);
  if (Utility::option_selected(ctx.cmd, "ARCHIVES", 0) != 0) tasks.process_dated_archives(ctx);
  // Without words the configuration decides about this step, unlike the archives above, which an
  // empty command line selects.
  const bool switch_due = ctx.cmd.empty() ? cfg.body.switch_without_args() != 0
                                          : Utility::option_selected(ctx.cmd, "SWITCH", 0) != 0;
  if (switch_due) tasks.pick_random_files(ctx);

  shutdown(ctx.screen);
  // Lowered after the removal, so that the handlers do not repeat it.
  semaphores_up = false;
}

}  // namespace

void BatchTasks::download_counts_done(RunContext& ctx) {
  // The name is appended directly, so system_path() has to end in its own separator.
  dos::remove_file(ctx.cfg.body.system_path() + "XUPDINFO.TEV");
}

bool check_parameters(const CommandLine& cmd, Screen& screen) {
  const std::string list = incorrect_parameters(cmd);
  if (list.empty()) return true;
  screen.write_log("! Incorrect parameters, run TEV -? for help: " + list, kLogMinimal);
  // Removes the status frame, so that the two red rows stand alone on the screen.
  screen.clear_screen();
  const char* head = "Incorrect parameter(s) as follows, run TEV -? for help:";
  screen.write_at(1, 5, kLightRed, head);
  screen.write_at(1, 6, kLightRed, list);
  print_if_headless(con::console(), std::string(head) + "\n" + list + "\n");
  return false;
}

// 3725 seconds give 1 hour, 125 left over, thus 2 minutes and 5 seconds: "01:02:05". Hours are not
// wrapped into days, so 360000 seconds show as "100:00:00". A negative time counts as zero.
std::string elapsed_line(long seconds, int errors) {
  if (seconds < 0) seconds = 0;
  // The fixed text takes 40 characters, the hours of a 64-bit long at most 16, minutes and seconds
  // with their colons 6 and the count at most 11, which makes 73.
  char buf[96];
  std::snprintf(buf, sizeof buf, "---- Elapsed time: %02ld:%02ld:%02ld; Failed operations: %d", seconds / 3600,
                (seconds % 3600) / 60, seconds % 60, errors);
  return buf;
}

void finish_run(Screen& screen, std::int64_t start_ms) {
  // The division drops the fraction of a second: 3725400 ms become 3725 s.
  const long elapsed = static_cast<long>((dos::clock().monotonic_ms() - start_ms) / 1000);
  // Written before run_completed(), which merges the temporary log, so that the line gets into the
  // merged log.
  screen.write_log(elapsed_line(elapsed, run_error_count()), kLogMinimal);
  screen.restore_console();
  screen.run_completed();
}

long free_memory_k() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long value = 0;
  std::string unit;
  // Reads name, number and unit in threes. The wanted entry stands near the top of the file, ahead
  // of the entries that have no unit and would shift this grouping. If it is not found, sysinfo()
  // answers below.
  while (meminfo >> key >> value >> unit)
    if (key == "MemAvailable:") return value;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // freeram is counted in blocks of mem_unit bytes; the product is formed in 64 bits before it is
  // reduced to kilobytes.
  return static_cast<long>((static_cast<unsigned long long>(info.freeram) * info.mem_unit) / 1024);
}

int run_tev(const CommandLine& cmd, BatchTasks& tasks, std::ostream& out) {
  con::Console& con = con::console();
  if (!con.has_colours()) con.set_monochrome(true);
  // Only the first word can ask for help. "-? SORTS" shows the pages, while "SORT -?" goes on to
  // the word check and ends with code 3.
  if (!cmd.empty() && cmd.raw[0].find('?') != std::string::npos) {
    show_help_screens(con, out);
    // The last page waits for no key and is still on the console, so a headless run adds its text
    // here.
    if (!con.interactive()) out << screen_text(con);
    out.flush();
    return 0;
  }

  Config cfg;
  // Each guard is declared after the object it points to. Destruction runs in reverse, so the
  // pointers are taken away before the objects are gone; keep this order.
  RunConfigGuard guard(&cfg);
  run_settings() = RunSettings{};
  Screen screen;
  RunScreenGuard screen_guard(&screen);
  screen.clear_screen();
  const std::int64_t start_ms = dos::clock().monotonic_ms();
  delete_stale_descriptions();

  if (!cfg.open_config_file(kConfigMain)) {
    const char* msg = "Unable to open configuration";
    con.write_at(1, 1, 0x07, msg);
    con.set_cursor(1, 2);
    con.refresh();
    print_if_headless(con, std::string(msg) + "\n");
    return 1;
  }
  if (!cfg.load_config()) {
    cfg.report_old_version();
    cfg.close_config_file(kConfigMain);
    return 1;
  }
  if (!cfg.load_defect().empty()) {
    // Neither the run log nor the temporary files would land where they
    // are meant to: the terminal is the one place left to say so.
    cfg.report_load_defect();
    cfg.close_config_file(kConfigMain);
    return 1;
  }
  // The continuation set and column of this run live in memory only.
  run_settings().derive(cfg.body);

  // Declared outside the try block so that the handlers can read it.
  bool semaphores_up = false;
  try {
    screen.draw_status_frame();
    log_run_header(cfg, screen, cmd);
    const bool file_area_due = file_area_work_due(cmd);
    if (!check_parameters(cmd, screen)) {
      cfg.close_config_file(kConfigMain);
      // The screen is not cleared after this, unlike at the normal end, so the list of wrong words
      // stays visible.
      finish_run(screen, start_ms);
      return 3;
    }
    ScreenStatus status;
    RunContext ctx{cfg, screen, cmd, status};
    run_tasks(ctx, tasks, file_area_due, semaphores_up);
    finish_run(screen, start_ms);
    screen.clear_screen();
    return 0;
  } catch (const RunAbort& abort) {
    // An abort skips finish_run(): no elapsed-time line is written, and the log lines stay in the
    // temporary log.
    if (semaphores_up) shutdown(screen);
    screen.restore_console();
    return abort.exit_code;
  } catch (const std::exception& e) {
    // Nothing below is meant to throw anything else; should it happen, the
    // run still ends tidily.
    screen.logf(kLogMinimal, "! [TEV] Run ended by an unexpected failure: %s", e.what());
    if (semaphores_up) shutdown(screen);
    screen.restore_console();
    return 1;
  }
}
