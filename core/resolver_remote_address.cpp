#include "core/resolver.h"

namespace tev {

// The Mird server route is not wired in yet: the lookup refuses plainly, as the other
// remote reads do, instead of answering from anywhere else.
TevResult<RemoteRepresentationAddress> Resolver::remote_representation_address(const TevUri& uri,
                                                                               const PresignOptions&,
                                                                               std::string path) const {
  return fail(TevError::other("remote lookup of '" + path + "' in '" + uri.repository +
                              "' is not available yet; use the local source (TEV_RESOLVE_SOURCE=local)"));
}

}  // namespace tev
