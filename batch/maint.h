// Maintenance events: the command files of MAINT.TEV, run when they are due.
//
// Each enabled event names a maintenance file of command lines and says
// when it is due: every run (Daily), on one day of the week (Weekly), on one
// day of the month (Monthly) or every so many days (Interval, which keeps
// the day of its last run in its record).  A command line is a directory, a
// program and its arguments; the program is run in that directory through
// the command processor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "core/records.h"
#include "core/utility.h"

class Config;
class Screen;
struct ScreenStatus;

enum MaintType : std::int16_t { kMaintDaily = 0, kMaintWeekly = 1, kMaintMonthly = 2, kMaintInterval = 3 };

// The option word of an event type; null for a type outside 0-3.
const char* maint_option_word(int type);

// Whether an event of a known type is due on `today`.
bool maint_due(const TEV_MaintDef& rec, const DateTime& today);

// One command line of a maintenance file.
struct MaintCommand {
  std::string directory;
  std::string program;
  std::string arguments;
};

// Longest command line and argument text a maintenance file may hold.
inline constexpr std::size_t kMaintLineMax = 298;
inline constexpr std::size_t kMaintArgumentsMax = 151;

// The command of one line, cut at its line end and trimmed; nullopt for an
// empty line or a comment (";").
std::optional<MaintCommand> parse_maint_line(std::string_view line);

class Maint {
 public:
  // `today` is the date every due test of the run uses (the start of the run).
  Maint(Config& cfg, const DateTime& today);

  // Runs every enabled event that the command line selects and that is due.
  void process_maintenance(const CommandLine& cmd, Screen* screen = nullptr, ScreenStatus* status = nullptr);

 private:
  void run_file(const std::string& path);

  Config& cfg_;
  DateTime today_;
  Utility log_;
};
