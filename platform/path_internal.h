// Internals of the path layer shared by its own sources (not for callers).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The entries of a host directory as one reading gave them (without "."
// and "..").
struct DirNames {
  struct Entry {
    std::string name;
    unsigned char type;  // d_type of the entry (DT_UNKNOWN when not told)
  };
  std::vector<Entry> entries;  // in directory order

  // The entry equal to `name` without regard to ASCII case, the first in
  // byte order when several are; null when there is none.
  const Entry* find_folded(std::string_view name) const;

 private:
  // Made once a reading has answered a few look-ups: one look-up costs
  // less by comparing every name than by making the map.
  mutable std::unordered_map<std::string, std::uint32_t> folded_;
  mutable std::atomic<unsigned> look_ups_{0};
  mutable std::once_flag folded_once_;
};

// The entries of a host directory.  A reading is kept and given again
// while the directory is unchanged: the same device and inode, the same
// modification and change times.  Only a directory whose last change lay
// well before the reading is kept (a margin larger than both the clock
// tick that stamps changes and the granularity of the file system's
// times), so that any later change bears other times.  Null when the
// directory cannot be read.
std::shared_ptr<const DirNames> directory_names(const std::string& host_dir);

}  // namespace dos::detail
