#ifndef TEV_CORE_REMOTE_READS_H
#define TEV_CORE_REMOTE_READS_H

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/grpc_client.h"
#include "core/owned_bytes.h"
#include "core/presign.h"

namespace tev {

// One file of a remote repository at the revision that `commit` selects, else `branch`
// (its newest revision), else the repository's default branch. A commit is a signature
// in hexadecimal digits, with any number of leading "blake3:" prefixes.
struct RemoteFileRequest {
  std::string repository;
  std::string path;
  std::optional<std::string> commit;
  std::optional<std::string> branch;
};

// The signature bytes that a commit text names, or the hexadecimal decoder's text.
Result<std::string, std::string> revision_signature(std::string_view commit);

// These run inside one run of block_on_grpc, on a client bound to no repository: each
// looks the repository up by name and makes every later call with a client bound to
// it, one call at a time; the first failure ends the run.

// The file's stored bytes. A malformed commit is TevError::InvalidUri of the commit text.
TevResult<OwnedBytes> read_remote_file(const MirdGrpcClient& unbound, const RemoteFileRequest& request);

// Where the server keeps the file, without reading it. A commit is first turned into
// its revision's identifier; a malformed one is TevError::Other.
TevResult<RemoteRepresentationAddress> find_remote_address(const MirdGrpcClient& unbound,
                                                           const RemoteFileRequest& request);

}  // namespace tev

#endif  // TEV_CORE_REMOTE_READS_H
