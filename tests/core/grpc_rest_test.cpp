#include "core/grpc_rest.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/core/support/arrivals.h"

namespace tev::grpc_rest {
namespace {

using testing::Arrivals;

// Channels are only counted here: the census does not look inside them.
std::shared_ptr<grpc::Channel> no_channel() { return nullptr; }

// Prepare handlers run in the reverse order of registration, parent handlers in the
// order of registration. Handlers registered before any static initialiser of the core
// therefore run after its preparation and before its parent side; one registered while
// a test runs prepares before the core does.

// A fork made by a thread that points this at a pause stops between the core's preparation
// and the fork itself, the moment at which another thread's fork can run from start to
// end, until the test releases it.
struct Pause {
  Arrivals paused;
  Arrivals released;
  // Set on the paused fork's parent side, before the core's parent side ends the fork.
  std::atomic<bool> ending{false};
};
thread_local Pause* pause_after_preparing = nullptr;

void pause_if_asked() {
  if (Pause* pause = pause_after_preparing) {
    pause->paused.arrive();
    pause->released.wait_for(1);
  }
}

void note_paused_fork_ending() {
  if (Pause* pause = pause_after_preparing) pause->ending = true;
}

__attribute__((constructor(101))) void register_pause() {
  pthread_atfork(&pause_if_asked, &note_paused_fork_ending, nullptr);
}

// Told of every fork as it begins, before the core prepares it.
std::atomic<Arrivals*> fork_beginnings{nullptr};

void tell_fork_beginning() {
  if (Arrivals* watcher = fork_beginnings.load()) watcher->arrive();
}

void watch_fork_beginnings(Arrivals* watcher) {
  static const bool registered = pthread_atfork(&tell_fork_beginning, nullptr, nullptr) == 0;
  EXPECT_TRUE(registered);
  fork_beginnings = watcher;
}

// Forks a child that opens a channel and returns its exit status: 0 when it opened, 1
// when it was refused with the expected error. `in_parent` runs in the parent as soon as
// the fork has returned there.
int fork_and_open(const std::function<void()>& in_parent = [] {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(testing::kHangBound.count()));
    auto opened = open_counted(no_channel);
    if (opened.ok()) ::_exit(0);
    const bool expected = opened.error().message() ==
                          "gRPC error: the remote client cannot work in a process forked while a remote read was running";
    ::_exit(expected ? 1 : 2);
  }
  in_parent();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GrpcRest, AForkWaitsUntilTheLivingChannelsAreGone) {
  auto opened = open_counted(no_channel);
  ASSERT_TRUE(opened.ok());
  // The channel is dropped only once the fork has begun, so the fork starts while it lives.
  Arrivals beginnings;
  watch_fork_beginnings(&beginnings);
  std::atomic<bool> dropping{false};
  std::thread dropper([channel = std::move(opened).value(), &beginnings, &dropping]() mutable {
    beginnings.wait_for(1);
    dropping = true;
    channel.reset();
  });
  bool dropping_when_forked = false;
  const int status = fork_and_open([&] { dropping_when_forked = dropping.load(); });
  watch_fork_beginnings(nullptr);
  dropper.join();
  // The child works, so the fork was made at rest, after the channel had gone.
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dropping_when_forked);
  EXPECT_TRUE(open_counted(no_channel).ok());
}

TEST(GrpcRest, AForkWithoutChannelsIsMadeAtRest) { EXPECT_EQ(fork_and_open(), 0); }

TEST(GrpcRest, AChildForkedWhileAChannelOutlivedTheWaitRefusesRemoteReads) {
  auto held = open_counted(no_channel);
  ASSERT_TRUE(held.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fork_and_open(), 1);
  // The fork gave up only after its bound of ten seconds: a slow machine waits longer, never shorter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  // The parent itself goes on opening channels.
  EXPECT_TRUE(open_counted(no_channel).ok());
}

TEST(GrpcRest, ForksMadeAtOnceKeepChannelsClosedUntilTheLastAndEachChildKnowsItsOwnFork) {
  auto held = open_counted(no_channel);
  ASSERT_TRUE(held.ok());
  // This fork's preparation outlives the wait with a channel open, then it pauses.
  Pause pause;
  int slow_status = -1;
  std::thread slow([&] {
    pause_after_preparing = &pause;
    slow_status = fork_and_open();
  });
  const bool slow_paused = pause.paused.wait_for(1);
  // Meanwhile the channel closes and a second fork runs from start to end.
  held.value().reset();
  EXPECT_EQ(fork_and_open(), 0);
  // A channel opened now must wait for the end of the paused fork, which goes on.
  pause.released.arrive();
  bool opened_after_the_paused_fork = false;
  EXPECT_TRUE(open_counted([&] {
                opened_after_the_paused_fork = pause.ending.load();
                return no_channel();
              }).ok());
  slow.join();
  EXPECT_TRUE(slow_paused);
  EXPECT_EQ(slow_status, 1);
  EXPECT_TRUE(opened_after_the_paused_fork);
}

}  // namespace
}  // namespace tev::grpc_rest
