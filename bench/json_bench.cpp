// Reading and writing throughput of the JSON reader and writer on ~10 MB documents: a wide
// object (one member per record) and an array of nested records. bench/json_from_python.py
// builds the same texts and times Python's json module on them. Parsing is timed without
// freeing the tree it built, as on the Python side.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/json_read.h"
#include "core/json_write.h"

namespace {

void record(std::string& out, int i) {
  out += R"({"id":)" + std::to_string(i) + R"(,"name":"name )" + std::to_string(i) + R"(","score":)";
  tev::json::append_double(out, i * 0.25);
  out += R"(,"active":)";
  out += i % 3 == 0 ? "true" : "false";
  out += R"(,"tags":["t)" + std::to_string(i % 7) + R"(","t)" + std::to_string(i % 11) + R"("],)";
  out += R"("note":"caf\u00e9 \"quoted\" text"})";
}

std::string wide_object(int members) {
  std::string out = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    std::string key = std::to_string(i);
    out += "\"member_" + std::string(6 - key.size(), '0') + key + "\":";
    record(out, i);
  }
  return out + "}";
}

// Records nested four levels deep, each level with a few scalars.
std::string nested_records(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += R"({"level":0,"child":{"level":1,"child":{"level":2,"child":{"level":3,"leaf":)";
    record(out, i);
    out += R"(,"n":[-1,0,1e-7]}}}})";
  }
  return out + "]";
}

void time_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto tree = std::make_unique<tev::Result<tev::json::Value, tev::json::JsonError>>(tev::json::parse(text));
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void time_write(benchmark::State& state, const std::string& text) {
  const tev::json::Value value = *tev::json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(tev::json::write(value));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseWideObject(benchmark::State& state) {
  time_parse(state, wide_object(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseWideObject)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseNestedRecords(benchmark::State& state) {
  time_parse(state, nested_records(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseNestedRecords)->Arg(60'000)->Unit(benchmark::kMillisecond);

void BM_WriteWideObject(benchmark::State& state) {
  time_write(state, wide_object(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WriteWideObject)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_WriteNestedRecords(benchmark::State& state) {
  time_write(state, nested_records(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WriteNestedRecords)->Arg(60'000)->Unit(benchmark::kMillisecond);

// Skipping is what a record reader does with members it does not know.
void BM_SkipWideObject(benchmark::State& state) {
  const std::string text = wide_object(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tev::json::Reader reader(text);
    benchmark::DoNotOptimize(reader.skip());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipWideObject)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
