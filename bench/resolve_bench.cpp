// Resolution from a repository's working tree (no version-control backend, so no child
// process): 1,000 single resolutions, and one recursive resolution over a graph of 1,000
// entities with 5 references each. The repository's root file names no default branch,
// which is what lets a resolver without a backend read the working tree.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/log.h"
#include "core/manifest.h"
#include "core/resolver.h"

namespace {

namespace fs = std::filesystem;
using tev::Manifest;
using tev::yaml::Value;

constexpr int kEntities = 1000;
constexpr int kReferences = 5;

std::string entity_uri(int i) { return "tev://bench/character/c" + std::to_string(i % kEntities); }

// A base directory holding the repository "bench" with kEntities character manifests; entity
// i refers to entities 5i+1 … 5i+5 (mod kEntities), so every entity is reached within a few levels.
class BenchRepository {
 public:
  BenchRepository() {
    std::string pattern = (fs::temp_directory_path() / "tev-resolve-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    fs::create_directories(base_ / "bench/character");
    std::ofstream(base_ / "bench/repository.yaml") << "name: bench\n";
    for (int i = 0; i < kEntities; ++i) {
      Manifest m = Manifest::create("bench", tev::EntityType("character"), "c" + std::to_string(i),
                                    "Character " + std::to_string(i));
      m.set_property("own_" + std::to_string(i), Value::string("value " + std::to_string(i)));
      m.set_property("shared", Value::unsigned_int(static_cast<uint64_t>(i)));
      for (int r = 1; r <= kReferences; ++r) {
        m.add_reference("ref_" + std::to_string(r), Value::string(entity_uri(kReferences * i + r)));
      }
      std::ofstream(base_ / "bench/character" / ("c" + std::to_string(i) + ".yaml")) << *m.to_yaml();
    }
  }
  ~BenchRepository() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  tev::Resolver resolver() const { return tev::Resolver(base_, tev::ResolveSource::Local, nullptr); }

 private:
  fs::path base_;
};

const BenchRepository& repository() {
  static const BenchRepository repo;
  return repo;
}

void BM_ResolveWorkingTree(benchmark::State& state) {
  tev::Resolver resolver = repository().resolver();
  int i = 0;
  for (auto _ : state) {
    auto result = resolver.resolve(entity_uri(i++), {});
    if (!result.ok()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ResolveWorkingTreeQuery(benchmark::State& state) {
  tev::Resolver resolver = repository().resolver();
  int i = 0;
  for (auto _ : state) {
    auto result = resolver.resolve(entity_uri(i++) + "#references.ref_3", {});
    if (!result.ok()) state.SkipWithError(result.error().message().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

size_t manifests_read = 0;

void count_reads(const tev::log::Event& event) {
  if (event.message == std::string_view("resolved TEV URI (full manifest)")) ++manifests_read;
}

// How many single resolutions one recursive resolution makes: each reference followed
// resolves its target, singly when it was visited before or sits at the depth limit.
size_t resolutions_per_graph(const tev::Resolver& resolver, const tev::ResolveOptions& options) {
  manifests_read = 0;
  tev::log::set_sink(&count_reads);
  auto result = resolver.resolve(entity_uri(0), options);
  tev::log::set_sink(nullptr);
  return result.ok() ? manifests_read : 0;
}

// One resolution of the whole graph; items are the single resolutions it makes.
void BM_ResolveGraphRecursively(benchmark::State& state) {
  tev::Resolver resolver = repository().resolver();
  tev::ResolveOptions options;
  options.recursive = true;
  const size_t resolutions = resolutions_per_graph(resolver, options);
  size_t properties = 0;
  for (auto _ : state) {
    auto result = resolver.resolve(entity_uri(0), options);
    if (!result.ok()) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    properties = result->manifest()->properties.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * resolutions));
  state.counters["resolutions"] = static_cast<double>(resolutions);
  state.counters["folded_properties"] = static_cast<double>(properties);
}

}  // namespace

BENCHMARK(BM_ResolveWorkingTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveWorkingTreeQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveGraphRecursively)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
