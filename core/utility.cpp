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
#include "platform/replace.h"
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

Config* g_config = nullptr;
bool g_log_enabled = true;
int g_errors = 0;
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

void close_run_log_files();

}  // namespace

void set_run_config(Config* cfg) {
  if (cfg != g_config) close_run_log_files();
  g_config = cfg;
}
Config* run_config() { return g_config; }
void set_run_log_enabled(bool on) { g_log_enabled = on; }

int run_error_count() { return g_errors; }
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

namespace {

// One of the run log's files, kept open for appending while the run goes on
// (opened again when the run's configuration names another file, or when
// the file was deleted meanwhile).  Each line goes to the end of the file in
// one write, so what lies on disk after a line is what opening, appending
// and closing would have left, a kill loses no line already written, and
// another program reading the file sees only whole lines.  Like the run log
// of old it is opened denying nothing to others.
class AppendFile {
 public:
  void append(const std::string& path, std::string_view bytes) {
    if (path.empty()) return;
    if (!file_.is_open() || path != path_ || deleted()) open(path);
    if (!file_.is_open()) return;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
      ssize_t w = ::write(file_.fd(), p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A full disk: the line is lost, as it was to a failed open, and
        // the part of it that was written goes again, so the next line
        // does not continue a broken one.  The next line opens the file
        // afresh.
        const std::size_t written = bytes.size() - n;
        struct stat st;
        if (written > 0 && ::fstat(file_.fd(), &st) == 0 && st.st_size >= static_cast<off_t>(written))
          (void)::ftruncate(file_.fd(), st.st_size - static_cast<off_t>(written));
        close();
        return;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void close() {
    file_.close();
    path_.clear();
  }

 private:
  // Asks for the link count alone: a look at the file's times would make
  // the kernel stamp every following write with a fresh fine-grained time,
  // an inode update per line.
  bool deleted() const {
    struct statx stx {};
    return ::statx(file_.fd(), "", AT_EMPTY_PATH, STATX_NLINK, &stx) != 0 || !(stx.stx_mask & STATX_NLINK) ||
           stx.stx_nlink == 0;
  }
  void open(const std::string& path) {
    close();
    if (!file_.open(path, dos::Access::write, dos::Share::deny_none, dos::Create::open_or_create)) return;
    // Text behind a closing Ctrl-Z would be invisible to readers: it goes
    // first, as a DOS text append drops it.
    std::int64_t size = file_.size();
    char last = 0;
    if (size > 0 && ::pread(file_.fd(), &last, 1, static_cast<off_t>(size - 1)) == 1 && last == '\x1a')
      file_.truncate(size - 1);
    const int flags = ::fcntl(file_.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file_.fd(), F_SETFL, flags | O_APPEND) != 0) {
      file_.close();
      return;
    }
    path_ = path;
  }

  dos::File file_;
  std::string path_;
};

AppendFile g_temp_log;
AppendFile g_errors_file;

void close_run_log_files() {
  g_temp_log.close();
  g_errors_file.close();
}

}  // namespace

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
  line += "\r\n";

  g_temp_log.append(temp_log_path(), line);
  if (!error_line) return;
  // The error counts whether or not the temporary log could take the line.
  if (g_errors < std::numeric_limits<int>::max()) ++g_errors;
  if (errors < std::numeric_limits<int>::max()) ++errors;
  g_errors_file.append(errors_path(), line);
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

namespace {

// True when the two paths name one file (through links, or a spelling that
// resolves alike).
bool same_file(std::string_view a, std::string_view b) {
  const std::string ha = dos::real_host_path(a), hb = dos::real_host_path(b);
  if (ha.empty() || hb.empty()) return false;
  if (ha == hb) return true;
  struct stat sa, sb;
  return ::stat(ha.c_str(), &sa) == 0 && ::stat(hb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Appends the bytes of `from` and a closing CR LF to `to` (a Ctrl-Z that
// closes `to` is dropped first).  The temporary log is copied byte for
// byte: a Ctrl-Z inside a logged text is no end of it.  On a failure `to`
// is cut back to its old length, so that the next merge, which carries
// these lines again, adds them once.
bool merge_bytes(std::string_view from, std::string_view to) {
  dos::File in;
  if (!in.open(from, dos::Access::read, dos::Share::deny_none, dos::Create::open_existing)) return false;
  dos::File out;
  if (!out.open(to, dos::Access::write, dos::Share::deny_none, dos::Create::open_or_create)) return false;
  std::int64_t start = out.size();
  char last = 0;
  if (start > 0 && ::pread(out.fd(), &last, 1, static_cast<off_t>(start - 1)) == 1 && last == '\x1a') --start;
  if (start < 0 || !out.seek(start)) return false;
  std::string buf(64 * 1024, '\0');
  bool ok = true;
  for (;;) {
    long n = in.read(buf.data(), buf.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!out.write(buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ok = ok && out.write("\r\n", 2);
  if (!ok) out.truncate(start);
  return ok;
}

}  // namespace

void Utility::run_completed() {
  if (!g_config) return;
  const TEV_Config& b = g_config->body;
  const std::string temp_log = temp_log_path();
  // The files are read, merged and deleted now; a line logged after this
  // opens them afresh.
  close_run_log_files();

  if (b.post_run_log() && g_reporter) g_reporter->post_report("Run completed", temp_log);

  // Append this run's lines to the log file, then one empty line that ends
  // the run's block.  The temporary log stays when the log file cannot take
  // the lines, so the next run's merge carries them too.  A log file that is
  // the temporary log itself would be copied into itself without end.
  if (dos::exists(temp_log)) {
    if (same_file(b.log_file(), temp_log)) {
      logf(kLogMinimal, "! [LOG] Log file '%s' is the run's temporary log, not merged", b.log_file().c_str());
      std::fprintf(stderr, "TEV: log file '%s' is the run's temporary log; its lines stay there\n",
                   b.log_file().c_str());
      close_run_log_files();
    } else if (merge_bytes(temp_log, b.log_file())) {
      dos::remove_file(temp_log);
    }
  }

  const std::string errors_file = errors_path();
  if (dos::exists(errors_file)) {
    if (b.post_errors() && g_reporter) g_reporter->post_report("Errors from last run", errors_file);
    dos::remove_file(errors_file);
  }
  dos::remove_file(b.system_path() + "TMPUSERS.TEV");
}
