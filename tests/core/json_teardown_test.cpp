// JSON trees are taken apart without taking memory: while an exception for exhausted memory
// unwinds, a destructor that allocates ends the process.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/json_write.h"
#include "tests/core/support/sanitizers.h"

// A sanitizer's runtime brings its own operator new, which this program cannot replace.
#if !defined(TEV_SANITIZED)

namespace {

// Every allocation of this program passes here: counted, and refused once `g_left` runs out.
size_t g_allocations = 0;
size_t g_frees = 0;
size_t g_left = SIZE_MAX;

}  // namespace

void* operator new(size_t bytes) {
  if (g_left == 0) throw std::bad_alloc();
  if (g_left != SIZE_MAX) --g_left;
  ++g_allocations;
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p != nullptr) ++g_frees;
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace tev {
namespace {

// Allows `count` more allocations while it lives.
struct Allowance {
  explicit Allowance(size_t count) { g_left = count; }
  ~Allowance() { g_left = SIZE_MAX; }
};

// A wide top level of objects that hold arrays, objects and texts past the short-string size.
template <class V>
V wide_tree(int items) {
  V tree = V::array();
  for (int i = 0; i < items; ++i) {
    V item = V::object();
    item["name"] = "a name long enough to be allocated " + std::to_string(i);
    item["tags"] = V::array({1, -2, 2.5, V::object({{"k", V::array()}, {"l", "text that needs its own block"}})});
    item["empty"] = V::object();
    tree.push_back(std::move(item));
  }
  return tree;
}

// One array inside the next, far deeper than any stack would hold as recursion.
template <class V>
V deep_tree(int levels) {
  V tree = V::array();
  V* at = &tree;
  for (int i = 0; i < levels; ++i) {
    at->push_back(V::object({{"in", V::array({i})}}));
    at = &at->back()["in"];
  }
  return tree;
}

template <class V>
void expect_torn_down_without_allocating() {
  for (auto build : {+[] { return wide_tree<V>(20'000); }, +[] { return deep_tree<V>(200'000); }}) {
    const size_t allocations = g_allocations;
    const size_t frees = g_frees;
    V tree = build();
    const size_t held = (g_allocations - allocations) - (g_frees - frees);
    const size_t frees_before = g_frees;
    {
      const Allowance none(0);
      V gone = std::move(tree);
    }
    EXPECT_EQ(g_frees - frees_before, held);
  }
}

TEST(JsonTeardown, ATreeIsTornDownWithoutAllocatingAndGivesBackEveryBlock) {
  expect_torn_down_without_allocating<json::Value>();
  expect_torn_down_without_allocating<json::CallValue>();
}

// A value replaced by assignment goes the same way, as the last of repeated keys replaces
// the earlier ones in a read.
TEST(JsonTeardown, AReplacedTreeIsTornDownWithoutAllocating) {
  json::Value value = wide_tree<json::Value>(1'000);
  json::Value replacement = "scalar";
  {
    const Allowance none(0);
    value = std::move(replacement);
  }
  EXPECT_EQ(value, "scalar");
}

// A read that runs out of memory at any point leaves its partial tree, the members it
// gathered and its buffers to the unwinding, and the next read gives the whole document.
TEST(JsonTeardown, AReadThatRunsOutOfMemoryAnywhereUnwindsAndTheNextReadsWhole) {
  const std::string text = json::write(wide_tree<json::Value>(300));
  const std::string repeated = R"({"a":[{"b":1,"c":[2]}],"a":{"d":[3,{"e":"a text long enough to allocate"}]}})";
  for (const std::string* document : {&text, &repeated}) {
    const size_t start = g_allocations;
    ASSERT_TRUE(json::parse_call_value(*document).ok());
    const size_t needed = g_allocations - start;
    size_t ran_out = 0;
    for (size_t allowed = 0; allowed < needed; allowed += 1 + allowed / 16) {
      try {
        const Allowance limit(allowed);
        auto call_value = json::parse_call_value(*document);
        auto value = json::parse(*document);
      } catch (const std::bad_alloc&) {
        ++ran_out;
      }
    }
    EXPECT_GT(ran_out, 10u);
    auto again = json::parse(*document);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(json::write(*again), json::write(*json::parse(*document)));
  }
}

}  // namespace
}  // namespace tev

#endif  // !TEV_SANITIZED
