// Merge and diff of large documents: a keyed array merged by identity and a wide object,
// with about 2% of the items changed on each side and 1% added; an array without a
// definition that one side changes, which is merged as one value; and an array of
// objects without a definition whose items are written by position, once with every
// position finding its own item and once with one finding another, which merges the
// array as one value on a second walk. Time should grow about linearly with the item
// count (10x the items at most 15x the time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/merge/diff.h"
#include "core/merge/json_object.h"
#include "core/merge/merge_engine.h"

namespace {

using namespace tev::merge;

std::string key_of(int64_t i) { return "k" + std::to_string(1000000 + i); }

Value item(int64_t i, int64_t value) {
  Value out = Value::object();
  append_member(out, "id", key_of(i));
  append_member(out, "name", "item " + std::to_string(i));
  append_member(out, "value", value);
  append_member(out, "tags", Value::array({"a", "b"}));
  return out;
}

// Side 0 is base; sides 1 and 2 each change every 50th item (at different offsets) and
// append n/100 items of their own.
Value keyed_document(int64_t n, int side) {
  Value items = Value::array();
  items.get_ref<Value::array_t&>().reserve(static_cast<size_t>(n + n / 100));
  for (int64_t i = 0; i < n; ++i) {
    bool changed = side != 0 && i % 50 == side * 7;
    items.push_back(item(i, changed ? -i : i));
  }
  if (side != 0)
    for (int64_t i = 0; i < n / 100; ++i) items.push_back(item(n * side * 10 + i, i));
  Value out = Value::object();
  append_member(out, "items", std::move(items));
  return out;
}

Value wide_document(int64_t n, int side) {
  Value out = Value::object();
  for (int64_t i = 0; i < n; ++i) {
    bool changed = side != 0 && i % 50 == side * 7;
    append_member(out, key_of(i), changed ? -i : i);
  }
  if (side != 0)
    for (int64_t i = 0; i < n / 100; ++i) append_member(out, key_of(n * side * 10 + i), i);
  return out;
}

// Side 1 changes every 50th number and appends n/100; sides 0 and 2 are base.
Value positional_document(int64_t n, int side) {
  Value numbers = Value::array();
  numbers.get_ref<Value::array_t&>().reserve(static_cast<size_t>(n + n / 100));
  for (int64_t i = 0; i < n; ++i) numbers.push_back(side == 1 && i % 50 == 7 ? -i : i);
  if (side == 1)
    for (int64_t i = 0; i < n / 100; ++i) numbers.push_back(n + i);
  Value out = Value::object();
  append_member(out, "numbers", std::move(numbers));
  return out;
}

// Items named by their position's text; side 1 changes every 50th. With `misplaced`,
// the first item also holds the last position's text, which the write to the last item
// then finds first.
Value objects_by_position(int64_t n, int side, bool misplaced) {
  Value items = Value::array();
  items.get_ref<Value::array_t&>().reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    Value out = Value::object();
    append_member(out, "at", std::to_string(i));
    append_member(out, "value", side == 1 && (i % 50 == 7 || i == n - 1) ? -i : i);
    if (misplaced && i == 0) append_member(out, "alias", std::to_string(n - 1));
    items.push_back(std::move(out));
  }
  Value out = Value::object();
  append_member(out, "items", std::move(items));
  return out;
}

Value own_positions_document(int64_t n, int side) { return objects_by_position(n, side, false); }
Value misplaced_position_document(int64_t n, int side) { return objects_by_position(n, side, true); }

SdlDocument keyed_schema() {
  SdlDocument document;
  PropertyDef def;
  def.type = PropertyType::Array;
  def.merge.type = MergeStrategyType::SetUnion;
  def.merge.identity = IdentityRule::by_key("id");
  document.schema.properties["items"] = def;
  return document;
}

template <Value (*Build)(int64_t, int)>
void merge_bench(benchmark::State& state, SdlDocument schema) {
  Value base = Build(state.range(0), 0);
  Value current = Build(state.range(0), 1);
  Value proposed = Build(state.range(0), 2);
  MergeEngine engine(std::move(schema));
  for (auto _ : state) {
    MergeResult result = engine.merge(base, current, proposed);
    if (!result.is_merged()) state.SkipWithError("unexpected conflicts");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <Value (*Build)(int64_t, int)>
void diff_bench(benchmark::State& state, SdlDocument schema) {
  Value base = Build(state.range(0), 0);
  Value candidate = Build(state.range(0), 1);
  for (auto _ : state) {
    diff::DiffResult result = diff::diff(base, candidate, schema);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MergeKeyedArray(benchmark::State& state) { merge_bench<keyed_document>(state, keyed_schema()); }
void BM_DiffKeyedArray(benchmark::State& state) { diff_bench<keyed_document>(state, keyed_schema()); }
void BM_MergeWideObject(benchmark::State& state) { merge_bench<wide_document>(state, {}); }
void BM_DiffWideObject(benchmark::State& state) { diff_bench<wide_document>(state, {}); }
void BM_MergePositionalArray(benchmark::State& state) { merge_bench<positional_document>(state, {}); }
void BM_MergeOwnPositions(benchmark::State& state) { merge_bench<own_positions_document>(state, {}); }
void BM_MergeMisplacedPosition(benchmark::State& state) { merge_bench<misplaced_position_document>(state, {}); }

}  // namespace

BENCHMARK(BM_MergeKeyedArray)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffKeyedArray)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeWideObject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffWideObject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePositionalArray)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOwnPositions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMisplacedPosition)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
