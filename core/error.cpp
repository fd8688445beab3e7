/*
 * Builds the core's errors. Each factory stores a kind and its payload strings in template order,
 * and message fills the kind's fixed template from that payload only when asked, so nothing is
 * formatted at construction. Factories that wrap an IoError keep its errno as the os code, while
 * the payload carries only its rendered text. IoError pairs an errno with the system's description
 * of it, or holds a description alone.
 */
#include "core/error.h"

#include <cstring>
#include <ostream>

namespace tev {
namespace {

// Placeholders are "{}" for the next payload item in turn or "{N}" for item N. LocalTreeRequired
// uses "{0}" twice, so its one payload item appears in both places.
const char* message_template(TevErrorKind kind) {
  switch (kind) {
    case TevErrorKind::InvalidUri: return "invalid TEV URI '{}': {}";
    case TevErrorKind::ManifestNotFound: return "manifest not found: {}";
    case TevErrorKind::ManifestParse: return "manifest parse error for '{}': {}";
    case TevErrorKind::ManifestValidation: return "manifest validation error: {}";
    case TevErrorKind::ManifestWrite: return "manifest write error for '{}': {}";
    case TevErrorKind::QueryPathNotFound: return "query path not found: '{}' in manifest '{}'";
    case TevErrorKind::InvalidQueryPath: return "invalid query path: '{}'";
    case TevErrorKind::LocalTreeRequired:
      return "operation requires a local TEV working tree for '{0}'; use 'tev pull {0}' first";
    case TevErrorKind::RepositoryExists: return "repository already exists at '{}'";
    case TevErrorKind::EntityTypeNotFound: return "entity type not found: '{}'";
    case TevErrorKind::Vcs: return "VCS error: {}";
    case TevErrorKind::RefNotFound: return "ref not found: '{}'";
    case TevErrorKind::NoVcsBackend:
      return "cannot {}: no version-control backend is configured. Filesystem state is preserved, "
             "but history/sync is unavailable. Configure one with 'tev configure'.";
    case TevErrorKind::ContentHashMismatch: return "content hash mismatch: expected {}, got {}";
    case TevErrorKind::Io: return "I/O error: {}";
    case TevErrorKind::NoBranchOrCommit:
      return "no branch or commit specified and no default_branch configured. ";
    case TevErrorKind::Unresolvable: return "unable to resolve resource '{}': {}";
    case TevErrorKind::PermissionDenied: return "permission denied: {}";
    case TevErrorKind::Grpc: return "gRPC error: {}";
    case TevErrorKind::Other: return "{}";
  }
  // Reached only for a kind outside the listed enumerators; "{}" then makes the first payload
  // item, if any, the whole message.
  return "{}";
}

}  // namespace

// The returned IoError keeps the errno as its code, which to_string later appends as "(os error
// N)".
IoError IoError::from_errno(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return {code, text};
}

IoError IoError::other(std::string description) { return {0, std::move(description)}; }

std::string IoError::to_string() const {
  if (code == 0) return description;
  return description + " (os error " + std::to_string(code) + ")";
}

TevError TevError::invalid_uri(std::string uri, std::string reason) {
  return {TevErrorKind::InvalidUri, {std::move(uri), std::move(reason)}};
}
TevError TevError::manifest_not_found(std::string path) {
  return {TevErrorKind::ManifestNotFound, {std::move(path)}};
}
TevError TevError::manifest_parse(std::string source, std::string yaml_error) {
  return {TevErrorKind::ManifestParse, {std::move(source), std::move(yaml_error)}};
}
TevError TevError::manifest_validation(std::string description) {
  return {TevErrorKind::ManifestValidation, {std::move(description)}};
}
TevError TevError::manifest_write(std::string path, IoError error) {
  // The path becomes item 0 and the IoError's rendered text becomes item 1, while its errno is
  // kept separately for os_code.
  return {TevErrorKind::ManifestWrite, {std::move(path), error.to_string()}, error.code};
}
TevError TevError::query_path_not_found(std::string path, std::string manifest) {
  return {TevErrorKind::QueryPathNotFound, {std::move(path), std::move(manifest)}};
}
TevError TevError::invalid_query_path(std::string path) {
  return {TevErrorKind::InvalidQueryPath, {std::move(path)}};
}
TevError TevError::local_tree_required(std::string text) {
  return {TevErrorKind::LocalTreeRequired, {std::move(text)}};
}
TevError TevError::repository_exists(std::string path) {
  return {TevErrorKind::RepositoryExists, {std::move(path)}};
}
TevError TevError::entity_type_not_found(std::string name) {
  return {TevErrorKind::EntityTypeNotFound, {std::move(name)}};
}
TevError TevError::vcs(std::string description) { return {TevErrorKind::Vcs, {std::move(description)}}; }
TevError TevError::ref_not_found(std::string description) {
  return {TevErrorKind::RefNotFound, {std::move(description)}};
}
TevError TevError::no_vcs_backend(std::string operation) {
  return {TevErrorKind::NoVcsBackend, {std::move(operation)}};
}
TevError TevError::content_hash_mismatch(std::string expected, std::string actual) {
  return {TevErrorKind::ContentHashMismatch, {std::move(expected), std::move(actual)}};
}
TevError TevError::io(IoError error) {
  return {TevErrorKind::Io, {error.to_string()}, error.code};
}
// The payload is empty because this template has no placeholders to fill.
TevError TevError::no_branch_or_commit() { return {TevErrorKind::NoBranchOrCommit, {}}; }
TevError TevError::unresolvable(std::string uri, std::string description) {
  return {TevErrorKind::Unresolvable, {std::move(uri), std::move(description)}};
}
TevError TevError::permission_denied(std::string description) {
  return {TevErrorKind::PermissionDenied, {std::move(description)}};
}
TevError TevError::grpc(std::string description) { return {TevErrorKind::Grpc, {std::move(description)}}; }
TevError TevError::other(std::string description) { return {TevErrorKind::Other, {std::move(description)}}; }

// Walks the template once, copying literal text and replacing each brace pair with a payload item.
// Payload text is appended to the output and never re-scanned, so braces inside a URI or
// description appear as written. Example: invalid_uri("a:b", "no scheme") renders as "invalid TEV
// URI 'a:b': no scheme".
std::string TevError::message() const {
  std::string out;
  std::string_view pattern = message_template(kind_);
  size_t next = 0;
  while (!pattern.empty()) {
    size_t open = pattern.find('{');
    if (open == std::string_view::npos) {
      out += pattern;
      break;
    }
    out += pattern.substr(0, open);
    size_t close = pattern.find('}', open);
    std::string_view inside = pattern.substr(open + 1, close - open - 1);
    // An empty pair takes the next sequential index and advances the counter. A digit picks that
    // item without moving the counter, and only one digit is read.
    size_t index = inside.empty() ? next++ : static_cast<size_t>(inside[0] - '0');
    // An index past the end of the payload renders as nothing, leaving only the surrounding
    // literal text.
    if (index < payload_.size()) out += payload_[index];
    pattern.remove_prefix(close + 1);
  }
  return out;
}

// Streams the rendered message, not the kind or the payload.
std::ostream& operator<<(std::ostream& out, const TevError& error) { return out << error.message(); }

}  // namespace tev
