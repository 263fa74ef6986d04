// tevcfg_bench: how long a key press takes on the editor's screens (handled
// and the screen redrawn, on the in-memory console), and how many bytes the
// real program sends to a terminal for a cursor move against a full redraw.
// Prints its figures; exits 1 when a goal is missed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "editor/app.h"
#include "platform/console.h"
#include "testing/sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;
// The worst single key is held to this limit, not the mean, and a time of exactly 5.0 ms already
// counts as a miss.
constexpr double kGoalMs = 5.0;

// A memory console that times the work done between two key reads.
class TimingConsole : public con::MemoryConsole {
 public:
  // The time from handing out one key to the next request is the cost of handling that key and
  // redrawing. It is stored before the base call, so the last key is still counted when that call
  // throws OutOfKeys: 200 queued keys give 200 times. The clock restarts after the base call,
  // which keeps the fetching of the key out of the figure.
  con::Key get_key() override {
    auto now = Clock::now();
    if (started_) times_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    con::Key k = MemoryConsole::get_key();
    started_ = true;
    last_ = Clock::now();
    return k;
  }
  // Needed before each measured run: a run that ended in OutOfKeys leaves started_ set, and the
  // pause until the next run would be booked as a key time.
  void reset() {
    times_.clear();
    started_ = false;
  }
  const std::vector<double>& times() const { return times_; }

 private:
  std::vector<double> times_;
  bool started_ = false;
  Clock::time_point last_;
};

struct Figure {
  const char* screen;
  double mean, worst;
};

// Times of 1, 2 and 6 ms give mean 3 and worst 6. With no times both are 0, which avoids a
// division by zero.
Figure figure(const char* name, const std::vector<double>& t) {
  double sum = 0, worst = 0;
  for (double v : t) sum += v, worst = std::max(worst, v);
  return Figure{name, t.empty() ? 0 : sum / static_cast<double>(t.size()), worst};
}

// Reads what the child writes until it is quiet for `quiet_ms`.
std::size_t drain(int fd, int quiet_ms) {
  std::size_t total = 0;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The quiet period starts anew after each read, so the count ends at the first gap of
    // quiet_ms. A poll error ends it too.
    if (poll(&p, 1, quiet_ms) <= 0) return total;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  bool ok = true;
  testing_support::Sandbox box('C');
  box.mkdir("TEV");
  setenv("TEV", "C:\\TEV", 1);
  set_run_log_enabled(false);
  {
    Config cfg;
    // Exit code 2 means the sample data could not be set up, as distinct from 1 for a missed goal.
    if (!cfg.create_config()) return 2;
    cfg.body.set_sysop_name("Sysop");
    cfg.close_config_file(kConfigMain);
    if (!cfg.open_config_file(kFileAreas)) return 2;
    for (int i = 1; i <= 500; ++i) {
      cfg.append_config_record(kFileAreas, 0);
      cfg.file_area().set_area_name("File area number " + std::to_string(i));
      cfg.write_config_record(kFileAreas, i);
    }
    cfg.close_config_file(kFileAreas);
    cfg.pack_config_files(true);
  }

  // ---- key handling on the in-memory console ----
  std::vector<Figure> figures;
  {
    TimingConsole screen;
    con::set_console(&screen);
    Config cfg;
    ed::Editor e(screen, cfg);
    namespace k = con::keys;
    // The keys are queued up front and none are added later, so running out of them is the normal
    // way out of e.run(). The same Editor serves each run.
    auto run = [&](const char* name, const std::vector<con::Key>& keys) {
      screen.reset();
      for (con::Key key : keys) screen.push_key(key);
      try {
        e.run({});
      } catch (const con::OutOfKeys&) {
      }
      figures.push_back(figure(name, screen.times()));
    };
    std::vector<con::Key> keys;
    for (int i = 0; i < 200; ++i) keys.push_back(i % 2 ? k::down : k::up);
    run("main menu", keys);

    // The keys that open the screen are timed as well, so the worst figure also covers the first
    // drawing of it.
    keys = {k::enter, k::enter};
    for (int i = 0; i < 200; ++i) keys.push_back(k::down);
    run("System information", keys);

    keys = {k::enter, k::enter, k::enter};
    for (int i = 0; i < 200; ++i) keys.push_back(i % 3 ? con::keys::ch('x') : k::home);
    run("field editor", keys);

    keys = {k::enter, k::down, k::down, k::down, k::enter};
    for (int i = 0; i < 100; ++i) keys.push_back(i % 2 ? k::right : k::left);
    run("logfile records", keys);

    // The file-area list pages through FILEAREA.TEV.
    screen.reset();
    {
      ed::ListBox list(e.ui);
      e.file_areas.load(1);
      // Three pages down and one up make a net two pages forward for every four keys, so the list
      // pages both ways while it advances.
      for (int i = 0; i < 200; ++i) screen.push_key(i % 4 == 3 ? k::pgup : k::pgdn);
      try {
        list.run(e.file_areas, "Area to jump to:", 50);
      } catch (const con::OutOfKeys&) {
      }
    }
    figures.push_back(figure("paged area list (500 areas)", screen.times()));
    // The console pointer is cleared while the screen it refers to still exists.
    con::set_console(nullptr);
  }
  std::printf("%-30s %10s %10s   goal: under %.0f ms a key\n", "screen", "mean ms", "worst ms", kGoalMs);
  for (const Figure& f : figures) {
    std::printf("%-30s %10.3f %10.3f\n", f.screen, f.mean, f.worst);
    if (f.worst >= kGoalMs) ok = false;
  }

  // ---- bytes sent to a terminal ----
#ifdef TEVCFG_BINARY
  int master = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    setenv("TEV_DRIVE_C", box.host().c_str(), 1);
    execl(TEVCFG_BINARY, TEVCFG_BINARY, static_cast<char*>(nullptr));
    // Reached when execl fails. _exit skips flushing the stdio buffer copied from the parent,
    // which could print the table a second time.
    _exit(127);
  }
  if (pid > 0) {
    std::size_t full = drain(master, 500);
    auto send = [&](const char* s) {
      ssize_t n = write(master, s, std::char_traits<char>::length(s));
      (void)n;
    };
    send("\033[B");  // Down: one entry of the main menu
    std::size_t move = drain(master, 300);
    send("\033");  // Esc: Exit
    drain(master, 300);
    // The signal goes out before waitpid, so that the wait does not depend on Esc alone having
    // ended the program.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
    std::printf("\nbytes to the terminal: first full screen %zu, one cursor move in the menu %zu\n", full, move);
    // With a first screen of 4000 bytes, a move of 400 passes and 401 misses. A count of 0 means
    // the program drew nothing, so there is nothing to compare with.
    if (full == 0 || move * 10 > full) {
      std::printf("goal missed: a cursor move should send under a tenth of a full redraw\n");
      ok = false;
    }
  }
#endif
  return ok ? 0 : 1;
}
