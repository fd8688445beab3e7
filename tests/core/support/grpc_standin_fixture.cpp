/*
 * Turns a JSON fixture into a StandinFixture and starts a GrpcStandin from it.
 * parse_standin_fixture walks repositories, then branches, then revisions. Where the fixture
 * leaves out an id or a signature, it fills one in from a hash of the names. Every file's bytes go
 * into the single ContentStore held by the parsed data, so each file keeps only the address it got
 * back. Scripted replies are gathered on their own and put on the server by start_standin, only
 * after the server has been built from the data.
 */
#include "tests/core/support/grpc_standin_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/content.h"

namespace tev::testing {
namespace {

// A stable id of `size` bytes for a name that the fixture leaves without one.
std::string derived_id(std::string_view seed, size_t size) {
  // The same seed always gives the same id, so an omitted id stays the same from run to run. The
  // id is the first `size` bytes of the digest.
  Blake3Hasher hasher;
  hasher.update(seed.data(), seed.size());
  auto digest = hasher.finalize();
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

// Decodes the key's hex text when the key is present. Otherwise `fallback` is returned as it is,
// without decoding.
std::string optional_hex(const json::Value& object, const char* key, std::string fallback) {
  auto found = object.find(key);
  return found == object.end() ? std::move(fallback) : hex_decode(found->get<std::string>());
}

std::string read_file(const std::string& path) {
  // Read in binary mode so the stored bytes match the file exactly.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read content file " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

StorageLayout parse_layout(const json::Value& storage) {
  StorageLayout layout;
  // A missing "kind" means raw. Any kind name not listed below throws instead of falling back.
  std::string kind = storage.value("kind", std::string("raw"));
  if (kind == "raw") {
    layout.kind = StorageLayout::Kind::Raw;
  } else if (kind == "zstd") {
    layout.kind = StorageLayout::Kind::Zstd;
  } else if (kind == "legacy_zstd") {
    layout.kind = StorageLayout::Kind::LegacyZstd;
  } else if (kind == "fragmented") {
    layout.kind = StorageLayout::Kind::Fragmented;
  } else {
    throw std::runtime_error("unknown storage kind " + kind);
  }
  // Each missing field keeps the default StorageLayout value. "leaves" is compared only with
  // "zstd", so any other text, or no text, leaves the leaves raw.
  layout.leaf_size = storage.value("leaf_size", layout.leaf_size);
  layout.fanout = storage.value("fanout", layout.fanout);
  layout.zstd_leaves = storage.value("leaves", std::string("raw")) == "zstd";
  layout.level = storage.value("level", layout.level);
  return layout;
}

StandinFile parse_file(const std::string& path, const json::Value& content, ContentStore& store) {
  StandinFile file{path, std::nullopt};
  // A null content is a tree node that has no address.
  if (content.is_null()) return file;
  if (content.is_string()) {
    file.address = store.store(content.get<std::string>(), StorageLayout{});
    return file;
  }
  std::string bytes;
  // When more than one key is present, "text" wins over "hex", and "hex" wins over "file".
  if (content.contains("text")) {
    bytes = content["text"].get<std::string>();
  } else if (content.contains("hex")) {
    bytes = hex_decode(content["hex"].get<std::string>());
  } else if (content.contains("file")) {
    bytes = read_file(content["file"].get<std::string>());
  } else {
    throw std::runtime_error("file " + path + " has no text, hex or file");
  }
  StorageLayout layout = content.contains("storage") ? parse_layout(content["storage"]) : StorageLayout{};
  file.address = store.store(bytes, layout);
  return file;
}

}  // namespace

std::string hex_encode(std::string_view bytes) {
  return lower_hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string hex_decode(std::string_view hex) {
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("not hexadecimal: " + std::string(hex));
  };
  // Odd-length text throws before any digit is read, so a trailing half byte is never silently
  // dropped.
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hexadecimal text: " + std::string(hex));
  std::string bytes;
  // Each pair of digits becomes one byte, high digit first. For example, "0aFf" gives 0*16+10 = 10
  // and then 15*16+15 = 255.
  for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return bytes;
}

StandinFixture parse_standin_fixture(const json::Value& fixture) {
  // Without "context" the store uses a fixed fallback text. Every file address in the fixture
  // comes from this one store.
  StandinFixture parsed{StandinData{{}, ContentStore(optional_hex(fixture, "context", "standin-context"))}, {}};
  ContentStore& store = parsed.data.store;
  for (const json::Value& repo : fixture.value("repositories", json::Value::array())) {
    StandinRepository repository;
    std::string name = repo.at("name").get<std::string>();
    repository.record.set_name(name);
    // The seed includes the repository name, so repositories without ids still get distinct ids.
    repository.record.set_id(optional_hex(repo, "id", derived_id("repository:" + name, 16)));
    repository.record.set_description(repo.value("description", std::string()));
    for (const json::Value& entry : repo.value("branches", json::Value::array())) {
      StandinBranch branch;
      std::string branch_name = entry.at("name").get<std::string>();
      branch.record.set_name(branch_name);
      branch.record.set_id(optional_hex(entry, "id", derived_id("branch:" + name + "/" + branch_name, 16)));
      uint64_t number = 0;
      for (const json::Value& rev : entry.value("revisions", json::Value::array())) {
        StandinRevision revision;
        // Numbering starts at 1 for each branch's first, oldest revision. For repository "demo",
        // branch "main" and its second revision, the signature seed is "revision:demo/main/2",
        // hashed down to 32 bytes.
        revision.number = ++number;
        revision.signature = optional_hex(
            rev, "signature", derived_id("revision:" + name + "/" + branch_name + "/" + std::to_string(number), 32));
        revision.commit_message = rev.value("message", std::string());
        const json::Value files = rev.value("files", json::Value::object());
        for (const auto& [path, content] : files.items()) {
          revision.files.push_back(parse_file(path, content, store));
        }
        branch.revisions.push_back(std::move(revision));
      }
      repository.branches.push_back(std::move(branch));
    }
    // With no "default_branch", the first branch becomes the default. A name that matches no
    // branch leaves the default unset, and so does a repository with no branches.
    std::string default_branch = repo.value("default_branch", std::string());
    for (const StandinBranch& branch : repository.branches) {
      if (default_branch.empty() || branch.record.name() == default_branch) {
        repository.record.set_default_branch_id(branch.record.id());
        repository.record.set_default_branch_name(branch.record.name());
        break;
      }
    }
    parsed.data.repositories.push_back(std::move(repository));
  }
  for (const json::Value& entry : fixture.value("script", json::Value::array())) {
    ScriptedReply reply;
    for (const json::Value& message : entry.value("messages", json::Value::array())) {
      reply.messages.push_back(hex_decode(message.get<std::string>()));
    }
    if (entry.contains("status")) {
      // Inside "status", each field has its own default: code 0 and an empty message. Without
      // "status", the reply keeps ScriptedReply's own status.
      reply.status.code = entry["status"].value("code", 0);
      reply.status.message = entry["status"].value("message", std::string());
    }
    // "times" defaults to 1. "method" is required, and `at` throws when it is missing.
    parsed.scripts.push_back({entry.at("method").get<std::string>(), {std::move(reply), entry.value("times", 1)}});
  }
  return parsed;
}

std::unique_ptr<GrpcStandin> start_standin(StandinFixture fixture, std::optional<StandinTls> tls) {
  auto standin = std::make_unique<GrpcStandin>(std::move(fixture.data), std::move(tls));
  // Scripts are added one at a time, in fixture order, after the server has taken the data.
  for (auto& [method, script] : fixture.scripts) standin->script(method, std::move(script.first), script.second);
  return standin;
}

}  // namespace tev::testing
