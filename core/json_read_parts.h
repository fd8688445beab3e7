#ifndef TEV_CORE_JSON_READ_PARTS_H
#define TEV_CORE_JSON_READ_PARTS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/json_read.h"
#include "core/yaml_value.h"

namespace tev::json {

// A number as read: the three kinds stay apart so that every reader of values, whatever
// value type it builds, keeps them as the text gave them.
struct Reader::Number {
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  std::string describe() const {
    switch (kind) {
      case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
      case Kind::Negative: return "integer `" + std::to_string(i) + "`";
      case Kind::Float: break;
    }
    std::string out = "floating point `";
    append_double(out, f);
    out += '`';
    return out;
  }

  void store(Value& out) const {
    switch (kind) {
      case Kind::Unsigned: out = u; break;
      case Kind::Negative: out = i; break;
      case Kind::Float: out = f; break;
    }
  }
};

// The members of the YAML collections being read, one buffer per nesting level, reused
// from one collection to the next: each collection is built at its exact size once its
// end is reached, instead of growing (and moving its members) as it is read.
// Levels are added as they are first reached; a deque keeps the buffers of the levels
// above in place meanwhile.
struct Reader::YamlScratch {
  std::deque<std::vector<yaml::Value>> items;
  std::deque<std::vector<yaml::Mapping::Entry>> entries;

  template <class Buffer>
  static Buffer& level(std::deque<Buffer>& levels, size_t depth) {
    if (levels.size() <= depth) levels.resize(depth + 1);
    return levels[depth];
  }
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_READ_PARTS_H
