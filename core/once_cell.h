#ifndef TEV_CORE_ONCE_CELL_H
#define TEV_CORE_ONCE_CELL_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/fork_generation.h"
#include "core/result.h"

namespace tev {

// What a child made by fork() does with a cell its parent had filled.
enum class AfterFork {
  // Makes its own on first use, as a fresh process would: the value owns threads, locks
  // or connections that did not follow into the child.
  MakeAgain,
  // Keeps a value or failure that was settled before the fork: the value owns nothing the
  // fork left behind. One still being made at the fork is made again.
  KeepSettled,
};

// A value made by the first caller in a process and kept for the life of that process,
// or the text of why making it failed, kept just as long: a failure is never retried. An
// exception thrown by `make()` (running out of memory) is no failure: it reaches the
// caller, and the next caller makes the value again.
// Concurrent first callers wait for the one that makes it. The value is never destroyed,
// so it can be used from any thread until the process ends. The parent's cell is left
// alone in a child; `kAfterFork` says whether the child uses it.
template <class T, AfterFork kAfterFork = AfterFork::MakeAgain>
class OnceCell {
 public:
  // `make()` returns Result<std::unique_ptr<T>, std::string>.
  template <class Make>
  Result<T*, std::string> get(Make&& make) {
    State& state = kAfterFork == AfterFork::KeepSettled
                       ? states_.get([](const State& parent) { return parent.settled.load(std::memory_order_acquire); })
                       : states_.get();
    std::call_once(state.once, [&] {
      auto made = make();
      if (made.ok()) {
        state.value = std::move(made).value().release();
      } else {
        state.error = std::move(made).error();
      }
      state.settled.store(true, std::memory_order_release);
    });
    if (state.value == nullptr) return fail(state.error);
    return state.value;
  }

 private:
  struct State {
    std::once_flag once;
    std::atomic<bool> settled{false};
    T* value = nullptr;
    std::string error;
  };
  fork::PerProcess<State> states_;
};

}  // namespace tev

#endif  // TEV_CORE_ONCE_CELL_H
