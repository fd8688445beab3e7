#include "core/fork_generation.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "core/file_io.h"
#include "core/once_cell.h"
#include "core/runtime.h"
#include "tests/core/support/arrivals.h"
#include "tests/core/support/in_child.h"

namespace tev::fork {
namespace {

using testing::Arrivals;
using testing::in_child;

struct Counter {
  std::mutex mutex;
  int value = 0;
};

TEST(PerProcess, AChildGetsItsOwnStateAndTheParentKeepsItsOwn) {
  static PerProcess<Counter> counters;
  Counter& parent = counters.get();
  parent.value = 7;
  EXPECT_EQ(&counters.get(), &parent);
  const uint64_t before = generation();
  EXPECT_EQ(in_child([&] {
              Counter& child = counters.get();
              return generation() == before + 1 && &child != &parent && child.value == 0 &&
                     &counters.get() == &child && parent.value == 7;
            }),
            0);
  EXPECT_EQ(generation(), before);
  EXPECT_EQ(&counters.get(), &parent);
}

TEST(PerProcess, AChildDoesNotWaitForALockThatAParentThreadHeldAtTheFork) {
  static PerProcess<Counter> counters;
  Counter& parent = counters.get();
  Arrivals held;
  Arrivals forked;
  std::thread holder([&] {
    std::lock_guard lock(parent.mutex);
    held.arrive();
    forked.wait_for(1);
  });
  EXPECT_TRUE(held.wait_for(1));
  const int status = in_child([&] {
    Counter& child = counters.get();
    std::lock_guard lock(child.mutex);
    return ++child.value == 1;
  });
  forked.arrive();
  holder.join();
  EXPECT_EQ(status, 0);
}

TEST(PerProcess, AnInheritableStateCarriesOverAndAnotherIsMadeAgain) {
  struct Setting {
    std::atomic<bool> settled{false};
  };
  static PerProcess<Setting> settings;
  const auto settled = [](const Setting& setting) { return setting.settled.load(); };
  Setting& parent = settings.get(settled);
  EXPECT_EQ(in_child([&] { return &settings.get(settled) != &parent; }), 0);
  parent.settled = true;
  EXPECT_EQ(in_child([&] { return &settings.get(settled) == &parent; }), 0);
}

TEST(OnceCell, AChildMakesItsOwnValue) {
  static OnceCell<int> cell;
  int made = 0;
  const auto make = [&made]() -> Result<std::unique_ptr<int>, std::string> { return std::make_unique<int>(++made); };
  auto parent = cell.get(make);
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(in_child([&] {
              auto child = cell.get(make);
              return child.ok() && *child != *parent && **child == 2 && **parent == 1;
            }),
            0);
  EXPECT_EQ(*cell.get(make), *parent);
  EXPECT_EQ(made, 1);
}

TEST(OnceCell, AChildDoesNotWaitForAValueThatAParentThreadWasMakingAtTheFork) {
  static OnceCell<int> cell;
  Arrivals making;
  Arrivals forked;
  std::thread maker([&] {
    (void)cell.get([&]() -> Result<std::unique_ptr<int>, std::string> {
      making.arrive();
      forked.wait_for(1);
      return std::make_unique<int>(1);
    });
  });
  EXPECT_TRUE(making.wait_for(1));
  const int status = in_child([&] {
    auto child = cell.get([]() -> Result<std::unique_ptr<int>, std::string> { return std::make_unique<int>(2); });
    return child.ok() && **child == 2;
  });
  forked.arrive();
  maker.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(**cell.get([]() -> Result<std::unique_ptr<int>, std::string> { return std::make_unique<int>(3); }), 1);
}

// True once every worker of `runtime` has met the calling thread in a task of its own, so
// that each is past its start; false when the hang bound ran out first.
bool workers_running(runtime::Runtime& runtime) {
  const size_t threads = runtime.worker_count() + 1;
  Arrivals met;
  std::atomic<bool> all_met{true};
  // Each task waits for all the others, so no thread can take a second one: the caller and
  // every worker hold one each.
  runtime.for_each_task(threads, [&](size_t) {
    if (!met.arrive_and_wait_for(threads)) all_met = false;
  });
  return all_met;
}

TEST(SharedRuntime, AChildRunsWorkOnWorkersOfItsOwn) {
  auto parent = runtime::shared();
  ASSERT_TRUE(parent.ok());
  // The workers are past their start before the fork: clang 14's address sanitizer does not
  // take its allocator's lock around a fork, and a worker starting at that moment may hold
  // it, which would leave the child waiting for it for ever.
  ASSERT_TRUE(workers_running(**parent));
  EXPECT_EQ(in_child([&] {
              auto child = runtime::shared();
              if (!child.ok() || *child == *parent) return false;
              std::atomic<size_t> done{0};
              (*child)->run([&] {
                runtime::offload([&] { ++done; });
                (*child)->for_each_task(64, [&](size_t) { ++done; });
              });
              return done == 65 && runtime::shared().value() == *child;
            }),
            0);
  EXPECT_EQ(runtime::shared().value(), *parent);
}

TEST(RandomSuffix, AChildDoesNotRepeatItsParentsNames) {
  (void)file_io::random_suffix();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string suffix = file_io::random_suffix();
    ::_exit(::write(pipe_ends[1], suffix.data(), suffix.size()) == static_cast<ssize_t>(suffix.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  char child[16] = {};
  const ssize_t length = ::read(pipe_ends[0], child, sizeof child);
  ::close(pipe_ends[0]);
  ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(length, 6);
  EXPECT_NE(std::string(child, 6), file_io::random_suffix());
}

}  // namespace
}  // namespace tev::fork
