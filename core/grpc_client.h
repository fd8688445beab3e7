#ifndef TEV_CORE_GRPC_CLIENT_H
#define TEV_CORE_GRPC_CLIENT_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/mird_service_client.h"
#include "core/owned_bytes.h"

namespace grpc {
class Channel;
}

namespace tev {

// The revision that a tree lookup names (the oneof `query` of RevisionTreeRequest):
// a branch id with a revision number (0 = the branch's newest), or a signature.
using RevisionQuery = std::variant<mird::model::v1::RevisionIdentifier, std::string>;

// A file's content address in a revision, with the signature of that revision as the
// tree reported it (empty when no header came).
struct FileAddress {
  mird::model::v1::Address address;
  std::string signature;
};

// A client of one Mird server: an immutable handle on a lazily connected channel, the
// bearer token and, once bound, the repository that its calls are about. Copies share
// the channel. Every remote operation blocks its thread and belongs inside a run of
// block_on_grpc; none logs, retries or sets a deadline.
class MirdGrpcClient {
 public:
  class Builder {
   public:
    Builder repository_id(std::string id) &&;
    Builder endpoint(std::string endpoint) &&;
    Builder token(std::string token) &&;
    // Turns an endpoint beginning "https://" into "http://".
    Builder force_http(bool on) &&;
    // Sends nothing: the connection is opened by the first call.
    TevResult<MirdGrpcClient> build() &&;

   private:
    std::string repository_id_;
    std::optional<std::string> endpoint_;
    std::optional<std::string> token_;
    bool force_http_ = false;
  };

  const std::string& repository_id() const { return repository_id_; }
  const std::optional<std::string>& token() const { return token_; }

  // A client on the same channel and token, bound to `repository_id`.
  MirdGrpcClient for_repository_id(std::string repository_id) const;
  // For the repository service: the token only, never the repository id.
  MirdServiceClient make_repository_client() const;
  // For the revision, thin-client and storage services: the token and, when bound,
  // the repository id.
  MirdServiceClient make_thin_client() const;

  TevResult<mird::model::v1::Repository> get_repository_by_name(std::string_view name) const;
  TevResult<mird::model::v1::Branch> get_branch_by_name(std::string_view name) const;
  TevResult<mird::thin_client::v1::Revision> revision_info_at_signature(std::string signature) const;

  // The lookup of one file: its directory (the text before the last "/", empty when
  // there is none) with depth 1; the request never names the file itself.
  static mird::thin_client::v1::RevisionTreeRequest revision_tree_for_file(RevisionQuery query, std::string_view path);
  // The address of the last tree node whose path equals `path`, the stream read to its end.
  TevResult<FileAddress> file_address_at_revision(RevisionQuery query, std::string path) const;
  // The stored content at `address`, reassembled from its fragment tree.
  TevResult<OwnedBytes> read_storage_content(mird::model::v1::Address address) const;

  // Repository names in the order the server sends them.
  TevResult<std::vector<std::string>> list_repositories() const;
  TevResult<OwnedBytes> read_file_at_revision(mird::model::v1::RevisionIdentifier identifier,
                                              std::string_view path) const;
  TevResult<OwnedBytes> read_file_at_signature(std::string signature, std::string_view path) const;

 private:
  MirdGrpcClient(std::string repository_id, std::optional<std::string> token, std::shared_ptr<grpc::Channel> channel)
      : repository_id_(std::move(repository_id)), token_(std::move(token)), channel_(std::move(channel)) {}

  TevResult<OwnedBytes> read_file(RevisionQuery query, std::string_view path) const;

  std::string repository_id_;
  std::optional<std::string> token_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace tev

#endif  // TEV_CORE_GRPC_CLIENT_H
