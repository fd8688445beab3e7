/*
 * Helpers for merge tests: JSON text to Value, a schema from a list of array definitions, path
 * text to steps, and random values. j and Steps report bad input as non-fatal test failures and
 * carry on with an empty result, so one bad literal does not stop the test.
 */
#include "tests/core/support/merge_support.h"

#include <gtest/gtest.h>

#include "core/json_read.h"

namespace tev::merge::testing {

Value j(std::string_view text) {
  auto value = json::parse_call_value(text);
  if (value.ok()) return std::move(value).value();
  ADD_FAILURE() << "bad JSON in a test: " << value.error().text() << ": " << text;
  // A default Value is returned after the failure has been recorded.
  return {};
}

SdlDocument schema(const std::vector<Def>& defs) {
  SdlDocument document;
  document.schema.version = "1";
  for (const Def& def : defs) {
    PropertyDef property;
    property.type = PropertyType::Array;
    property.merge.type = def.type;
    property.merge.identity = def.identity;
    // Each def becomes an array property keyed by its path. A later def with the same path
    // replaces an earlier one.
    document.schema.properties[def.path] = property;
  }
  return document;
}

Steps::Steps(std::string_view text) {
  auto parsed = CanonicalPath::parse(text);
  if (!parsed) {
    ADD_FAILURE() << "bad path in a test: " << parsed.error().message();
    // On failure, steps_ stays empty.
    return;
  }
  path_ = std::move(parsed).value();
  steps_ = path_.steps();
  // Decimal bracket segments stand for positions here.
  for (PathStep& step : steps_) {
    if (step.kind() != PathStep::Kind::Identity) continue;
    const std::string_view text = step.text();
    // Only non-empty, all-digit text becomes a position. "3" becomes position 3, while "3a" and
    // the empty text stay identities.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos)
      step = PathStep::position(std::stoul(std::string(text)));
  }
}

Value random_value(std::mt19937& random, int depth) {
  static const char* keys[] = {"a", "a-", "a0", "a.b", "b", "[x]", "x]", "id", "", "l"};
  static const char* texts[] = {"a", "1", "x]", "null", "b", "a.b"};
  // Beyond depth 2, only the three scalar cases are drawn. Containers therefore appear only at
  // depths 0 to 2, which keeps nesting shallow.
  switch (depth > 2 ? random() % 3 : random() % 5) {
    case 0: return static_cast<int>(random() % 3);
    case 1: return texts[random() % 6];
    // Either null or the float 1.0, alongside case 0's integers.
    case 2: return random() % 2 ? Value() : Value(1.0);
    case 3: {
      Value object = Value::object();
      // Up to three draws. A repeated key overwrites the earlier one, so an object can end up with
      // fewer members.
      for (unsigned n = random() % 4; n > 0; --n) object[keys[random() % 10]] = random_value(random, depth + 1);
      return object;
    }
    default: {
      Value array = Value::array();
      // Up to twelve elements, and the same text may repeat.
      for (unsigned n = random() % 13; n > 0; --n) array.push_back(random_value(random, depth + 1));
      return array;
    }
  }
}

}  // namespace tev::merge::testing
