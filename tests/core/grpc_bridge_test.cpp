/*
 * Checks `block_on_grpc`, which runs an operation on a separate thread named "tev-grpc" and hands
 * back its TevResult to the blocked caller. Values and errors pass through unchanged, move-only
 * captures and results cross the threads, and nested and concurrent calls work. Any exception
 * other than std::bad_alloc becomes a Grpc error with fixed text that leaves out the exception's
 * own message. std::bad_alloc is rethrown to the caller, and the bridge stays usable after either.
 */
#include "core/grpc_bridge.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/core/support/arrivals.h"

namespace tev {
namespace {

std::string current_thread_name() {
  // The zeroed buffer gives an empty name if the lookup fails.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(BlockOnGrpc, RunsOnAFreshThreadNamedTevGrpc) {
  auto caller = std::this_thread::get_id();
  auto result = block_on_grpc([caller]() -> TevResult<std::string> {
    // Fails the test through the result if the operation ran on the calling thread.
    if (std::this_thread::get_id() == caller) return fail(TevError::other("ran on the caller's thread"));
    return current_thread_name();
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "tev-grpc");
}

TEST(BlockOnGrpc, ReturnsTheOperationsValueAndErrorUnchanged) {
  auto value = block_on_grpc([]() -> TevResult<int> { return 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);

  auto error = block_on_grpc([]() -> TevResult<int> { return fail(TevError::ref_not_found("BranchGet: gone")); });
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().kind(), TevErrorKind::RefNotFound);
  EXPECT_EQ(error.error().message(), "ref not found: 'BranchGet: gone'");
}

TEST(BlockOnGrpc, MovesTheOperationAndItsResultAcrossThreads) {
  auto owned = std::make_unique<std::string>("moved in");
  // The capture and the result are both move-only, so the call must move them across threads, not
  // copy them.
  auto result = block_on_grpc([owned = std::move(owned)]() -> TevResult<std::unique_ptr<std::string>> {
    return std::make_unique<std::string>(*owned + " and out");
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(**result, "moved in and out");
}

TEST(BlockOnGrpc, ContainsEveryFaultWithoutItsText) {
  // The message must not carry "secret detail". Every fault gets the same fixed text.
  auto standard = block_on_grpc([]() -> TevResult<int> { throw std::runtime_error("secret detail"); });
  ASSERT_FALSE(standard.ok());
  EXPECT_EQ(standard.error().kind(), TevErrorKind::Grpc);
  EXPECT_EQ(standard.error().message(), "gRPC error: gRPC thread panicked: Any { .. }");

  // A thrown non-exception value is contained the same way.
  auto foreign = block_on_grpc([]() -> TevResult<int> { throw 42; });
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message(), "gRPC error: gRPC thread panicked: Any { .. }");

  auto after = block_on_grpc([]() -> TevResult<int> { return 1; });
  EXPECT_TRUE(after.ok()) << "a fault leaves the bridge usable";
}

// Running out of memory is no fault of the operation: the caller sees it as such.
TEST(BlockOnGrpc, RunningOutOfMemoryReachesTheCaller) {
  // std::bad_alloc is the one exception passed on to the caller rather than turned into a Grpc
  // error.
  EXPECT_THROW(block_on_grpc([]() -> TevResult<int> { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(block_on_grpc([]() -> TevResult<int> { return 1; }).ok());
}

TEST(BlockOnGrpc, CanBeCalledFromInsideARun) {
  auto result = block_on_grpc([]() -> TevResult<std::string> {
    // A nested call made from the bridge thread also completes and runs on a thread named
    // "tev-grpc".
    auto inner = block_on_grpc([]() -> TevResult<std::string> { return current_thread_name(); });
    if (!inner.ok()) return inner;
    return "outer:" + *inner;
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "outer:tev-grpc");
}

TEST(BlockOnGrpc, ConcurrentRunsEachGetTheirOwnResult) {
  constexpr int kRuns = 8;
  // Every run waits inside until all have come in: runs that queued behind one another
  // would never meet there.
  testing::Arrivals inside;
  // Each caller writes only its own slot, and the slots are read after every join.
  int results[kRuns] = {};
  std::thread callers[kRuns];
  for (int i = 0; i < kRuns; ++i) {
    callers[i] = std::thread([&, i] {
      auto result = block_on_grpc([&, i]() -> TevResult<int> {
        // If the eight runs never meet within the wait bound, the run returns an error and its
        // slot ends up -1.
        if (!inside.arrive_and_wait_for(kRuns)) return fail(TevError::other("the runs never met"));
        return i * 10;
      });
      results[i] = result.ok() ? *result : -1;
    });
  }
  for (auto& caller : callers) caller.join();
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(results[i], i * 10);
}

}  // namespace
}  // namespace tev
