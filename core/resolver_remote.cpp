#include "core/resolver.h"

namespace tev {
namespace {

constexpr const char* kUseLocal = "use the local source (source \"local\" or TEV_RESOLVE_SOURCE=local)";

}  // namespace

// The Mird server route is not wired in yet: both remote reads refuse plainly instead of
// answering from anywhere else.
TevResult<Manifest> Resolver::remote_manifest(const TevUri& uri, const ResolveOptions& options) const {
  if (options.wants_envelope()) return fail(TevError::other("remote provenance is not supported yet"));
  return fail(TevError::other("remote resolution of '" + uri.to_string() + "' is not available yet; " + kUseLocal));
}

TevResult<std::vector<std::string>> Resolver::remote_repositories() const {
  return fail(TevError::other(std::string("remote repository listing is not available yet; ") + kUseLocal));
}

}  // namespace tev
