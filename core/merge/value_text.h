#ifndef TEV_CORE_MERGE_VALUE_TEXT_H
#define TEV_CORE_MERGE_VALUE_TEXT_H

#include <string>
#include <string_view>

#include "core/merge/value.h"

namespace tev::merge {

// The text that names a value as an array item: a string is its own content, unquoted;
// everything else is its compact JSON text. So the number 1 and the string "1" share one
// name, as do null and the string "null". Into std::string or tev::ResultText
// (core/result_text.h), the two texts instantiated in value_text.cpp.
template <class Out>
void append_value_text(Out& out, const Value& value);

// The same text as a view: into the value itself for strings, into `scratch` otherwise.
std::string_view value_text(const Value& value, std::string& scratch);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_VALUE_TEXT_H
