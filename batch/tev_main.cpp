/*
 * Sets up one batch run and takes it down in a fixed order: console opened, reporter installed,
 * tasks run, reporter withdrawn, last screen text saved, console closed, text printed.
 */
#include "batch/tev_main.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "batch/help.h"
#include "batch/run.h"
#include "messages/reporter.h"
#include "platform/console.h"

int tev_main(int argc, const char* const* argv) {
  const CommandLine cmd(argc, argv);
  con::Console& con = con::open_system_console();
  // Stays 1 if run_tev throws, so an exception still gives a failing exit code after the cleanup.
  int rc = 1;
  // The reports to the sysop (end of run, virus found) go into the message
  // bases.
  MsgsReporter reporter;
  set_sysop_reporter(&reporter);
  try {
    rc = run_tev(cmd, default_batch_tasks(), std::cout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TEV: %s\n", e.what());
  }
  set_sysop_reporter(nullptr);
  const bool shown = con.interactive();
  const std::string left = shown ? screen_text(con) : std::string();
  con::close_system_console();
  if (!left.empty()) {
    std::fputs(left.c_str(), stdout);
    std::fflush(stdout);
  }
  return rc;
}
