#ifndef TEV_PYTHON_REGISTRY_H
#define TEV_PYTHON_REGISTRY_H

#include <vector>

#include "python/frame.h"

namespace tev::py {

// The module's functions in registration order; __all__ follows this order.
const std::vector<FunctionSpec>& registry();

}  // namespace tev::py

#endif  // TEV_PYTHON_REGISTRY_H
