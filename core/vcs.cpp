/*
 * Serialises CommitInfo history records to JSON, either as a json::Value tree or appended directly
 * to a string with json::append_string. Both paths keep the member order id, parent, author,
 * message, timestamp.
 */
#include "core/vcs.h"

namespace tev {

json::Value commit_info_to_json(const CommitInfo& info) {
  json::Value out = json::Value::object();
  out["id"] = info.id;
  // A missing parent becomes JSON null, not an empty string, so a commit without a parent stays
  // distinguishable.
  out["parent"] = info.parent ? json::Value(*info.parent) : json::Value(nullptr);
  out["author"] = info.author;
  out["message"] = info.message;
  out["timestamp"] = info.timestamp;
  return out;
}

void append_commit_info_json(std::string& out, const CommitInfo& info) {
  out += "{\"id\":";
  json::append_string(out, info.id);
  out += ",\"parent\":";
  if (info.parent) {
    json::append_string(out, *info.parent);
  } else {
    out += "null";
  }
  out += ",\"author\":";
  json::append_string(out, info.author);
  out += ",\"message\":";
  json::append_string(out, info.message);
  out += ",\"timestamp\":";
  json::append_string(out, info.timestamp);
  out += '}';
}

std::string commit_infos_to_json(const std::vector<CommitInfo>& history) {
  std::string out = "[";
  for (size_t i = 0; i < history.size(); ++i) {
    // The comma goes before every element except the first, so an empty history gives "[]".
    if (i > 0) out += ',';
    append_commit_info_json(out, history[i]);
  }
  out += ']';
  return out;
}

// Example: hash "h" and context "c" give "h-c"; no digit count is checked here.
std::string VcsContentAddress::as_mird_address() const { return hash + "-" + context; }

}  // namespace tev
