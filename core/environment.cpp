/*
 * Variables are read through one interface with two sources: the process, through getenv, and a
 * fixed map. Both sources return raw bytes only. The shared text method turns a value that fails
 * UTF-8 validation into nullopt, and env_text applies that filter to the process's own variables.
 */
#include "core/environment.h"

#include <cstdlib>

#include "core/text.h"

namespace tev::env {
namespace {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> raw(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

std::optional<std::string> Environment::text(const std::string& name) const {
  auto value = raw(name);
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

const Environment& process() {
  static const ProcessEnvironment environment;
  return environment;
}

std::optional<std::string> FixedEnvironment::raw(const std::string& name) const {
  auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tev::env

namespace tev {

std::optional<std::string> env_text(const char* name) { return env::process().text(name); }

}  // namespace tev
