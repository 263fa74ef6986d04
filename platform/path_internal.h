// Internals of the path layer shared by its own sources (not for callers).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace dos::detail {

struct PathParts {
  char drive = 0;       // upper-case letter, or 0
  bool rooted = false;  // begins with a separator after the drive
  std::vector<std::string> parts;
};
PathParts split_dos(std::string_view path);

struct ResolvedParts {
  std::string host;
  Err err = Err::ok;
  char drive = 0;                  // drive used, 0 for host-relative paths
  std::vector<std::string> parts;  // matched components below the drive root
};
ResolvedParts resolve_parts(std::string_view path);

}  // namespace dos::detail
