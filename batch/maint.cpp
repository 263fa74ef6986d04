/*
 * Walks the maintenance records and runs the command file of each one that is enabled, selected on
 * the command line and due. process_maintenance filters the records in order and hands each file
 * name to run_file, which turns its lines into commands with parse_maint_line and starts them one
 * after another. The config object holds the current record, so a change must be copied back into
 * it before the record is written. The run moves the process between directories, and run_file
 * returns to the system directory once a file has been read.
 */
#include "batch/maint.h"

#include "core/config.h"
#include "core/extprog.h"
#include "core/screen.h"
#include "core/strutil.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The text up to the next blank or tab, and the position behind the blanks
// and tabs that follow it.
std::string_view next_word(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && !blank(s[pos])) ++pos;
  std::string_view word = s.substr(start, pos - start);
  while (pos < s.size() && blank(s[pos])) ++pos;
  return word;
}

}  // namespace

// These words must also stand in the option table of batch/options.cpp, or incorrect_parameters
// reports them as unknown. The null result is how process_maintenance recognises a record with a
// bad type.
const char* maint_option_word(int type) {
  switch (type) {
    case kMaintDaily: return "DAILY_MAINT";
    case kMaintWeekly: return "WEEKLY_MAINT";
    case kMaintMonthly: return "MONTHLY_MAINT";
    case kMaintInterval: return "INTERVAL_MAINT";
    default: return nullptr;
  }
}

bool maint_due(const TEV_MaintDef& rec, const DateTime& today) {
  switch (rec.type()) {
    case kMaintDaily: return true;
    // The record counts weekdays from one less than weekday() does, so a stored 0 matches
    // weekday() 1.
    case kMaintWeekly: return today.weekday() - 1 == rec.day_of_week();
    // An exact match: an event for day 31 is not due at all in a shorter month.
    case kMaintMonthly: return today.day() == rec.day_of_month();
    // Unlike the other types, an interval event stays due until it runs. With last run 20000 and
    // interval 7 it is due from day 20007 on, as 20007 - 20000 >= 7.
    case kMaintInterval:
      // In 32 bits: an event that never ran (0) is due at once.
      return static_cast<std::int64_t>(today.day_number(1970)) - rec.last_run() >= rec.interval();
    default: return false;
  }
}

// Quotes have no meaning here, so a directory name with a blank in it is split. "C:\UTIL
// CLEAN.EXE /A  /B" gives "C:\UTIL", "CLEAN.EXE" and "/A  /B", with the blanks inside the
// arguments kept.
std::optional<MaintCommand> parse_maint_line(std::string_view line) {
  std::string t(line);
  StrUtil::strip_eol(t);
  StrUtil::trim_right(t);
  StrUtil::trim_left(t);
  // Tested after trimming, so an indented ";" also starts a comment.
  if (t.empty() || t[0] == ';') return std::nullopt;
  std::size_t pos = 0;
  MaintCommand c;
  c.directory = std::string(next_word(t, pos));
  c.program = std::string(next_word(t, pos));
  // With no arguments pos equals the length of t, for which substr gives an empty string instead
  // of throwing.
  c.arguments = t.substr(pos);
  return c;
}

Maint::Maint(Config& cfg, const DateTime& today) : cfg_(cfg), today_(today) {}

void Maint::process_maintenance(const CommandLine& cmd, Screen* screen, ScreenStatus* status) {
  if (screen && status) {
    status->option_text = "Processing 'Maintenance' records";
    screen->show_status(*status);
  }
  if (!cfg_.open_config_file(kMaint)) {
    log_.logf(kLogMinimal, "! [MAINT] Unable to open '%s'", cfg_.path().c_str());
    return;
  }
  const int count = cfg_.count(kMaint);
  for (int n = 1; n <= count; ++n) {
    if (!cfg_.read_config_record(kMaint, n)) {
      log_.logf(kLogMinimal, "! [MAINT] Unable to read record #%d", n);
      continue;
    }
    // A copy: changes to it reach the file only through cfg_.maint() and write_config_record.
    TEV_MaintDef rec = cfg_.maint();
    if (rec.deleted() || !rec.enabled()) continue;
    const char* word = maint_option_word(rec.type());
    if (!word) {
      log_.logf(kLogMinimal, "[MAINT] Warning - record #%d has the unknown type %d, skipped", n, rec.type());
      continue;
    }
    // Selection and due date are both settled before the day is stored, so an event that is passed
    // over keeps its old last run.
    if (Utility::option_selected(cmd, word, 0) == 0) continue;
    if (!maint_due(rec, today_)) continue;
    if (rec.type() == kMaintInterval) {
      // The day is stored before the commands run, so an event is never run
      // twice for one due day.
      rec.set_last_run(today_.day_number(1970));
      cfg_.maint() = rec;
      if (!cfg_.write_config_record(kMaint, n)) {
        log_.logf(kLogMinimal, "! [MAINT] Unable to write record #%d, not run", n);
        continue;
      }
    }
    if (screen && status) {
      status->area_text = "Processing record #" + std::to_string(n);
      screen->show_status(*status);
    }
    const std::string file = rec.maintenance_file();
    log_.logf(kLogNormal, "[MAINT] Processing record #%d - '%s'", n, file.c_str());
    run_file(file);
  }
  cfg_.close_config_file(kMaint);
}

// The day of an interval event is already stored at this point, so a file that cannot be opened is
// not tried again until the next interval has passed.
void Maint::run_file(const std::string& path) {
  dos::TextReader in;
  if (!in.open(path, dos::Share::deny_write)) {
    log_.logf(kLogMinimal, "! [MAINT] Unable to open '%s'", path.c_str());
    return;
  }
  ExternalPrograms programs(&cfg_);
  const std::string system_dir = cfg_.body.system_path();
  std::string line;
  int number = 0;
  while (in.read_line(line)) {
    // Blank and comment lines count too, so the number in a message is the line's place in the
    // file.
    ++number;
    // A line too long for the command processor is never run cut short.
    if (line.size() > kMaintLineMax) {
      log_.logf(kLogMinimal, "! [MAINT] Line %d of '%s' is longer than %zu characters, not run", number, path.c_str(),
                kMaintLineMax);
      continue;
    }
    const std::optional<MaintCommand> c = parse_maint_line(line);
    if (!c) continue;
    // A separate limit: a line of 194 characters passes the line test but is refused here if 160
    // of them are arguments.
    if (c->arguments.size() > kMaintArgumentsMax) {
      log_.logf(kLogMinimal, "! [MAINT] The arguments on line %d of '%s' are longer than %zu characters, not run",
                number, path.c_str(), kMaintArgumentsMax);
      continue;
    }
    const std::string program = c->directory + "\\" + c->program;
    log_.logf(kLogNormal, "[MAINT] Executing '%s %s'", program.c_str(), c->arguments.c_str());
    // The command runs in its own directory or not at all.
    std::string dir = c->directory;
    // "C:\UTIL\" becomes "C:\UTIL", but the root "C:\" keeps its backslash, since "C:" alone means
    // the current directory of that drive.
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    // Under DOS, changing the directory does not change the current drive, so the drive comes
    // first. A failure empties dir, which the next test treats like a failed directory change.
    if (dos::has_drive(dir) && !dos::change_drive(dir[0])) dir.clear();
    if (dir.empty() || !dos::change_dir(dir)) {
      log_.logf(kLogMinimal, "! [MAINT] Unable to change to the directory '%s', '%s' not run", c->directory.c_str(),
                program.c_str());
      continue;
    }
    programs.run_program(program, c->arguments);
  }
  in.close();
  Utility::change_to_dir(system_dir);
}
