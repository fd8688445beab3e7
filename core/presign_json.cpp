/*
 * Builds the JSON body of a presign request, reads the endpoint's reply into a MirdPresignResponse
 * and writes a finished PresignedRepresentation as JSON. The two writers build the text by hand,
 * with json::append_string quoting each string, so member order is fixed by the code. The reader
 * leaves syntax and record shape to the json reader.
 */
#include "core/presign_json.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace tev::presign {
namespace {

using json::JsonError;
using json::Presence;

// The index of a field in this array is what the callback in read_response receives: 0 is
// url_suffix, anything else is expires_at.
constexpr json::Field kResponseFields[] = {
    {"url_suffix", Presence::Required},
    {"expires_at", Presence::Required},
};
constexpr json::Record kResponseRecord{"struct MirdPresignResponse", kResponseFields};

}  // namespace

std::string request_body(std::optional<uint64_t> ttl_seconds, std::optional<std::string_view> content_type) {
  std::string out = "{";
  if (ttl_seconds) out += "\"ttl_seconds\":" + std::to_string(*ttl_seconds);
  if (content_type) {
    // A comma is written only when a ttl member came first. With content_type alone the body is
    // {"content_type":"..."}, and with neither it is {}.
    if (ttl_seconds) out += ',';
    out += "\"content_type\":";
    json::append_string(out, *content_type);
  }
  out += '}';
  return out;
}

Result<MirdPresignResponse, JsonError> read_response(std::string_view body) {
  return json::read_document(body, [](json::Reader& in) -> Result<MirdPresignResponse, JsonError> {
    MirdPresignResponse response;
    TEV_TRY(in.record(kResponseRecord, [&](size_t field) -> Result<void, JsonError> {
      if (field == 0) return json::assign(response.url_suffix, in.string());
      return json::assign(response.expires_at, in.u64());
    }));
    return response;
  });
}

std::string to_json(const PresignedRepresentation& presigned) {
  std::string out = "{\"url\":";
  json::append_string(out, presigned.url);
  out += ",\"expires_at\":" + std::to_string(presigned.expires_at);
  const std::pair<const char*, const std::string*> texts[] = {
      {"revision", &presigned.revision},
      {"repository_id", &presigned.repository_id},
      {"address", &presigned.address},
      {"representation", &presigned.representation},
      {"format", &presigned.format},
  };
  for (const auto& [name, value] : texts) {
    out += ",\"";
    out += name;
    out += "\":";
    json::append_string(out, *value);
  }
  out += '}';
  return out;
}

}  // namespace tev::presign
