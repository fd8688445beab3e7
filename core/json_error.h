#ifndef TEV_CORE_JSON_ERROR_H
#define TEV_CORE_JSON_ERROR_H

#include <cstddef>
#include <string>

namespace tev::json {

// The error of JSON reading and writing. Reading errors carry the place where the
// reader stood: line from 1, column in bytes from 1 within that line (0 when nothing
// of the line was read). Writing errors, and content errors not yet placed by the
// reader, have line 0.
struct JsonError {
  std::string message;
  size_t line = 0;
  size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone when line is 0.
  std::string text() const;

  bool operator==(const JsonError&) const = default;
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_ERROR_H
