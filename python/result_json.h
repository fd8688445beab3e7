#ifndef TEV_PYTHON_RESULT_JSON_H
#define TEV_PYTHON_RESULT_JSON_H

#include <string>
#include <vector>

#include "core/json_write.h"

namespace tev::py {

// A compact JSON array of strings, in the given order.
inline std::string string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) {
    if (out.size() > 1) out += ',';
    json::append_string(out, item);
  }
  out += ']';
  return out;
}

}  // namespace tev::py

#endif  // TEV_PYTHON_RESULT_JSON_H
