#include "core/grpc_bridge.h"
#include "core/grpc_client.h"
#include "core/remote_reads.h"
#include "core/resolver.h"

namespace tev {

// Two runs of the bridge, as every remote read: the client is built first, then the
// lookup takes it over. The file's content is not read.
TevResult<RemoteRepresentationAddress> Resolver::remote_representation_address(const TevUri& uri,
                                                                               const PresignOptions& options,
                                                                               std::string path) const {
  TEV_ASSIGN_OR_RETURN(MirdGrpcClient client, remote_client());
  RemoteFileRequest request{uri.repository, std::move(path), options.commit, options.branch};
  return block_on_grpc([client = std::move(client), request = std::move(request)] {
    return find_remote_address(client, request);
  });
}

}  // namespace tev
