/*
 * Reads SWITCH.CTL line by line, gathers the candidates under a target, and copies one of them
 * over that target as soon as the group ends. A group ends at the next header, at a lone "-", at
 * an over-long header or at the end of the file. The choice comes from the replaceable random
 * source, and the copy itself is left to FileUtil.
 */
#include "batch/switcher.h"

#include <ctime>
#include <random>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/screen.h"
#include "core/strutil.h"
#include "platform/dos_path.h"
#include "platform/replace.h"
#include "platform/text_file.h"

namespace {

// The generator is seeded on the first call and then keeps its state, so groups switched within
// the same second still draw different numbers. The remainder brings a draw into range: 40000
// becomes 7232.
int time_seeded_random() {
  static std::minstd_rand gen(static_cast<unsigned>(std::time(nullptr)));
  return static_cast<int>(gen() % 32768);
}

}  // namespace

Switcher::Switcher(Config& cfg) : random(time_seeded_random), cfg_(cfg) {}

void Switcher::pick_random_files(Screen* screen, ScreenStatus* status) {
  const std::string path = cfg_.body.system_path() + "SWITCH.CTL";
  dos::TextReader in;
  if (!in.open(path)) {
    log_.logf(kLogMinimal, "! [SWITCH] Could not open '%s'", path.c_str());
    return;
  }
  const char* title = "Picking random menus/textfiles";
  log_.write_log(title, kLogMinimal);
  if (screen && status) {
    status->option_text = title;
    screen->show_status(*status);
  }

  std::string target;
  bool in_group = false;
  std::vector<std::string> candidates;
  std::string line;
  int number = 0;
  // Candidates are cleared even when no group is open, so none can leak into the next target.
  auto end_group = [&] {
    if (in_group) switch_group(target, candidates);
    candidates.clear();
    in_group = false;
  };
  while (in.read_line(line)) {
    ++number;
    StrUtil::strip_eol(line);
    StrUtil::trim_right(line);
    StrUtil::trim_left(line);
    // The length is taken after trimming, so surrounding blanks do not count. A long candidate is
    // skipped alone and its group goes on.
    if (line.size() > kMaxLine) {
      log_.logf(kLogMinimal, "! [SWITCH] Line %d of '%s' is longer than %zu characters, skipped", number,
                path.c_str(), kMaxLine);
      // An over-long header leaves its group without a target.
      if (line[0] == '-') end_group();
      continue;
    }
    if (!line.empty() && line[0] == '-') {
      end_group();
      if (line.size() == 1) break;  // "-" alone ends the file
      target = line.substr(1);
      StrUtil::trim_left(target);
      in_group = !target.empty();
      if (screen && status && in_group) {
        status->area_text = line;
        screen->show_status(*status);
      }
      continue;
    }
    if (!in_group || line.empty()) continue;
    // Candidates past the fiftieth are dropped silently and can never be picked.
    if (static_cast<int>(candidates.size()) < kMaxCandidates) candidates.push_back(line);
  }
  // Closes a last group that no further header ended; after a lone "-" the group is already closed
  // and this does nothing.
  end_group();
}

void Switcher::switch_group(const std::string& target, const std::vector<std::string>& candidates) {
  // A candidate that is the target itself would copy the file onto itself.
  std::vector<const std::string*> usable;
  // Comparing resolved paths catches a candidate that spells the target differently.
  const std::string target_file = dos::real_host_path(target);
  for (const std::string& c : candidates)
    if (dos::real_host_path(c) != target_file) usable.push_back(&c);
  if (usable.empty()) return;
  // An empty random function picks the first usable candidate. A negative number is negated first:
  // -7 with three candidates gives 7 % 3, index 1.
  const int r = random ? random() : 0;
  const std::string& pick = *usable[static_cast<std::size_t>(r < 0 ? -r : r) % usable.size()];
  log_.logf(kLogNormal, "[SWITCH] Copying %s  --->  '%s'", pick.c_str(), target.c_str());
  FileUtil::copyfile(pick, target, &log_);
}
