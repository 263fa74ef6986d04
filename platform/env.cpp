// The environment seam.
#include "platform/env.h"

#include <cstdlib>

namespace dos {

namespace {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override {
    // A string_view need not end in a null character, so the name is copied before the C call.
    const char* v = std::getenv(std::string(name).c_str());
    // An unset variable gives nullopt, while one set to nothing gives an empty string.
    if (!v) return std::nullopt;
    return std::string(v);
  }
};

ProcessEnvironment process_env;
Environment* installed = nullptr;

}  // namespace

Environment& environment() { return installed ? *installed : process_env; }
void set_environment(Environment* e) { installed = e; }
std::optional<std::string> getenv(std::string_view name) { return environment().get(name); }

}  // namespace dos
