#ifndef TEV_CORE_COMMIT_H
#define TEV_CORE_COMMIT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timestamp.h"

namespace tev {

enum class ChangeOp { Set, Delete, Append, Remove };

// "set", "delete", "append", "remove": the names of the JSON form.
std::string_view json_name(ChangeOp op);
// "Set", "Delete", "Append", "Remove": the names hashed into a commit identity.
std::string_view identity_name(ChangeOp op);

// One changed path of a commit. The values are opaque texts chosen by the caller.
struct Change {
  std::string path;
  ChangeOp operation = ChangeOp::Set;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;

  static Change set(std::string path, std::optional<std::string> old_value, std::string new_value);
  static Change append(std::string path, std::string new_value);
  // `delete` is a keyword, hence the underscore.
  static Change delete_(std::string path, std::string old_value);

  bool operator==(const Change&) const = default;
};

// A recorded change of a manifest, identified by a BLAKE3 digest of its fields.
struct Commit {
  std::string id;  // 64 lower-case hexadecimal digits
  std::optional<std::string> parent;
  Timestamp timestamp;
  std::string author;
  std::optional<std::string> signature;  // never part of the identity
  std::string message;
  std::string manifest_hash;  // not checked
  std::vector<Change> changes;

  // Stamps the current UTC time and computes the identity; no signature.
  static Commit create(std::optional<std::string> parent, std::string author, std::string message,
                       std::string manifest_hash, std::vector<Change> changes);

  // BLAKE3 over, with nothing between them: the parent (or "root"), the timestamp in
  // RFC 3339 with "+00:00", the author, the message, the manifest hash, then each
  // change's path and identity name. Values, signature and stored id take no part.
  std::string compute_id() const;
  // Byte-for-byte comparison, so an identity stored in upper case does not verify.
  bool verify_id() const { return compute_id() == id; }

  bool operator==(const Commit&) const = default;
};

}  // namespace tev

#endif  // TEV_CORE_COMMIT_H
