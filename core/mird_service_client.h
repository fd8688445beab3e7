#ifndef TEV_CORE_MIRD_SERVICE_CLIENT_H
#define TEV_CORE_MIRD_SERVICE_CLIENT_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/grpc_auth.h"
#include "core/grpc_call.h"
#include "core/grpc_status.h"
#include "core/proto_decode.h"
#include "core/result.h"
#include "mird/model/v1/model.pb.h"
#include "mird/repository/v1/repository.pb.h"
#include "mird/revision/v1/revision.pb.h"
#include "mird/storage/v1/storage.pb.h"
#include "mird/thin_client/v1/thin_client.pb.h"

namespace grpc {
class Channel;
}

namespace tev {

// The response messages of one call, each decoded when it is read; a message that
// does not decode ends the stream with status Internal and the decoder's text.
template <class Response>
class ResponseStream {
 public:
  explicit ResponseStream(GrpcCall call) : call_(std::move(call)) {}

  // The next message, none at the end of the stream, or the status that ended it.
  Result<std::optional<Response>, GrpcStatus> next() {
    TEV_ASSIGN_OR_RETURN(std::optional<GrpcMessage> message, call_.next());
    if (!message) return std::optional<Response>();
    Response record;
    auto decoded = decode_message(message->bytes, record);
    if (!decoded.ok()) {
      GrpcStatus status{grpc_code::kInternal, std::move(decoded).error()};
      call_.abandon(status);
      return fail(std::move(status));
    }
    return std::optional<Response>(std::move(record));
  }

 private:
  GrpcCall call_;
};

// A client of the Mird services over a shared channel, with the metadata writer that
// every one of its calls goes through. Cheap to make: a channel handle and the
// interceptor's two fields.
class MirdServiceClient {
 public:
  MirdServiceClient(std::shared_ptr<grpc::Channel> channel, GrpcAuthInterceptor interceptor)
      : channel_(std::move(channel)), interceptor_(std::move(interceptor)) {}

  Result<mird::repository::v1::RepositoryGetResponse, GrpcStatus> repository_get(
      const mird::repository::v1::RepositoryGetRequest& request) const;
  ResponseStream<mird::repository::v1::RepositoryListResponse> repository_list(
      const mird::repository::v1::RepositoryListRequest& request) const;
  Result<mird::revision::v1::BranchGetResponse, GrpcStatus> branch_get(
      const mird::revision::v1::BranchGetRequest& request) const;
  Result<mird::thin_client::v1::RevisionInfoResponse, GrpcStatus> revision_info(
      const mird::thin_client::v1::RevisionInfoRequest& request) const;
  ResponseStream<mird::thin_client::v1::RevisionTreeResponse> revision_tree(
      const mird::thin_client::v1::RevisionTreeRequest& request) const;
  // The storage method streams both ways; the request side carries `address` alone.
  ResponseStream<mird::storage::v1::GetResponse> get(const mird::model::v1::Address& address) const;

 private:
  GrpcCall open(std::string_view method_path, const google::protobuf::Message& request) const;

  // One response message, the first; the stream is still read to its end, so that a
  // failed status after the message decides the call.
  template <class Response>
  Result<Response, GrpcStatus> unary(std::string_view method_path, const google::protobuf::Message& request) const {
    ResponseStream<Response> stream(open(method_path, request));
    TEV_ASSIGN_OR_RETURN(std::optional<Response> first, stream.next());
    if (!first) return fail(GrpcStatus{grpc_code::kInternal, "Missing response message."});
    for (;;) {
      TEV_ASSIGN_OR_RETURN(std::optional<Response> later, stream.next());
      if (!later) break;
    }
    return std::move(*first);
  }

  std::shared_ptr<grpc::Channel> channel_;
  GrpcAuthInterceptor interceptor_;
};

}  // namespace tev

#endif  // TEV_CORE_MIRD_SERVICE_CLIENT_H
