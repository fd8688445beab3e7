// Free-form values that a caller needs only checked (validation never looks inside a
// manifest's properties, references or metadata) are read with every check of
// `yaml_value`, so that the same text fails with the same error at the same place, but
// nothing is built: no strings, no collections, no number conversions that cannot fail.
#include <algorithm>
#include <memory>

#include "core/json_read.h"
#include "core/json_read_scratch.h"
#include "core/json_well_formed.h"

namespace tev::json {

// A map that the quick scan finds well formed needs no closer look; anything else is read
// again from its start by the full check, which finds the error and its place.
Result<std::string_view, JsonError> Reader::checked_free_map() {
  constexpr int kQuickDepth = 32;
  peek_token();
  const size_t start = pos_;
  if (auto end = plainly_well_formed_object(text_, start, std::min(kQuickDepth, remaining_depth_ - 1))) {
    pos_ = *end;
    return text_.substr(start, pos_ - start);
  }
  TEV_TRY(map("a map", [&](std::string&&) { return check_value(); }));
  return text_.substr(start, pos_ - start);
}

// The same cases, in the same order, as yaml_value_into.
Result<void, JsonError> Reader::check_value() {
  switch (int c = peek_token()) {
    case '"':
      ++pos_;
      return check_string_body();
    case '[':
      TEV_TRY(enter());
      return leave(']', check_array());
    case '{':
      TEV_TRY(enter());
      return leave('}', check_object());
    case 't':
    case 'f':
      ++pos_;
      return ident(c == 't' ? "rue" : "alse");
    case 'n':
      ++pos_;
      return ident("ull");
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      if (c == '-') ++pos_;
      return check_number(c != '-');
    default:
      break;
  }
  Value scalar;
  return value_into(scalar, Duplicates::Refuse);
}

Result<void, JsonError> Reader::check_array() {
  bool first = true;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
    if (!more) return {};
    TEV_TRY(check_value());
  }
}

Result<void, JsonError> Reader::check_object() {
  CheckLevel& level = check_level();
  level.clear();
  bool first = true;
  while (true) {
    std::string_view key;
    TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
    if (!more) return {};
    if (key.data() == key_.data()) key = level.decoded.emplace_back(key_);
    if (!level.add(key)) return fail(content_error(duplicate_entry(key)));
    TEV_TRY(colon());
    TEV_TRY(check_value());
  }
}

// The level's keys stay put while deeper levels fill their own.
Reader::CheckLevel& Reader::check_level() {
  const auto depth = static_cast<size_t>(127 - remaining_depth_);
  while (check_levels_.size() <= depth) check_levels_.push_back(std::make_unique<CheckLevel>());
  return *check_levels_[depth];
}

}  // namespace tev::json
