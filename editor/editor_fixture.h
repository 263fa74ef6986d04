// Test fixture of the editor: a sandbox mapped as drive C: with the
// configuration directory C:\TEV, an in-memory console with scripted keys
// installed as the program's console, and helpers to read the screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config.h"
#include "core/utility.h"
#include "editor/app.h"
#include "platform/console.h"
#include "testing/sandbox.h"

namespace ed_test {

using con::keys::ch;
namespace k = con::keys;

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    box.mkdir("TEV");
    con::set_console(&screen);
    set_run_log_enabled(false);
  }
  ~EditorTest() override {
    con::set_console(nullptr);
    set_run_log_enabled(true);
  }

  // A new configuration, loaded.
  void create_config() {
    ASSERT_EQ(cfg.create_config(), 1) << cfg.create_error();
    ASSERT_TRUE(cfg.load_config());
  }
  // Writes the configuration in memory to CONFIG.TEV.
  void store_config() {
    std::string bytes(reinterpret_cast<const char*>(cfg.header.data()), cfg.header.size());
    bytes.append(reinterpret_cast<const char*>(cfg.body.data()), cfg.body.size());
    box.write("TEV/CONFIG.TEV", bytes);
  }
  // The text of a screen row, blanks at the end removed.
  std::string row(int r, int col = 1, int width = con::kCols) const {
    std::string s = screen.row_text(r, col, width);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Whether some row holds `text`.
  bool shows(const std::string& text) const {
    for (int r = 1; r <= con::kRows; ++r)
      if (screen.row_text(r).find(text) != std::string::npos) return true;
    return false;
  }
  std::string file(const std::string& name) const { return box.read("TEV/" + name); }

  testing_support::Sandbox box{'C'};
  testing_support::EnvGuard tev{"TEV", "C:\\TEV"};
  testing_support::CwdGuard cwd{box.host()};
  con::MemoryConsole screen;
  Config cfg;
};

}  // namespace ed_test
