/*
 * Turns values into their naming text: strings are passed through raw and all other values go
 * through json::append.
 */
#include "core/merge/value_text.h"

#include "core/json_write.h"
#include "core/result_text.h"

namespace tev::merge {

template <class Out>
void append_value_text(Out& out, const Value& value) {
  if (value.is_string())
    out += value.get_ref<const Text&>();
  else
    json::append(out, value);
}

template void append_value_text(std::string&, const Value&);
template void append_value_text(ResultText&, const Value&);

std::string_view value_text(const Value& value, std::string& scratch) {
  if (value.is_string()) return value.get_ref<const Text&>();
  // scratch is cleared first, so the returned view holds only this value and stays valid until
  // scratch changes.
  scratch.clear();
  json::append(scratch, value);
  return scratch;
}

}  // namespace tev::merge
