#ifndef TEV_CORE_GRPC_REST_H
#define TEV_CORE_GRPC_REST_H

#include <functional>
#include <memory>

#include "core/error.h"

namespace grpc {
class Channel;
}

// gRPC starts its threads with its first channel and stops them when the last one is
// gone, but this gRPC registers no fork handlers, so a child forked while a channel lived
// would inherit gRPC's state without its threads. A fork therefore waits, for a bounded
// time, until no channel lives and gRPC has shut down, and no channel is opened meanwhile.
namespace tev::grpc_rest {

// Opens a channel with `open` once no fork is being prepared, and counts it as living
// until the last copy of the returned handle is gone. Fails in a process that was forked
// while gRPC could not be brought to rest: gRPC cannot work there.
TevResult<std::shared_ptr<grpc::Channel>> open_counted(const std::function<std::shared_ptr<grpc::Channel>()>& open);

}  // namespace tev::grpc_rest

#endif  // TEV_CORE_GRPC_REST_H
