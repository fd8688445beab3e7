#ifndef TEV_TESTS_CORE_SUPPORT_MERGE_SUPPORT_H
#define TEV_TESTS_CORE_SUPPORT_MERGE_SUPPORT_H

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_write.h"
#include "core/merge/canonical_path.h"
#include "core/merge/path_step.h"
#include "core/merge/sdl.h"
#include "core/merge/value.h"

namespace tev::merge::testing {

// A JSON value from text; numbers keep their three kinds.
Value j(std::string_view text);

// Compact text of a value, for readable expectations.
inline std::string w(const Value& value) {
  std::string out;
  json::append(out, value);
  return out;
}

// The JSON form of an outcome (a merge result, a diff, a conflict).
template <class Outcome>
std::string json_text(const Outcome& outcome) {
  std::string out;
  outcome.append_json(out);
  return out;
}

struct Def {
  std::string path;
  MergeStrategyType type;
  std::optional<IdentityRule> identity = std::nullopt;
};

SdlDocument schema(const std::vector<Def>& defs);

// The steps of a path written as text: a bracketed decimal is a position, any other
// bracket segment an identity.
class Steps {
 public:
  explicit Steps(std::string_view text);
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;
  operator StepSpan() const { return steps_; }

 private:
  CanonicalPath path_;
  std::vector<PathStep> steps_;
};

// A small random document whose keys and texts include ".", "[", "]", keys that sort
// around the separators, and repeated identities.
Value random_value(std::mt19937& random, int depth = 0);

}  // namespace tev::merge::testing

#endif  // TEV_TESTS_CORE_SUPPORT_MERGE_SUPPORT_H
