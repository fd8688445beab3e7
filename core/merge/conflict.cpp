#include "core/merge/conflict.h"

#include "core/merge/json_object.h"

namespace tev::merge {

std::string_view conflict_type_name(ConflictType type) {
  switch (type) {
    case ConflictType::ValueMismatch: return "value_mismatch";
    case ConflictType::TypeMismatch: return "type_mismatch";
    case ConflictType::StructuralConflict: return "structural_conflict";
    case ConflictType::IdentityMutation: return "identity_mutation";
  }
  return "value_mismatch";
}

Conflict Conflict::structural(std::string_view path, json::Value base, json::Value current,
                              json::Value proposed) {
  return {std::string(path), ConflictType::StructuralConflict, std::move(base), std::move(current),
          std::move(proposed)};
}

Conflict Conflict::value_mismatch(std::string_view path, json::Value base, json::Value current,
                                  json::Value proposed) {
  return {std::string(path), ConflictType::ValueMismatch, std::move(base), std::move(current),
          std::move(proposed)};
}

json::Value Conflict::to_json() const {
  json::Value out = json::Value::object();
  append_member(out, "path", path);
  append_member(out, "conflict_type", std::string(conflict_type_name(conflict_type)));
  append_member(out, "base", base);
  append_member(out, "current", current);
  append_member(out, "proposed", proposed);
  return out;
}

}  // namespace tev::merge
