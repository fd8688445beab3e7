#ifndef TEV_CORE_MERGE_HIDDEN_CHANGES_H
#define TEV_CORE_MERGE_HIDDEN_CHANGES_H

#include <algorithm>

#include "core/call_storage.h"
#include "core/merge/block_store.h"
#include "core/merge/document_order.h"
#include "core/merge/path_map.h"
#include "core/merge/path_step.h"
#include "core/merge/sdl.h"
#include "core/merge/value.h"

namespace tev::merge {

// A place in the documents searched: its text and its steps.
struct Place {
  Text path;
  StepSpan steps;  // held by the HiddenChanges; keys view into the documents
};

// An array that is or may be merged as one value, with the three sides' values at its
// place (nullptr where a side has none). Values point into the documents searched.
struct WholeArray : Place {
  const Value* base;
  const Value* current;
  const Value* proposed;

  // The first side that holds a value there: 0 base, 1 current, 2 proposed.
  size_t first_side() const { return base ? 0 : current ? 1 : 2; }
};

// Changes that the path maps do not show, since arrays entered item by item and objects
// have no entries of their own.
struct HiddenChanges {
  // Arrays whose item paths the walk skips and that changed in a way the paths below
  // their items do not carry, and a top-level array whose items changed in number or
  // whose place a side fills otherwise, in byte order of the path and, where places share
  // a text, in document order (DocumentOrder). Nothing inside them is searched.
  CallVector<WholeArray> whole_arrays;
  // Changed arrays that the walk enters by position and writes into item by item, in byte
  // order of the path. Writes find items by identity text, which names the item at the
  // position only by accident: where it names another, the array is to be merged whole.
  CallVector<WholeArray> arrays_by_position;
  // Places where base holds an object that current or proposed replaced by null, in
  // byte order of the path.
  CallVector<Place> objects_made_null;
  BlockStore<PathStep> steps;  // of all the places above
};

// The entry of `places`, sorted by path text, at the place of these steps, or nullptr.
// The texts are compared through the steps, which spell each place's text.
template <class T>
const T* find_place(const CallVector<T>& places, StepSpan steps) {
  auto it = std::lower_bound(places.begin(), places.end(), steps,
                             [](const Place& place, StepSpan s) { return compare_path_texts(place.steps, s) < 0; });
  for (; it != places.end() && compare_path_texts(it->steps, steps) == 0; ++it)
    if (same_steps(it->steps, steps)) return &*it;
  return nullptr;
}

// Byte order of the path text and, where places share a text, document order.
struct WholeArrayOrder {
  const DocumentOrder& order;
  bool operator()(const WholeArray& a, const WholeArray& b) const {
    if (a.path != b.path) return a.path < b.path;
    return order.before(a.steps, a.first_side(), b.steps, b.first_side());
  }
};

// Walks the three documents side by side. `walked` tells, as for the path maps, whether
// the walk merges a path on its own rather than skipping it.
HiddenChanges find_hidden_changes(const Value& base, const Value& current, const Value& proposed,
                                  const SdlDocument& document, const PathFilter& walked);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_HIDDEN_CHANGES_H
