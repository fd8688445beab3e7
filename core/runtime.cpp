/*
 * Runs queued tasks on a fixed pool of threads that share one mutex-guarded queue and condition
 * variable. submit adds a task, work is each thread's loop, and stop sets the flag, wakes every
 * thread and joins them. Two thread-local pointers record which runtime is current on a thread and
 * which runtime owns it as a worker, so offload and for_each_task can run inline instead of
 * queueing onto a pool they belong to. shared builds one runtime per forked process on first use
 * behind double-checked locking.
 */
#include "core/runtime.h"

#include <pthread.h>

#include <atomic>
#include <system_error>

#include "core/error.h"
#include "core/fork_generation.h"
#include "core/thread_entry.h"

namespace tev::runtime {
namespace {

// Set by CurrentScope for its lifetime and by work for a worker's whole life; is_current and
// current read it.
thread_local Runtime* current_runtime = nullptr;
// Only work assigns this, so is_worker_thread is true solely on that runtime's own threads.
thread_local const Runtime* worker_of = nullptr;

// Each process has its own: a child made by fork() has none of its parent's workers.
struct SharedRuntime {
  std::atomic<Runtime*> runtime{nullptr};
  std::mutex creation;
};
fork::PerProcess<SharedRuntime> shared_runtimes;

}  // namespace

// Keeps the previous value so that nested scopes restore the outer runtime when each ends.
Runtime::CurrentScope::CurrentScope(Runtime* runtime) : previous_(current_runtime) {
  current_runtime = runtime;
}

Runtime::CurrentScope::~CurrentScope() { current_runtime = previous_; }

Result<std::unique_ptr<Runtime>, std::string> Runtime::create(size_t workers) {
  std::unique_ptr<Runtime> runtime(new Runtime());
  // hardware_concurrency may report 0, and a caller may pass 0; either way one worker is started.
  if (workers == 0) workers = 1;
  try {
    runtime->workers_.reserve(workers);
    for (size_t i = 0; i < workers; ++i) runtime->workers_.emplace_back(&Runtime::work, runtime.get(), i);
  } catch (const std::system_error& error) {
    // Joins only the threads already pushed into workers_, then empties the vector.
    runtime->stop();
    return fail(IoError::from_errno(error.code().value()).to_string());
  }
  return runtime;
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool Runtime::is_worker_thread() const { return worker_of == this; }

void Runtime::FanOut::drain() {
  // fetch_add hands out each index exactly once: with count 3, calls return 0, 1 and 2, and the
  // next returns 3 and ends the loop, as does every later one.
  for (size_t i; (i = next.fetch_add(1)) < count;) {
    try {
      task(i);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
    // Only the thread that finishes the last index notifies, and it does so under the mutex, so
    // the waiter cannot check finished and then miss the wake-up.
    if (finished.fetch_add(1) + 1 == count) {
      std::lock_guard lock(mutex);
      all_finished.notify_all();
    }
  }
}

void Runtime::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void Runtime::work(size_t index) {
  thread_entry::prepare();
  std::string name = "tev-rt-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  worker_of = this;
  current_runtime = this;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // After stop, a worker keeps taking queued tasks and returns only once the queue is empty.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

Result<Runtime*, std::string> shared() {
  SharedRuntime& shared_runtime = shared_runtimes.get();
  // The acquire pairs with the release store below, so a thread that sees the pointer also sees a
  // fully built runtime.
  if (Runtime* runtime = shared_runtime.runtime.load(std::memory_order_acquire)) return runtime;
  std::lock_guard lock(shared_runtime.creation);
  // Checked again under the lock, because a concurrent first caller may have finished creating it
  // while this one waited.
  if (Runtime* runtime = shared_runtime.runtime.load(std::memory_order_relaxed)) return runtime;
  auto created = Runtime::create(std::thread::hardware_concurrency());
  if (!created.ok()) return fail("cannot create the SDK's asynchronous runtime: " + created.error());
  // Released and never deleted, so the runtime lasts until the process ends.
  Runtime* runtime = created->release();
  shared_runtime.runtime.store(runtime, std::memory_order_release);
  return runtime;
}

bool is_current() { return current_runtime != nullptr; }

Runtime* current() { return current_runtime; }

}  // namespace tev::runtime
