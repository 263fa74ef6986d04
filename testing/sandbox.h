// A scratch directory for a test, optionally mapped as a DOS drive.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/dos_path.h"

namespace testing_support {

class Sandbox {
 public:
  // Makes a fresh directory under $TMPDIR (or /tmp).  When `drive` is a
  // letter, TEV_DRIVE_<drive> names it and the path layer is reset.
  explicit Sandbox(char drive = 0);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Host path of a relative name inside the sandbox ("BBS/FILES.BBS").
  std::string host(std::string_view rel = {}) const;
  // DOS path of a relative name on the mapped drive ("C:\BBS\FILES.BBS").
  std::string dos(std::string_view rel = {}) const;
  // Writes a file (bytes as given), creating its directories.
  void write(std::string_view rel, std::string_view bytes) const;
  std::string read(std::string_view rel) const;
  bool exists(std::string_view rel) const;
  void mkdir(std::string_view rel) const;

 private:
  char drive_;
  std::string root_, var_, old_;
  bool had_old_ = false;
};

// Sets an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value);
  ~EnvGuard();

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Changes the working directory for the life of the guard.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir);
  ~CwdGuard();

 private:
  std::filesystem::path old_;
};

}  // namespace testing_support
