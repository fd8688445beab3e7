#ifndef TEV_CORE_RUNTIME_H
#define TEV_CORE_RUNTIME_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

// Worker threads for the operations that run without the Python interpreter lock (media
// ingestion, presigning). An operation is driven from its calling thread (`Runtime::run`),
// which makes the runtime current there; its blocking input and output go to the workers
// (`offload`) and large computations fan out over them (`for_each_task`).
namespace tev::runtime {

class Runtime {
 public:
  // Starts `workers` threads (at least one). Fails with the operating system's error
  // text when a thread cannot be started; threads already started are stopped again.
  static Result<std::unique_ptr<Runtime>, std::string> create(size_t workers);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  size_t worker_count() const { return workers_.size(); }

  // Runs `job` to completion on the calling thread with this runtime current there,
  // and returns its result. Exceptions pass through; the thread's previous state returns.
  template <class F>
  std::invoke_result_t<F&> run(F&& job);

  // Runs `job` on a worker while the caller waits, and returns its result. On one of
  // this runtime's own workers the job runs inline, so a busy pool cannot deadlock.
  template <class F>
  std::invoke_result_t<F&> offload(F&& job);

  // Runs task(0) .. task(count - 1), spread over the workers with the calling thread
  // taking part, and returns when all have finished. The caller never waits for a worker
  // to become free: whatever no worker has taken it runs itself. On a worker everything
  // runs inline. The first exception of a task is rethrown once all have finished.
  template <class F>
  void for_each_task(size_t count, F&& task);

  bool is_worker_thread() const;

 private:
  struct FanOut {
    std::function<void(size_t)> task;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    std::mutex mutex;
    std::condition_variable all_finished;
    std::exception_ptr failure;

    // Takes indices until none are left; a claimed index is always run to its end.
    void drain();
  };

  Runtime() = default;
  void submit(std::function<void()> task);
  void work(size_t index);
  void stop();

  class CurrentScope {
   public:
    explicit CurrentScope(Runtime* runtime);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

   private:
    Runtime* previous_;
  };

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The process-wide runtime with one worker per processor, created by the first caller
// (concurrent first callers wait for it) and never shut down. A failed creation is
// reported to that caller, with the operating system's error, and tried again by the
// next one. A child made by fork() creates its own on first use; the parent's, whose
// workers stayed in the parent, is never touched there.
Result<Runtime*, std::string> shared();

// True when a runtime is current on this thread: inside `Runtime::run`, or on a worker.
// Such a thread is driving the runtime and must not block waiting for it.
bool is_current();
Runtime* current();

// Blocking I/O of an operation: on the workers of the current runtime when the calling
// thread drives one, inline otherwise.
template <class F>
std::invoke_result_t<F&> offload(F&& job) {
  if (Runtime* runtime = current()) return runtime->offload(std::forward<F>(job));
  return job();
}

template <class F>
std::invoke_result_t<F&> Runtime::run(F&& job) {
  CurrentScope scope(this);
  return job();
}

template <class F>
void Runtime::for_each_task(size_t count, F&& task) {
  if (count <= 1 || is_worker_thread()) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  // Shared with the helpers, which may start only after every index has been taken: they
  // then find nothing to do and never touch `task` or the caller's data.
  auto fan_out = std::make_shared<FanOut>();
  fan_out->task = [&task](size_t i) { task(i); };
  fan_out->count = count;
  size_t helpers = std::min(count - 1, workers_.size());
  try {
    for (size_t h = 0; h < helpers; ++h) submit([fan_out] { fan_out->drain(); });
  } catch (const std::bad_alloc&) {
    // Fewer helpers: the caller takes what they would have, so that none that was queued
    // finds an index left once the caller's `task` has gone.
  }
  fan_out->drain();
  std::unique_lock lock(fan_out->mutex);
  fan_out->all_finished.wait(lock, [&] { return fan_out->finished.load() == count; });
  if (fan_out->failure) std::rethrow_exception(fan_out->failure);
}

template <class F>
std::invoke_result_t<F&> Runtime::offload(F&& job) {
  using R = std::invoke_result_t<F&>;
  if (is_worker_thread()) return job();
  auto task = std::make_shared<std::packaged_task<R()>>(
      [&job]() -> R { return job(); });
  std::future<R> outcome = task->get_future();
  submit([task] { (*task)(); });
  return outcome.get();
}

}  // namespace tev::runtime

#endif  // TEV_CORE_RUNTIME_H
