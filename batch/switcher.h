// Menu switching: one randomly chosen version of each group of SWITCH.CTL
// is copied over the file the BBS shows.
//
// SWITCH.CTL (system directory): a line "-<target>" starts a group, the
// lines under it are its candidates (at most 50; empty lines are none); a
// line "-" alone ends the file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/utility.h"

class Config;
class Screen;
struct ScreenStatus;

class Switcher {
 public:
  static constexpr int kMaxCandidates = 50;
  // Longest line of SWITCH.CTL (after trimming).
  static constexpr std::size_t kMaxLine = 78;

  explicit Switcher(Config& cfg);

  void pick_random_files(Screen* screen = nullptr, ScreenStatus* status = nullptr);

  // The random numbers 0-32767 (seeded with the time); tests fix them.
  std::function<int()> random;

 private:
  void switch_group(const std::string& target, const std::vector<std::string>& candidates);

  Config& cfg_;
  Utility log_;
};
