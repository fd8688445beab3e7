/*
 * Builds the JSON form of a resolve envelope, nesting the manifest's own JSON form beside a
 * provenance section of per-file objects. It also cuts hydrated blob texts to a byte limit without
 * splitting a UTF-8 character.
 */
#include "core/envelope.h"

namespace tev {
namespace {

// The byte length of the UTF-8 character led by `lead`.
size_t sequence_length(unsigned char lead) {
  // Only the lead byte is looked at; the input is taken to be valid UTF-8.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

void put_optional(json::Value& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

json::Value blob_json(const HydratedProvenanceBlob& blob) {
  json::Value out = json::Value::object();
  out["address"] = blob.address;
  out["content"] = blob.content;
  out["truncated"] = blob.truncated;
  out["original_bytes"] = blob.original_bytes;
  out["included_bytes"] = blob.included_bytes;
  return out;
}

json::Value file_json(const ResolveProvenanceFile& file) {
  json::Value out = json::Value::object();
  out["role"] = file.role;
  put_optional(out, "name", file.name);
  put_optional(out, "path", file.path);
  put_optional(out, "uri", file.uri);
  put_optional(out, "hash", file.hash);
  put_optional(out, "format", file.format);
  out["provenance"] = file.provenance;
  if (!file.blobs.empty()) {
    json::Value blobs = json::Value::object();
    // std::map iterates in key order, so blobs appear sorted by name.
    for (const auto& [name, blob] : file.blobs) blobs[name] = blob_json(blob);
    out["blobs"] = std::move(blobs);
  }
  return out;
}

}  // namespace

HydratedProvenanceBlob HydratedProvenanceBlob::cut(std::string address, std::string_view text) {
  size_t kept = 0;
  while (kept < text.size()) {
    size_t next = kept + sequence_length(static_cast<unsigned char>(text[kept]));
    // The check against text.size() stops a truncated final character from being read past the
    // end. For example, 11,999 ASCII bytes followed by a 3-byte character keep 11,999 bytes,
    // because the next boundary would be 12,002.
    if (next > kBlobContentLimit || next > text.size()) break;
    kept = next;
  }
  HydratedProvenanceBlob blob;
  blob.address = std::move(address);
  blob.content = std::string(text.substr(0, kept));
  blob.original_bytes = text.size();
  blob.included_bytes = kept;
  // A text of exactly the limit is kept whole and is not marked truncated.
  blob.truncated = kept < text.size();
  return blob;
}

TevResult<json::Value> ResolveEnvelope::to_json_value() const {
  // manifest is dereferenced without a check, so it must be set.
  auto manifest_json = manifest->to_json_value();
  if (!manifest_json) {
    // Only the first entry of the error payload goes into the message.
    return fail(TevError::other("failed to serialize provenance envelope: " + manifest_json.error().payload().front()));
  }
  json::Value files = json::Value::array();
  for (const ResolveProvenanceFile& file : provenance.files) files.push_back(file_json(file));
  json::Value section = json::Value::object();
  section["revision"] = provenance.revision;
  section["files"] = std::move(files);
  json::Value out = json::Value::object();
  out["manifest"] = std::move(manifest_json).value();
  out["provenance"] = std::move(section);
  return out;
}

}  // namespace tev
