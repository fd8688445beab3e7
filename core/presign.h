#ifndef TEV_CORE_PRESIGN_H
#define TEV_CORE_PRESIGN_H

#include <cstdint>
#include <optional>
#include <string>

namespace tev {

// The caller's settings of one presigning; every field may be absent.
struct PresignOptions {
  std::optional<uint64_t> ttl_seconds;  // passed to the server unchanged
  std::optional<std::string> branch;
  std::optional<std::string> commit;
  std::optional<std::string> http_url;      // overrides every other origin
  std::optional<std::string> bearer_token;  // overrides every other token
};

// A presigned download URL with what it was issued for.
struct PresignedRepresentation {
  std::string url;
  uint64_t expires_at = 0;
  std::string revision;
  std::string repository_id;
  std::string address;
  std::string representation;
  std::string format;
};

// Where a remote repository keeps one file: the repository's id, the file's stored
// address (hash and context, all three as bytes) and the revision it was found at (text).
struct RemoteRepresentationAddress {
  std::string repository_id;
  std::string hash;
  std::string context;
  std::string revision;
};

// The server's answer to a presign request.
struct MirdPresignResponse {
  std::string url_suffix;
  uint64_t expires_at = 0;
};

}  // namespace tev

#endif  // TEV_CORE_PRESIGN_H
