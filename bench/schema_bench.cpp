// Time per validation of a typical (about 2 KB) and a large (about 1 MB) manifest and of
// a typical commit against the embedded schemas, on the JSON tree and, for manifests,
// through validate_manifest from the record. `schema_bench --write-documents DIR`
// writes the same documents as JSON files for bench/schema_from_python.py, which times
// jsonschema's Draft202012Validator on them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/json_schema.h"
#include "core/manifest.h"
#include "core/schema.h"

namespace {

using tev::json::Value;

// Each of the 64 characters is (seed * 2654435761u + i * 40503u) % 16 mapped to a hex digit, so a
// given seed always yields the same string, and the documents stay identical across runs and match
// the files written by --write-documents.
std::string hex_digits(size_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 64; ++i) out += kHex[(seed * 2654435761u + i * 40503u) % 16];
  return out;
}

// By parity, odd indices get "png" and even ones "glb"; every index divisible by 3 is "draft". So
// index 0 is glb/draft, index 1 is png/production and index 3 is png/draft.
Value representation(size_t i) {
  Value r = Value::object();
  r["hash"] = "blake3:" + hex_digits(i);
  r["format"] = i % 2 ? "png" : "glb";
  r["uri"] = "s3://assets/moonharbor/bramble/" + std::to_string(i) + ".bin";
  r["tier"] = i % 3 == 0 ? "draft" : "production";
  return r;
}

// `representations` labels and `properties` entries scale the document.
Value manifest(size_t representations, size_t properties) {
  // The tree is built by plain assignment, so its size grows linearly in both counts. Each
  // properties entry trait_i carries a description, three tags and weight 0.25 * i, so trait_4 has
  // weight 1.0.
  Value m = Value::object();
  m["id"] = "tev://moonharbor/character/bramble";
  m["name"] = "Bramble";
  m["entity_type"] = "character";
  m["version"] = 7;
  m["principals"] = Value::object();
  m["principals"]["owners"] = Value::array({"did:key:z6MkOwner"});
  m["principals"]["maintainers"] = Value::array({"did:key:z6MkMaint1", "did:key:z6MkMaint2"});
  m["principals"]["publishers"] = Value::array();
  m["properties"] = Value::object();
  for (size_t i = 0; i < properties; ++i) {
    Value entry = Value::object();
    entry["description"] = "A small toy explorer with a lantern, entry " + std::to_string(i);
    entry["tags"] = Value::array({"brave", "curious", "small"});
    entry["weight"] = 0.25 * static_cast<double>(i);
    m["properties"]["trait_" + std::to_string(i)] = std::move(entry);
  }
  m["representations"] = Value::object();
  for (size_t i = 0; i < representations; ++i) m["representations"]["view_" + std::to_string(i)] = representation(i);
  m["references"] = Value::object();
  m["references"]["appears_in"] = Value::array({"tev://moonharbor/scene/harbor-night", "tev://moonharbor/scene/storm"});
  m["provenance"] = Value::object();
  m["provenance"]["model"] = "stable-diffusion-3";
  m["provenance"]["prompt_hash"] = "blake3:" + hex_digits(99);
  m["provenance"]["seed"] = "42";
  m["provenance"]["parameters"] = Value::object();
  m["provenance"]["parameters"]["cfg_scale"] = "7.5";
  m["provenance"]["parameters"]["steps"] = "30";
  m["provenance"]["derived_from"] = "tev://moonharbor/character/bramble/v1";
  m["provenance"]["created_at"] = "2025-01-02T03:04:05Z";
  m["metadata"] = Value::object();
  m["metadata"]["source"] = "benchmark";
  return m;
}

// Only the two counts differ between these documents. All other members are fixed, so the large
// manifest's extra size comes entirely from its representations and properties.
Value typical_manifest() { return manifest(4, 8); }
Value large_manifest() { return manifest(3000, 3800); }

// The commit holds four "set" changes, on properties.trait_0 through properties.trait_3. Its
// hashes use fixed seeds, so it is the same on every run.
Value typical_commit() {
  Value c = Value::object();
  c["id"] = hex_digits(1);
  c["parent"] = hex_digits(2);
  c["timestamp"] = "2025-01-02T03:04:05.123Z";
  c["author"] = "did:key:z6MkOwner";
  c["message"] = "Give Bramble a lantern";
  c["manifest_hash"] = "blake3:" + hex_digits(3);
  c["changes"] = Value::array();
  for (int i = 0; i < 4; ++i) {
    Value change = Value::object();
    change["path"] = "properties.trait_" + std::to_string(i);
    change["operation"] = "set";
    change["new_value"] = "lantern";
    c["changes"].push_back(std::move(change));
  }
  return c;
}

// Compiling happens once, before the loop, so only validate is timed. If compiling fails or the
// untimed check finds errors, the run is marked skipped, and the library then runs no iterations.
void run(benchmark::State& state, const Value& schema, const Value& document) {
  auto validator = tev::json::SchemaValidator::compile(schema);
  if (!validator.ok()) {
    state.SkipWithError(validator.error().c_str());
    return;
  }
  // validate returns a list of errors, and an empty list means the document is valid.
  if (!validator->validate(document).empty()) state.SkipWithError("document is not valid");
  for (auto _ : state) benchmark::DoNotOptimize(validator->validate(document));
  // The document is serialized after the loop, so this size counter costs no timed work.
  state.counters["bytes"] = static_cast<double>(tev::json::write(document).size());
}

// The whole validate_manifest road: the record's conversion to its JSON tree, then the
// validator compiled once per process.
void run_record(benchmark::State& state, const Value& document) {
  // The record is built from serialized text, the same way as from a file. A parse failure skips
  // the run with the parser's message.
  auto manifest = tev::Manifest::from_json(tev::json::write(document));
  if (!manifest.ok()) {
    state.SkipWithError(manifest.error().text().c_str());
    return;
  }
  // This untimed first call pays any one-time setup, so the loop times only the steady-state path.
  if (!tev::validate_manifest(*manifest).ok()) state.SkipWithError("manifest is not valid");
  for (auto _ : state) benchmark::DoNotOptimize(tev::validate_manifest(*manifest));
}

// Each benchmark builds its document before any timing starts. The large manifest is therefore
// rebuilt once per benchmark run, not once per iteration.
void BM_ValidateTypicalManifest(benchmark::State& state) { run(state, tev::manifest_schema(), typical_manifest()); }
void BM_ValidateLargeManifest(benchmark::State& state) { run(state, tev::manifest_schema(), large_manifest()); }
void BM_ValidateTypicalCommit(benchmark::State& state) { run(state, tev::commit_schema(), typical_commit()); }
void BM_ValidateManifestRecordTypical(benchmark::State& state) { run_record(state, typical_manifest()); }
void BM_ValidateManifestRecordLarge(benchmark::State& state) { run_record(state, large_manifest()); }

BENCHMARK(BM_ValidateTypicalManifest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateLargeManifest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateTypicalCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateManifestRecordTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateManifestRecordLarge)->Unit(benchmark::kMillisecond);

// The five documents are written as DIR/name. The function returns false at the first stream that
// failed to open or write, leaving any earlier files in place.
bool write_documents(const std::string& dir) {
  const std::pair<const char*, Value> files[] = {
      {"manifest_schema.json", tev::manifest_schema()},
      {"commit_schema.json", tev::commit_schema()},
      {"typical_manifest.json", typical_manifest()},
      {"large_manifest.json", large_manifest()},
      {"typical_commit.json", typical_commit()},
  };
  for (const auto& [name, value] : files) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << tev::json::write(value);
    if (!out) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // This mode is taken only with exactly two arguments after the program name, and it exits 1 if
  // any write fails. Every other command line goes to the benchmark library unchanged.
  if (argc == 3 && std::strcmp(argv[1], "--write-documents") == 0) return write_documents(argv[2]) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
