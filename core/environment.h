#ifndef TEV_CORE_ENVIRONMENT_H
#define TEV_CORE_ENVIRONMENT_H

#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace tev::env {

// Where configuration reads its variables, so the same code serves the process and tests.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value's bytes as the operating system holds them.
  virtual std::optional<std::string> raw(const std::string& name) const = 0;
  // The value when it is valid UTF-8; a value that is not counts as unset.
  std::optional<std::string> text(const std::string& name) const;
};

// The variables of this process.
const Environment& process();

// A fixed set of variables; everything else is unset.
class FixedEnvironment : public Environment {
 public:
  FixedEnvironment() = default;
  FixedEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
  explicit FixedEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
  std::optional<std::string> raw(const std::string& name) const override;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace tev::env

namespace tev {

// The process's variable as `env::process().text` reads it: absent when unset or not valid
// UTF-8; an empty value counts as set.
std::optional<std::string> env_text(const char* name);

}  // namespace tev

#endif  // TEV_CORE_ENVIRONMENT_H
