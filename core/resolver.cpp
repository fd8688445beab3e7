#include "core/resolver.h"

#include "core/log.h"
#include "core/query.h"
#include "core/subtree_json.h"
#include "core/text.h"
#include "core/vcs_mird.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::resolver";
constexpr std::string_view kTevScheme = "tev://";
constexpr std::string_view kQelScheme = "qel://";

// The path option wins over the URI's fragment.
const std::optional<std::string>& query_path_of(const TevUri& uri, const ResolveOptions& options) {
  // Example: fragment "a.b" with option path "c" queries "c"; with no path option the fragment is
  // used, and with neither the full manifest is returned. The result refers into one of the
  // arguments, so it must not outlive them.
  return options.path ? options.path : uri.fragment;
}

TevError selector_without_backend(const TevUri& uri, const std::string& selector) {
  return TevError::unresolvable(uri.to_string(), "cannot resolve " + selector +
                                                     ": no version-control backend is configured. Configure one "
                                                     "with 'tev configure' to use branch/commit selectors.");
}

// The selected subtree of the manifest's value tree, converted by `to_json`.
template <class Convert>
TevResult<json::Value> subtree(const Manifest& manifest, const std::string& path, Convert to_json) {
  // The manifest is turned into a YAML value tree, and ManifestQuery selects the subtree from that
  // tree.
  TEV_ASSIGN_OR_RETURN(yaml::Value tree, manifest.to_value());
  TEV_ASSIGN_OR_RETURN(yaml::Value selected, ManifestQuery::query(tree, path, manifest.id));
  return to_json(selected);
}

}  // namespace

ResolveResult ResolveResult::of(Manifest manifest) {
  return {std::make_unique<Manifest>(std::move(manifest))};
}

ResolveResult ResolveResult::of(ResolveEnvelope envelope) {
  return {std::make_unique<ResolveEnvelope>(std::move(envelope))};
}

ResolveResult ResolveResult::of(json::Value value) { return {std::move(value)}; }

Manifest* ResolveResult::manifest() {
  // get_if gives null for the other alternatives; the object stays owned by `data`.
  auto* held = std::get_if<std::unique_ptr<Manifest>>(&data);
  return held ? held->get() : nullptr;
}

ResolveEnvelope* ResolveResult::envelope() {
  auto* held = std::get_if<std::unique_ptr<ResolveEnvelope>>(&data);
  return held ? held->get() : nullptr;
}

// Points into `data`; null unless this result holds a query value.
json::Value* ResolveResult::value() { return std::get_if<json::Value>(&data); }

Resolver Resolver::create(std::filesystem::path root) {
  // The factory builds a fresh MirdBackend from the environment on each call, so every opened
  // repository gets its own.
  return Resolver(std::move(root), source_from_env(),
                  [] { return std::make_unique<MirdBackend>(MirdBackend::from_env()); });
}

std::string Resolver::normalize_uri(std::string_view text) {
  std::string_view trimmed = text::trim_unicode_whitespace(text);
  // Returns the original text, not the trimmed one, so blanks around a URI are kept for the parser
  // to judge.
  if (trimmed.starts_with(kTevScheme) || trimmed.starts_with(kQelScheme)) return std::string(text);
  std::string_view rest = text;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string out(kTevScheme);
  out += rest;
  return out;
}

TevResult<ResolveResult> Resolver::resolve(std::string_view uri_text, const ResolveOptions& options) const {
  std::string normalized = normalize_uri(uri_text);
  TEV_LOG(Debug, kTarget, "normalized TEV URI", {"original_uri", std::string(uri_text)},
          {"normalized_uri", normalized});
  TEV_ASSIGN_OR_RETURN(TevUri uri, TevUri::from_str(normalized));
  return resolve_uri(uri, options);
}

TevResult<json::Value> Resolver::query(std::string_view uri_text, std::string_view path) const {
  ResolveOptions options;
  // The path is set even when empty, so it always overrides the URI's fragment.
  options.path = std::string(path);
  TEV_ASSIGN_OR_RETURN(ResolveResult result, resolve(uri_text, options));
  // A query normally yields a JSON value, but an envelope or a full manifest is converted to JSON
  // as well.
  if (json::Value* value = result.value()) return std::move(*value);
  if (ResolveEnvelope* envelope = result.envelope()) return envelope->to_json_value();
  return result.manifest()->to_json_value();
}

TevResult<OpenedRepository> Resolver::open_repo(std::string_view name) const {
  // A name that is not one plain component is refused before it is joined to root.
  TEV_TRY(check_path_component(name, name));
  // An empty factory opens the repository without a backend, on the working tree only.
  std::unique_ptr<VcsBackend> backend = backend_factory ? backend_factory() : nullptr;
  TEV_ASSIGN_OR_RETURN(Repository repository, Repository::open_optional(root / std::string(name), std::move(backend)));
  // This read may write default_branch "main" into the repository's root manifest.
  ResolveConfig config = repository.read_resolve_config();
  return OpenedRepository{std::move(repository), std::move(config)};
}

TevResult<ResolveResult> Resolver::resolve_uri(const TevUri& uri, const ResolveOptions& options) const {
  TEV_LOG(Debug, kTarget, "resolving TEV URI", {"uri", uri.to_string()}, {"options", options.debug_text()});
  // Envelope options win: with provenance or include_blobs set, recursion is ignored and one
  // resolution runs.
  if (options.wants_recursion() && !options.wants_envelope()) {
    // A fresh set for each top-level call, holding the URIs already followed in this resolution.
    VisitedSet visited;
    return resolve_uri_recursive(uri, options, 0, visited);
  }
  return resolve_uri_single(uri, options);
}

TevResult<ResolveResult> Resolver::resolve_uri_single(const TevUri& uri, const ResolveOptions& options) const {
  // An absent source falls back to the resolver's default. Only Local reads disk; Auto and Remote
  // both go to the server.
  if (options.source.value_or(default_source) == ResolveSource::Local) return resolve_local(uri, options);
  return resolve_remote(uri, options);
}

TevResult<ResolveResult> Resolver::resolve_remote(const TevUri& uri, const ResolveOptions& options) const {
  TEV_ASSIGN_OR_RETURN(Manifest manifest, remote_manifest(uri, options));
  const std::optional<std::string>& query_path = query_path_of(uri, options);
  // The remote path never builds an envelope, so the provenance and include_blobs options have no
  // effect here.
  if (!query_path) return ResolveResult::of(std::move(manifest));
  TEV_ASSIGN_OR_RETURN(json::Value value, subtree(manifest, *query_path, remote_subtree_json));
  return ResolveResult::of(std::move(value));
}

TevResult<ResolveResult> Resolver::resolve_local(const TevUri& uri, const ResolveOptions& options) const {
  // The URI becomes paths under the base directory: refuse it whole, before anything is
  // opened, when a component could leave its place.
  TEV_TRY(uri.checked_manifest_path());
  TEV_ASSIGN_OR_RETURN(OpenedRepository opened, open_repo(uri.repository));
  const Repository& repository = opened.repository;
  VcsBackend* vcs = repository.vcs();
  const std::optional<std::string>& query_path = query_path_of(uri, options);

  std::optional<std::string> revision;
  // The repository's own default branch wins over the resolver's last-resort one.
  const std::optional<std::string>& fallback_branch =
      opened.config.default_branch ? opened.config.default_branch : default_branch;
  // A commit is used as given, while branches are resolved to their head revision. Each selector
  // needs a backend and fails with a hint otherwise.
  if (options.commit) {
    TEV_LOG(Debug, kTarget, "resolve: rule 1 \u2014 commit provided", {"commit", *options.commit});
    if (vcs == nullptr) return fail(selector_without_backend(uri, "at commit '" + *options.commit + "'"));
    revision = *options.commit;
  } else if (options.branch) {
    TEV_LOG(Debug, kTarget, "resolve: rule 2 \u2014 branch provided", {"branch", *options.branch});
    if (vcs == nullptr) return fail(selector_without_backend(uri, "at branch '" + *options.branch + "'"));
    TEV_ASSIGN_OR_RETURN(revision, vcs->resolve_branch_head(repository.root(), *options.branch));
  } else if (fallback_branch) {
    TEV_LOG(Debug, kTarget, "resolve: rule 3 \u2014 using default_branch", {"default_branch", *fallback_branch});
    if (vcs == nullptr) return fail(selector_without_backend(uri, "at default branch '" + *fallback_branch + "'"));
    TEV_ASSIGN_OR_RETURN(revision, vcs->resolve_branch_head(repository.root(), *fallback_branch));
  } else if (vcs != nullptr) {
    TEV_LOG(Debug, kTarget, "resolve: rule 4 \u2014 no branch, no commit, no default_branch");
    return fail(TevError::no_branch_or_commit());
  } else {
    TEV_LOG(Debug, kTarget, "resolve: unversioned \u2014 reading current filesystem state");
  }

  // With a revision the manifest comes from history; without one, from the files on disk.
  TEV_ASSIGN_OR_RETURN(Manifest manifest,
                       revision ? repository.read_manifest_at_ref(uri.entity_type, uri.entity_id, *revision)
                                : repository.read_manifest(uri.entity_type, uri.entity_id));

  if (options.wants_envelope()) {
    // A subtree query cannot be combined with an envelope, and the request is refused whole.
    if (query_path) {
      return fail(TevError::other(
          "provenance envelopes are only supported for full manifest resolution, not subtree query '" + *query_path +
          "'"));
    }
    // Provenance needs a revision, so an unversioned working-tree read cannot produce one.
    if (!revision) return fail(TevError::no_vcs_backend("provenance"));
    TEV_ASSIGN_OR_RETURN(ResolveEnvelope envelope,
                         build_provenance_envelope(repository, uri, std::move(manifest), *revision,
                                                   options.include_blobs.value_or(false)));
    TEV_LOG(Info, kTarget, "resolved TEV URI with provenance", {"uri", uri.to_string()});
    return ResolveResult::of(std::move(envelope));
  }
  if (!query_path) {
    TEV_LOG(Info, kTarget, "resolved TEV URI (full manifest)", {"uri", uri.to_string()});
    return ResolveResult::of(std::move(manifest));
  }
  TEV_LOG(Debug, kTarget, "applying subtree query", {"query_path", *query_path});
  TEV_ASSIGN_OR_RETURN(json::Value value, subtree(manifest, *query_path, local_subtree_json));
  TEV_LOG(Info, kTarget, "resolved TEV URI with query", {"uri", uri.to_string()}, {"query_path", *query_path});
  return ResolveResult::of(std::move(value));
}

}  // namespace tev
