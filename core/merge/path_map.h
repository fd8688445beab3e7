#ifndef TEV_CORE_MERGE_PATH_MAP_H
#define TEV_CORE_MERGE_PATH_MAP_H

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_write.h"
#include "core/merge/sdl.h"

namespace tev::merge {

struct PathEntry {
  std::string_view path;     // held by the map
  const json::Value* value;  // points into the document the map was built from
};

// Decides by the path text alone whether a path enters a map.
using PathFilter = std::function<bool(std::string_view path)>;

// Every path of a document with the value found there, in byte order of the path text,
// one entry per path. Entries point into the document, which must outlive the map.
class PathMap {
 public:
  PathMap() = default;
  PathMap(PathMap&&) = default;
  PathMap& operator=(PathMap&&) = default;

  // Adds the entries of `value` found at `prefix`; call finish() once all are added.
  void add(const json::Value& value, const SdlDocument& document, std::string_view prefix);
  // Builds the entries. Of several entries under one path the one added last wins,
  // where a document adds its members and items in their own order. Paths that
  // `keep` refuses are left out.
  void finish(const PathFilter& keep = {});

  const std::vector<PathEntry>& entries() const { return entries_; }
  const json::Value* find(std::string_view path) const;

 private:
  struct Root {
    const json::Value* value;
    const SdlDocument* document;
    std::string prefix;
  };

  // Holds path texts in blocks that never move, so entries can view them at once.
  class TextStore {
   public:
    std::string_view keep(std::string_view text);
    void clear();

   private:
    static constexpr size_t kBlock = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = kBlock;  // of the last block
  };

  std::vector<Root> roots_;
  TextStore texts_;
  std::vector<PathEntry> entries_;
};

// The path map of a whole document, built with the empty prefix.
PathMap build_path_map(const json::Value& value, const SdlDocument& document, const PathFilter& keep = {});

// All paths of the maps, each once, in ascending byte order.
std::vector<std::string> path_union(const std::vector<const PathMap*>& maps);

// Walks the sorted union of N maps in one merge-join: calls visit(path, values) once per
// path, where values[i] is map i's value there or nullptr.
template <size_t N, class Visit>
void for_each_union_path(const std::array<const PathMap*, N>& maps, Visit&& visit) {
  std::array<size_t, N> next{};
  std::array<const json::Value*, N> values{};
  while (true) {
    const std::string_view* lowest = nullptr;
    for (size_t i = 0; i < N; ++i) {
      const auto& entries = maps[i]->entries();
      if (next[i] < entries.size() && (!lowest || entries[next[i]].path < *lowest))
        lowest = &entries[next[i]].path;
    }
    if (!lowest) return;
    std::string_view path = *lowest;
    for (size_t i = 0; i < N; ++i) {
      const auto& entries = maps[i]->entries();
      values[i] = next[i] < entries.size() && entries[next[i]].path == path ? entries[next[i]].value : nullptr;
    }
    visit(path, values);
    for (size_t i = 0; i < N; ++i) {
      if (values[i]) ++next[i];
    }
  }
}

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_PATH_MAP_H
