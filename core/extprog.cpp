#include "core/extprog.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/config.h"
#include "core/strutil.h"
#include "core/version.h"
#include "core/screen.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_find.h"
#include "platform/dos_path.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/text_file.h"

namespace {

constexpr const char* kVirusReportFile = "TEVVIRUS.MSG";
constexpr const char* kVirusSubject = "Possible virus found!";
constexpr int kArchiverTypes = 10;  // ArchiveType 0-9
constexpr std::uint8_t kExecutingColour = 12;

ProgramRunner* g_runner = nullptr;
Screen* g_screen = nullptr;

char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  return true;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Position just behind the directory part of a DOS or host path.
std::size_t file_part_at(std::string_view path) {
  std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string extension_of(std::string_view file) {
  std::size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string() : StrUtil::upper_ascii(file.substr(dot));
}

bool is_relative(std::string_view dos_path) {
  return !dos::has_drive(dos_path) && !dos_path.empty() && dos_path[0] != '\\' && dos_path[0] != '/';
}

bool is_executable_file(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
}

bool is_regular_file(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Entries of `dir` named `name`: the exact spelling first, then every other
// spelling of it, in name order.
std::vector<std::string> entries_named(const std::string& dir, const std::string& name) {
  std::vector<std::string> out, others;
  std::string exact = dir + "/" + name;
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) out.push_back(exact);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (entry != name && same_name(entry, name)) others.push_back(dir + "/" + entry);
  }
  std::sort(others.begin(), others.end());
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

// The first candidate name of `dir` that is an executable file, or a .BAT
// file (run as a script when it is not executable).
std::optional<FoundProgram> find_in_dir(const std::string& dir, const std::vector<std::string>& candidates) {
  for (const std::string& cand : candidates) {
    const bool batch = extension_of(cand) == ".BAT";
    for (const std::string& host : entries_named(dir, cand)) {
      if (is_executable_file(host)) return FoundProgram{host, false};
      if (batch && is_regular_file(host)) return FoundProgram{host, true};
    }
  }
  return std::nullopt;
}

std::vector<std::string> search_path() {
  std::vector<std::string> dirs;
  auto path = dos::getenv("PATH");
  if (!path) return dirs;
  std::string_view rest = *path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Empty and relative entries name the current directory: skipped.
    if (!dir.empty() && dir[0] == '/') dirs.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

// The host directory of the current DOS directory: where children start.
std::string child_cwd() {
  std::string cur = dos::current_dir();
  dos::Resolved r = dos::resolve(cur);
  return r.err == dos::Err::ok ? r.host : cur;
}

// Builds the argument vector of an archiver or scanner.
class ArgvBuilder {
 public:
  explicit ArgvBuilder(std::string cwd) : cwd_(std::move(cwd)) {}

  void word(std::string w) { argv_.push_back(std::move(w)); }
  void words(std::string_view text) {
    for (std::string& w : split_words(text)) argv_.push_back(std::move(w));
  }
  // One DOS path, mapped to the host; `prefix` goes in front of it in the
  // same argument ("-z", "!").
  void path(std::string_view dos_path, std::string_view prefix = {}) {
    std::optional<std::string> host = map(dos_path);
    if (!host) return;
    argv_.push_back(std::string(prefix) + (prefix.empty() ? guard_dash(*host) : *host));
  }
  // A blank-separated list of DOS file names or paths; wildcards expanded.
  void files(std::string_view text) {
    for (const std::string& w : split_words(text)) {
      if (w.find_first_of("*?") == std::string::npos) path(w);
      else expand(w);
    }
  }

  std::vector<std::string>& argv() { return argv_; }
  const std::string& error() const { return error_; }
  const std::string& cwd() const { return cwd_; }

  // The host path of a DOS path as the child sees it: relative to its
  // working directory when the DOS path is relative and `keep_relative`.
  // A path that cannot be mapped makes the command fail.
  std::optional<std::string> map(std::string_view dos_path, bool keep_relative = true) {
    dos::Resolved r = dos::resolve(dos_path);
    if (r.err != dos::Err::ok) {
      if (error_.empty()) error_ = dos::err_text(r.err);
      return std::nullopt;
    }
    return present(r.host, keep_relative && is_relative(dos_path));
  }

 private:
  std::string present(const std::string& host, bool relative) const {
    if (!relative) return host;
    std::string rel = std::filesystem::path(host).lexically_relative(cwd_).string();
    return rel.empty() ? host : rel;
  }

  static std::string guard_dash(const std::string& arg) { return !arg.empty() && arg[0] == '-' ? "./" + arg : arg; }

  static bool matches(std::string_view pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    if (dos::is_83_name(name)) return dos::wildcard_match(pattern, name);
    std::string pat(pattern);
    return ::fnmatch(pat.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  }

  void expand(const std::string& pattern) {
    std::size_t at = file_part_at(pattern);
    std::string dir_dos = pattern.substr(0, at);
    std::string file_pat = pattern.substr(at);
    std::string dir_host;
    if (dir_dos.empty()) {
      dir_host = cwd_;
    } else {
      dos::Resolved r = dos::resolve(dir_dos);
      if (r.err != dos::Err::ok) {
        if (error_.empty()) error_ = dos::err_text(r.err);
        return;
      }
      dir_host = r.host;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_host, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      // Regular files only; a symbolic link is never followed.
      if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
      std::string name = it->path().filename().string();
      if (matches(file_pat, name)) names.push_back(name);
    }
    if (names.empty()) {
      argv_.push_back(pattern);  // nothing matches: the pattern as it is
      return;
    }
    std::sort(names.begin(), names.end());
    const bool relative = is_relative(pattern) || dir_dos.empty();
    for (const std::string& n : names) {
      std::string host = (std::filesystem::path(dir_host) / n).string();
      argv_.push_back(guard_dash(present(host, relative)));
    }
  }

  std::string cwd_;
  std::vector<std::string> argv_;
  std::string error_;
};

// A command for an archiver or scanner program of the configuration.  The
// program name is looked up; `dos_arguments` is the argument text as the log
// names it.
ChildCommand program_command(std::string_view program, std::string dos_arguments, ArgvBuilder& args) {
  ChildCommand cmd;
  cmd.program = std::string(program);
  cmd.arguments = std::move(dos_arguments);
  if (program.empty()) return cmd;
  cmd.options.cwd = args.cwd();
  if (cmd.arguments.size() > ExternalPrograms::kMaxArguments) {
    cmd.error = std::strerror(E2BIG);
    return cmd;
  }
  if (!args.error().empty()) {
    cmd.error = args.error();
    return cmd;
  }
  std::optional<FoundProgram> found = find_program(program);
  if (!found) {
    cmd.error = std::strerror(ENOENT);
    return cmd;
  }
  if (found->script) cmd.argv = {proc::kShell, found->host};
  else cmd.argv = {found->host};
  for (std::string& a : args.argv()) cmd.argv.push_back(std::move(a));
  return cmd;
}

// A virus errorlevel text as a number 1-255; nullopt for anything else
// (empty, not decimal, 0).  Blanks around the digits are allowed.
std::optional<int> virus_level(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 3) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 255) return std::nullopt;
  return v;
}

// Info-ZIP zip -z reads the comment as lines from standard input and ends
// every line but the last with CR LF in the archive; a CR already in front
// of the line feed is kept (giving CR CR LF).  So it is given the lines with
// bare line feeds and one more line feed at the end, which it takes for the
// end of the last line: every line of the comment then ends in one CR LF.
std::string info_zip_comment_input(std::string_view comment) {
  std::string out;
  out.reserve(comment.size() + 2);
  std::size_t i = 0;
  while (i < comment.size()) {
    std::size_t lf = comment.find('\n', i);
    std::size_t end = lf == std::string_view::npos ? comment.size() : lf;
    std::size_t line_end = end;
    if (line_end > i && comment[line_end - 1] == '\r') --line_end;
    out.append(comment.substr(i, line_end - i));
    out += '\n';
    if (lf == std::string_view::npos) break;
    i = lf + 1;
  }
  if (!out.empty()) out += '\n';
  return out;
}

bool is_command_processor_name(std::string_view name) {
  if (name == proc::kShell) return true;
  std::string up = StrUtil::upper_ascii(name);
  if (StrUtil::upper_ascii(up.substr(file_part_at(up))) == "COMMAND.COM") return true;
  auto comspec = dos::getenv("COMSPEC");
  return comspec && !comspec->empty() && StrUtil::upper_ascii(*comspec) == up;
}

}  // namespace

RunResult SpawnRunner::run(const std::vector<std::string>& argv, const RunOptions& options) {
  proc::SpawnOptions opt;
  opt.cwd = options.cwd;
  opt.stdin_text = options.stdin_text;
  opt.stdin_file = options.stdin_file;
  proc::SpawnResult r = proc::spawn_wait(argv, opt);
  return RunResult{r.status, r.error};
}

ProgramRunner& program_runner() {
  static SpawnRunner real;
  return g_runner ? *g_runner : real;
}
void set_program_runner(ProgramRunner* runner) { g_runner = runner; }

Screen& run_screen() {
  static Screen own;
  return g_screen ? *g_screen : own;
}
void set_run_screen(Screen* screen) { g_screen = screen; }

std::optional<FoundProgram> find_program(std::string_view name) {
  std::size_t at = file_part_at(name);
  std::string dir_dos(name.substr(0, at));
  std::string file(name.substr(at));
  if (file.empty()) return std::nullopt;

  std::vector<std::string> candidates;
  std::string ext = extension_of(file);
  if (ext.empty()) {
    for (const char* e : {".EXE", ".COM", ".BAT"}) candidates.push_back(file + e);
    candidates.push_back(file);
  } else {
    candidates.push_back(file);
    if (ext == ".EXE" || ext == ".COM" || ext == ".BAT") candidates.push_back(file.substr(0, file.size() - ext.size()));
  }

  if (!dir_dos.empty()) {
    dos::Resolved r = dos::resolve(dir_dos);
    if (r.err == dos::Err::ok) {
      std::string dir = r.host;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      if (auto found = find_in_dir(dir, candidates)) return found;
    }
    // A name without a dot is looked for in PATH too, as the command
    // processor would after the directory was cut off.
    if (!ext.empty()) return std::nullopt;
  }
  for (const std::string& dir : search_path())
    if (auto found = find_in_dir(dir, candidates)) return found;
  return std::nullopt;
}

ExternalPrograms::ExternalPrograms(Config* cfg) : free_space(dos::free_space), cfg_(cfg), comspec_(proc::kShell) {
  util.errors = 0;
}

Config* ExternalPrograms::config() const { return cfg_ ? cfg_ : run_config(); }

std::int16_t ExternalPrograms::execute(const ChildCommand& cmd, bool log_errorlevels) {
  if (cmd.program.empty()) return 1;
  if (!cmd.error.empty() || cmd.argv.empty()) {
    util.write_log("! Error executing '" + cmd.program + "' - (" +
                       (cmd.error.empty() ? std::string(std::strerror(ENOENT)) : cmd.error) + ")",
                   kLogMinimal);
    return -1;
  }

  Screen& screen = run_screen();
  std::vector<std::uint8_t> saved;
  screen.save_screen(saved);
  screen.clear_screen();
  screen.write_at(1, 1, kExecutingColour, "Executing: '" + cmd.program + " " + cmd.arguments + "'");

  // The child gets the terminal for as long as it runs.  (Nothing of this
  // program is swapped out, so there is no reload that could fail after the
  // child ends.)
  con::Console& console = con::console();
  console.suspend();
  RunResult r = program_runner().run(cmd.argv, cmd.options);
  console.resume();

  std::int16_t level = static_cast<std::int16_t>(r.status < 0 ? -1 : r.status);
  if (level < 0) {
    util.write_log("! Error executing '" + cmd.program + "' - (" + r.error + ")", kLogMinimal);
  } else if (level > 0 && log_errorlevels &&
             !(level == 1 && cmd.program.find(comspec_) != std::string::npos)) {
    util.write_log(" - " + cmd.program + " returned errorlevel " + std::to_string(level) + " on [" +
                       cmd.program + " " + cmd.arguments + "]",
                   kLogNormal);
  }

  if (!saved.empty()) screen.restore_screen(saved);
  screen.hide_cursor();
  return level;
}

std::int16_t ExternalPrograms::archive_add(std::string_view archive, std::string_view files, int type) {
  Config* cfg = config();
  if (!cfg || type < 0 || type >= kArchiverTypes) return 1;
  auto row = cfg->body.archiver(type).dos();
  std::string switches = row.add();
  ArgvBuilder args(child_cwd());
  args.words(switches);
  args.path(archive);
  args.files(files);
  std::string text = switches + " " + std::string(archive) + " " + std::string(files);
  return execute(program_command(row.compressor(), std::move(text), args), true);
}

std::int16_t ExternalPrograms::archive_add_list(std::string_view archive, std::string_view list, int type) {
  Config* cfg = config();
  if (!cfg || type < 0 || type >= kArchiverTypes) return 1;
  auto row = cfg->body.archiver(type).dos();
  std::string switches = row.add();
  std::string mark = list.empty() ? std::string() : std::string(1, type == 1 ? '!' : list[0]);
  std::string_view list_path = list.empty() ? list : list.substr(1);
  ArgvBuilder args(child_cwd());
  args.words(switches);
  args.path(archive);
  if (!list_path.empty()) args.path(list_path, mark);
  std::string text = switches + " " + std::string(archive) + " " + mark + std::string(list_path);
  return execute(program_command(row.compressor(), std::move(text), args), true);
}

std::int16_t ExternalPrograms::archive_extract(std::string_view archive, int type) {
  return archive_extract_files(archive, {}, type);
}

std::int16_t ExternalPrograms::archive_extract_files(std::string_view archive, std::string_view files, int type) {
  Config* cfg = config();
  if (!cfg || type < 0 || type >= kArchiverTypes) return 1;
  std::int64_t size = std::max<std::int64_t>(dos::file_size(archive), 0);
  std::int64_t free = free_space ? free_space(dos::current_dir()) : -1;
  if (!(free > 3 * size)) {
    util.write_log("! Not enough free space to decompress '" + std::string(archive) + "'", kLogMinimal);
    return 1;
  }
  auto row = cfg->body.archiver(type).dos();
  std::string switches = row.extract();
  ArgvBuilder args(child_cwd());
  args.words(switches);
  args.path(archive);
  args.words(files);  // names inside the archive: passed as they are
  std::string text = switches + " " + std::string(archive) + " " + std::string(files);
  // Only the whole-archive extraction logs the archiver's errorlevel.
  return execute(program_command(row.decompressor(), std::move(text), args), files.empty());
}

std::int16_t ExternalPrograms::archive_comment(std::string_view archive, int type, std::string_view comment_file) {
  Config* cfg = config();
  if (!cfg) return 1;
  ArgvBuilder args(child_cwd());
  std::string program, text;
  // ZIP: the comment arrives on standard input, as the file itself (PKZIP)
  // or as text prepared for Info-ZIP.
  std::string comment_file_input;
  std::optional<std::string> comment_text;
  std::string comment_error;
  switch (type) {
    case 1: {  // ARJ
      program = cfg->body.archiver(1).dos().compressor();
      args.word("c");
      args.word("-s1");
      args.path(archive);
      args.path(comment_file, "-z");
      text = "c -s1 " + std::string(archive) + " -z" + std::string(comment_file);
      break;
    }
    case 6: {  // ZIP: the comment is read from standard input
      program = cfg->body.archiver(6).dos().compressor();
      std::string base = StrUtil::upper_ascii(program.substr(file_part_at(program)));
      base = base.substr(0, base.find('.'));
      if (base == "PKZIP") {
        args.word("-)");
        args.word("-k");
        args.path(archive);
        args.word("-z");
        text = "-) -k " + std::string(archive) + " -z";
        if (auto host = args.map(comment_file, false)) comment_file_input = *host;
      } else {  // Info-ZIP and compatibles
        args.word("-z");
        args.path(archive);
        text = "-z " + std::string(archive);
        std::string comment;
        if (!dos::read_text_file(comment_file, comment)) {
          comment_error = dos::err_text(dos::Err::not_found);
          break;
        }
        comment_text = info_zip_comment_input(comment);
      }
      break;
    }
    case 9: {  // RAR
      program = cfg->body.archiver(9).dos().compressor();
      args.word("c");
      args.path(archive);
      args.path(comment_file, "=");
      text = "c " + std::string(archive) + " =" + std::string(comment_file);
      break;
    }
    default:
      return 1;
  }
  ChildCommand cmd = program_command(program, std::move(text), args);
  cmd.options.stdin_file = comment_file_input;
  cmd.options.stdin_text = std::move(comment_text);
  if (cmd.error.empty() && !comment_error.empty()) cmd.error = comment_error;
  return execute(cmd, false);
}

std::int16_t ExternalPrograms::virus_scan(int row, std::string_view report_text) {
  Config* cfg = config();
  if (!cfg || row < 0 || row >= TEV_Config::kScannerRows) return kScanClean;
  auto scanner = cfg->body.scanner(row).dos();
  if (scanner.program().empty()) return kScanClean;
  std::string program = scanner.directory() + scanner.program();
  std::optional<int> level = virus_level(scanner.errorlevel());
  if (!level) {
    // An unset level would make every clean scan (errorlevel 0) look like a
    // virus; such a row cannot give a verdict.
    util.write_log("! [VIRUS] Scanner #" + std::to_string(row) + " has no virus errorlevel 1-255 ('" +
                       scanner.errorlevel() + "')",
                   kLogMinimal);
    return kScanFailed;
  }
  ArgvBuilder args(child_cwd());
  args.words(scanner.switches());
  args.files("*.*");
  std::int16_t result = execute(program_command(program, scanner.switches() + " *.*", args), false);
  if (result < 0) return kScanFailed;
  if (result == *level) {
    write_virus_report(row, report_text);
    return kVirusFound;
  }
  if (result == 0) return kScanClean;
  // Any other errorlevel is the scanner's own failure (no signatures, a
  // file it could not read): no verdict.
  util.write_log("! [VIRUS] Scanner #" + std::to_string(row) + " failed on '" + std::string(report_text) +
                     "' (errorlevel " + std::to_string(result) + ")",
                 kLogMinimal);
  return kScanFailed;
}

void ExternalPrograms::write_virus_report(int row, std::string_view report_text) {
  Config* cfg = config();
  std::string path = cfg->body.work_path() + kVirusReportFile;
  dos::TextWriter out;
  if (!out.open(path, false)) return;  // nothing to post
  out.write("At the post time of this message, scanner #" + std::to_string(row) + " returned the\n");
  out.write("errorlevel defined to indicate a virus was found in '" + std::string(report_text) + "'.\n");
  out.write(std::string("\n\n--- TEV ") + kTevVersion);
  if (!out.close()) return;

  // The message bases install the poster.  It must post into the message
  // area of record `own_msg_area` of MSGAREA.TEV only: clear the
  // message-area record buffer, open MSGAREA.TEV, check that own_msg_area
  // is between 1 and the record count, read that record, close the file,
  // and post (to `sysop_name`, from "TEV") only when all of that succeeded.
  // Without a poster (the editor program) the report stays in the work
  // directory.
  if (SysopReporter* poster = sysop_reporter()) {
    poster->post_report(kVirusSubject, path);
    dos::remove_file(path);
  }
}

std::int16_t ExternalPrograms::run_shell_line(const std::string& program, const std::string& arguments,
                                              const std::string& line) {
  ChildCommand cmd;
  cmd.program = program;
  cmd.arguments = arguments;
  cmd.options.cwd = child_cwd();
  if (line.empty()) cmd.argv = {proc::kShell};  // the interactive shell
  else cmd.argv = proc::shell_command(line);
  return execute(cmd, true);
}

std::int16_t ExternalPrograms::run_sysop_program(std::string_view program, std::string_view arguments,
                                                 const std::string& shell_arguments) {
  // Works on a copy: the caller's text is never changed.
  std::string name(program);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  const std::string shown = dos::is_host_path(name) ? name : StrUtil::upper_ascii(name);
  const std::string args(arguments);
  auto refuse = [&](const std::string& prog, const char* why) {
    return execute(ChildCommand{prog, args, {}, {}, why}, true);
  };

  if (name.empty()) {
    // The arguments alone are the command.
    if (("/c  " + args).size() > kMaxArguments) return refuse(comspec_, std::strerror(E2BIG));
    return run_shell_line(comspec_, "-c " + args, shell_arguments);
  }
  if (is_command_processor_name(name)) {
    if (args.size() > kMaxArguments) return refuse(comspec_, std::strerror(E2BIG));
    if (shell_arguments.empty()) return run_shell_line(comspec_, {}, {});  // the DOS shell
    return run_shell_line(comspec_, "-c " + args, shell_arguments);
  }

  std::optional<FoundProgram> found = find_program(name);
  if (!found) return refuse(shown, std::strerror(ENOENT));
  std::string line = proc::shell_quote(found->host);
  if (found->script) line = std::string(proc::kShell) + " " + line;
  if (!shell_arguments.empty()) line += " " + shell_arguments;

  // Batch files are run, and named in log lines, by the command processor;
  // programs are named by their own name.
  const std::string ext = extension_of(found->host.substr(file_part_at(found->host)));
  const std::string given_ext = extension_of(name.substr(file_part_at(name)));
  const bool batch = ext == ".BAT" || (!given_ext.empty() && given_ext != ".EXE" && given_ext != ".COM");
  if (batch) {
    if (("/c " + shown + " " + args).size() > kMaxArguments) return refuse(comspec_, std::strerror(E2BIG));
    return run_shell_line(comspec_, "-c " + line, line);
  }
  if (args.size() > kMaxArguments) return refuse(shown, std::strerror(E2BIG));
  return run_shell_line(shown, args, line);
}

std::int16_t ExternalPrograms::run_program(std::string_view program, std::string_view arguments) {
  return run_sysop_program(program, arguments, std::string(arguments));
}

std::int16_t ExternalPrograms::run_program_on_file(std::string_view program, std::string_view file) {
  dos::Resolved r = dos::resolve(file);
  if (r.err != dos::Err::ok) {
    ChildCommand refused{std::string(program), std::string(file), {}, {}, dos::err_text(r.err)};
    return execute(refused, true);
  }
  return run_sysop_program(program, file, proc::shell_quote(r.host));
}
