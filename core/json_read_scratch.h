#ifndef TEV_CORE_JSON_READ_SCRATCH_H
#define TEV_CORE_JSON_READ_SCRATCH_H

#include <cstddef>
#include <deque>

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

}  // namespace tev::json

#endif  // TEV_CORE_JSON_READ_SCRATCH_H
