#include "core/merge/value_text.h"

namespace tev::merge {

void append_value_text(std::string& out, const json::Value& value) {
  if (value.is_string())
    out += value.get_ref<const std::string&>();
  else
    json::append(out, value);
}

std::string_view value_text(const json::Value& value, std::string& scratch) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  scratch.clear();
  json::append(scratch, value);
  return scratch;
}

}  // namespace tev::merge
