#include "core/merge/value_text.h"

#include "core/json_write.h"

namespace tev::merge {

void append_value_text(std::string& out, const Value& value) {
  if (value.is_string())
    out += value.get_ref<const Text&>();
  else
    json::append(out, value);
}

std::string_view value_text(const Value& value, std::string& scratch) {
  if (value.is_string()) return value.get_ref<const Text&>();
  scratch.clear();
  json::append(scratch, value);
  return scratch;
}

}  // namespace tev::merge
