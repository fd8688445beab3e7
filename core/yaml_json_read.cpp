/*
 * Reads a parsed YAML Document straight into a json::Value tree, without first building a YAML
 * Value. JsonReader wraps a NodeReader, which supplies the event cursor, alias replay, scalar
 * resolution and error texts. JsonReader itself only decides what each node becomes in JSON.
 * read_json_value parses the text, reads the root node, and then lets finish_document reject
 * stored parse errors and further documents.
 */
#include "core/yaml_json_read.h"

#include <cmath>
#include <unordered_map>

namespace tev::yaml {
namespace {

constexpr std::string_view kAnyJson = "any valid JSON value";

class JsonReader {
 public:
  explicit JsonReader(const Document& doc) : reader_(doc) {}

  Result<json::Value, ReadError> node(const Path& path) {
    TEV_ASSIGN_OR_RETURN(const Event* e, reader_.take());
    // An alias is read by handing replay a callback that reads the anchored node again through
    // node, under NodeReader's limits.
    if (e->type == EventType::Alias) return reader_.replay(*e, [&] { return node(path); });
    // Tags for which is_local_tag holds are refused before the type switch. Other tags go on to
    // resolve.
    if (NodeReader::is_local_tag(reader_.document().tag(*e))) {
      return fail(reader_.error_at(path, e->mark, "invalid type: tagged value, expected " + std::string(kAnyJson)));
    }
    switch (e->type) {
      case EventType::Scalar: return scalar(*e, path);
      case EventType::SequenceStart: return sequence(*e, path);
      case EventType::MappingStart: return mapping(*e, path);
      // End events and the Void of an empty stream become null.
      default: return json::Value(nullptr);
    }
  }

 private:
  Result<json::Value, ReadError> scalar(const Event& e, const Path& path) {
    // Passing false makes resolve check core tags against the scalar's text.
    TEV_ASSIGN_OR_RETURN(PlainScalar s, reader_.resolve(e, path, false));
    switch (s.kind) {
      case PlainScalar::Kind::Null: return json::Value(nullptr);
      case PlainScalar::Kind::Bool: return json::Value(s.boolean);
      case PlainScalar::Kind::Unsigned: return json::Value(s.unsigned_value);
      case PlainScalar::Kind::Negative: return json::Value(s.negative_value);
      case PlainScalar::Kind::Float:
        // A non-finite float becomes null, as in to_json_value.
        if (!std::isfinite(s.float_value)) return json::Value(nullptr);
        return json::Value(s.float_value);
      case PlainScalar::Kind::String: return json::Value(std::string(reader_.text(e)));
      // What remains are the big integer kinds. They fail with a text such as "invalid type:
      // integer `…` as u128, expected any valid JSON value".
      default:
        return fail(reader_.error_at(path, e.mark,
                                     "invalid type: " + reader_.describe(s, e) + ", expected " + std::string(kAnyJson)));
    }
  }

  Result<json::Value, ReadError> sequence(const Event& start, const Path& path) {
    json::Value out = json::Value::array();
    auto& items = out.get_ref<json::Value::array_t&>();
    // Each item's errors name its index in the path, for example "items[2]".
    TEV_TRY(reader_.each_entry(start, [&](const Event&, size_t i) -> Result<void, ReadError> {
      TEV_ASSIGN_OR_RETURN(json::Value item, node(path.index_of(i)));
      items.push_back(std::move(item));
      return {};
    }));
    return out;
  }

  // The key's text as written; only untagged scalars (aliases to them included) have one.
  Result<std::string, ReadError> key(const Path& path) {
    TEV_ASSIGN_OR_RETURN(const Event* e, reader_.take());
    // An alias key is followed the same way as an alias value.
    if (e->type == EventType::Alias) return reader_.replay(*e, [&] { return key(path); });
    // A collection key fails with a text such as "invalid type: map, expected a string key".
    if (e->type != EventType::Scalar) return fail(reader_.invalid_type(*e, path, "a string key"));
    if (NodeReader::is_local_tag(reader_.document().tag(*e))) {
      return fail(reader_.error_at(path, e->mark, "invalid type: tagged value, expected a string key"));
    }
    return std::string(reader_.text(*e));
  }

  Result<json::Value, ReadError> mapping(const Event& start, const Path& path) {
    json::Value out = json::Value::object();
    // The vector under the ordered map: appends and index access without key searches.
    json::Value::object_t::Container& members = out.get_ref<json::Value::object_t&>();
    std::unordered_map<std::string, size_t> positions;
    TEV_TRY(reader_.each_entry(start, [&](const Event&, size_t) -> Result<void, ReadError> {
      TEV_ASSIGN_OR_RETURN(std::string text, key(path));
      TEV_ASSIGN_OR_RETURN(json::Value item, node(path.key_of(text)));
      // A repeated key keeps its first position and takes the later value, so {a: 1, b: 2, a: 3}
      // reads as {"a":3,"b":2}.
      auto [at, added] = positions.emplace(text, members.size());
      if (added) {
        members.emplace_back(std::move(text), std::move(item));
      } else {
        members[at->second].second = std::move(item);
      }
      return {};
    }));
    return out;
  }

  NodeReader reader_;
};

}  // namespace

Result<json::Value, ReadError> read_json_value(std::string_view text) {
  Parser parser(text);
  Document doc = parser.first_document();
  JsonReader reader(doc);
  TEV_ASSIGN_OR_RETURN(json::Value root, reader.node(Path{}));
  // Runs after the root is read, so an error the parser hit after the last node, or a second
  // document, still fails the read.
  TEV_TRY(finish_document(doc, parser));
  return root;
}

}  // namespace tev::yaml
