// Choice lists (a setting that holds a code is chosen from labels, never
// typed) and the on-line help viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/ui.h"

namespace ed {

struct Choice {
  const char* label;
  int code;
};

struct ChoiceList {
  int col, row, width, cols;
  std::vector<Choice> choices;
  const char* status = nullptr;  // shown first by the lists that write into a record
};

enum class ChoiceId {
  archiver,
  swapping,
  bbs_type,
  mailer_type,
  date_format,
  log_level,
  old_config_action,
  logfile_type,
  archive_naming,
  day_or_everyday,
  weekday,
  storage_type,
  sort_order,
  list_format,
  security_level,
  privilege,
  enforcement_type,
  user_message_type,
  maintenance_type,
  bulletin_type,
  on_off,
};

const ChoiceList& choice_list(ChoiceId id);

// Runs a choice list with its first label highlighted; the code of the label
// chosen with Enter, nullopt after Esc or Enter on a blank padding cell.  The
// screen is restored afterwards and the status line keeps its text.
std::optional<int> run_choice(FieldEditor& ui, const ChoiceList& list);
// The same, storing the code into `target`; false when nothing was chosen.
bool pick(FieldEditor& ui, ChoiceId id, std::int16_t& target);
bool pick(FieldEditor& ui, ChoiceId id, std::uint16_t& target);
// A list of the caller's labels; the code is the item number.
std::optional<int> pick_from_list(FieldEditor& ui, const std::vector<std::string>& labels);
// "On" 1, "Off" 0, -1 after Esc.
int pick_on_off(FieldEditor& ui);

// Help topics of the screens and the section of the help file each shows.
// -1 for a topic without help.
int help_section_of_topic(int topic);
// The lines of one section of TEV.DOC as the viewer shows them, with the
// closing lines; empty when the help files cannot be read or the topic has
// no help.  `dir` is the system directory (DOS or host path, with its
// trailing separator or empty).
std::vector<std::string> help_lines(const std::string& dir, int topic);
// Shows a topic in the help box (Esc leaves it).
void show_help_topic(FieldEditor& ui, const std::string& dir, int topic);

}  // namespace ed
