// Media ingestion throughput of the core on 256 MiB, run on the shared runtime as the
// module runs it. Local: into TEV_BENCH_DIR (default: a fresh directory under /tmp).
// S3: only when TEV_BENCH_S3_ENDPOINT, TEV_BENCH_S3_BUCKET, AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY are set (bench/storage_bench.py sets them for a moto server and
// compares both with b3sum, a file copy and boto3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/content.h"
#include "core/runtime.h"
#include "core/storage.h"

namespace {

namespace fs = std::filesystem;
using tev::storage::StorageEngine;

// 256 << 20 is 268,435,456 bytes, a multiple of 8, so the word-filling loop below leaves no tail
// bytes unset.
constexpr size_t kSize = size_t{256} << 20;

// The data is generated once, on first call, through a static initializer. It is filled in 8-byte
// words from a generator seeded with 42, so every run ingests the same bytes.
const std::string& data() {
  static const std::string bytes = [] {
    std::string out(kSize, '\0');
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= out.size(); i += 8) {
      uint64_t word = random();
      std::memcpy(out.data() + i, &word, 8);
    }
    return out;
  }();
  return bytes;
}

// The span views the string's bytes without copying, so the string must outlive it.
std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An unset variable and an empty one both come back as "", and callers treat both as unset.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// Every iteration writes the object: `forget` removes it (untimed) before the next one.
template <class Forget>
void ingest(benchmark::State& state, const StorageEngine& engine, Forget forget) {
  tev::runtime::Runtime* runtime = *tev::runtime::shared();
  int round = 0;
  for (auto _ : state) {
    // The name is unique per process and round, so each iteration writes a new object. For
    // example, pid 1234 gives "bench1234-0" on the first round.
    std::string format = "bench" + std::to_string(getpid()) + "-" + std::to_string(round++);
    auto identity = runtime->run([&] { return engine.ingest_media(bytes_of(data()), format); });
    // Timing pauses before the check and the cleanup. This keeps error handling, rehashing and
    // removal out of the measured time.
    state.PauseTiming();
    if (!identity.ok()) {
      state.SkipWithError(identity.error().message().c_str());
      break;
    }
    // The name passed to forget is the content's hex digest, a dot, and the format. Hashing all
    // 256 MiB here runs while timing is paused.
    forget(std::string(tev::ContentHash::from_bytes(data()).hex_digest()) + "." + format);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_IngestLocal(benchmark::State& state) {
  fs::path dir = variable("TEV_BENCH_DIR");
  // A fresh directory is created, and later removed, only when TEV_BENCH_DIR is unset or empty. A
  // directory given by the user is left in place.
  bool own_dir = dir.empty();
  if (own_dir) {
    std::string pattern = "/tmp/tev-storage-bench-XXXXXX";
    dir = mkdtemp(pattern.data());
  }
  // The fixed environment supplies TEV_DIR directly, so the engine's settings come only from this
  // map.
  auto engine = StorageEngine::from_env(tev::env::FixedEnvironment({{"TEV_DIR", dir.string()}}));
  if (!engine.ok()) {
    state.SkipWithError(engine.error().message().c_str());
    return;
  }
  // Calling data() here generates the bytes before the timed loop, so the first iteration does not
  // include generating them.
  data();
  ingest(state, **engine, [&](const std::string& name) { fs::remove(dir / ".tev-assets" / name); });
  if (own_dir) fs::remove_all(dir);
}
BENCHMARK(BM_IngestLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_HashOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tev::ContentHash::from_bytes(data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_HashOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IngestS3(benchmark::State& state) {
  // Only the endpoint is checked here. A missing bucket or missing keys show up instead as an
  // error from from_env or from the first ingest.
  if (variable("TEV_BENCH_S3_ENDPOINT").empty()) {
    state.SkipWithError("TEV_BENCH_S3_ENDPOINT is not set");
    return;
  }
  tev::env::FixedEnvironment environment({{"TEV_STORAGE_BACKEND", "s3"},
                                          {"TEV_S3_BUCKET", variable("TEV_BENCH_S3_BUCKET")},
                                          {"AWS_ENDPOINT_URL_S3", variable("TEV_BENCH_S3_ENDPOINT")},
                                          {"AWS_ACCESS_KEY_ID", variable("AWS_ACCESS_KEY_ID")},
                                          {"AWS_SECRET_ACCESS_KEY", variable("AWS_SECRET_ACCESS_KEY")}});
  auto engine = StorageEngine::from_env(environment);
  if (!engine.ok()) {
    state.SkipWithError(engine.error().message().c_str());
    return;
  }
  data();
  // The no-op forget leaves every object in the bucket. Each iteration still writes a new object
  // because each name is unique.
  ingest(state, **engine, [](const std::string&) {});
}
BENCHMARK(BM_IngestS3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
