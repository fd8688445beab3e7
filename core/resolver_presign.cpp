/*
 * Creates presigned URLs for a manifest's representation files. presign_representation rejects a
 * branch given together with a commit, and any URI fragment, then takes the local or the remote
 * path. Each path reads the manifest at a revision and maps the representation to a repository
 * file. It then gets the repository id and content address of that file, and sends them with the
 * format and ttl to a presign exchange against a checked origin. The reply's URL suffix is
 * validated against the expected path before the result is built. Only the local path can retry an
 * unauthorized exchange with a token from the VCS backend.
 */
#include "core/log.h"
#include "core/presign_client.h"
#include "core/presign_exchange.h"
#include "core/presign_settings.h"
#include "core/presign_url.h"
#include "core/resolver.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::resolver";

// The representation's file inside its repository, and its format as written.
struct RepresentationFile {
  std::string path;
  std::string format;
};

// Fails when the key is absent from the manifest, when the representation has no URI, or when its
// URI is external.
TevResult<RepresentationFile> representation_file(const TevUri& uri, const Manifest& manifest,
                                                  std::string_view key) {
  const auto found = manifest.representations.find(std::string(key));
  if (found == manifest.representations.end()) {
    return fail(TevError::other("representation '" + std::string(key) + "' does not exist on " + manifest.id));
  }
  const Representation& representation = found->second;
  if (!representation.uri) {
    return fail(TevError::other("representation '" + std::string(key) + "' has no repository-relative URI"));
  }
  // An absolute URI or one containing ".." fails here with the path error unchanged.
  TEV_ASSIGN_OR_RETURN(std::optional<std::string> path,
                       Resolver::resolve_representation_path(uri, *representation.uri));
  if (!path) {
    return fail(TevError::other("representation '" + std::string(key) +
                                "' is external; only direct repository files can be presigned"));
  }
  return RepresentationFile{std::move(*path), representation.format};
}

// What the request is about, and what the presigned URL must then point at.
struct Subject {
  // Locally the VCS descriptor's id; remotely the id formatted by format_mird_repository_id.
  std::string repository_id;
  // The content address of the file at the revision, in the text form the exchange expects.
  std::string address;
  std::string revision;
  RepresentationFile file;
};

presign::ExchangeInput exchange_input(Url origin, const Subject& subject, const PresignOptions& options) {
  return presign::ExchangeInput{std::move(origin),          subject.repository_id,   subject.address,
                                presign::bearer_token(options), subject.file.format, options.ttl_seconds};
}

TevResult<PresignedRepresentation> presigned(const Url& origin, const MirdPresignResponse& reply,
                                             Subject subject, std::string_view representation) {
  // The suffix must match the path derived from the repository id and address, so a reply pointing
  // at another file fails.
  TEV_ASSIGN_OR_RETURN(Url url, presign::validate_presigned_url(
                                    origin, reply.url_suffix,
                                    presign::presigned_path(subject.repository_id, subject.address)));
  return PresignedRepresentation{url.serialize(),
                                 reply.expires_at,
                                 std::move(subject.revision),
                                 std::move(subject.repository_id),
                                 std::move(subject.address),
                                 std::string(representation),
                                 std::move(subject.file.format)};
}

}  // namespace

TevResult<PresignedRepresentation> Resolver::presign_representation(std::string_view uri_text,
                                                                    std::string_view representation,
                                                                    const PresignOptions& options) const {
  if (options.branch && options.commit) {
    return fail(TevError::other("presign accepts either branch or commit, not both"));
  }
  TEV_ASSIGN_OR_RETURN(TevUri uri, TevUri::from_str(normalize_uri(uri_text)));
  if (uri.fragment) {
    return fail(
        TevError::invalid_uri(std::string(uri_text), "fragments are not supported when presigning a representation"));
  }
  // default_source alone picks the path; both paths share the checks above.
  if (default_source == ResolveSource::Local) return presign_local_representation(uri, representation, options);
  return presign_remote_representation(uri, representation, options);
}

TevResult<PresignedRepresentation> Resolver::presign_local_representation(const TevUri& uri,
                                                                          std::string_view representation,
                                                                          const PresignOptions& options) const {
  // The URI becomes paths under the base directory: refuse it whole, before anything is
  // opened, when a component could leave its place.
  TEV_TRY(uri.checked_manifest_path());
  TEV_ASSIGN_OR_RETURN(OpenedRepository opened, open_repo(uri.repository));
  const Repository& repository = opened.repository;
  VcsBackend* vcs = repository.vcs();
  // A repository without a VCS backend cannot be presigned locally, since the revision, address
  // and token all come from it.
  if (vcs == nullptr) return fail(TevError::no_vcs_backend("presign a representation"));
  const std::filesystem::path& repository_root = repository.root();

  std::string revision;
  // A commit is passed on as written. Otherwise the branch comes from the options, then the
  // repository config's default, then the resolver's default. For example, with no branch option
  // and a config default of "main", the head of main becomes the revision.
  if (options.commit) {
    revision = *options.commit;
  } else {
    std::optional<std::string> branch = options.branch;
    if (!branch) branch = opened.config.default_branch ? opened.config.default_branch : default_branch;
    if (!branch) return fail(TevError::no_branch_or_commit());
    TEV_ASSIGN_OR_RETURN(revision, vcs->resolve_branch_head(repository_root, *branch));
  }
  TEV_ASSIGN_OR_RETURN(Manifest manifest, repository.read_manifest_at_ref(uri.entity_type, uri.entity_id, revision));
  TEV_ASSIGN_OR_RETURN(RepresentationFile file, representation_file(uri, manifest, representation));
  TEV_ASSIGN_OR_RETURN(VcsRepositoryDescriptor descriptor, vcs->repository_descriptor(repository_root));
  // The address is that of the file as committed at the revision, so working-tree changes do not
  // affect it.
  TEV_ASSIGN_OR_RETURN(VcsContentAddress address,
                       vcs->file_content_address_at_ref(repository_root, file.path, revision));
  Subject subject{descriptor.id, address.as_mird_address(), std::move(revision), std::move(file)};

  TEV_ASSIGN_OR_RETURN(const std::string origin_text, presign::local_origin(options, root, descriptor.remote_url));
  TEV_ASSIGN_OR_RETURN(Url origin, presign::checked_origin(origin_text));

  // After a 401 to a request without a token: the backend's credential for this server,
  // offered only to an encrypted or local endpoint.
  const presign::RetryToken on_unauthorized = [&]() -> TevResult<std::optional<std::string>> {
    // Checked only when the exchange calls this after a 401, not before the first request.
    if (!presign::allows_automatic_authentication(origin)) {
      return fail(TevError::other("automatic Mird authentication requires HTTPS for remote HTTP endpoints"));
    }
    // The lambda captures subject, origin and origin_text by reference, so the exchange must
    // finish before subject is moved into presigned below.
    return vcs->http_bearer_token(repository_root, subject.repository_id, origin_text);
  };
  TEV_ASSIGN_OR_RETURN(MirdPresignResponse reply,
                       presign::exchange_local(exchange_input(origin, subject, options),
                                               presign::presign_http_client, on_unauthorized));
  TEV_ASSIGN_OR_RETURN(PresignedRepresentation result,
                       presigned(origin, reply, std::move(subject), representation));
  TEV_LOG(Info, kTarget, "created Mird presigned representation URL", {"repository_id", result.repository_id},
          {"revision", result.revision}, {"representation", result.representation},
          {"expires_at", std::to_string(result.expires_at)});
  return result;
}

TevResult<PresignedRepresentation> Resolver::presign_remote_representation(const TevUri& uri,
                                                                           std::string_view representation,
                                                                           const PresignOptions& options) const {
  // The read is forced to the remote source; branch and commit are copied as given, already known
  // not to be both set.
  ResolveOptions read_options;
  read_options.source = ResolveSource::Remote;
  read_options.branch = options.branch;
  read_options.commit = options.commit;
  TEV_ASSIGN_OR_RETURN(Manifest manifest, remote_manifest(uri, read_options));
  TEV_ASSIGN_OR_RETURN(RepresentationFile file, representation_file(uri, manifest, representation));
  // The revision reported back comes from this lookup, not from the options.
  TEV_ASSIGN_OR_RETURN(RemoteRepresentationAddress found, remote_representation_address(uri, options, file.path));
  Subject subject{presign::format_mird_repository_id(found.repository_id),
                  presign::format_mird_address(found.hash, found.context), std::move(found.revision),
                  std::move(file)};

  TEV_ASSIGN_OR_RETURN(const std::string origin_text, presign::remote_origin(options, root));
  TEV_ASSIGN_OR_RETURN(Url origin, presign::checked_origin(origin_text));

  // The remote exchange is given no retry callback, so an unauthorized reply is not retried here.
  TEV_ASSIGN_OR_RETURN(MirdPresignResponse reply, presign::exchange_remote(exchange_input(origin, subject, options),
                                                                           presign::presign_http_client));
  return presigned(origin, reply, std::move(subject), representation);
}

}  // namespace tev
