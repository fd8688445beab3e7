#ifndef TEV_CORE_MERGE_STRATEGIES_IDENTITY_CONFLICTS_H
#define TEV_CORE_MERGE_STRATEGIES_IDENTITY_CONFLICTS_H

#include <string_view>

#include "core/merge/conflict.h"
#include "core/merge/strategies/identity.h"

namespace tev::merge::strategies {

// The check every list strategy makes before assembling: an identity that current and
// proposed both hold with different items, neither of which is base's, is a
// "value_mismatch" at "{path}[{identity}]". Conflicts come in identity order.
Conflicts identity_conflicts(std::string_view path, const IdentityIndex& base, const IdentityIndex& current,
                             const IdentityIndex& proposed);

}  // namespace tev::merge::strategies

#endif  // TEV_CORE_MERGE_STRATEGIES_IDENTITY_CONFLICTS_H
