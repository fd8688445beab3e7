#ifndef TEV_CORE_FORK_GENERATION_H
#define TEV_CORE_FORK_GENERATION_H

#include <atomic>
#include <cstdint>

namespace tev::fork {

// Counts the fork() calls between the first process that loaded the core and this one:
// state made under a smaller number was made by an ancestor, whose threads did not
// follow into this process.
uint64_t generation();

// State of which each process has its own. The first use in a process made by fork()
// makes a fresh one; the ancestor's is left exactly as the fork left it, never used and
// never destroyed, because its threads, locks and connections belong to the ancestor
// (a lock held by one of its threads at the fork stays held for ever here).
template <class State>
class PerProcess {
 public:
  constexpr PerProcess() = default;
  PerProcess(const PerProcess&) = delete;
  PerProcess& operator=(const PerProcess&) = delete;

  State& get() {
    return get([](const State&) { return false; });
  }

  // As `get`, except that an ancestor's state for which `inheritable(state)` holds is kept:
  // the caller knows it owns nothing that the fork left behind.
  template <class Inheritable>
  State& get(Inheritable inheritable) {
    const uint64_t now = generation();
    Slot* slot = slot_.load(std::memory_order_acquire);
    while (slot == nullptr || (slot->generation != now && !inheritable(slot->state))) {
      auto* fresh = new Slot{now, {}};
      if (slot_.compare_exchange_weak(slot, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return fresh->state;
      }
      delete fresh;
    }
    return slot->state;
  }

 private:
  struct Slot {
    uint64_t generation;
    State state;
  };
  std::atomic<Slot*> slot_{nullptr};
};

}  // namespace tev::fork

#endif  // TEV_CORE_FORK_GENERATION_H
