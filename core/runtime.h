#ifndef TEV_CORE_RUNTIME_H
#define TEV_CORE_RUNTIME_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

// The process-wide worker pool that the operations run without the Python interpreter
// lock (media ingestion, presigning) are driven on. An operation is driven from the
// calling thread (`Runtime::run`); its blocking input and output go to the workers
// (`offload`), so many callers share a bounded number of threads for their I/O.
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

  bool is_worker_thread() const;

 private:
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
// next one.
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
