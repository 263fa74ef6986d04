#include "batch/semaphores.h"

#include "core/config.h"
#include "core/utility.h"
#include "platform/dos_file.h"
#include "platform/text_file.h"

namespace {

void process_semaphores(Utility& log, bool create) {
  Config* cfg = run_config();
  if (!cfg) return;
  const char* tag = create ? "[STARTUP]" : "[SHUTDOWN]";
  const std::string ctl = cfg->body.system_path() + "SEMAPHOR.CTL";
  dos::TextReader in;
  if (!in.open(ctl)) return;
  log.logf(kLogNormal, "%s Processing '%s'", tag, ctl.c_str());

  std::string line;
  while (in.read_line(line)) {
    const std::string name = clean_semaphore_line(line);
    if (create) {
      log.logf(kLogExtensive, "%s Creating semaphore '%s'", tag, name.c_str());
      if (name.empty()) continue;
      dos::File f;
      if (!f.open(name, dos::Access::write, dos::Share::deny_none, dos::Create::open_or_create)) {
        log.logf(kLogMinimal, "! %s Unable to create semaphore '%s' - (%s)", tag, name.c_str(),
                 dos::err_text(f.error()));
        continue;
      }
      f.close();
    } else {
      log.logf(kLogExtensive, "%s Removing semaphore '%s'", tag, name.c_str());
      if (name.empty()) continue;
      dos::Err e = dos::remove_file(name);
      if (e != dos::Err::ok && e != dos::Err::not_found && e != dos::Err::path_not_found)
        log.logf(kLogMinimal, "! %s Unable to remove semaphore '%s' - (%s)", tag, name.c_str(), dos::err_text(e));
    }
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
