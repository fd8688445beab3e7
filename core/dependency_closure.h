#ifndef TEV_CORE_DEPENDENCY_CLOSURE_H
#define TEV_CORE_DEPENDENCY_CLOSURE_H

#include <cstddef>

#include "core/function_ref.h"

namespace tev::dependency_closure {

// Calls `visit` with the thread-local module id of each object with thread-local storage
// among the loaded object that holds this code and every object it depends on, directly or
// through others (their DT_NEEDED entries), as loaded now. While the object holding this
// code is loaded the dynamic loader unloads none of them, so each id stays the object's.
// Its work takes storage of its own, not the heap: one call at a time (the module makes
// one, when it is loaded).
void for_each_thread_local_module(FunctionRef<void(size_t)> visit);

}  // namespace tev::dependency_closure

#endif  // TEV_CORE_DEPENDENCY_CLOSURE_H
