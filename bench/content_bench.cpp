// Hash throughput of the core on 256 MiB, to compare with `b3sum --num-threads 1`
// and with the Python call (bench/hash_from_python.py).
#include <benchmark/benchmark.h>

#include <string>

#include "core/content.h"

static void BM_ContentHashFromBytes(benchmark::State& state) {
  std::string data(static_cast<size_t>(state.range(0)), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
  for (auto _ : state) benchmark::DoNotOptimize(tev::ContentHash::from_bytes(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ContentHashFromBytes)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
