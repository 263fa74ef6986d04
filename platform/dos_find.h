// DOS find first / find next.
//
// Follows the DOS rules: the pattern's file part is split into an 8-character
// name and a 3-character extension, '*' fills the rest of its half with '?',
// '?' matches any character or the end of the half; "*.*" matches names with
// and without a dot.  Names are compared without regard to case.  Only host
// names that fit 8.3 are yielded, in upper case as DOS would show them (a
// lower-case or mixed-case host name is shown upper-cased; `host` keeps the
// real name).  Attribute mask: normal files are always included; hidden,
// system and directory entries only when their bit is in the mask ("." and
// ".." are not yielded).  Symlinks are followed for files but a symlink is
// never reported as a directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct FindData {
  std::string name;        // 8.3 name as DOS shows it ("FILES.BBS")
  std::string host;        // full host path of the entry
  std::uint8_t attrib = 0; // Attr bits
  std::uint16_t time = 0;  // DOS time word of the modification time
  std::uint16_t date = 0;  // DOS date word
  std::uint32_t size = 0;  // size, clamped to 32 bits
  std::int64_t size64 = 0; // real size
  bool link = false;       // a symbolic link, followed to its file
};

class Finder {
 public:
  Finder();
  ~Finder();
  // Starts a search ("D:\FILES\*.ZIP"); false when nothing matches or the
  // directory cannot be read.
  bool first(std::string_view pattern, std::uint8_t attrib_mask, FindData& out);
  bool next(FindData& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when `name` (an 8.3 name) matches `pattern` (a DOS wildcard file part).
bool wildcard_match(std::string_view pattern, std::string_view name);

// All matches of a pattern, in directory order.
std::vector<FindData> find_all(std::string_view pattern, std::uint8_t attrib_mask);

}  // namespace dos
