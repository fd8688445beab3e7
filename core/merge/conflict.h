#ifndef TEV_CORE_MERGE_CONFLICT_H
#define TEV_CORE_MERGE_CONFLICT_H

#include <string>
#include <string_view>

#include "core/call_storage.h"
#include "core/merge/value.h"
#include "core/result.h"

namespace tev::merge {

// TypeMismatch is part of the written vocabulary only; no merge produces it.
enum class ConflictType { ValueMismatch, TypeMismatch, StructuralConflict, IdentityMutation };

std::string_view conflict_type_name(ConflictType type);

// A disagreement the merge could not settle. Sides without a value hold null.
struct Conflict {
  Text path;
  ConflictType conflict_type = ConflictType::ValueMismatch;
  Value base;
  Value current;
  Value proposed;

  static Conflict structural(std::string_view path, Value base, Value current,
                             Value proposed);
  static Conflict value_mismatch(std::string_view path, Value base, Value current,
                                 Value proposed);

  // {"path":..,"conflict_type":..,"base":..,"current":..,"proposed":..}, compact. Into
  // std::string or tev::ResultText (core/result_text.h), the two texts instantiated in
  // conflict.cpp.
  template <class Out>
  void append_json(Out& out) const;
};

// The conflicts of one merge, in the order they are reported.
using Conflicts = CallVector<Conflict>;

// What every strategy returns: the merged value, or the conflicts it found (never empty).
using StrategyResult = Result<Value, Conflicts>;

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_CONFLICT_H
