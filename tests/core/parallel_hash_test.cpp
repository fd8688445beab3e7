#include "core/parallel_hash.h"

#include <gtest/gtest.h>

#include <random>

namespace tev {
namespace {

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(static_cast<unsigned>(size));
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Every split of the tree: one chunk and one byte, whole chunks only, odd node counts at
// each level, partial final blocks, and the edges of the per-thread task size.
TEST(ParallelHash, EqualsTheSequentialHashForEverySize) {
  auto runtime = runtime::Runtime::create(3);
  ASSERT_TRUE(runtime.ok());
  std::vector<size_t> sizes = {0,          1,          1024,       1025,          1088,          2048,
                               2049,       3 * 1024,   5 * 1024 + 1, 7 * 1024 - 1, 8 * 1024,   9 * 1024 + 64,
                               512 * 1024, 512 * 1024 + 1, 513 * 1024 + 1000, (1 << 20) + 17,
                               4096 * 1024 * 2 + 1024 * 3 + 5};
  std::mt19937 random(7);
  for (int i = 0; i < 20; ++i) sizes.push_back(1025 + random() % (3 << 20));
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    auto data = pattern(size);
    EXPECT_EQ(parallel_content_hash(data, **runtime, 0), ContentHash::from_bytes(data.data(), data.size()));
  }
}

TEST(ParallelHash, OnAWorkerAndWithoutARuntime) {
  auto runtime = runtime::Runtime::create(2);
  ASSERT_TRUE(runtime.ok());
  auto data = pattern((3 << 20) + 99);
  ContentHash expected = ContentHash::from_bytes(data.data(), data.size());
  EXPECT_EQ(content_hash_on_current_runtime(data), expected);
  EXPECT_EQ((*runtime)->run([&] { return content_hash_on_current_runtime(data); }), expected);
  EXPECT_EQ((*runtime)->run([&] { return runtime::offload([&] { return content_hash_on_current_runtime(data); }); }),
            expected);
}

}  // namespace
}  // namespace tev
