#include "core/call_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/kept_text.h"
#include "core/manifest.h"
#include "tests/core/support/in_child.h"

namespace tev {
namespace {

using Bytes = std::vector<unsigned char, CallAllocator<unsigned char>>;

constexpr size_t kBlock = 1 << 20;

// The address a fresh scope hands out for one block of kBlock bytes, filled with `fill`.
const unsigned char* block_in_a_scope(unsigned char fill) {
  CallScope scope;
  Bytes bytes(kBlock, fill);
  return bytes.data();
}

TEST(CallArena, RepeatedScopesReuseTheSameStorage) {
  const unsigned char* first = block_in_a_scope(1);
  EXPECT_EQ(block_in_a_scope(2), first);
  EXPECT_EQ(block_in_a_scope(3), first);
}

TEST(CallArena, NestedScopesKeepTheOuterScopesMemoryUntilTheOutermostCloses) {
  CallScope outer;
  Bytes a(kBlock, 1);
  {
    CallScope inner;
    Bytes b(kBlock, 2);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned char c) { return c == 1; }));
  }
  Bytes c(kBlock, 3);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned char c) { return c == 1; }));
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](unsigned char c) { return c == 3; }));
}

TEST(CallArena, WhatDoesNotFitTheRegionComesFromTheHeap) {
  CallScope scope;
  Bytes small(kBlock, 1);
  Bytes huge(call_arena::kRegionBytes, 2);
  Bytes after(kBlock, 3);
  EXPECT_EQ(huge.front(), 2);
  EXPECT_EQ(huge.back(), 2);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](unsigned char c) { return c == 1; }));
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](unsigned char c) { return c == 3; }));
}

TEST(CallArena, MemoryMadeOutsideAScopeIsFreedInsideOne) {
  Bytes outside(kBlock, 1);
  CallScope scope;
  Bytes inside(kBlock, 2);
  outside = Bytes();
  inside.assign(2 * kBlock, 3);
  EXPECT_EQ(inside.size(), 2 * kBlock);
}

TEST(CallArena, AThreadThatEndsGivesItsRegionBack) {
  const size_t before = call_arena::reserved_regions();
  size_t during = 0;
  std::thread([&] {
    CallScope scope;
    Bytes bytes(kBlock, 1);
    during = call_arena::reserved_regions();
  }).join();
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(call_arena::reserved_regions(), before);
}

TEST(CallArena, AForkedChildWritesItsOwnCopyOfTheRegion) {
  const unsigned char* block = block_in_a_scope(1);
  EXPECT_EQ(testing::in_child([&] {
              CallScope scope;
              Bytes bytes(kBlock, 7);
              return bytes.data() == block && bytes[kBlock - 1] == 7;
            }),
            0);
  CallScope scope;
  Bytes bytes;
  bytes.reserve(kBlock);
  ASSERT_EQ(bytes.data(), block);
  // The parent's pages still hold what the parent wrote, not the child's sevens.
  EXPECT_EQ(*block, 1);
  EXPECT_EQ(block[kBlock - 1], 1);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(CallArenaDeathTest, AUseAfterTheScopeClosedIsReportedUnderTheAddressSanitizer) {
  const unsigned char* block = block_in_a_scope(1);
  EXPECT_DEATH((void)*static_cast<const volatile unsigned char*>(block), "use-after-poison");
}
#endif

TEST(CallArena, AManifestReadInAScopeEqualsOneReadOutside) {
  const std::string text =
      R"({"id":"tev://w/character/c","name":"C","entity_type":"character","version":3,)"
      R"("properties":{"b":[1,-2,3.5,{"x":null}],"a":{"k":"v","t":true}},)"
      R"("representations":{"r":{"hash":"h","format":"png"}},"references":{"z":"tev://w/scene/s"}})";
  auto outside = Manifest::from_json(text);
  ASSERT_TRUE(outside.ok());
  for (int round = 0; round < 3; ++round) {
    CallScope scope;
    auto inside = Manifest::from_json(text);
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(*inside, *outside);
    EXPECT_EQ(*inside->to_json(), *outside->to_json());
    EXPECT_EQ(*inside->to_yaml(), *outside->to_yaml());
  }
}

// Released values are empty containers, scalars are left as they are, and a document read,
// released and destroyed in one scope after another reads the same again.
TEST(CallArena, ReleasedValuesAreEmptiedFromTheInsideOut) {
  const std::string text = R"({"a":[1,{"b":[[],{"c":"d"}]},"e"],"f":{"g":null},"h":2.5})";
  for (int round = 0; round < 3; ++round) {
    CallScope scope;
    auto value = json::parse_call_value(text);
    ASSERT_TRUE(value.ok());
    std::string written;
    json::append(written, *value);
    EXPECT_EQ(written, text);
    json::CallValue kept_items = (*value)["a"];
    json::release(*value);
    EXPECT_TRUE(value->is_object());
    EXPECT_TRUE(value->empty());
    json::CallValue scalar = "text";
    json::release(scalar);
    EXPECT_EQ(scalar, "text");
    written.clear();
    json::append(written, kept_items);
    EXPECT_EQ(written, R"([1,{"b":[[],{"c":"d"}]},"e"])");
  }
}

// A text that outgrows the thread's buffer is copied out whole, and the buffer keeps the
// capacity it grew to for the next call; a text written while the buffer is lent has one of
// its own.
TEST(CallArena, AKeptTextThatOutgrewTheBufferSettlesWhole) {
  const std::string large(3 * kBlock + 5, 'x');
  size_t grown = 0;
  {
    KeptText kept;
    kept.text() = large;
    {
      KeptText nested;
      nested.text() = large + "y";
      EXPECT_EQ(nested.settled(), large + "y");
    }
    EXPECT_EQ(kept.settled(), large);
    EXPECT_EQ(kept.settled(), large);
    grown = kept.text().capacity();
  }
  KeptText again;
  EXPECT_TRUE(again.text().empty());
  EXPECT_EQ(again.text().capacity(), grown);
  again.text() = "small";
  EXPECT_EQ(again.settled(), "small");
}

}  // namespace
}  // namespace tev
