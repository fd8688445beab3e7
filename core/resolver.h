#ifndef TEV_CORE_RESOLVER_H
#define TEV_CORE_RESOLVER_H

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/envelope.h"
#include "core/error.h"
#include "core/json_write.h"
#include "core/manifest.h"
#include "core/presign.h"
#include "core/repository.h"
#include "core/resolve_options.h"
#include "core/uri.h"
#include "core/vcs.h"
#include "core/yaml_value.h"

namespace tev {

class MirdGrpcClient;

// Recursive resolution follows nested URIs this deep unless the options say otherwise.
constexpr size_t kDefaultMaxDepth = 10;
// Each level of nesting is a stack frame: a larger limit from the options is cut to
// this, so a long chain of references cannot exhaust the stack.
constexpr size_t kMaxRecursionDepth = 256;

// What one resolution gives: the full manifest, the manifest with its provenance, or
// the JSON value of a subtree query.
struct ResolveResult {
  std::variant<std::unique_ptr<Manifest>, std::unique_ptr<ResolveEnvelope>, json::Value> data;

  static ResolveResult of(Manifest manifest);
  static ResolveResult of(ResolveEnvelope envelope);
  static ResolveResult of(json::Value value);

  Manifest* manifest();
  ResolveEnvelope* envelope();
  json::Value* value();
};

// A repository opened for resolution, with the defaults read from its root manifest.
struct OpenedRepository {
  Repository repository;
  ResolveConfig config;
};

// Turns tev:// URIs into manifests, subtrees or provenance envelopes, reading from a
// local repository under `root` or from the Mird server. Built per operation; keeps
// nothing between calls and every repository it opens gets a backend of its own.
class Resolver {
 public:
  using BackendFactory = std::function<std::unique_ptr<VcsBackend>()>;
  using VisitedSet = std::unordered_set<std::string>;

  // An empty factory opens repositories without a backend (the working tree only).
  Resolver(std::filesystem::path root, ResolveSource default_source, BackendFactory backend_factory)
      : root(std::move(root)), backend_factory(std::move(backend_factory)), default_source(default_source) {}

  // The source from TEV_RESOLVE_SOURCE and a Mird backend configured from the
  // environment for every repository opened.
  static Resolver create(std::filesystem::path root);

  std::filesystem::path root;
  // The default branch of last resort, used when a repository names none.
  std::optional<std::string> default_branch;
  BackendFactory backend_factory;
  ResolveSource default_source;

  // A text that is not a tev:// or qel:// URI after trimming gets "tev://" in front,
  // its leading "/" removed; a URI text is kept as given, blanks included.
  static std::string normalize_uri(std::string_view text);

  TevResult<ResolveResult> resolve(std::string_view uri_text, const ResolveOptions& options) const;
  // The subtree at `path` (given even when empty), whatever the URI's fragment says.
  TevResult<json::Value> query(std::string_view uri_text, std::string_view path) const;
  // `name` must be one plain directory name under `root`. May write the default
  // branch "main" into the repository's root manifest.
  TevResult<OpenedRepository> open_repo(std::string_view name) const;
  // Local: the directories under `root` holding a repository.yaml, in byte order;
  // otherwise the names the server lists, in its order.
  TevResult<std::vector<std::string>> list_repositories() const;

  TevResult<ResolveResult> resolve_uri(const TevUri& uri, const ResolveOptions& options) const;
  TevResult<ResolveResult> resolve_uri_single(const TevUri& uri, const ResolveOptions& options) const;
  // Folds the properties of nested manifests into the referring one, depth first.
  TevResult<ResolveResult> resolve_uri_recursive(const TevUri& uri, const ResolveOptions& options, size_t depth,
                                                 VisitedSet& visited) const;
  // The manifest file of `uri` read from the server, at the options' commit, else their
  // branch, else the repository's default branch; never provenance.
  TevResult<Manifest> remote_manifest(const TevUri& uri, const ResolveOptions& options) const;

  // A client of the server configured for `root`, bound to no repository; sends nothing yet.
  TevResult<MirdGrpcClient> remote_client() const;
  // A presigned download URL of one representation file of the manifest that
  // `uri_text` names, from the server's HTTP API. The source is the default source only:
  // Local reads the working repository's history, every other source the server.
  TevResult<PresignedRepresentation> presign_representation(std::string_view uri_text,
                                                            std::string_view representation,
                                                            const PresignOptions& options) const;
  TevResult<PresignedRepresentation> presign_remote_representation(const TevUri& uri,
                                                                   std::string_view representation,
                                                                   const PresignOptions& options) const;
  // The server's place of the file at `path` of the remote repository the URI names, at
  // the revision that the options' commit or branch selects (else the default branch).
  TevResult<RemoteRepresentationAddress> remote_representation_address(const TevUri& uri,
                                                                       const PresignOptions& options,
                                                                       std::string path) const;

  // Appends the canonical text of every resource URI among the strings of `value`
  // (sequence items and mapping values, never keys or tagged values).
  static void extract_uris_from_yaml_value(const yaml::Value& value, std::vector<std::string>& out);
  // The repository-relative path of a representation's file inside the entity's
  // directory; absent for an external URI (one holding "://"). Refuses absolute paths
  // and ".." components.
  static TevResult<std::optional<std::string>> resolve_representation_path(const TevUri& uri,
                                                                           std::string_view representation_uri);
  // The plain names of the path joined with "/"; roots, "." and ".." are dropped.
  static std::string path_to_mird_path(const std::filesystem::path& path);

  static TevResult<ResolveEnvelope> build_provenance_envelope(const Repository& repository, const TevUri& uri,
                                                              Manifest manifest, std::string_view revision,
                                                              bool include_blobs);
  // Completes `entry` (role and file fields chosen by the caller) with the file's
  // condensed metadata and, when asked, the blobs that metadata names.
  static TevResult<ResolveProvenanceFile> build_provenance_file(const Repository& repository,
                                                                std::string_view revision,
                                                                ResolveProvenanceFile entry, bool include_blobs);
  // The entries whose value is at most 256 bytes long.
  static FileMetadata condense_metadata(FileMetadata metadata);

 private:
  TevResult<ResolveResult> resolve_local(const TevUri& uri, const ResolveOptions& options) const;
  TevResult<ResolveResult> resolve_remote(const TevUri& uri, const ResolveOptions& options) const;
  TevResult<PresignedRepresentation> presign_local_representation(const TevUri& uri, std::string_view representation,
                                                                  const PresignOptions& options) const;
  // The repository names the server lists, in its order.
  TevResult<std::vector<std::string>> remote_repositories() const;
};

}  // namespace tev

#endif  // TEV_CORE_RESOLVER_H
