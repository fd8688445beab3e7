/*
 * Names conflict types and builds and writes Conflict records. The two factories fill a record for
 * a structural or a value conflict at a path, moving the three side values in. append_json writes
 * one compact JSON object with its members in a fixed order, using conflict_type_name for the
 * type's text.
 */
#include "core/merge/conflict.h"

#include "core/json_write.h"
#include "core/result_text.h"

namespace tev::merge {

std::string_view conflict_type_name(ConflictType type) {
  switch (type) {
    case ConflictType::ValueMismatch: return "value_mismatch";
    case ConflictType::TypeMismatch: return "type_mismatch";
    case ConflictType::StructuralConflict: return "structural_conflict";
    case ConflictType::IdentityMutation: return "identity_mutation";
  }
  // Reached only for a type outside the enumerators, which is then written as a value mismatch.
  return "value_mismatch";
}

Conflict Conflict::structural(std::string_view path, Value base, Value current,
                              Value proposed) {
  return {Text(path), ConflictType::StructuralConflict, std::move(base), std::move(current),
          std::move(proposed)};
}

Conflict Conflict::value_mismatch(std::string_view path, Value base, Value current,
                                  Value proposed) {
  return {Text(path), ConflictType::ValueMismatch, std::move(base), std::move(current),
          std::move(proposed)};
}

template <class Out>
void Conflict::append_json(Out& out) const {
  out += '{';
  json::append_member_name(out, "path", true);
  json::append_string(out, path);
  json::append_member_name(out, "conflict_type", false);
  json::append_string(out, conflict_type_name(conflict_type));
  json::append_member_name(out, "base", false);
  json::append(out, base);
  json::append_member_name(out, "current", false);
  json::append(out, current);
  json::append_member_name(out, "proposed", false);
  json::append(out, proposed);
  out += '}';
}

// The template body lives only in this file, so these two output types are the only ones that
// link.
template void Conflict::append_json(std::string&) const;
template void Conflict::append_json(ResultText&) const;

}  // namespace tev::merge
