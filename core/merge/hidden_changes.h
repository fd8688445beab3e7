#ifndef TEV_CORE_MERGE_HIDDEN_CHANGES_H
#define TEV_CORE_MERGE_HIDDEN_CHANGES_H

#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/merge/path_map.h"
#include "core/merge/sdl.h"

namespace tev::merge {

// An array that is or may be merged as one value, with the three sides' values at its
// path (nullptr where a side has none). Values point into the documents searched.
struct WholeArray {
  std::string path;
  const json::Value* base;
  const json::Value* current;
  const json::Value* proposed;
};

// Changes that the path maps do not show, since arrays entered item by item and objects
// have no entries of their own.
struct HiddenChanges {
  // Arrays whose item paths the walk skips and that changed in a way the paths below
  // their items do not carry, and a top-level array whose items changed in number or
  // whose place a side fills otherwise, in byte order of the path. Nothing inside them is
  // searched.
  std::vector<WholeArray> whole_arrays;
  // Changed arrays that the walk enters by position and writes into item by item, in byte
  // order of the path. Writes find items by identity text, which names the item at the
  // position only by accident: where it names another, the array is to be merged whole.
  std::vector<WholeArray> arrays_by_position;
  // Paths where base holds an object that current or proposed replaced by null, in
  // byte order.
  std::vector<std::string> objects_made_null;
};

// Walks the three documents side by side. `walked` tells, as for the path maps, whether
// the walk merges a path on its own rather than skipping it.
HiddenChanges find_hidden_changes(const json::Value& base, const json::Value& current, const json::Value& proposed,
                                  const SdlDocument& document, const PathFilter& walked);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_HIDDEN_CHANGES_H
