#ifndef TEV_CORE_INTERNAL_FAULT_H
#define TEV_CORE_INTERNAL_FAULT_H

#include <stdexcept>

namespace tev {

// A fatal fault of the core itself (not a failure of the caller's input or of a
// server): it is thrown, never returned, and the module reports it as its dedicated
// internal-fault exception rather than as a ValueError.
class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tev

#endif  // TEV_CORE_INTERNAL_FAULT_H
