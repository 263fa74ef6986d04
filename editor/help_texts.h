// Status-line help texts of the editor's menus.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ed {

// What the few texts that depend on the configuration look at.
struct HelpContext {
  int bbs_type = 0;   // body field bbs_type
  int list_type = 0;  // list type of the current LISTS.TEV record
};

// The text of a help number, or nullopt for a number without one.
std::optional<std::string> status_help_text(int number, const HelpContext& ctx);
// Number of texts in the table.
std::size_t status_help_count();

}  // namespace ed
