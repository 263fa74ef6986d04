// The configuration editor tevcfg: start-up, the one-shot command-line jobs,
// the desktop, the password, the offer to import changed BBS areas, the main
// menu, the shell and the exit with the save question and the compaction of
// the record files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bbsinfo.h"
#include "core/config.h"
#include "core/extprog.h"
#include "editor/listbox.h"
#include "editor/ui.h"

namespace ed {

// Exit codes of tevcfg.
enum ExitCode : int {
  kExitOk = 0,
  kExitNoConfig = 1,      // CONFIG.TEV missing and not created, unreadable, or of another version
  kExitJobFailed = 2,     // a command-line job, the save or the compaction failed
  kExitAccessDenied = 3,  // wrong password
  kExitNoTerminal = 4,    // the editor's screens need a terminal
  kExitOutOfMemory = 255,
};

// A window of FILEAREA.TEV or MSGAREA.TEV records.  Loading never closes a
// record file that was open before and keeps the current-record buffer.
class RecordAreaWindow : public AreaWindow {
 public:
  RecordAreaWindow(Config& cfg, int kind) : cfg_(cfg), kind_(kind) {}
  void load(int start) override;
  int record_count() override { return cfg_.count(kind_); }
  void clear() {
    items.clear();
    first_ = 1;
  }

 private:
  Config& cfg_;
  int kind_;
};

class Editor {
 public:
  static constexpr const char* kVersion = "3.20";
  static constexpr const char* kBuildDate = "Feb  7 1999";

  Editor(con::Console& console, Config& cfg);

  // The whole program: `args` are the command-line words (without the
  // program name).  Returns the exit code.
  int run(const std::vector<std::string>& args);

  // Pieces, public for the screens and the tests.
  void draw_desktop();
  std::uint32_t ask_password();
  int refresh_file_areas();
  int refresh_msg_areas();
  void run_main_menu();
  // Runs one main-menu entry; false when the program is to end.
  bool dispatch_main_menu(int item);
  // The Exit entry: true when the program ends (false after Esc at the
  // save question).
  bool exit_editor();
  void shell();
  // Makes the directory the configuration was opened from current again
  // (after the shell or any other child program).
  void return_home();
  std::string system_dir() const;
  void show_help(int topic);

  // Screens of the System Data menu.
  void edit_system_data();
  void edit_system_information();
  void edit_system_directories();
  void edit_system_filenames();
  void edit_logfiles();
  std::vector<std::string> system_information_items();
  std::vector<std::string> system_directories_items();
  std::vector<std::string> system_filenames_items();
  std::vector<std::string> logfile_items();
  void edit_system_information_field(int item);
  void edit_system_directory_field(int item);
  void edit_system_filename_field(int item);
  void edit_logfile_field(int item);

  // Text for the console outside the screens (banner, prompts, job
  // results): drawn at the cursor and, without a terminal, written to
  // standard output as well.
  void print(std::uint8_t attr, std::string_view text);
  // What was printed, for the caller to repeat on the shell's screen once
  // the terminal is given back.
  const std::string& transcript() const { return transcript_; }
  bool repeat_transcript() const { return repeat_transcript_; }

  FieldEditor ui;
  Config& cfg;
  BBSInfo bbs;
  ExternalPrograms ext;
  RecordAreaWindow file_areas;
  RecordAreaWindow msg_areas;
  // Seam: runs the command processor for the shell; the default starts it
  // through the external-programs layer.
  std::function<void()> run_shell;
  // Entries of the main menu that later screens provide (item number ->
  // screen); an entry without one shows that it is not available.
  std::function<bool(Editor&, int item)> extra_entry;

 private:
  int run_job(const std::string& word);
  bool load_and_check_password();
  bool save_and_compact(bool save);
  void remember_home();

  std::vector<std::uint8_t> desktop_;
  std::string transcript_;
  bool repeat_transcript_ = false;
  int exit_code_ = kExitOk;
  std::string home_host_;
  char home_drive_ = 0;
  std::string home_dos_;
  MenuSpec main_menu_;
};

}  // namespace ed
