#include "core/grpc_rest.h"

#include <grpc/grpc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/fork_generation.h"

namespace tev::grpc_rest {
namespace {

using Clock = std::chrono::steady_clock;

// Remote reads take milliseconds; a fork waits this long at most for the running ones.
constexpr auto kRestBound = std::chrono::seconds(10);

struct Census {
  std::mutex mutex;
  std::condition_variable changed;
  size_t living = 0;
  bool ever_opened = false;
  // Forks between their preparation and their end in the parent: glibc runs the
  // preparations of forks made by several threads at once side by side.
  size_t forks_pending = 0;
};
fork::PerProcess<Census> censuses;

// Set from the preparation of a fork until its end when gRPC did not come to rest. Each
// thread forks on its own, and the child handler runs in the thread that prepared, whose
// copy already exists there, so reading it allocates nothing.
thread_local bool forking_while_running = false;
// This process's gRPC was inherited from a parent that forked while it was running.
std::atomic<bool> inherited_running{false};

// The last channel shuts gRPC down, possibly on a thread of gRPC's own a moment later.
bool shut_down_before(Clock::time_point deadline) {
  while (grpc_is_initialized() != 0) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void before_fork() {
  const Clock::time_point deadline = Clock::now() + kRestBound;
  Census& census = censuses.get();
  std::unique_lock lock(census.mutex);
  ++census.forks_pending;
  const bool closed = census.changed.wait_until(lock, deadline, [&census] { return census.living == 0; });
  const bool used = census.ever_opened;
  lock.unlock();
  forking_while_running = !closed || (used && !shut_down_before(deadline));
}

void after_fork_in_parent() {
  forking_while_running = false;
  Census& census = censuses.get();
  {
    std::lock_guard lock(census.mutex);
    --census.forks_pending;
  }
  census.changed.notify_all();
}

// Only marks the state: the child's census is a fresh one of its own.
void after_fork_in_child() {
  if (forking_while_running) inherited_running.store(true, std::memory_order_relaxed);
}

const bool registered = pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;

// The channel's handle: its last copy closes the channel and then leaves the census.
struct Counted {
  Census* census;
  std::shared_ptr<grpc::Channel> channel;

  explicit Counted(Census* census) : census(census) {}
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  ~Counted() {
    channel.reset();
    {
      std::lock_guard lock(census->mutex);
      --census->living;
    }
    census->changed.notify_all();
  }
};

}  // namespace

TevResult<std::shared_ptr<grpc::Channel>> open_counted(const std::function<std::shared_ptr<grpc::Channel>()>& open) {
  if (inherited_running.load(std::memory_order_relaxed)) {
    return fail(TevError::grpc("the remote client cannot work in a process forked while a remote read was running"));
  }
  Census& census = censuses.get();
  {
    std::unique_lock lock(census.mutex);
    census.changed.wait(lock, [&census] { return census.forks_pending == 0; });
    ++census.living;
    census.ever_opened = true;
  }
  auto counted = std::make_shared<Counted>(&census);
  counted->channel = open();
  return std::shared_ptr<grpc::Channel>(counted, counted->channel.get());
}

}  // namespace tev::grpc_rest
