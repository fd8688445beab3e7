#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/core/support/grpc_standin_demo.h"

namespace tev {
namespace {

using testing::ContentStore;
using testing::GrpcStandin;
using testing::StandinData;
using testing::StorageLayout;

constexpr size_t kMiB = 1024 * 1024;

std::string incompressible(size_t size) {
  std::mt19937_64 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A Mird server answers every storage call in one message of at most 4 MiB, so content
// that the stand-in is asked to store in a shape that would need a larger answer is
// refused when it is stored, not served as a reply no server sends.
TEST(StandinStore, RefusesShapesWhoseStorageAnswerExceedsTheMessageLimit) {
  const std::string four_mib = incompressible(4 * kMiB);
  struct ShapeCase {
    const char* name;
    std::string content;
    StorageLayout layout;
  };
  const ShapeCase refused[] = {
      {"a raw leaf of 4 MiB", four_mib, {StorageLayout::Kind::Raw}},
      {"a zstd leaf that does not shrink", four_mib, {StorageLayout::Kind::Zstd}},
      {"a legacy zstd leaf of 4 MiB", four_mib, {StorageLayout::Kind::LegacyZstd}},
      {"fragmented leaves of 4 MiB", four_mib + "tail", {StorageLayout::Kind::Fragmented, 4 * kMiB}},
      {"one root over more references than fit", std::string(110'000, 'r'), {StorageLayout::Kind::Fragmented, 1}},
  };
  for (const ShapeCase& c : refused) {
    SCOPED_TRACE(c.name);
    ContentStore store;
    EXPECT_THROW(store.store(c.content, c.layout), std::runtime_error);
  }
}

TEST(StandinStore, LargeContentCutIntoLeavesThatFitIsServed) {
  const std::string content = incompressible(5 * kMiB + 3);
  StandinData data{{}, ContentStore()};
  auto root = data.store.store(content, {StorageLayout::Kind::Fragmented, kMiB, 2});
  GrpcStandin standin(std::move(data));
  auto read = testing::client_for(standin).read_storage_content(root);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->view(), content);
}

}  // namespace
}  // namespace tev
