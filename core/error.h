#ifndef TEV_CORE_ERROR_H
#define TEV_CORE_ERROR_H

#include <iosfwd>
#include <string>
#include <vector>

#include "core/result.h"

namespace tev {

// An operating-system error: an errno value with the system's description, or a
// description of its own (code 0) for failures that have no errno.
struct IoError {
  int code = 0;
  std::string description;

  static IoError from_errno(int code);
  static IoError other(std::string description);
  // "{description} (os error {code})", or the description alone when there is no code.
  std::string to_string() const;
};

enum class TevErrorKind {
  InvalidUri,
  ManifestNotFound,
  ManifestParse,
  ManifestValidation,
  ManifestWrite,
  QueryPathNotFound,
  InvalidQueryPath,
  LocalTreeRequired,
  RepositoryExists,
  EntityTypeNotFound,
  Vcs,
  RefNotFound,
  NoVcsBackend,
  ContentHashMismatch,
  Io,
  NoBranchOrCommit,
  Unresolvable,
  PermissionDenied,
  Grpc,
  Other,
};

// The core's one error type: a kind, its payload texts, and the message rendered from
// the kind's fixed template. Plain owned data, safe to move between threads.
class TevError {
 public:
  static TevError invalid_uri(std::string uri, std::string reason);
  static TevError manifest_not_found(std::string path);
  // `yaml_error` is the YAML reader's one-line description.
  static TevError manifest_parse(std::string source, std::string yaml_error);
  static TevError manifest_validation(std::string description);
  static TevError manifest_write(std::string path, IoError error);
  static TevError query_path_not_found(std::string path, std::string manifest);
  static TevError invalid_query_path(std::string path);
  static TevError local_tree_required(std::string text);
  static TevError repository_exists(std::string path);
  static TevError entity_type_not_found(std::string name);
  static TevError vcs(std::string description);
  static TevError ref_not_found(std::string description);
  static TevError no_vcs_backend(std::string operation);
  static TevError content_hash_mismatch(std::string expected, std::string actual);
  static TevError io(IoError error);
  static TevError no_branch_or_commit();
  static TevError unresolvable(std::string uri, std::string description);
  static TevError permission_denied(std::string description);
  static TevError grpc(std::string description);
  static TevError other(std::string description);

  TevErrorKind kind() const { return kind_; }
  // Payload items in template order; an I/O error appears as its rendered text.
  const std::vector<std::string>& payload() const { return payload_; }
  // The errno of a wrapped I/O error, 0 when there is none.
  int os_code() const { return os_code_; }
  std::string message() const;

 private:
  TevError(TevErrorKind kind, std::vector<std::string> payload, int os_code = 0)
      : kind_(kind), payload_(std::move(payload)), os_code_(os_code) {}

  TevErrorKind kind_;
  std::vector<std::string> payload_;
  int os_code_;
};

std::ostream& operator<<(std::ostream& out, const TevError& error);

template <class T>
using TevResult = Result<T, TevError>;

}  // namespace tev

#endif  // TEV_CORE_ERROR_H
