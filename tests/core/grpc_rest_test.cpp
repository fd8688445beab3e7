#include "core/grpc_rest.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tev::grpc_rest {
namespace {

using Clock = std::chrono::steady_clock;

// Channels are only counted here: the census does not look inside them.
std::shared_ptr<grpc::Channel> no_channel() { return nullptr; }

// A fork made by a thread that sets this pauses between the core's preparation and the
// fork itself, the moment at which another thread's fork can run from start to end.
thread_local bool pause_after_preparing = false;
std::atomic<bool> prepared_and_paused{false};
std::atomic<Clock::time_point> pause_ended;

void pause_if_asked() {
  if (!pause_after_preparing) return;
  prepared_and_paused = true;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  pause_ended = Clock::now();
}

// Prepare handlers run in the reverse order of registration, so this one, registered
// before any static initialiser of the core, runs after the core's.
__attribute__((constructor(101))) void register_pause() { pthread_atfork(&pause_if_asked, nullptr, nullptr); }

struct Forked {
  int status;                // the child's: 0 opened, 1 refused with the expected error
  Clock::duration forking;   // how long the fork itself took in the parent
  Clock::time_point forked;  // when it returned there
};

// Forks a child that opens a channel.
Forked fork_and_open() {
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    auto opened = open_counted(no_channel);
    if (opened.ok()) ::_exit(0);
    const bool expected = opened.error().message() ==
                          "gRPC error: the remote client cannot work in a process forked while a remote read was running";
    ::_exit(expected ? 1 : 2);
  }
  const Clock::time_point forked = Clock::now();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, forked - start, forked};
}

TEST(GrpcRest, AForkWaitsUntilTheLivingChannelsAreGone) {
  auto opened = open_counted(no_channel);
  ASSERT_TRUE(opened.ok());
  Clock::time_point dropping;
  std::thread dropper([channel = std::move(opened).value(), &dropping]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dropping = Clock::now();
    channel.reset();
  });
  const auto [status, forking, forked] = fork_and_open();
  dropper.join();
  EXPECT_EQ(status, 0);
  EXPECT_GT(forked, dropping);
  EXPECT_LT(forking, std::chrono::seconds(5));
  EXPECT_TRUE(open_counted(no_channel).ok());
}

TEST(GrpcRest, AForkWithoutChannelsDoesNotWait) {
  const auto [status, forking, forked] = fork_and_open();
  EXPECT_EQ(status, 0);
  EXPECT_LT(forking, std::chrono::seconds(1));
}

TEST(GrpcRest, AChildForkedWhileAChannelOutlivedTheWaitRefusesRemoteReads) {
  auto held = open_counted(no_channel);
  ASSERT_TRUE(held.ok());
  const auto [status, forking, forked] = fork_and_open();
  EXPECT_EQ(status, 1);
  EXPECT_GE(forking, std::chrono::seconds(9));
  // The parent itself goes on opening channels.
  EXPECT_TRUE(open_counted(no_channel).ok());
}

TEST(GrpcRest, ForksMadeAtOnceKeepChannelsClosedUntilTheLastAndEachChildKnowsItsOwnFork) {
  auto held = open_counted(no_channel);
  ASSERT_TRUE(held.ok());
  // This fork's preparation outlives the wait with a channel open, then it pauses.
  int slow_status = -1;
  std::thread slow([&] {
    pause_after_preparing = true;
    slow_status = fork_and_open().status;
  });
  while (!prepared_and_paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Meanwhile the channel closes and a second fork runs from start to end.
  held.value().reset();
  EXPECT_EQ(fork_and_open().status, 0);
  ASSERT_TRUE(open_counted(no_channel).ok());
  const Clock::time_point opened = Clock::now();
  slow.join();
  EXPECT_EQ(slow_status, 1);
  EXPECT_GT(opened, pause_ended.load());
}

}  // namespace
}  // namespace tev::grpc_rest
