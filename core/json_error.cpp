/*
 * Renders a JSON error as its message, with its line and column when placed.
 */
#include "core/json_error.h"

namespace tev::json {

std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace tev::json
