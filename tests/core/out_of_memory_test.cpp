// Running out of memory at any allocation of a read, a transformation or a write throws
// std::bad_alloc and leaves nothing behind: no destructor that allocates ends the process
// while the exception unwinds (JSON trees are taken apart without taking memory), no
// exception crosses a C library, and the next call gives the whole result.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/json_teardown.h"
#include "core/json_write.h"
#include "core/manifest.h"
#include "core/merge/diff.h"
#include "core/merge/merge_engine.h"
#include "core/merge/sdl_read.h"
#include "tests/core/support/sanitizers.h"

namespace {

// Every allocation of this program passes here: counted, and refused once `g_left` runs out.
// A sanitizer's runtime brings its own operator new, which this program then leaves alone:
// the trees are still built and torn down under it, but nothing is counted or refused.
size_t g_allocations = 0;
size_t g_frees = 0;
size_t g_left = SIZE_MAX;

}  // namespace

#if !defined(TEV_SANITIZED)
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
#endif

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

// A spine of containers, arrays and objects in turn, far below the levels emptied by
// recursion, each holding a nested branch before and after the next: the walk goes down,
// back up and down again through containers of both kinds.
template <class V>
V bushy_deep_tree(int levels) {
  const auto branch = [](int i) {
    return V::object({{"text", "a text long enough to be allocated"},
                      {"list", V::array({V::array({i, V::object({{"k", V::array({1, 2})}})}), V::object(), 3})}});
  };
  V tree = V::array();
  V* at = &tree;
  for (int i = 0; i < levels; ++i) {
    if (at->is_array()) {
      at->push_back(branch(i));
      at->push_back(V::object());
      at->push_back(branch(-i));
      at = &(*at)[1];
    } else {
      (*at)["before"] = branch(i);
      (*at)["spine"] = V::array();
      (*at)["after"] = branch(-i);
      at = &(*at)["spine"];
    }
  }
  return tree;
}

template <class V>
void expect_torn_down_without_allocating() {
  for (auto build : {+[] { return wide_tree<V>(20'000); }, +[] { return deep_tree<V>(200'000); },
                     +[] { return bushy_deep_tree<V>(5'000); }}) {
    const size_t allocations = g_allocations;
    const size_t frees = g_frees;
    V tree = build();
    [[maybe_unused]] const size_t held = (g_allocations - allocations) - (g_frees - frees);
    [[maybe_unused]] const size_t frees_before = g_frees;
    {
      const Allowance none(0);
      V gone = std::move(tree);
    }
#if !defined(TEV_SANITIZED)
    EXPECT_EQ(g_frees - frees_before, held);
#endif
  }
}

TEST(JsonTeardown, ATreeIsTornDownWithoutAllocatingAndGivesBackEveryBlock) {
  expect_torn_down_without_allocating<json::Value>();
  expect_torn_down_without_allocating<json::CallValue>();
}

// A value whose storage was never allocated (a copy that ran out of memory, which the
// library then tears down) holds nothing to take apart.
template <class V>
void expect_torn_down_without_storage() {
  struct NoStorage {
    typename V::object_t* object = nullptr;
    typename V::array_t* array = nullptr;
    typename V::string_t* string = nullptr;
    typename V::binary_t* binary = nullptr;
  } storage;
  using nlohmann::detail::value_t;
  for (value_t t : {value_t::object, value_t::array, value_t::string, value_t::binary}) {
    json::teardown::destroy<V>(storage, t);
  }
}

TEST(JsonTeardown, AValueWithoutStorageIsTornDownAsHoldingNothing) {
  expect_torn_down_without_storage<json::Value>();
  expect_torn_down_without_storage<json::CallValue>();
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

// Runs `work` with every allocation after the first `allowed` refused, for allowances up
// to what it needs (every one of the first hundred, then in growing steps): each run
// throws std::bad_alloc or gives `expected`, and a run with no limit after it gives it too.
template <class Work>
void expect_every_exhaustion_thrown(const std::string& name, Work work) {
  const size_t start = g_allocations;
  const std::string expected = work();
  const size_t needed = g_allocations - start;
  size_t ran_out = 0;
  for (size_t allowed = 0; allowed < needed; allowed += 1 + allowed / 100) {
    try {
      const Allowance limit(allowed);
      const std::string got = work();
      EXPECT_EQ(got, expected) << name << " allowed " << allowed;
    } catch (const std::bad_alloc&) {
      ++ran_out;
    }
    ASSERT_EQ(work(), expected) << name << " after a run allowed " << allowed;
  }
  EXPECT_GT(ran_out, 10u) << name;
}

TEST(OutOfMemory, ReadsTransformationsAndWritesThrowAndTheNextCallGivesTheWholeResult) {
#if defined(TEV_SANITIZED)
  GTEST_SKIP() << "no allocation is refused under a sanitizer";
#endif
  const std::string json_text = json::write(wide_tree<json::Value>(300));
  const std::string repeated_keys =
      R"({"a":[{"b":1,"c":[2]}],"a":{"d":[3,{"e":"a text long enough to allocate"}]}})";
  const std::string manifest =
      R"({"id":"tev://w/character/c","name":"C","entity_type":"character","version":1,"properties":)"
      R"({"a":{"k":["v",1,2.5,{"deep":"a text long enough to allocate"}]},"b":"\u00e9\ud83d\ude00"},)"
      R"("representations":{"r":{"hash":"blake3:00","format":"png"}},"references":{"z":"tev://w/scene/s"}})";
  const std::string schema = R"({"schema":{"version":"1","properties":{"items":{"type":"array",)"
                             R"("merge":{"type":"set_union","identity":{"mode":"key","key":"id"}}}}}})";
  const auto items = [](int changed) {
    std::string out = R"({"items":[)";
    for (int i = 0; i < 40; ++i) {
      if (i > 0) out += ',';
      out += R"({"id":"k)" + std::to_string(i) + R"(","v":)" + std::to_string(i == changed ? -i : i) + "}";
    }
    return out + "]}";
  };
  const std::string base = items(-1), current = items(3), proposed = items(7);

  for (const std::string* text : {&json_text, &repeated_keys}) {
    expect_every_exhaustion_thrown("json", [&] { return json::write(*json::parse(*text)); });
    expect_every_exhaustion_thrown("call json", [&] {
      std::string out;
      json::append(out, *json::parse_call_value(*text));
      return out;
    });
  }
  expect_every_exhaustion_thrown("manifest to yaml", [&] { return *Manifest::from_json(manifest)->to_yaml(); });
  const std::string yaml = *Manifest::from_json(manifest)->to_yaml();
  expect_every_exhaustion_thrown("manifest from yaml", [&] { return *Manifest::from_yaml(yaml)->to_json(); });
  expect_every_exhaustion_thrown("merge", [&] {
    merge::MergeEngine engine(*merge::read_sdl_document(schema));
    std::string out;
    engine.merge(*json::parse_call_value(base), *json::parse_call_value(current), *json::parse_call_value(proposed))
        .append_json(out);
    return out;
  });
  expect_every_exhaustion_thrown("diff", [&] {
    std::string out;
    merge::diff::diff(*json::parse_call_value(base), *json::parse_call_value(proposed), *merge::read_sdl_document(schema))
        .append_json(out);
    return out;
  });
}

}  // namespace
}  // namespace tev
