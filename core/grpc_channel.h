#ifndef TEV_CORE_GRPC_CHANNEL_H
#define TEV_CORE_GRPC_CHANNEL_H

#include <memory>

#include "core/error.h"
#include "core/grpc_endpoint.h"

namespace grpc {
class Channel;
}

namespace tev {

// A lazily connected channel with the client's fixed settings: nothing is sent until
// the first call, and the channel has a connection of its own that closes with it.
// Fails only in a process forked while gRPC was running (see core/grpc_rest.h).
TevResult<std::shared_ptr<grpc::Channel>> create_grpc_channel(const GrpcEndpoint& endpoint);

}  // namespace tev

#endif  // TEV_CORE_GRPC_CHANNEL_H
