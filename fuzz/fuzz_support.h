// What the fuzz harnesses share: one input holds several files, separated
// by the marker line kNextFile, and they are written into a sandbox that is
// drive C: before the real reader runs over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "testing/sandbox.h"

namespace fuzz {

// Separates the files of one input (also in each harness's dictionary).
inline constexpr std::string_view kNextFile = "@@NEXT@@";

// The input cut at each kNextFile: at most `max_parts` parts, the last one
// taking the rest.  Fewer parts than files means the other files are
// missing.
inline std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size, std::size_t max_parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    std::size_t at = rest.find(kNextFile);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kNextFile.size());
  }
  parts.push_back(rest);
  return parts;
}

// Part `i` as the file `rel` of the sandbox, or no file when there is no
// such part.
inline void put_part(const testing_support::Sandbox& box, const std::vector<std::string_view>& parts, std::size_t i,
                     std::string_view rel) {
  if (i < parts.size()) {
    box.write(rel, parts[i]);
  } else {
    std::error_code ec;
    std::filesystem::remove(box.host(rel), ec);
  }
}

// Deletes a file of the sandbox if it is there.
inline void remove_file(const testing_support::Sandbox& box, std::string_view rel) {
  std::error_code ec;
  std::filesystem::remove(box.host(rel), ec);
}

// Joins files into one input (for the seed corpus).
inline std::string join_parts(const std::vector<std::string>& files) {
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += kNextFile;
    out += files[i];
  }
  return out;
}

}  // namespace fuzz
