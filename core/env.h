#ifndef TEV_CORE_ENV_H
#define TEV_CORE_ENV_H

#include <optional>
#include <string>

namespace tev {

// The variable's value; absent when it is unset or its value is not valid UTF-8.
// An empty value counts as set.
std::optional<std::string> env_text(const char* name);

}  // namespace tev

#endif  // TEV_CORE_ENV_H
