/*
 * Converts changes and commits to json::Value trees, and through json::write to text. An absent
 * optional is either left out or written as null, as each member below shows.
 */
#include "core/commit_json.h"

namespace tev {

json::Value to_json_value(const Change& change) {
  json::Value out = json::Value::object();
  out["path"] = change.path;
  out["operation"] = json_name(change.operation);
  if (change.old_value) out["old_value"] = *change.old_value;
  if (change.new_value) out["new_value"] = *change.new_value;
  return out;
}

std::string to_json(const Change& change) { return json::write(to_json_value(change)); }

json::Value to_json_value(const Commit& commit) {
  json::Value out = json::Value::object();
  out["id"] = commit.id;
  // An absent parent is written as an explicit null, unlike signature, which is left out.
  out["parent"] = commit.parent ? json::Value(*commit.parent) : json::Value(nullptr);
  // Written with "Z", while compute_id hashes "+00:00". The reader converts to UTC, so the same
  // instant comes back.
  out["timestamp"] = format_timestamp(commit.timestamp, "Z");
  out["author"] = commit.author;
  if (commit.signature) out["signature"] = *commit.signature;
  out["message"] = commit.message;
  out["manifest_hash"] = commit.manifest_hash;
  // Always written, as an empty array when there are no changes.
  json::Value changes = json::Value::array();
  for (const Change& change : commit.changes) changes.push_back(to_json_value(change));
  out["changes"] = std::move(changes);
  return out;
}

std::string to_json(const Commit& commit) { return json::write(to_json_value(commit)); }

}  // namespace tev
