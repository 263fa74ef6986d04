// tevcfg: the configuration editor.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utility.h"
#include "editor/app.h"
#include "platform/console.h"

namespace {

// Repeats on the shell's screen what the full screen showed last, once the
// terminal is given back.
void repeat(const ed::Editor& e, bool interactive) {
  if (!interactive || !e.repeat_transcript()) return;
  std::string out;
  for (char c : e.transcript()) {
    auto b = static_cast<std::uint8_t>(c);
    if (b == '\r') continue;
    if (b < 0x80) {
      out += c;
      continue;
    }
    char32_t u = con::cp437_to_unicode(b);
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    con::Console& console = con::open_system_console();
    console.set_full_screen_required(true);
    const bool interactive = console.interactive();
    set_run_log_enabled(false);  // the editor keeps no run log
    Config cfg;
    set_run_config(&cfg);
    ed::Editor editor(console, cfg);
    std::vector<std::string> args(argv + 1, argv + argc);
    int rc = editor.run(args);
    console.refresh();
    con::close_system_console();
    repeat(editor, interactive);
    return rc;
  } catch (const std::bad_alloc&) {
    con::close_system_console();
    std::fputs("\nOut of memory!\n", stdout);
    return ed::kExitOutOfMemory;
  } catch (const std::exception& e) {
    // Whatever ends the program, the terminal is given back first.
    con::close_system_console();
    std::fprintf(stderr, "tevcfg: %s\n", e.what());
    return ed::kExitJobFailed;
  }
}
