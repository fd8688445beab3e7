// Manifest YAML writing and reading on a ~5 MB manifest (thousands of properties and
// representations) and on ten times that, to show the cost is linear in size.
// With TEV_YAML_BENCH_TEXT=path the 5 MB text is also saved there, for the comparison
// with Python's libyaml-based loader and dumper (bench/yaml_python_bench.py).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/content.h"
#include "core/manifest.h"

namespace {

using tev::Manifest;
using tev::yaml::Value;

// About `scale` x 5 MB of YAML text.
Manifest big_manifest(int scale) {
  Manifest m = Manifest::create("bench", tev::EntityType("character"), "big", "Benchmark Character");
  m.version = 7;
  m.principals = tev::Principal{{"alice", "bob"}, {"carol"}, {}};
  const int entries = 14000 * scale;
  for (int i = 0; i < entries; ++i) {
    std::string n = std::to_string(i);
    tev::yaml::Mapping detail;
    detail.insert(Value::string("label"), Value::string("Property number " + n + " of the benchmark set"));
    detail.insert(Value::string("weight"), Value::floating(i * 0.25 + 0.1));
    detail.insert(Value::string("count"), Value::unsigned_int(static_cast<uint64_t>(i) * 7));
    detail.insert(Value::string("enabled"), Value::boolean(i % 2 == 0));
    detail.insert(Value::string("tags"),
                  Value::sequence({Value::string("tag-a"), Value::string("t" + n), Value::string("123")}));
    m.set_property("prop_" + n, Value::mapping(std::move(detail)));
    m.set_representation("rep_" + n, tev::Representation{tev::ContentHash::from_str_content(n).text(), "png",
                                                         "https://media.example/assets/" + n + ".png", "production"});
    if (i % 4 == 0) m.add_reference("ref_" + n, Value::string("tev://bench/location/place-" + n));
  }
  return m;
}

void BM_ManifestToYaml(benchmark::State& state) {
  Manifest m = big_manifest(static_cast<int>(state.range(0)));
  size_t bytes = m.to_yaml()->size();
  for (auto _ : state) benchmark::DoNotOptimize(m.to_yaml());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ManifestFromYaml(benchmark::State& state) {
  std::string text = *big_manifest(static_cast<int>(state.range(0))).to_yaml();
  if (state.range(0) == 1) {
    if (const char* path = std::getenv("TEV_YAML_BENCH_TEXT")) {
      if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(Manifest::from_yaml(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ManifestToYaml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestFromYaml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
