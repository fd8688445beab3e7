/*
 * Reads a manifest from YAML by walking the event stream of the first document through a
 * NodeReader. ManifestReader has one method per model part, and each takes the events of exactly
 * one node from r_. For an alias it has r_ replay the anchored node and calls itself again, and it
 * reports errors against a Path built up member by member. structure drives the mappings of
 * Manifest, Principal, Representation and Provenance through a name table and a switch on the
 * table index, while map, strings, optional and the scalar readers fill the members.
 * read_manifest_yaml parses, reads and then finishes the document, and from_yaml turns a failure
 * into a TevError.
 */
#include "core/manifest_read.h"

#include <array>
#include <bitset>
#include <initializer_list>

#include "core/debug_text.h"

namespace tev {
namespace {

using yaml::Event;
using yaml::EventType;
using yaml::Mark;
using yaml::NodeReader;
using yaml::Path;
using yaml::ReadError;
using yaml::ScalarStyle;

template <class T>
using ReadResult = Result<T, ReadError>;

// A scalar's text as a view from r_.text, kept with its event's mark so that errors found after
// the read, such as a bad timestamp, are placed at the scalar.
struct ScalarText {
  std::string_view text;
  Mark mark;
};

// structure, strings and map accept an empty plain scalar the way they accept a Void event: as an
// empty part instead of a type error.
bool is_empty_plain(const NodeReader& r, const Event& e) {
  return e.type == EventType::Scalar && e.style == ScalarStyle::Plain && r.text(e).empty();
}

class ManifestReader {
 public:
  explicit ManifestReader(NodeReader& r) : r_(r) {}

  // The switch cases are indexes into kMembers. id, name and entity_type (0, 1, 2) are required,
  // and members not given keep the default Manifest's values.
  ReadResult<Manifest> manifest() {
    Manifest m;
    static constexpr std::array<std::string_view, 10> kMembers = {
        "id",         "name",           "entity_type", "version",    "principals",
        "properties", "representations", "references", "provenance", "metadata"};
    TEV_TRY(structure(Path{}, "struct Manifest", kMembers, {0, 1, 2}, [&](size_t member, const Path& p) -> ReadResult<void> {
      switch (member) {
        case 0: return assign(m.id, string(p));
        case 1: return assign(m.name, string(p));
        case 2: {
          TEV_ASSIGN_OR_RETURN(std::string type, string(p));
          m.entity_type = EntityType(std::move(type));
          return {};
        }
        case 3: return assign(m.version, u64(p));
        // optional receives the member path, and principal reads its mapping at that same path.
        case 4: return optional(p, m.principals, [&](Principal& out) { return principal(p, out); });
        case 5: return values(p, m.properties);
        case 6: return map(p, m.representations, [&](const Path& vp, Representation& out) { return representation(vp, out); });
        case 7: return values(p, m.references);
        case 8: return optional(p, m.provenance, [&](Provenance& out) { return provenance(p, out); });
        default: return values(p, m.metadata);
      }
    }));
    return m;
  }

 private:
  // Moves a successful value into out, or passes the failure on and leaves out as it was.
  template <class T>
  static ReadResult<void> assign(T& out, ReadResult<T> value) {
    if (!value) return std::move(value).take_failure();
    out = std::move(value).value();
    return {};
  }

  // A model mapping: members by name, unknown keys skipped, repeated members refused,
  // required ones checked in table order at the end.
  template <size_t N, class ReadMember>
  ReadResult<void> structure(const Path& path, std::string_view expected, const std::array<std::string_view, N>& members,
                             std::initializer_list<size_t> required, ReadMember&& read_member) {
    // The first event is taken before its kind is known. For an alias, replay re-runs this whole
    // method on the anchored node.
    TEV_ASSIGN_OR_RETURN(const Event* start, r_.take());
    std::bitset<N> seen;
    if (start->type == EventType::Alias) {
      return r_.replay(*start, [&] { return structure(path, expected, members, required, read_member); });
    }
    if (start->type == EventType::MappingStart) {
      TEV_TRY(r_.each_entry(*start, [&](const Event& key_event, size_t) -> ReadResult<void> {
        // Keys may be any scalar. A key node that is not a scalar fails here as an invalid type at
        // path.
        TEV_ASSIGN_OR_RETURN(ScalarText key, scalar_text(path, "field identifier"));
        // Linear search over the name table. N is at most ten for the tables in this file.
        size_t member = 0;
        while (member < N && members[member] != key.text) ++member;
        // The value of an unknown key is skipped, so only model members are read.
        if (member == N) return r_.skip();
        // A repeated member is reported at the mapping's start mark, not at the second key.
        if (seen[member]) {
          return fail(r_.error_at(path, start->mark, "duplicate field `" + std::string(members[member]) + "`"));
        }
        seen[member] = true;
        // Only a key written as a scalar names its path. An alias key gives an unknown segment
        // even though its text is known.
        Path member_path = key_event.type == EventType::Scalar ? path.key_of(key.text) : path.unknown();
        return read_member(member, member_path);
      }));
    } else if (start->type != EventType::Void && !is_empty_plain(r_, *start)) {
      // Reached for anything but a mapping, a Void event or an empty plain scalar. Those two read
      // as a mapping with no members, which fails only if some member is required.
      return fail(r_.invalid_type(*start, path, expected));
    }
    // Required members are checked in the order given, so with several missing the first one
    // listed is reported. For example, a manifest lacking both name and entity_type reports name.
    for (size_t member : required) {
      if (!seen[member]) {
        return fail(r_.error_at(path, start->mark, "missing field `" + std::string(members[member]) + "`"));
      }
    }
    return {};
  }

  // Any scalar's exact text, whatever its style and tag.
  ReadResult<ScalarText> scalar_text(const Path& path, std::string_view expected) {
    // Style and tag are ignored here: a quoted "42" and a plain 42 both give the text 42.
    TEV_ASSIGN_OR_RETURN(const Event* e, r_.take());
    if (e->type == EventType::Alias) return r_.replay(*e, [&] { return scalar_text(path, expected); });
    if (e->type != EventType::Scalar) return fail(r_.invalid_type(*e, path, expected));
    return ScalarText{r_.text(*e), e->mark};
  }

  ReadResult<std::string> string(const Path& path) {
    TEV_ASSIGN_OR_RETURN(ScalarText s, scalar_text(path, "a string"));
    return std::string(s.text);
  }

  // A plain scalar, or a literal block scalar tagged !!int, whose text is an integer.
  // Anything else is refused as the value it reads as; a quoted or block scalar, and a
  // text its core tag does not accept, as the string it holds.
  ReadResult<uint64_t> u64(const Path& path) {
    TEV_ASSIGN_OR_RETURN(const Event* e, r_.take());
    if (e->type == EventType::Alias) return r_.replay(*e, [&] { return u64(path); });
    const std::string* tag = r_.document().tag(*e);
    // A node with a local tag is refused as an enum before its kind is even checked.
    if (NodeReader::is_local_tag(tag)) return fail(r_.error_at(path, e->mark, "invalid type: enum, expected u64"));
    if (e->type != EventType::Scalar) return fail(r_.invalid_type(*e, path, "u64"));
    const bool plain = e->style == ScalarStyle::Plain;
    yaml::PlainScalar s;
    // With the core !!int tag, only plain and literal texts are resolved. One that does not
    // resolve to an integer is reset to the empty scalar, so it is described as the string it
    // holds.
    if (tag != nullptr && *tag == "tag:yaml.org,2002:int") {
      if (plain || e->style == ScalarStyle::Literal) s = yaml::resolve_plain(r_.text(*e));
      if (!s.is_integer()) s = yaml::PlainScalar{};
    } else if (plain) {
      // An untagged plain scalar goes through r_.resolve, and a resolve failure leaves s empty.
      // Untagged quoted and block scalars are never resolved.
      auto resolved = r_.resolve(*e, path, false);
      if (resolved) s = std::move(resolved).value();
    }
    // Only an unsigned integer is accepted. A plain 7 gives 7, while a plain -7 resolves as
    // Negative and fails as an invalid value rather than an invalid type.
    if (s.kind == yaml::PlainScalar::Kind::Unsigned) return s.unsigned_value;
    const std::string found = r_.describe(s, *e);
    if (s.kind == yaml::PlainScalar::Kind::Negative) return fail(r_.invalid_value(found, path, e->mark, "u64"));
    return fail(r_.error_at(path, e->mark, "invalid type: " + found + ", expected u64"));
  }

  // An optional member: absent for null forms (checked against a !!null tag), else read.
  template <class T, class ReadSome>
  ReadResult<void> optional(const Path& path, std::optional<T>& out, ReadSome&& read_some) {
    // The event is only peeked, so a present value's reader takes the node itself. It is taken
    // here only on the absent path and for an alias.
    TEV_ASSIGN_OR_RETURN(const Event* e, r_.peek());
    bool some = true;
    switch (e->type) {
      case EventType::Alias:
        TEV_TRY(r_.take());
        return r_.replay(*e, [&] { return optional(path, out, read_some); });
      case EventType::Void: some = false; break;
      case EventType::Scalar: {
        // Only plain scalars can be null, so a quoted "null" is read as a present value.
        if (e->style != ScalarStyle::Plain) break;
        std::string_view t = r_.text(*e);
        const std::string* tag = r_.document().tag(*e);
        // Untagged, the text alone decides, through yaml::is_null_text. Any tag other than !!null
        // makes the value present.
        if (tag == nullptr) {
          some = !yaml::is_null_text(t);
        } else if (*tag == "tag:yaml.org,2002:null") {
          // A !!null tag on text that is not a null form is refused. For example, !!null foo fails
          // as an invalid value.
          if (!yaml::is_null_text(t)) return fail(r_.invalid_value("string " + debug_quote(t), path, e->mark, "null"));
          some = false;
        }
        break;
      }
      default: break;
    }
    if (!some) {
      out.reset();
      TEV_TRY(r_.take());
      return {};
    }
    // The value is read into a temporary, so a failing read leaves out unchanged.
    T value{};
    TEV_TRY(read_some(value));
    out = std::move(value);
    return {};
  }

  ReadResult<std::vector<std::string>> strings(const Path& path) {
    TEV_ASSIGN_OR_RETURN(const Event* e, r_.take());
    if (e->type == EventType::Alias) return r_.replay(*e, [&] { return strings(path); });
    std::vector<std::string> out;
    // An empty node gives an empty list, the same as a member not given.
    if (e->type == EventType::Void || is_empty_plain(r_, *e)) return out;
    if (e->type != EventType::SequenceStart) return fail(r_.invalid_type(*e, path, "a sequence"));
    TEV_TRY(r_.each_entry(*e, [&](const Event&, size_t i) -> ReadResult<void> {
      // Each item's path carries its index, so an error in the third item points at index 2.
      TEV_ASSIGN_OR_RETURN(std::string item, string(path.index_of(i)));
      out.push_back(std::move(item));
      return {};
    }));
    return out;
  }

  // A sorted map with string keys; a repeated key keeps the later value.
  template <class V, class ReadValue>
  ReadResult<void> map(const Path& path, SortedMap<V>& out, ReadValue&& read_value) {
    TEV_ASSIGN_OR_RETURN(const Event* e, r_.take());
    if (e->type == EventType::Alias) return r_.replay(*e, [&] { return map(path, out, read_value); });
    // out is emptied before the kind check, so after any failure from here on the member is an
    // empty map.
    out.clear();
    if (e->type == EventType::Void || is_empty_plain(r_, *e)) return {};
    if (e->type != EventType::MappingStart) return fail(r_.invalid_type(*e, path, "a map"));
    typename SortedMap<V>::Entries entries;
    TEV_TRY(r_.each_entry(*e, [&](const Event& key_event, size_t) -> ReadResult<void> {
      // Keys are any scalar's text, so a plain 1 becomes the string key "1".
      TEV_ASSIGN_OR_RETURN(ScalarText key, scalar_text(path, "a string"));
      Path value_path = key_event.type == EventType::Scalar ? path.key_of(key.text) : path.unknown();
      V value{};
      TEV_TRY(read_value(value_path, value));
      entries.emplace_back(std::string(key.text), std::move(value));
      return {};
    }));
    // Entries are collected in document order and handed whole to from_entries, which builds the
    // sorted map from them.
    out = SortedMap<V>::from_entries(std::move(entries));
    return {};
  }

  ReadResult<void> values(const Path& path, SortedMap<yaml::Value>& out) {
    // Free-form values are each read whole by r_.value at their own key path.
    return map(path, out, [&](const Path& vp, yaml::Value& v) { return assign(v, r_.value(vp)); });
  }

  ReadResult<void> principal(const Path& path, Principal& out) {
    // No member is required, and a list not given stays empty.
    static constexpr std::array<std::string_view, 3> kMembers = {"owners", "maintainers", "publishers"};
    return structure(path, "struct Principal", kMembers, {}, [&](size_t member, const Path& p) -> ReadResult<void> {
      switch (member) {
        case 0: return assign(out.owners, strings(p));
        case 1: return assign(out.maintainers, strings(p));
        default: return assign(out.publishers, strings(p));
      }
    });
  }

  ReadResult<void> representation(const Path& path, Representation& out) {
    static constexpr std::array<std::string_view, 4> kMembers = {"hash", "format", "uri", "tier"};
    // hash and format (0, 1) are required, and uri and tier default to absent.
    return structure(path, "struct Representation", kMembers, {0, 1}, [&](size_t member, const Path& p) -> ReadResult<void> {
      switch (member) {
        case 0: return assign(out.hash, string(p));
        case 1: return assign(out.format, string(p));
        case 2: return optional_string(p, out.uri);
        default: return optional_string(p, out.tier);
      }
    });
  }

  ReadResult<void> provenance(const Path& path, Provenance& out) {
    static constexpr std::array<std::string_view, 6> kMembers = {"model",      "prompt_hash",  "seed",
                                                                 "parameters", "derived_from", "created_at"};
    return structure(path, "struct Provenance", kMembers, {}, [&](size_t member, const Path& p) -> ReadResult<void> {
      switch (member) {
        case 0: return optional_string(p, out.model);
        case 1: return optional_string(p, out.prompt_hash);
        case 2: return optional_string(p, out.seed);
        case 3:
          return map(p, out.parameters, [&](const Path& vp, std::string& v) { return assign(v, string(vp)); });
        case 4: return optional_string(p, out.derived_from);
        // The timestamp is read at the member path p, the same one the optional was given.
        default: return optional(p, out.created_at, [&](Timestamp& t) { return timestamp(p, t); });
      }
    });
  }

  ReadResult<void> optional_string(const Path& path, std::optional<std::string>& out) {
    return optional(path, out, [&](std::string& s) { return assign(s, string(path)); });
  }

  ReadResult<void> timestamp(const Path& path, Timestamp& out) {
    TEV_ASSIGN_OR_RETURN(ScalarText s, scalar_text(path, "an RFC 3339 formatted date and time string"));
    auto parsed = parse_timestamp(s.text);
    // A text that parse_timestamp refuses is reported at the scalar's own mark, with the parser's
    // message.
    if (!parsed) return fail(r_.error_at(path, s.mark, parsed.error()));
    out = *parsed;
    return {};
  }

  // Shared by every method. It belongs to the caller and must outlive this object.
  NodeReader& r_;
};

}  // namespace

Result<Manifest, ReadError> read_manifest_yaml(std::string_view text) {
  yaml::Parser parser(text);
  // Only the first document is read. finish_document runs after the manifest is read, so an error
  // inside the manifest is reported before anything finish_document finds.
  yaml::Document doc = parser.first_document();
  NodeReader reader(doc);
  ManifestReader manifest_reader(reader);
  TEV_ASSIGN_OR_RETURN(Manifest m, manifest_reader.manifest());
  TEV_TRY(yaml::finish_document(doc, parser));
  return m;
}

TevResult<Manifest> Manifest::from_yaml(std::string_view text) {
  auto m = read_manifest_yaml(text);
  // The reader's one-line message becomes a manifest parse error whose source is given as
  // <string>.
  if (!m) return fail(TevError::manifest_parse("<string>", std::move(m.error().message)));
  return std::move(m).value();
}

}  // namespace tev
