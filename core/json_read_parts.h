#ifndef TEV_CORE_JSON_READ_PARTS_H
#define TEV_CORE_JSON_READ_PARTS_H

#include <cstdint>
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
struct Reader::YamlScratch {
  std::vector<std::vector<yaml::Value>> items = std::vector<std::vector<yaml::Value>>(128);
  std::vector<std::vector<yaml::Mapping::Entry>> entries = std::vector<std::vector<yaml::Mapping::Entry>>(128);
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_READ_PARTS_H
