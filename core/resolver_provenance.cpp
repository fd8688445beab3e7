/*
 * Builds provenance envelopes: one entry for the manifest file, then one for each representation,
 * in the order the manifest's representations are iterated. Each entry carries the VCS metadata of
 * its path at a revision. Metadata values longer than 256 bytes are dropped, and empty or absent
 * metadata becomes the string "none". With include_blobs, the prompt, run and parameters blobs
 * addressed in the metadata are read and attached. Any failed VCS read fails the whole envelope.
 */
#include <array>
#include <utility>

#include "core/resolver.h"

namespace tev {
namespace {

// Metadata values longer than this stay out of an envelope.
constexpr size_t kMetadataValueLimit = 256;

// Blob names and the metadata keys holding their content addresses, in lookup order.
constexpr std::array<std::pair<const char*, const char*>, 3> kBlobKeys = {{
    {"prompt", "tev.provenance.prompt.address"},
    {"run", "tev.provenance.run.address"},
    {"parameters", "tev.provenance.parameters.address"},
}};

json::Value provenance_value(std::optional<FileMetadata> metadata) {
  // Both absent metadata and metadata whose every value is too long end as "none".
  if (!metadata) return "none";
  FileMetadata kept = Resolver::condense_metadata(std::move(*metadata));
  if (kept.empty()) return "none";
  json::Value object = json::Value::object();
  for (auto& [key, value] : kept) object[key] = std::move(value);
  return object;
}

}  // namespace

FileMetadata Resolver::condense_metadata(FileMetadata metadata) {
  // The test is strictly greater, so a value of exactly 256 bytes is kept.
  std::erase_if(metadata, [](const auto& entry) { return entry.second.size() > kMetadataValueLimit; });
  return metadata;
}

TevResult<ResolveProvenanceFile> Resolver::build_provenance_file(const Repository& repository,
                                                                 std::string_view revision,
                                                                 ResolveProvenanceFile entry, bool include_blobs) {
  VcsBackend* vcs = repository.vcs();
  if (vcs == nullptr) return fail(TevError::no_vcs_backend("provenance"));
  std::optional<FileMetadata> metadata;
  // An entry without a path, such as an external representation, reads no metadata and ends as
  // "none".
  if (entry.path) {
    TEV_ASSIGN_OR_RETURN(metadata, vcs->file_metadata_at_ref(repository.root(), *entry.path, revision));
  }
  // Blob addresses are looked up before condensing, so an address longer than the limit is still
  // read even though it is later dropped from the metadata.
  if (include_blobs && metadata) {
    for (const auto& [name, key] : kBlobKeys) {
      auto address = metadata->find(key);
      if (address == metadata->end()) continue;
      TEV_ASSIGN_OR_RETURN(std::string text, vcs->read_provenance_blob(repository.root(), address->second));
      entry.blobs.insert_or_assign(name, HydratedProvenanceBlob::cut(address->second, text));
    }
  }
  // Condensing happens only here, after the blobs have been read.
  entry.provenance = provenance_value(std::move(metadata));
  return entry;
}

TevResult<ResolveEnvelope> Resolver::build_provenance_envelope(const Repository& repository, const TevUri& uri,
                                                               Manifest manifest, std::string_view revision,
                                                               bool include_blobs) {
  std::vector<ResolveProvenanceFile> files;
  ResolveProvenanceFile manifest_file;
  manifest_file.role = "manifest";
  manifest_file.path = uri.manifest_path();
  TEV_ASSIGN_OR_RETURN(ResolveProvenanceFile first,
                       build_provenance_file(repository, revision, std::move(manifest_file), include_blobs));
  files.push_back(std::move(first));

  for (const auto& [key, representation] : manifest.representations) {
    ResolveProvenanceFile entry;
    entry.role = "representation";
    entry.name = key;
    if (representation.uri) {
      // An external representation URI leaves the path empty while its URI, hash and format are
      // still recorded.
      TEV_ASSIGN_OR_RETURN(entry.path, resolve_representation_path(uri, *representation.uri));
    }
    entry.uri = representation.uri;
    entry.hash = representation.hash;
    entry.format = representation.format;
    TEV_ASSIGN_OR_RETURN(ResolveProvenanceFile built,
                         build_provenance_file(repository, revision, std::move(entry), include_blobs));
    files.push_back(std::move(built));
  }
  return ResolveEnvelope{std::make_unique<Manifest>(std::move(manifest)),
                         ResolveProvenanceEnvelope{std::string(revision), std::move(files)}};
}

}  // namespace tev
