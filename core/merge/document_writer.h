#ifndef TEV_CORE_MERGE_DOCUMENT_WRITER_H
#define TEV_CORE_MERGE_DOCUMENT_WRITER_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/call_storage.h"
#include "core/merge/json_object.h"
#include "core/merge/path_step.h"
#include "core/merge/value.h"
#include "core/result.h"

namespace tev::merge {

// The first array item that the text `identity` names: a boolean or number whose JSON
// text it is, a string equal to it, or an object with any member holding that string.
// Null and arrays are never named. nullptr when `value` is not an array or none matches.
Value* find_item_by_identity(Value& value, std::string_view identity);

// True for the steps of an array whose items the paths name by position, not by identity.
using NamedByPosition = std::function<bool(StepSpan array_steps)>;

// Writes merged values into a document by steps. Keys missing on the way are created as
// empty objects; items, whether named by identity or by position, are found by their
// text as an identity. Wide objects and arrays met on the way are indexed once and the
// indexes kept across writes, so many writes into one wide container cost no scan each.
class DocumentWriter {
 public:
  // In the arrays that `by_position` names, a position that finds, by identity, an item
  // at another position is a failed write rather than a write to that item.
  explicit DocumentWriter(Value& document, NamedByPosition by_position = {})
      : root_(document), by_position_(std::move(by_position)) {}

  // Fails with a text naming the step that could not be taken; the document may then
  // hold empty objects created on the way. Paths of more levels than the JSON reader
  // nests are refused before anything is created, and so are the root and paths with an
  // item directly inside an item, which no path text names.
  Result<void, std::string> set(StepSpan steps, Value value);

  // After a write that failed on an item found at another position than its steps name:
  // the steps of that array, a part of the steps written.
  std::optional<StepSpan> misplaced_in() const { return misplaced_in_; }

 private:
  // Items of a wide array by the texts that name them. Lists may hold positions whose
  // item no longer matches after a write; look-ups check each candidate.
  struct ItemIndex {
    TextTable<CallVector<size_t>> candidates;
  };

  size_t member_position(Value& object, std::string_view key);
  void note_appended(size_t position);
  size_t item_position(Value& array, std::string_view identity);
  Result<size_t, std::string> item_named(StepSpan steps, size_t at, Value& array);
  bool found_elsewhere(StepSpan steps, size_t at, size_t found);
  void note_item_changed(std::string_view array_location, Value& array, size_t position);
  void forget_below(std::string_view location);

  Value& root_;
  NamedByPosition by_position_;
  std::optional<StepSpan> misplaced_in_;
  // Where the walk stands: one fixed-width position per level from the root, the key
  // under which indexes of the containers met there are kept. Positions never move,
  // since writes only append members and replace values in place.
  Text location_;
  CallMap<Text, MemberIndex> objects_;
  CallMap<Text, ItemIndex> arrays_;
};

// One write into `document` at a path text read back into steps, bracket segments as
// identities; for callers that hold only a text.
Result<void, std::string> set_value_at_path(Value& document, std::string_view path, Value value);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_DOCUMENT_WRITER_H
