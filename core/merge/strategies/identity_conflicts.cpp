#include "core/merge/strategies/identity_conflicts.h"

#include <string>

#include "core/merge/json_equal.h"

namespace tev::merge::strategies {

std::vector<Conflict> identity_conflicts(std::string_view path, const IdentityIndex& base,
                                         const IdentityIndex& current, const IdentityIndex& proposed) {
  std::vector<Conflict> conflicts;
  for (const IdentityEntry& entry : current.entries()) {
    const json::Value* ci = entry.item;
    const json::Value* pi = proposed.find(entry.identity);
    if (!pi || json_equal(*ci, *pi)) continue;
    const json::Value* bi = base.find(entry.identity);
    if (bi && (json_equal(*bi, *ci) || json_equal(*bi, *pi))) continue;
    std::string at(path);
    at += '[';
    at += entry.identity;
    at += ']';
    conflicts.push_back(Conflict::value_mismatch(at, bi ? *bi : json::Value(), *ci, *pi));
  }
  return conflicts;
}

}  // namespace tev::merge::strategies
