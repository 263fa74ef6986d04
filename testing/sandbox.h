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
  explicit Sandbox(char drive = 0) : drive_(drive) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tevtest.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    root_ = buf.data();
    if (drive_) {
      var_ = std::string("TEV_DRIVE_") + drive_;
      if (const char* old = std::getenv(var_.c_str())) old_ = old, had_old_ = true;
      setenv(var_.c_str(), root_.c_str(), 1);
    }
    dos::reset_path_state();
  }
  ~Sandbox() {
    if (drive_) {
      if (had_old_) setenv(var_.c_str(), old_.c_str(), 1);
      else unsetenv(var_.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    dos::reset_path_state();
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Host path of a relative name inside the sandbox ("BBS/FILES.BBS").
  std::string host(std::string_view rel = {}) const {
    return rel.empty() ? root_ : root_ + "/" + std::string(rel);
  }
  // DOS path of a relative name on the mapped drive ("C:\BBS\FILES.BBS").
  std::string dos(std::string_view rel = {}) const {
    std::string s = std::string(1, drive_) + ":\\";
    for (char c : rel) s += (c == '/') ? '\\' : c;
    return s;
  }
  // Writes a file (bytes as given), creating its directories.
  void write(std::string_view rel, std::string_view bytes) const {
    std::filesystem::path p = host(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(std::string_view rel) const {
    std::ifstream f(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool exists(std::string_view rel) const { return std::filesystem::exists(host(rel)); }
  void mkdir(std::string_view rel) const { std::filesystem::create_directories(host(rel)); }

 private:
  char drive_;
  std::string root_, var_, old_;
  bool had_old_ = false;
};

// Sets an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
    dos::reset_path_state();
  }
  ~EnvGuard() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
    dos::reset_path_state();
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Changes the working directory for the life of the guard.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
    dos::reset_path_state();
  }
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    dos::reset_path_state();
  }

 private:
  std::filesystem::path old_;
};

}  // namespace testing_support
