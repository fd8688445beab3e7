#ifndef TEV_CORE_JSON_READ_SCRATCH_H
#define TEV_CORE_JSON_READ_SCRATCH_H

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_key_index.h"
#include "core/json_read.h"
#include "core/yaml_value.h"

namespace tev::json {

// The members of the YAML collections being read, one buffer per nesting level, reused
// from one collection to the next: each collection is built at its exact size once its
// end is reached, instead of growing (and moving its members) as it is read.
// Levels are added as they are first reached; a deque keeps the buffers of the levels
// above in place meanwhile.
struct Reader::YamlScratch {
  std::deque<yaml::Sequence> items;
  std::deque<yaml::Mapping::Entries> entries;

  template <class Buffer>
  static Buffer& level(std::deque<Buffer>& levels, size_t depth) {
    if (levels.size() <= depth) levels.resize(depth + 1);
    return levels[depth];
  }
};

// The keys of one object being checked (one per nesting level, reused): views of the text,
// or of their decoded copies for keys written with escapes. Below 16 keys a repeat is
// found by a scan, as yaml_value's are, and through the index from there on.
struct Reader::CheckLevel {
  static constexpr size_t kScannedKeys = 16;

  std::vector<std::string_view> keys;
  // A deque keeps its strings in place, so the views stay valid while keys are added.
  std::deque<std::string> decoded;
  KeyIndex index;

  // Records the key; false when an earlier key of the object equals it.
  bool add(std::string_view key) {
    const size_t n = keys.size();
    keys.push_back(key);
    if (n < kScannedKeys) {
      for (size_t i = 0; i < n; ++i)
        if (keys[i] == key) return false;
      return true;
    }
    return index.find_or_add([this](size_t i) { return keys[i]; }, n) == n;
  }

  void clear() {
    keys.clear();
    decoded.clear();
    index.reset();
  }
};

}  // namespace tev::json

#endif  // TEV_CORE_JSON_READ_SCRATCH_H
