// An 80x25 tmux pane running a shell, for the tests of the real programs in
// a real terminal.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class TmuxPane {
 public:
  TmuxPane() : tmux_("tmux -L tevtest" + std::to_string(getpid()) + " -f /dev/null") {}
  ~TmuxPane() { run(" kill-server >/dev/null 2>&1"); }

  bool start(const std::string& dir) {
    std::string shell = "cd " + shell_quote(dir) + " && env PS1='READY$ ' TERM=screen bash --norc --noprofile -i";
    if (run(" new-session -d -s t -x 80 -y 25 " + shell_quote(shell)) != 0) return false;
    run(" set-option -g escape-time 0");
    return true;
  }
  void type(const std::string& text) { run(" send-keys -t t -l " + shell_quote(text)); }
  // A named key: Enter, Escape, Up, Down, F1, ...
  void key(const std::string& name) {
    run(" send-keys -t t " + name);
    // Lets the program read each key on its own (Esc followed at once by
    // another key would read as an escape sequence).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  void enter() { run(" send-keys -t t Enter"); }
  void resize(int columns, int rows) {
    run(" resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " >/dev/null 2>&1");
  }
  std::string screen() { return capture(tmux_ + " capture-pane -p -t t"); }
  // Copies everything the pane's program writes to the terminal into `file`.
  void record_output(const std::string& file) {
    run(" pipe-pane -o -t t " + shell_quote("cat >> " + shell_quote(file)));
  }

  bool wait_for(const std::function<bool(const std::string&)>& ok) {
    for (int i = 0; i < 200; ++i) {
      if (ok(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

 private:
  int run(const std::string& args) { return std::system((tmux_ + args).c_str()); }
  std::string tmux_;
};

inline bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

}  // namespace testing_support
