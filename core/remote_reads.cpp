/*
 * Reads one file, or finds where the server stores it, from a remote Mird repository over gRPC.
 * Both entry points first resolve the repository by name with the unbound client. They then bind a
 * client to the repository's id and pick a revision. A commit signature is used when one is given,
 * otherwise the newest revision of a branch. read_remote_file reads the file at the signature
 * directly, while find_remote_address first turns a signature into a revision identifier before
 * asking for the address.
 */
#include "core/remote_reads.h"

#include "core/content.h"
#include "core/hex.h"

namespace tev {
namespace {

namespace model = mird::model::v1;

constexpr std::string_view kSignaturePrefix = "blake3:";

std::string invalid_signature(const std::string& decoder_text) {
  return "invalid revision signature: " + decoder_text;
}

// Revision number 0 with a branch id selects that branch's newest revision.
model::RevisionIdentifier newest_of(const std::string& branch_id) {
  model::RevisionIdentifier identifier;
  identifier.set_branch_id(branch_id);
  identifier.set_number(0);
  return identifier;
}

// The newest revision of the named branch, else of the repository's default branch.
TevResult<model::RevisionIdentifier> branch_revision(const MirdGrpcClient& bound, const model::Repository& repository,
                                                     const std::optional<std::string>& branch) {
  // With no branch named, the repository's default branch id is used, which costs no extra call.
  if (!branch) return newest_of(repository.default_branch_id());
  // An unknown branch name fails the whole request with the client's error.
  TEV_ASSIGN_OR_RETURN(model::Branch found, bound.get_branch_by_name(*branch));
  return newest_of(found.id());
}

}  // namespace

Result<std::string, std::string> revision_signature(std::string_view commit) {
  while (commit.starts_with(kSignaturePrefix)) commit.remove_prefix(kSignaturePrefix.size());
  return hex_decode(commit);
}

TevResult<OwnedBytes> read_remote_file(const MirdGrpcClient& unbound, const RemoteFileRequest& request) {
  TEV_ASSIGN_OR_RETURN(model::Repository repository, unbound.get_repository_by_name(request.repository));
  // Every later call goes through the bound client, scoped to the resolved repository.
  MirdGrpcClient bound = unbound.for_repository_id(repository.id());
  // A commit takes precedence, and `branch` is ignored when both are given.
  if (request.commit) {
    auto signature = revision_signature(*request.commit);
    if (!signature) return fail(TevError::invalid_uri(*request.commit, invalid_signature(signature.error())));
    return bound.read_file_at_signature(std::move(*signature), request.path);
  }
  TEV_ASSIGN_OR_RETURN(model::RevisionIdentifier identifier, branch_revision(bound, repository, request.branch));
  return bound.read_file_at_revision(std::move(identifier), request.path);
}

TevResult<RemoteRepresentationAddress> find_remote_address(const MirdGrpcClient& unbound,
                                                           const RemoteFileRequest& request) {
  TEV_ASSIGN_OR_RETURN(model::Repository repository, unbound.get_repository_by_name(request.repository));
  MirdGrpcClient bound = unbound.for_repository_id(repository.id());
  model::RevisionIdentifier identifier;
  if (request.commit) {
    auto signature = revision_signature(*request.commit);
    if (!signature) return fail(TevError::other(invalid_signature(signature.error())));
    TEV_ASSIGN_OR_RETURN(mird::thin_client::v1::Revision revision,
                         bound.revision_info_at_signature(std::move(*signature)));
    // The address lookup needs an identifier, so a revision reply without one is treated as a gRPC
    // failure.
    if (!revision.has_identifier()) return fail(TevError::grpc("RevisionInfo returned no identifier"));
    identifier = std::move(*revision.mutable_identifier());
  } else {
    TEV_ASSIGN_OR_RETURN(identifier, branch_revision(bound, repository, request.branch));
  }
  TEV_ASSIGN_OR_RETURN(FileAddress found, bound.file_address_at_revision(std::move(identifier), request.path));
  const std::string& signature = found.signature;
  // The revision returned to the caller is the file's signature, written in lowercase hex.
  std::string revision = lower_hex(reinterpret_cast<const uint8_t*>(signature.data()), signature.size());
  model::Address& address = found.address;
  return RemoteRepresentationAddress{std::move(*repository.mutable_id()), std::move(*address.mutable_hash()),
                                     std::move(*address.mutable_context()), std::move(revision)};
}

}  // namespace tev
