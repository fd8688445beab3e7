#ifndef TEV_CORE_ENVELOPE_H
#define TEV_CORE_ENVELOPE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_write.h"
#include "core/manifest.h"

namespace tev {

// Hydrated blobs are cut to at most this many bytes, on a character boundary.
constexpr size_t kBlobContentLimit = 12'000;

// The text of one generation blob (prompt, run record, parameters) named by a file's
// metadata.
struct HydratedProvenanceBlob {
  std::string address;
  std::string content;
  bool truncated = false;
  uint64_t original_bytes = 0;
  uint64_t included_bytes = 0;

  // `text` (valid UTF-8) kept up to the last whole character within the limit.
  static HydratedProvenanceBlob cut(std::string address, std::string_view text);
};

// What version control knows about one file of a resource: the manifest file, or one
// representation's file.
struct ResolveProvenanceFile {
  std::string role;  // "manifest" or "representation"
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<std::string> uri;
  std::optional<std::string> hash;
  std::optional<std::string> format;
  json::Value provenance;  // the condensed metadata as an object of texts, or "none"
  std::map<std::string, HydratedProvenanceBlob> blobs;
};

struct ResolveProvenanceEnvelope {
  std::string revision;
  std::vector<ResolveProvenanceFile> files;
};

// A manifest with the revision it was read at and the provenance of its files.
struct ResolveEnvelope {
  std::unique_ptr<Manifest> manifest;
  ResolveProvenanceEnvelope provenance;

  // {"manifest":…,"provenance":{"revision":…,"files":[…]}}; absent fields and empty
  // blob maps left out. Fails only when the manifest has no JSON form, with
  // "failed to serialize provenance envelope: {}".
  TevResult<json::Value> to_json_value() const;
};

}  // namespace tev

#endif  // TEV_CORE_ENVELOPE_H
