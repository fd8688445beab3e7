#ifndef TEV_CORE_MERGE_VALUE_H
#define TEV_CORE_MERGE_VALUE_H

#include "core/json_call_value.h"

namespace tev::merge {

// The values a merge or diff reads and builds (documents, merged values, conflicts),
// all in the call's storage: inside a call scope, the thread's kept region.
using Value = json::CallValue;
using Text = json::CallText;

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_VALUE_H
