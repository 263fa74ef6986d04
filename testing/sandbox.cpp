/*
 * Makes scratch directories for tests and undoes temporary changes to environment variables and
 * the working directory. Each constructor saves the earlier state and its destructor puts it back,
 * so objects touching the same variable must end in reverse order of creation. The path layer is
 * reset after each change, since drive mappings come from the environment.
 */
#include "testing/sandbox.h"

namespace testing_support {

Sandbox::Sandbox(char drive) : drive_(drive) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tevtest.XXXXXX";
  // mkdtemp() replaces the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  root_ = buf.data();
  if (drive_) {
    var_ = std::string("TEV_DRIVE_") + drive_;
    // had_old_ tells a variable that was set but empty from one that was unset.
    if (const char* old = std::getenv(var_.c_str())) old_ = old, had_old_ = true;
    setenv(var_.c_str(), root_.c_str(), 1);
  }
  dos::reset_path_state();
}

Sandbox::~Sandbox() {
  if (drive_) {
    if (had_old_) setenv(var_.c_str(), old_.c_str(), 1);
    else unsetenv(var_.c_str());
  }
  // With the error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  dos::reset_path_state();
}

std::string Sandbox::host(std::string_view rel) const {
  return rel.empty() ? root_ : root_ + "/" + std::string(rel);
}

std::string Sandbox::dos(std::string_view rel) const {
  // Needs a drive letter: with drive_ 0 the path would begin with a NUL character.
  std::string s = std::string(1, drive_) + ":\\";
  for (char c : rel) s += (c == '/') ? '\\' : c;
  return s;
}

void Sandbox::write(std::string_view rel, std::string_view bytes) const {
  std::filesystem::path p = host(rel);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sandbox::read(std::string_view rel) const {
  std::ifstream f(host(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool Sandbox::exists(std::string_view rel) const { return std::filesystem::exists(host(rel)); }

void Sandbox::mkdir(std::string_view rel) const { std::filesystem::create_directories(host(rel)); }

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old, had_ = true;
  if (value) setenv(name, value, 1);
  else unsetenv(name);
  dos::reset_path_state();
}

EnvGuard::~EnvGuard() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
  dos::reset_path_state();
}

CwdGuard::CwdGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
  dos::reset_path_state();
}

CwdGuard::~CwdGuard() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
  dos::reset_path_state();
}

}  // namespace testing_support
