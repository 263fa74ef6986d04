#include "batch/semaphores.h"

#include <algorithm>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/utility.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

namespace {

// The semaphores this run made; only these are removed at its end.  A file
// that was there before (another program's, or a left-over of a run that
// was killed) is not this run's to delete.
std::vector<std::string> g_created;

bool created_here(const std::string& name) {
  return std::find(g_created.begin(), g_created.end(), name) != g_created.end();
}

void remove_semaphore(Utility& log, const char* tag, const std::string& name) {
  dos::Err e = dos::remove_file(name);
  if (e != dos::Err::ok && e != dos::Err::not_found && e != dos::Err::path_not_found)
    log.logf(kLogMinimal, "! %s Unable to remove semaphore '%s' - (%s)", tag, name.c_str(), dos::err_text(e));
}

void process_semaphores(Utility& log, bool create) {
  Config* cfg = run_config();
  if (!cfg) return;
  const char* tag = create ? "[STARTUP]" : "[SHUTDOWN]";
  std::vector<std::string> left = create ? std::vector<std::string>{} : std::move(g_created);
  g_created.clear();
  const std::string ctl = cfg->body.system_path() + "SEMAPHOR.CTL";
  dos::TextReader in;
  if (in.open(ctl)) {
    log.logf(kLogNormal, "%s Processing '%s'", tag, ctl.c_str());
    std::string line;
    while (in.read_line(line)) {
      const std::string name = clean_semaphore_line(line);
      if (create) {
        log.logf(kLogExtensive, "%s Creating semaphore '%s'", tag, name.c_str());
        if (name.empty() || created_here(name)) continue;
        // A semaphore must never stand for one of the system's own files:
        // its removal would delete the configuration or the statistics.
        if (FileUtil::is_own_file(name)) {
          log.logf(kLogMinimal, "! %s Semaphore '%s' names a file of TEV's own, not created", tag, name.c_str());
          continue;
        }
        dos::File f;
        if (f.open(name, dos::Access::write, dos::Share::deny_none, dos::Create::create_new)) {
          f.close();
          g_created.push_back(name);
          continue;
        }
        if (f.error() == dos::Err::exists && !dos::is_directory(name)) {
          log.logf(kLogExtensive, "%s Semaphore '%s' already exists, left as it is", tag, name.c_str());
          continue;
        }
        log.logf(kLogMinimal, "! %s Unable to create semaphore '%s' - (%s)", tag, name.c_str(),
                 dos::err_text(f.error() == dos::Err::exists ? dos::Err::access : f.error()));
      } else {
        auto it = std::find(left.begin(), left.end(), name);
        if (!name.empty() && it == left.end()) {
          log.logf(kLogExtensive, "%s Semaphore '%s' not made by this run, left as it is", tag, name.c_str());
          continue;
        }
        log.logf(kLogExtensive, "%s Removing semaphore '%s'", tag, name.c_str());
        if (name.empty()) continue;
        left.erase(it);
        remove_semaphore(log, tag, name);
      }
    }
  }
  // Semaphores made at the start whose lines are gone from SEMAPHOR.CTL
  // since are removed all the same.
  for (const std::string& name : left) {
    log.logf(kLogExtensive, "%s Removing semaphore '%s'", tag, name.c_str());
    remove_semaphore(log, tag, name);
  }
}

}  // namespace

std::string clean_semaphore_line(std::string_view line) {
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, line.find('\r'));
  std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = line.find_last_not_of(" \t");
  line = line.substr(b, e - b + 1);
  if (!line.empty() && line.back() == '\\') line.remove_suffix(1);
  return std::string(line);
}

void startup(Utility& log) { process_semaphores(log, true); }
void shutdown(Utility& log) { process_semaphores(log, false); }
