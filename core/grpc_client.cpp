/*
 * Builds clients of one Mird server from endpoint text and carries out its remote operations. The
 * Builder collects settings, parses the endpoint and opens the channel. Each operation then makes
 * a fresh service client whose interceptor carries the token and, for everything but the
 * repository service, the bound repository id. It sends one request and reads any stream to its
 * end. A failed gRPC status becomes a TevError through map_grpc_status, which is given the
 * method's name.
 */
#include "core/grpc_client.h"

#include <utility>

#include "core/fragment_reader.h"
#include "core/grpc_channel.h"

namespace tev {

namespace model = mird::model::v1;
namespace repository = mird::repository::v1;
namespace revision = mird::revision::v1;
namespace thin_client = mird::thin_client::v1;

MirdGrpcClient::Builder MirdGrpcClient::Builder::repository_id(std::string id) && {
  repository_id_ = std::move(id);
  return std::move(*this);
}

MirdGrpcClient::Builder MirdGrpcClient::Builder::endpoint(std::string endpoint) && {
  endpoint_ = std::move(endpoint);
  return std::move(*this);
}

MirdGrpcClient::Builder MirdGrpcClient::Builder::token(std::string token) && {
  token_ = std::move(token);
  return std::move(*this);
}

MirdGrpcClient::Builder MirdGrpcClient::Builder::force_http(bool on) && {
  force_http_ = on;
  return std::move(*this);
}

TevResult<MirdGrpcClient> MirdGrpcClient::Builder::build() && {
  if (!endpoint_) {
    return fail(TevError::grpc("gRPC endpoint is required \u2014 set via .endpoint() or TEV_MIRD_GRPC_ENDPOINT"));
  }
  constexpr std::string_view kHttps = "https://";
  std::string text = *endpoint_;
  if (force_http_ && text.compare(0, kHttps.size(), kHttps) == 0) text.replace(0, kHttps.size(), "http://");
  std::optional<GrpcEndpoint> endpoint = parse_grpc_endpoint(text);
  // The message quotes the endpoint as it was given, not the rewritten text.
  if (!endpoint) return fail(TevError::grpc("invalid gRPC endpoint '" + *endpoint_ + "': invalid URI"));
  // An error from opening the channel is passed on unchanged.
  TEV_ASSIGN_OR_RETURN(std::shared_ptr<grpc::Channel> channel, create_grpc_channel(*endpoint));
  return MirdGrpcClient(std::move(repository_id_), std::move(token_), std::move(channel));
}

// The copy shares channel_ with this client and copies the token.
MirdGrpcClient MirdGrpcClient::for_repository_id(std::string repository_id) const {
  return MirdGrpcClient(std::move(repository_id), token_, channel_);
}

MirdServiceClient MirdGrpcClient::make_repository_client() const {
  // An empty repository id, so the interceptor writes only the token.
  return MirdServiceClient(channel_, GrpcAuthInterceptor{{}, token_});
}

MirdServiceClient MirdGrpcClient::make_thin_client() const {
  return MirdServiceClient(channel_, GrpcAuthInterceptor{repository_id_, token_});
}

TevResult<model::Repository> MirdGrpcClient::get_repository_by_name(std::string_view name) const {
  repository::RepositoryGetRequest request;
  request.set_name(std::string(name));
  auto response = make_repository_client().repository_get(request);
  if (!response.ok()) return fail(map_grpc_status("RepositoryGet", std::move(response).error()));
  if (!response->has_repository()) {
    return fail(TevError::grpc("RepositoryGet(" + std::string(name) + ") returned no repository"));
  }
  // The response is a local owned here, so its repository is moved out rather than copied.
  return std::move(*response->mutable_repository());
}

TevResult<model::Branch> MirdGrpcClient::get_branch_by_name(std::string_view name) const {
  revision::BranchGetRequest request;
  request.set_name(std::string(name));
  auto response = make_thin_client().branch_get(request);
  if (!response.ok()) return fail(map_grpc_status("BranchGet", std::move(response).error()));
  if (!response->has_branch()) {
    return fail(TevError::grpc("BranchGet(" + std::string(name) + ") returned empty branch record"));
  }
  return std::move(*response->mutable_branch());
}

TevResult<thin_client::Revision> MirdGrpcClient::revision_info_at_signature(std::string signature) const {
  thin_client::RevisionInfoRequest request;
  request.set_signature(std::move(signature));
  auto response = make_thin_client().revision_info(request);
  if (!response.ok()) return fail(map_grpc_status("RevisionInfo", std::move(response).error()));
  if (!response->has_revision()) return fail(TevError::grpc("RevisionInfo returned no revision"));
  return std::move(*response->mutable_revision());
}

// For example, "a/b/c.txt" asks for "a/b" at depth 1, and "c.txt" asks for the empty root path.
thin_client::RevisionTreeRequest MirdGrpcClient::revision_tree_for_file(RevisionQuery query, std::string_view path) {
  thin_client::RevisionTreeRequest request;
  if (auto* identifier = std::get_if<model::RevisionIdentifier>(&query)) {
    *request.mutable_identifier() = std::move(*identifier);
  } else {
    request.set_signature(std::move(std::get<std::string>(query)));
  }
  // "/" never occurs inside a multi-byte UTF-8 sequence, so a byte search is exact.
  size_t slash = path.rfind('/');
  request.set_path(std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash)));
  request.set_depth(1);
  return request;
}

TevResult<FileAddress> MirdGrpcClient::file_address_at_revision(RevisionQuery query, std::string path) const {
  // path is still whole here: it is compared against every node and only moved at the end.
  auto stream = make_thin_client().revision_tree(revision_tree_for_file(std::move(query), path));
  std::string signature;
  std::optional<model::Address> address;
  // Every message is read until the stream ends with OK; a failed status returns an error even
  // when an address was already found.
  for (;;) {
    auto message = stream.next();
    if (!message.ok()) return fail(map_grpc_status("RevisionTree", std::move(message).error()));
    if (!*message) break;
    thin_client::RevisionTreeResponse& response = **message;
    if (response.has_header()) {
      // When several headers come, the last one's signature is kept.
      signature = std::move(*response.mutable_header()->mutable_signature());
    } else if (response.has_node() && response.node().path() == path) {
      // The last match decides, also when it carries no address.
      address = response.node().has_address() ? std::optional(std::move(*response.mutable_node()->mutable_address()))
                                              : std::nullopt;
    }
  }
  // This also covers a matching node that had no address.
  if (!address) return fail(TevError::manifest_not_found(std::move(path)));
  return FileAddress{std::move(*address), std::move(signature)};
}

TevResult<OwnedBytes> MirdGrpcClient::read_storage_content(model::Address address) const {
  return tev::read_storage_content(*this, std::move(address));
}

TevResult<std::vector<std::string>> MirdGrpcClient::list_repositories() const {
  auto stream = make_repository_client().repository_list(repository::RepositoryListRequest());
  std::vector<std::string> names;
  for (;;) {
    auto message = stream.next();
    if (!message.ok()) return fail(map_grpc_status("RepositoryList", std::move(message).error()));
    if (!*message) break;
    // Messages without a repository are skipped, and so are not counted.
    if ((*message)->has_repository()) names.push_back(std::move(*(*message)->mutable_repository()->mutable_name()));
  }
  return names;
}

TevResult<OwnedBytes> MirdGrpcClient::read_file(RevisionQuery query, std::string_view path) const {
  // A failed lookup returns before any storage read is made.
  TEV_ASSIGN_OR_RETURN(FileAddress found, file_address_at_revision(std::move(query), std::string(path)));
  return read_storage_content(std::move(found.address));
}

TevResult<OwnedBytes> MirdGrpcClient::read_file_at_revision(model::RevisionIdentifier identifier,
                                                            std::string_view path) const {
  return read_file(RevisionQuery(std::move(identifier)), path);
}

TevResult<OwnedBytes> MirdGrpcClient::read_file_at_signature(std::string signature, std::string_view path) const {
  return read_file(RevisionQuery(std::move(signature)), path);
}

}  // namespace tev
