#ifndef TEV_CORE_ONCE_CELL_H
#define TEV_CORE_ONCE_CELL_H

#include <memory>
#include <mutex>
#include <string>

#include "core/fork_generation.h"
#include "core/result.h"

namespace tev {

// A value made by the first caller in a process and kept for the life of that process,
// or the text of why making it failed, kept just as long: a failure is never retried.
// Concurrent first callers wait for the one that makes it. The value is never destroyed,
// so it can be used from any thread until the process ends. A child made by fork() makes
// its own on first use, as a fresh process would, and leaves the parent's alone.
template <class T>
class OnceCell {
 public:
  // `make()` returns Result<std::unique_ptr<T>, std::string>.
  template <class Make>
  Result<T*, std::string> get(Make&& make) {
    State& state = states_.get();
    std::call_once(state.once, [&] {
      auto made = make();
      if (made.ok()) {
        state.value = std::move(made).value().release();
      } else {
        state.error = std::move(made).error();
      }
    });
    if (state.value == nullptr) return fail(state.error);
    return state.value;
  }

 private:
  struct State {
    std::once_flag once;
    T* value = nullptr;
    std::string error;
  };
  fork::PerProcess<State> states_;
};

}  // namespace tev

#endif  // TEV_CORE_ONCE_CELL_H
