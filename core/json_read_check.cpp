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

Result<void, JsonError> Reader::check_value() {
  struct Check {
    Reader& reader;
    Result<void, JsonError> string() { return reader.check_string_body(); }
    Result<void, JsonError> array() { return reader.check_array(); }
    Result<void, JsonError> object() { return reader.check_object(); }
    void boolean(bool) {}
    Result<void, JsonError> number(bool positive) { return reader.check_number(positive); }
  };
  return free_value(Check{*this});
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
