#include "core/grpc_bridge.h"
#include "core/grpc_client.h"
#include "core/manifest_read.h"
#include "core/remote_endpoint.h"
#include "core/remote_reads.h"
#include "core/resolver.h"
#include "core/vcs_mird.h"

namespace tev {

// Every remote read takes two runs of the bridge, one after the other: the first builds
// the client (the channel needs the bridge's runtime), the second takes it over, makes
// the calls and drops it with its connection. Configuration is read here, on the
// caller's thread, at every call; nothing is kept between calls.

TevResult<MirdGrpcClient> Resolver::remote_client() const {
  std::string endpoint = grpc_endpoint_of(MirdBackend::configured_server_url(root));
  std::optional<std::string> token = remote_grpc_token();
  return block_on_grpc([endpoint = std::move(endpoint), token = std::move(token)]() mutable {
    MirdGrpcClient::Builder builder = MirdGrpcClient::Builder().endpoint(std::move(endpoint));
    if (token) builder = std::move(builder).token(std::move(*token));
    return std::move(builder).build();
  });
}

TevResult<Manifest> Resolver::remote_manifest(const TevUri& uri, const ResolveOptions& options) const {
  if (options.wants_envelope()) return fail(TevError::other("remote provenance is not supported yet"));
  TEV_ASSIGN_OR_RETURN(MirdGrpcClient client, remote_client());
  RemoteFileRequest request{uri.repository, uri.manifest_path(), options.commit, options.branch};
  std::string path = request.path;
  TEV_ASSIGN_OR_RETURN(OwnedBytes bytes,
                       block_on_grpc([client = std::move(client), request = std::move(request)] {
                         return read_remote_file(client, request);
                       }));
  auto manifest = read_manifest_yaml(bytes.view());
  if (!manifest) return fail(TevError::manifest_parse(std::move(path), std::move(manifest.error().message)));
  return std::move(manifest).value();
}

TevResult<std::vector<std::string>> Resolver::remote_repositories() const {
  TEV_ASSIGN_OR_RETURN(MirdGrpcClient client, remote_client());
  return block_on_grpc([client = std::move(client)] { return client.list_repositories(); });
}

}  // namespace tev
