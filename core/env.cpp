/*
 * Reads a variable with getenv and copies it only when it is valid UTF-8.
 */
#include "core/env.h"

#include <cstdlib>

#include "core/text.h"

namespace tev {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace tev
