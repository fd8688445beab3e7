/*
 * Builds changes and commits and derives a commit's identity. create stamps the time and then
 * hashes the fields with compute_id, so the stored id matches the fields as they are at that
 * moment. Changing any hashed field afterwards makes verify_id fail until the id is recomputed.
 * The two name functions keep the JSON spelling and the hashed spelling of an operation apart, so
 * each can serve its own format.
 */
#include "core/commit.h"

#include <utility>

#include "core/content.h"

namespace tev {

std::string_view json_name(ChangeOp op) {
  switch (op) {
    case ChangeOp::Set: return "set";
    case ChangeOp::Delete: return "delete";
    case ChangeOp::Append: return "append";
    case ChangeOp::Remove: return "remove";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an out-of-range
  // integer; the JSON form then gets an empty operation name.
  return "";
}

std::string_view identity_name(ChangeOp op) {
  switch (op) {
    case ChangeOp::Set: return "Set";
    case ChangeOp::Delete: return "Delete";
    case ChangeOp::Append: return "Append";
    case ChangeOp::Remove: return "Remove";
  }
  // For such a value the change adds only its path to the hash.
  return "";
}

Change Change::set(std::string path, std::optional<std::string> old_value, std::string new_value) {
  return {std::move(path), ChangeOp::Set, std::move(old_value), std::move(new_value)};
}

Change Change::append(std::string path, std::string new_value) {
  return {std::move(path), ChangeOp::Append, std::nullopt, std::move(new_value)};
}

Change Change::delete_(std::string path, std::string old_value) {
  return {std::move(path), ChangeOp::Delete, std::move(old_value), std::nullopt};
}

Commit Commit::create(std::optional<std::string> parent, std::string author, std::string message,
                      std::string manifest_hash, std::vector<Change> changes) {
  // The id starts empty and is filled in afterwards. compute_id needs the timestamp and the other
  // fields already in place, and it ignores the stored id.
  Commit commit{{},
                std::move(parent),
                timestamp_now(),
                std::move(author),
                std::nullopt,
                std::move(message),
                std::move(manifest_hash),
                std::move(changes)};
  commit.id = commit.compute_id();
  return commit;
}

std::string Commit::compute_id() const {
  Blake3Hasher hasher;
  auto feed = [&hasher](std::string_view text) { hasher.update(text.data(), text.size()); };
  // A missing parent is hashed as the text "root".
  feed(parent ? std::string_view(*parent) : std::string_view("root"));
  feed(format_timestamp(timestamp, "+00:00"));
  feed(author);
  feed(message);
  feed(manifest_hash);
  // Changes are fed in their stored order, so reordering them changes the identity. For example, a
  // Set of "a" feeds "a" and then "Set".
  for (const Change& change : changes) {
    feed(change.path);
    feed(identity_name(change.operation));
  }
  auto digest = hasher.finalize();
  // The 32-byte digest becomes 64 lower-case hex digits.
  return lower_hex(digest.data(), digest.size());
}

}  // namespace tev
