/*
 * Tests the Runtime worker pool: run executes a job on the calling thread with that runtime
 * current, offload moves work to a worker or runs it inline when no runtime is current or every
 * worker is occupied, and for_each_task runs each index once and rethrows only after all tasks
 * end. The thread's current runtime must be cleared when run returns or throws, and shared() hands
 * out one process-wide runtime.
 */
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/core/support/arrivals.h"

namespace tev::runtime {
namespace {

TEST(Runtime, RunDrivesTheJobOnTheCallingThreadWithTheRuntimeCurrent) {
  auto runtime = Runtime::create(2);
  ASSERT_TRUE(runtime.ok());
  EXPECT_FALSE(is_current());
  std::thread::id caller = std::this_thread::get_id();
  // run returns the job's value and clears the current runtime afterwards.
  int result = (*runtime)->run([&] {
    EXPECT_TRUE(is_current());
    EXPECT_EQ(current(), runtime->get());
    EXPECT_EQ(std::this_thread::get_id(), caller);
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(is_current());
}

TEST(Runtime, OffloadRunsOnAWorkerWhoseRuntimeIsCurrent) {
  auto runtime = Runtime::create(2);
  ASSERT_TRUE(runtime.ok());
  Runtime* pool = runtime->get();
  std::thread::id caller = std::this_thread::get_id();
  pool->run([&] {
    // The worker reports its thread, its current runtime and whether the pool counts it as a
    // worker, returned together as a tuple.
    auto [worker, worker_current, on_worker] = offload([&] {
      return std::tuple(std::this_thread::get_id(), current(), pool->is_worker_thread());
    });
    EXPECT_NE(worker, caller);
    EXPECT_EQ(worker_current, pool);
    EXPECT_TRUE(on_worker);
  });
}

TEST(Runtime, OffloadWithoutACurrentRuntimeRunsInline) {
  std::thread::id caller = std::this_thread::get_id();
  // Outside run nothing is current, so offload runs on the caller's thread.
  EXPECT_EQ(offload([] { return std::this_thread::get_id(); }), caller);
}

// Every worker blocked in an offload that offloads again would deadlock if the inner
// call queued behind them; it runs inline instead.
TEST(Runtime, NestedOffloadOnAFullPoolCompletes) {
  auto runtime = Runtime::create(1);
  ASSERT_TRUE(runtime.ok());
  Runtime* pool = runtime->get();
  // With one worker, the outer offload takes it and the inner offload must run inline on that
  // worker; 7 + 1 gives 8.
  int value = pool->run([&] { return offload([&] { return offload([] { return 7; }) + 1; }); });
  EXPECT_EQ(value, 8);
}

TEST(Runtime, ExceptionsPassThroughAndRestoreTheThreadState) {
  auto runtime = Runtime::create(1);
  ASSERT_TRUE(runtime.ok());
  Runtime* pool = runtime->get();
  // The exception leaves offload and then run, and run must still clear the current runtime.
  EXPECT_THROW(pool->run([&] { return offload([]() -> int { throw std::runtime_error("fault"); }); }),
               std::runtime_error);
  EXPECT_FALSE(is_current());
}

TEST(Runtime, ManyCallersShareTheWorkers) {
  auto runtime = Runtime::create(3);
  ASSERT_TRUE(runtime.ok());
  Runtime* pool = runtime->get();
  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      // Eight callers each add their index 100 times, so the total is 100 × 28 = 2800.
      for (int j = 0; j < 100; ++j) total += pool->run([&] { return offload([&] { return i; }); });
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(total.load(), 100 * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7));
}

TEST(Runtime, ForEachTaskRunsEveryIndexOnce) {
  auto runtime = Runtime::create(3);
  ASSERT_TRUE(runtime.ok());
  Runtime* pool = runtime->get();
  // Counts cover no tasks, one task, fewer and more tasks than the caller plus three workers, and
  // many times more.
  for (size_t count : {0, 1, 2, 7, 1000}) {
    SCOPED_TRACE(count);
    // Atomics because tasks run on several threads at once.
    std::vector<std::atomic<int>> runs(count);
    pool->for_each_task(count, [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1);
  }
}

TEST(Runtime, ForEachTaskRethrowsAfterAllFinished) {
  auto runtime = Runtime::create(2);
  ASSERT_TRUE(runtime.ok());
  // The first three tasks meet, so the caller and both workers take part; indices are
  // taken in order, so task 10 is under way before any later one, and every later task
  // ends only after task 10 has failed.
  testing::Arrivals begun;
  testing::Arrivals failing;
  std::atomic<int> finished{0};
  EXPECT_THROW((*runtime)->for_each_task(50,
                                         [&](size_t i) {
                                           // A wait that returns false ends the task uncounted, so
                                           // finished falls short and the test fails instead of
                                           // hanging.
                                           if (i < 3 && !begun.arrive_and_wait_for(3)) return;
                                           if (i == 10) {
                                             failing.arrive();
                                             throw std::runtime_error("task fault");
                                           }
                                           if (i > 10 && !failing.wait_for(1)) return;
                                           ++finished;
                                         }),
               std::runtime_error);
  // All 49 tasks other than task 10 finished, so the exception is rethrown only after the rest
  // completed.
  EXPECT_EQ(finished.load(), 49);
}

// A fan-out from a worker must not wait for the pool it occupies.
TEST(Runtime, ForEachTaskOnAFullPoolCompletes) {
  auto runtime = Runtime::create(1);
  ASSERT_TRUE(runtime.ok());
  Runtime* pool = runtime->get();
  std::atomic<int> total{0};
  // The fan-out starts on the pool's only worker, so it must progress with no free worker; 0 + 1 +
  // … + 9 = 45.
  pool->run([&] { offload([&] { pool->for_each_task(10, [&](size_t i) { total += static_cast<int>(i); }); }); });
  EXPECT_EQ(total.load(), 45);
}

TEST(Runtime, SharedIsCreatedOnceWithOneWorkerPerProcessor) {
  auto first = shared();
  ASSERT_TRUE(first.ok());
  auto second = shared();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  // hardware_concurrency may return 0, so at least one worker is expected.
  size_t processors = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ((*first)->worker_count(), processors);
}

}  // namespace
}  // namespace tev::runtime
