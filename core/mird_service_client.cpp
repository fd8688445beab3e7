/*
 * Gives typed access to the Mird gRPC services over one shared channel. Each method's path is
 * built once from the generated protobuf descriptors and cached in a function-local static. open
 * asks the auth interceptor for call metadata and starts a GrpcCall with the serialised request.
 * Streaming methods wrap that call in a ResponseStream, and unary methods read it through unary,
 * which takes the first message and drains the rest.
 */
#include "core/mird_service_client.h"

#include <google/protobuf/descriptor.h>

namespace tev {
namespace {

namespace model = mird::model::v1;
namespace repository = mird::repository::v1;
namespace revision = mird::revision::v1;
namespace storage = mird::storage::v1;
namespace thin_client = mird::thin_client::v1;

// "/{package}.{Service}/{Method}", as the protocol files declare them.
std::string method_path(const google::protobuf::FileDescriptor* file, const char* service_name,
                        const char* method_name) {
  // full_name includes the proto package, so the result has the form
  // "/mird.repository.v1.RepositoryService/RepositoryGet".
  const google::protobuf::ServiceDescriptor* service = file->FindServiceByName(service_name);
  return "/" + service->full_name() + "/" + service->FindMethodByName(method_name)->name();
}

// One path per client method, filled once and then shared by all clients.
struct MethodPaths {
  std::string repository_get;
  std::string repository_list;
  std::string branch_get;
  std::string revision_info;
  std::string revision_tree;
  std::string storage_get;
};

const MethodPaths& method_paths() {
  // A function-local static is initialised once, on first use. The C++ standard makes that
  // initialisation thread-safe.
  static const MethodPaths paths = [] {
    const auto* repository_file = repository::RepositoryGetRequest::descriptor()->file();
    const auto* thin_client_file = thin_client::RevisionTreeRequest::descriptor()->file();
    return MethodPaths{
        method_path(repository_file, "RepositoryService", "RepositoryGet"),
        method_path(repository_file, "RepositoryService", "RepositoryList"),
        method_path(revision::BranchGetRequest::descriptor()->file(), "RevisionService", "BranchGet"),
        method_path(thin_client_file, "ThinClientService", "RevisionInfo"),
        method_path(thin_client_file, "ThinClientService", "RevisionTree"),
        method_path(storage::GetResponse::descriptor()->file(), "StorageService", "Get"),
    };
  }();
  return paths;
}

}  // namespace

GrpcCall MirdServiceClient::open(std::string_view method_path, const google::protobuf::Message& request) const {
  // Metadata is requested for every call. When it fails, the GrpcCall carries that error, and the
  // first read of the stream returns it.
  auto metadata = interceptor_.call();
  if (!metadata.ok()) return GrpcCall(std::move(metadata).error());
  return GrpcCall(channel_, method_path, *metadata, request.SerializeAsString());
}

Result<repository::RepositoryGetResponse, GrpcStatus> MirdServiceClient::repository_get(
    const repository::RepositoryGetRequest& request) const {
  // unary returns Internal when the stream ends without a message, and returns the stream's
  // failure status even after a good first message.
  return unary<repository::RepositoryGetResponse>(method_paths().repository_get, request);
}

ResponseStream<repository::RepositoryListResponse> MirdServiceClient::repository_list(
    const repository::RepositoryListRequest& request) const {
  return ResponseStream<repository::RepositoryListResponse>(open(method_paths().repository_list, request));
}

Result<revision::BranchGetResponse, GrpcStatus> MirdServiceClient::branch_get(
    const revision::BranchGetRequest& request) const {
  return unary<revision::BranchGetResponse>(method_paths().branch_get, request);
}

Result<thin_client::RevisionInfoResponse, GrpcStatus> MirdServiceClient::revision_info(
    const thin_client::RevisionInfoRequest& request) const {
  return unary<thin_client::RevisionInfoResponse>(method_paths().revision_info, request);
}

ResponseStream<thin_client::RevisionTreeResponse> MirdServiceClient::revision_tree(
    const thin_client::RevisionTreeRequest& request) const {
  return ResponseStream<thin_client::RevisionTreeResponse>(open(method_paths().revision_tree, request));
}

ResponseStream<storage::GetResponse> MirdServiceClient::get(const model::Address& address) const {
  // The address message itself is serialised as the request body.
  return ResponseStream<storage::GetResponse>(open(method_paths().storage_get, address));
}

}  // namespace tev
