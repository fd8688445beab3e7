// Reads a 256 MiB file stored as 1 MiB zstd leaves from the stand-in Mird server (a
// child process, so that only the client's memory is measured here) over loopback,
// and decompresses the same leaves with zstd alone (library and command) for comparison.
//
// Counters: bytes_per_second (content bytes), peak_rss_MiB (the process's peak
// resident memory after the reads), peak_over_content (that peak over the content
// size), rss_before_MiB (resident memory before the first read).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/grpc_client.h"
#include "core/json_write.h"
#include "tests/core/support/grpc_standin_process.h"
#include "tests/core/support/scoped_env.h"

namespace {

constexpr uint64_t kContentSize = 256ull << 20;
constexpr uint64_t kLeafSize = 1ull << 20;
constexpr int kLevel = 3;

double resident_peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double resident_now_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Text-like content (words and numbers) that zstd shrinks about as much as manifests
// and scripts, generated one leaf at a time.
class ContentGenerator {
 public:
  std::string leaf(uint64_t size) {
    static const char* const kWords[] = {"the",   "hero",   "walks", "into",  "a",     "dark",   "forest", "where",
                                         "light", "falls",  "on",    "old",   "stone", "paths", "scene:", "id:",
                                         "name:", "tev://", "world", "audio", "mesh",  "-",      "true",   "false"};
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
      uint64_t pick = random_() % 40;
      if (pick < 24) {
        text += kWords[pick];
      } else {
        text += std::to_string(random_() % 100000);
      }
      text += (random_() % 12 == 0) ? '\n' : ' ';
    }
    text.resize(size);
    return text;
  }

 private:
  std::mt19937_64 random_{2024};
};

struct Setup {
  tev::testing::TempDir dir;
  std::filesystem::path content_file;
  std::unique_ptr<tev::testing::GrpcStandinProcess> server;
  std::optional<tev::MirdGrpcClient> client;
  mird::model::v1::Address root;
  double rss_before = 0;

  Setup() {
    content_file = dir.path() / "content.bin";
    {
      std::ofstream out(content_file, std::ios::binary);
      ContentGenerator generator;
      for (uint64_t written = 0; written < kContentSize; written += kLeafSize) {
        std::string leaf = generator.leaf(kLeafSize);
        out.write(leaf.data(), static_cast<std::streamsize>(leaf.size()));
      }
    }
    tev::json::Value fixture = {
        {"repositories",
         {{{"name", "bench"},
           {"branches",
            {{{"name", "main"},
              {"revisions",
               {{{"files",
                  {{"content.bin",
                    {{"file", content_file.string()},
                     {"storage",
                      {{"kind", "fragmented"}, {"leaf_size", kLeafSize}, {"leaves", "zstd"}, {"level", kLevel}}}}}}}}}}}}}}}}};
    auto fixture_file = dir / "fixture.json";
    tev::testing::write_text(fixture_file, tev::json::write(fixture));
    server = std::make_unique<tev::testing::GrpcStandinProcess>(std::vector<std::string>{fixture_file.string()},
                                                             tev::testing::grpc_standin_program(1));
    auto announced = tev::json::Value::parse(server->read_line());
    std::string endpoint = "http://127.0.0.1:" + std::to_string(announced.at("port").get<int>());
    client = std::move(*tev::MirdGrpcClient::Builder().endpoint(endpoint).build());
    auto repository = client->get_repository_by_name("bench");
    mird::model::v1::RevisionIdentifier newest;
    newest.set_branch_id(repository->default_branch_id());
    client = client->for_repository_id(repository->id());
    root = client->file_address_at_revision(newest, "content.bin")->address;
    rss_before = resident_now_mib();
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_ReadFragmentedContent(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto content = s.client->read_storage_content(s.root);
    if (!content.ok() || content->size() != kContentSize) {
      state.SkipWithError(content.ok() ? "wrong content size" : content.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(content->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
  double peak = resident_peak_mib();
  state.counters["rss_before_MiB"] = s.rss_before;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["peak_over_content"] = peak / static_cast<double>(kContentSize >> 20);
}
BENCHMARK(BM_ReadFragmentedContent)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same leaves as the server holds, compressed the same way: in memory, and as
// one file of concatenated frames for the zstd command.
struct Leaves {
  std::vector<std::string> frames;
  std::filesystem::path file;
  size_t compressed = 0;

  Leaves() {
    std::ifstream in(setup().content_file, std::ios::binary);
    file = setup().dir.path() / "leaves.zst";
    std::ofstream out(file, std::ios::binary);
    std::string leaf(kLeafSize, '\0');
    while (in.read(leaf.data(), static_cast<std::streamsize>(leaf.size()))) {
      std::string frame(ZSTD_compressBound(leaf.size()), '\0');
      frame.resize(ZSTD_compress(frame.data(), frame.size(), leaf.data(), leaf.size(), kLevel));
      out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
      compressed += frame.size();
      frames.push_back(std::move(frame));
    }
  }
};

Leaves& leaves() {
  static Leaves instance;
  return instance;
}

// zstd alone, decompressing every leaf into one buffer that is reused.
void BM_ZstdDecompressSameLeaves(benchmark::State& state) {
  const Leaves& source = leaves();
  std::unique_ptr<char[]> out(new char[kContentSize]);
  ZSTD_DCtx* context = ZSTD_createDCtx();
  for (auto _ : state) {
    char* cursor = out.get();
    for (const std::string& frame : source.frames) {
      cursor += ZSTD_decompressDCtx(context, cursor, kLeafSize, frame.data(), frame.size());
    }
    benchmark::DoNotOptimize(cursor);
  }
  ZSTD_freeDCtx(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
  state.counters["compression_ratio"] = static_cast<double>(kContentSize) / static_cast<double>(source.compressed);
}
BENCHMARK(BM_ZstdDecompressSameLeaves)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The zstd command on the file of the same frames, output discarded.
void BM_ZstdCommandSameLeaves(benchmark::State& state) {
  std::string command = "zstd -d -q -c " + leaves().file.string() + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the zstd command failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContentSize));
}
BENCHMARK(BM_ZstdCommandSameLeaves)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
