/*
 * Resolves a URI and folds in the manifests it points at. Every URI found in the manifest's
 * properties and references is resolved recursively, and each nested manifest's properties are
 * assigned onto the top manifest in sorted URI order. Recursion stops at a depth cap or at a URI
 * already in the visited set, and there a single, unexpanded resolution is returned. Any failed
 * nested resolution fails the whole call with a message naming both URIs.
 */
#include <algorithm>

#include "core/log.h"
#include "core/resolver.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::resolver";

// Every URI text among the manifest's property values, then its reference values;
// sorted by bytes, each once.
std::vector<std::string> nested_uris(const Manifest& manifest) {
  std::vector<std::string> found;
  // Properties are scanned before references, but the sort below makes that order irrelevant to
  // the result.
  for (const auto& [key, value] : manifest.properties) Resolver::extract_uris_from_yaml_value(value, found);
  for (const auto& [key, value] : manifest.references) Resolver::extract_uris_from_yaml_value(value, found);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace

// The visited set keeps every URI resolved so far in the whole call, so each URI is
// recursed into at most once: cycles and second paths end in a single resolution.
TevResult<ResolveResult> Resolver::resolve_uri_recursive(const TevUri& uri, const ResolveOptions& options,
                                                         size_t depth, VisitedSet& visited) const {
  // The cap is the requested depth or the default, never above kMaxRecursionDepth. At the cap the
  // URI is still resolved, just not expanded.
  const size_t max_depth = std::min(options.max_depth.value_or(kDefaultMaxDepth), kMaxRecursionDepth);
  if (depth >= max_depth) {
    TEV_LOG(Debug, kTarget, "reached maximum recursion depth", {"depth", std::to_string(depth)},
            {"max_depth", std::to_string(max_depth)});
    return resolve_uri_single(uri, options);
  }
  std::string uri_text = uri.to_string();
  // The visited set is keyed by the re-serialized URI text, so spellings that serialize alike
  // count as one URI.
  if (visited.contains(uri_text)) {
    TEV_LOG(Debug, kTarget, "detected circular reference, stopping recursion", {"uri", uri_text});
    return resolve_uri_single(uri, options);
  }
  visited.insert(uri_text);
  TEV_LOG(Debug, kTarget, "recursively resolving URI", {"uri", uri_text}, {"depth", std::to_string(depth)});

  TEV_ASSIGN_OR_RETURN(ResolveResult resolved, resolve_uri_single(uri, options));
  Manifest* manifest = resolved.manifest();
  // A result without a manifest, such as a subtree value, is returned unchanged.
  if (manifest == nullptr) {
    if (resolved.value() != nullptr) TEV_LOG(Debug, kTarget, "subtree query, skipping recursive resolution");
    return resolved;
  }

  std::vector<std::string> nested = nested_uris(*manifest);
  if (nested.empty()) {
    TEV_LOG(Debug, kTarget, "no nested URIs found, returning manifest", {"uri", uri_text});
    return resolved;
  }
  TEV_LOG(Debug, kTarget, "found nested URIs, resolving recursively", {"uri", uri_text},
          {"count", std::to_string(nested.size())});

  // The manifest is moved out of resolved, which is not read again afterwards.
  Manifest folded = std::move(*manifest);
  for (const std::string& nested_text : nested) {
    TEV_ASSIGN_OR_RETURN(TevUri nested_uri, TevUri::from_str(nested_text));
    auto nested_result = resolve_uri_recursive(nested_uri, options, depth + 1, visited);
    if (!nested_result) {
      return fail(TevError::other("failed to resolve nested URI '" + nested_text + "' while resolving '" + uri_text +
                                  "': " + nested_result.error().message()));
    }
    if (Manifest* nested_manifest = nested_result->manifest()) {
      // Only nested properties are carried over; nested references and representations are not,
      // and a nested result without a manifest adds nothing.
      folded.properties.assign_all(std::move(nested_manifest->properties));
    }
  }
  return ResolveResult::of(std::move(folded));
}

}  // namespace tev
