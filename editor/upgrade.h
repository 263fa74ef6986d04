// Upgrade of a configuration of the two previous versions (8 and 9) to the
// current one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

class Config;

namespace ed {

enum class UpgradeResult { upgraded, current, too_old, failed };

// Console output of the upgrade: an attribute and a text.
using UpgradePrinter = std::function<void(std::uint8_t attr, std::string_view text)>;

// Converts the record files that changed and then the version word.  Every
// file is converted into a scratch file first; nothing is replaced unless
// all conversions succeeded, and the version word is written last.  The old
// record files are kept as X.BAK.  CONFIG.TEV, open in `cfg`, is opened
// again at the end.
UpgradeResult upgrade_config(Config& cfg, const UpgradePrinter& print);

}  // namespace ed
