#ifndef TEV_CORE_ONCE_CELL_H
#define TEV_CORE_ONCE_CELL_H

#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"

namespace tev {

// A value made by the first caller and kept for the life of the process, or the text of
// why making it failed, kept just as long: a failure is never retried. Concurrent first
// callers wait for the one that makes it. The value is never destroyed, so it can be used
// from any thread until the process ends.
template <class T>
class OnceCell {
 public:
  // `make()` returns Result<std::unique_ptr<T>, std::string>.
  template <class Make>
  Result<T*, std::string> get(Make&& make) {
    std::call_once(once_, [&] {
      auto made = make();
      if (made.ok()) {
        value_ = std::move(made).value().release();
      } else {
        error_ = std::move(made).error();
      }
    });
    if (value_ == nullptr) return fail(error_);
    return value_;
  }

 private:
  std::once_flag once_;
  T* value_ = nullptr;
  std::string error_;
};

}  // namespace tev

#endif  // TEV_CORE_ONCE_CELL_H
