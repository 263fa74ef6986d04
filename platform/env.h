// Environment variables, read in one place so tests can replace them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) = 0;
};

// The process environment, or the one a test installed.
Environment& environment();
void set_environment(Environment* e);  // nullptr restores the process environment

// Shorthand: the variable's value, or nullopt when unset.
std::optional<std::string> getenv(std::string_view name);

// A fixed table of variables for tests.
class MapEnvironment : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> get(std::string_view name) override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace dos
