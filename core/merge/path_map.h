#ifndef TEV_CORE_MERGE_PATH_MAP_H
#define TEV_CORE_MERGE_PATH_MAP_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_write.h"
#include "core/merge/sdl.h"

namespace tev::merge {

struct PathEntry {
  std::string path;
  const json::Value* value;  // points into the document the map was built from
};

// Every path of a document with the value found there, in byte order of the path text,
// one entry per path. Entries point into the document, which must outlive the map.
class PathMap {
 public:
  // Adds the entries of `value` found at `prefix`; call finish() once all are added.
  void add(const json::Value& value, const SdlDocument& document, std::string_view prefix);
  // Sorts the entries; of several entries under one path the one added last wins.
  void finish();

  const std::vector<PathEntry>& entries() const { return entries_; }
  const json::Value* find(std::string_view path) const;

 private:
  void add_value(const json::Value& value, const SdlDocument& document, std::string& prefix);
  void add_array(const json::Value& array, const SdlDocument& document, std::string& prefix);

  std::vector<PathEntry> entries_;
};

// The path map of a whole document, built with the empty prefix.
PathMap build_path_map(const json::Value& value, const SdlDocument& document);

// All paths of the maps, each once, in ascending byte order.
std::vector<std::string> path_union(const std::vector<const PathMap*>& maps);

// Walks the sorted union of N maps in one merge-join: calls visit(path, values) once per
// path, where values[i] is map i's value there or nullptr.
template <size_t N, class Visit>
void for_each_union_path(const std::array<const PathMap*, N>& maps, Visit&& visit) {
  std::array<size_t, N> next{};
  std::array<const json::Value*, N> values{};
  while (true) {
    const std::string* lowest = nullptr;
    for (size_t i = 0; i < N; ++i) {
      const auto& entries = maps[i]->entries();
      if (next[i] < entries.size() && (!lowest || entries[next[i]].path < *lowest))
        lowest = &entries[next[i]].path;
    }
    if (!lowest) return;
    const std::string* path = lowest;
    for (size_t i = 0; i < N; ++i) {
      const auto& entries = maps[i]->entries();
      values[i] = nullptr;
      if (next[i] < entries.size() && entries[next[i]].path == *path) values[i] = entries[next[i]].value;
    }
    visit(std::string_view(*path), values);
    for (size_t i = 0; i < N; ++i) {
      if (values[i]) ++next[i];
    }
  }
}

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_PATH_MAP_H
