#ifndef TEV_CORE_GRPC_CALL_H
#define TEV_CORE_GRPC_CALL_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/grpc_status.h"
#include "core/result.h"

namespace grpc {
class Channel;
}

namespace tev {

// Request metadata in the order it is added: (key, value); keys ending in "-bin"
// carry raw bytes.
using GrpcMetadata = std::vector<std::pair<std::string, std::string>>;

// One received message: its bytes stay valid while `owner` is held.
struct GrpcMessage {
  std::shared_ptr<const void> owner;
  std::string_view bytes;
};

// One call of a method by its full path, through gRPC's generic stub on raw bytes.
// Every method of the protocol has the same shape on the wire: one request message,
// the request side closed, then the response messages read one at a time until the
// status arrives. The call is driven by the thread that reads it.
class GrpcCall {
 public:
  GrpcCall(const std::shared_ptr<grpc::Channel>& channel, std::string_view method_path,
           const GrpcMetadata& metadata, std::string_view request);
  // A call that failed before anything was sent.
  explicit GrpcCall(GrpcStatus failure);
  GrpcCall(GrpcCall&&) noexcept;
  GrpcCall& operator=(GrpcCall&&) noexcept;
  ~GrpcCall();

  // The next message; none when the stream ended with an OK status; the failed
  // status otherwise, which ends the stream (and is returned again by later reads).
  Result<std::optional<GrpcMessage>, GrpcStatus> next();

  // Ends the call with `status` as its outcome, cancelling what is still in flight.
  void abandon(GrpcStatus status);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tev

#endif  // TEV_CORE_GRPC_CALL_H
