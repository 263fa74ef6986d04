// Run services: the run log, the option test, the current-directory change
// and the end of run.
#include "core/utility.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

#include "core/config.h"
#include "core/datetime.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

Config* g_config = nullptr;
bool g_log_enabled = true;
std::int16_t g_errors = 0;
SysopReporter* g_reporter = nullptr;
RunSettings g_settings;

// Longest text a log line carries.
constexpr std::size_t kLogTextMax = 201;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits at `p`; the value saturates far above the 16-bit
// range so that long digit runs cannot overflow.  `digits` tells whether any
// digit was there.
long read_number(std::string_view s, std::size_t& p, bool& digits) {
  long v = 0;
  digits = false;
  while (p < s.size() && is_digit(s[p])) {
    digits = true;
    if (v <= 1000000) v = v * 10 + (s[p] - '0');
    ++p;
  }
  return v;
}

constexpr long kListMax = std::numeric_limits<std::int16_t>::max();

}  // namespace

void set_run_config(Config* cfg) { g_config = cfg; }
Config* run_config() { return g_config; }
void set_run_log_enabled(bool on) { g_log_enabled = on; }
bool run_log_enabled() { return g_log_enabled; }

std::int16_t run_error_count() { return g_errors; }
void reset_run_error_count() { g_errors = 0; }

RunSettings& run_settings() { return g_settings; }

void RunSettings::derive(const TEV_Config& body) {
  continuation_chars = body.continuation_chars();
  if (auto cut = continuation_chars.find(';'); cut != std::string::npos) continuation_chars.resize(cut);
  if (body.semicolon_continuation()) continuation_chars += ';';
  continuation_column = body.continuation_column() < 1 ? 1 : body.continuation_column();
}

void set_sysop_reporter(SysopReporter* r) { g_reporter = r; }
SysopReporter* sysop_reporter() { return g_reporter; }

CommandLine::CommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i] ? argv[i] : "";
    raw.push_back(w);
    for (char& c : w) c = ascii_upper(c);
    words.push_back(std::move(w));
  }
}

std::string Utility::temp_log_path() {
  if (!g_config) return {};
  const TEV_Config& b = g_config->body;
  return b.system_path() + dos::base_name(b.log_file()) + ".L$G";
}

std::string Utility::errors_path() {
  if (!g_config) return {};
  return g_config->body.system_path() + "ERRORS.TEV";
}

void Utility::write_log(std::string_view text, int level) {
  if (text.empty() || !g_log_enabled || !g_config) return;
  if (g_config->body.log_level() < level) return;

  const bool error_line = text[0] == '!' || text[0] == '?';
  std::string clean;
  clean.reserve(std::min(text.size(), kLogTextMax));
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (clean.size() == kLogTextMax) break;
    clean += c;
  }

  DateTime now;
  now.set_now();
  std::string line = now.format_date(g_config->body.date_format());
  line += ' ';
  line += now.format_time(21);
  line += "  ";
  line += clean;
  line += '\n';

  dos::TextWriter out;
  if (out.open(temp_log_path(), true)) {
    out.write(line);
    out.close();
  }
  if (!error_line) return;
  // The error counts whether or not the temporary log could take the line.
  ++g_errors;
  ++errors;
  dos::TextWriter err;
  if (err.open(errors_path(), true)) {
    err.write(line);
    err.close();
  }
}

void Utility::logf(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n <= 0) {
    va_end(ap2);
    return;
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, ap2);
  va_end(ap2);
  text.resize(static_cast<std::size_t>(n));
  write_log(text, level);
}

int Utility::option_selected(const CommandLine& cmd, std::string_view word, int n) {
  if (cmd.empty()) return 1;
  const std::string* decider = nullptr;
  for (const std::string& w : cmd.words)
    if (w.find(word) != std::string::npos) {
      decider = &w;
      break;
    }
  if (!decider) return 0;
  if (n <= 0) return 1;

  std::string_view s = *decider;
  std::size_t open = s.find('[');
  if (open == std::string_view::npos) return s.find(']') == std::string_view::npos ? -1 : 0;

  // Items separated by ',' up to ']' or the end of the word; a number
  // followed by anything else ends the scan untested.
  std::size_t p = open + 1;
  while (p < s.size() && s[p] != ']') {
    bool digits = false;
    long first = read_number(s, p, digits);
    if (p >= s.size()) break;
    char c = s[p];
    if (c == ',' || c == ']') {
      if (digits && first <= kListMax && first == n) return 1;
      if (c == ',') ++p;
    } else if (c == '-') {
      ++p;
      bool digits2 = false;
      long last = read_number(s, p, digits2);
      if (first <= kListMax && last <= kListMax && n >= first && n <= last) return 1;
    } else {
      break;
    }
  }
  return 0;
}

void Utility::change_to_dir(std::string_view path) {
  if (path.empty() || !dos::has_drive(path)) return;
  char drive = ascii_upper(path[0]);
  dos::change_drive(drive);
  std::string dir(path);
  // Drop one trailing backslash, but keep the root of the drive ("D:\").
  if (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  dos::change_dir(dir);
}

void Utility::run_completed() {
  if (!g_config) return;
  const TEV_Config& b = g_config->body;
  const std::string temp_log = temp_log_path();

  if (b.post_run_log() && g_reporter) g_reporter->post_report("Run completed", temp_log);

  // Append this run's lines to the log file, then one empty line that ends
  // the run's block.  The temporary log stays when the log file cannot take
  // the lines, so the next run's merge carries them too.
  dos::TextReader in;
  if (in.open(temp_log)) {
    dos::TextWriter out;
    if (out.open(b.log_file(), true)) {
      std::string line;
      while (in.read_line(line)) out.write_line(line);
      out.write("\n");
      bool merged = out.close();
      in.close();
      if (merged) dos::remove_file(temp_log);
    }
  }

  const std::string errors_file = errors_path();
  if (dos::exists(errors_file)) {
    if (b.post_errors() && g_reporter) g_reporter->post_report("Errors from last run", errors_file);
    dos::remove_file(errors_file);
  }
  dos::remove_file(b.system_path() + "TMPUSERS.TEV");
}
