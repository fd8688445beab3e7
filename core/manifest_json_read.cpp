// Reading a manifest from JSON text: object or positional form for the manifest and its
// parts, defaults for missing members, free-form values with their number kinds.
#include <tuple>
#include <utility>

#include "core/json_read.h"
#include "core/manifest.h"
#include "core/manifest_outline.h"

namespace tev {
namespace {

using json::JsonError;
using json::Presence;
using json::Reader;

// The record callbacks below receive a field's index in this table, so read_manifest_into's switch
// cases 0 to 9 follow this order. Required members must be present, and Defaulted ones keep the
// Manifest's default when missing.
constexpr json::Field kManifestFields[] = {
    {"id", Presence::Required},
    {"name", Presence::Required},
    {"entity_type", Presence::Required},
    {"version", Presence::Defaulted},
    {"principals", Presence::Defaulted},
    {"properties", Presence::Defaulted},
    {"representations", Presence::Defaulted},
    {"references", Presence::Defaulted},
    {"provenance", Presence::Defaulted},
    {"metadata", Presence::Defaulted},
};
constexpr json::Record kManifest{"struct Manifest", kManifestFields};

// read_principal's ternary picks a list by these indexes 0, 1 and 2, so the order must stay
// owners, maintainers, publishers.
constexpr json::Field kPrincipalFields[] = {
    {"owners", Presence::Defaulted},
    {"maintainers", Presence::Defaulted},
    {"publishers", Presence::Defaulted},
};
constexpr json::Record kPrincipal{"struct Principal", kPrincipalFields};

// hash and format must be given, while uri and tier keep an empty optional when missing. Index 3
// is read_representation's default case.
constexpr json::Field kRepresentationFields[] = {
    {"hash", Presence::Required},
    {"format", Presence::Required},
    {"uri", Presence::Defaulted},
    {"tier", Presence::Defaulted},
};
constexpr json::Record kRepresentation{"struct Representation", kRepresentationFields};

// Every provenance member may be missing. Index 5, created_at, is the default case of
// read_provenance's switch.
constexpr json::Field kProvenanceFields[] = {
    {"model", Presence::Defaulted},
    {"prompt_hash", Presence::Defaulted},
    {"seed", Presence::Defaulted},
    {"parameters", Presence::Defaulted},
    {"derived_from", Presence::Defaulted},
    {"created_at", Presence::Defaulted},
};
constexpr json::Record kProvenance{"struct Provenance", kProvenanceFields};

// The expected-kind phrase handed to reader.string, used in the error for a created_at that is not
// a string.
constexpr std::string_view kDateTime = "an RFC 3339 formatted date and time string";

using Done = Result<void, JsonError>;

// Each item is emplaced first and then read in place. A failing item makes the whole result a
// failure, and items is dropped.
Result<std::vector<std::string>, JsonError> read_strings(Reader& reader) {
  std::vector<std::string> items;
  TEV_TRY(reader.sequence("a sequence", [&]() -> Done {
    return reader.read_string(items.emplace_back());
  }));
  return items;
}

// Later keys replace earlier ones here; inside the values a repeated key is an error.
// Maps are written in ascending key order, so the entries usually need no sorting. Each
// value is read in its entry's place, so nothing is moved on the way.
template <class V, class ReadInto>
Result<SortedMap<V>, JsonError> read_map(Reader& reader, ReadInto read_into) {
  typename SortedMap<V>::Entries entries;
  TEV_TRY(reader.map("a map", [&](std::string key) -> Done {
    // Built in place: a moved-from temporary makes g++ 12 warn of an uninitialised variant.
    auto& entry = entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                       std::forward_as_tuple());
    return read_into(entry.second);
  }));
  return SortedMap<V>::from_entries(std::move(entries));
}

// Values must be JSON strings. This reads provenance parameters.
Result<SortedMap<std::string>, JsonError> read_string_map(Reader& reader) {
  return read_map<std::string>(reader, [&](std::string& value) { return reader.read_string(value); });
}

// Each value is read by reader.yaml_value into a yaml::Value. read_free_form also uses this as its
// whole-document reader.
Result<SortedMap<yaml::Value>, JsonError> read_free_map(Reader& reader) {
  return read_map<yaml::Value>(reader, [&](yaml::Value& value) { return reader.yaml_value(value); });
}

// A JSON null gives an empty optional. Any other value must be a string that parse_timestamp
// accepts, and a parse error is reported at the reader's current place through error_here.
Result<std::optional<Timestamp>, JsonError> read_time(Reader& reader) {
  TEV_ASSIGN_OR_RETURN(bool is_null, reader.null());
  if (is_null) return std::optional<Timestamp>();
  TEV_ASSIGN_OR_RETURN(std::string text, reader.string(kDateTime));
  auto time = parse_timestamp(text);
  if (!time.ok()) return fail(reader.error_here(std::move(time).error()));
  return std::optional<Timestamp>(*time);
}

// The callback runs once for each member present and picks the list by table index. Members not
// given keep the empty vectors of the default Principal.
Result<Principal, JsonError> read_principal(Reader& reader) {
  Principal principal;
  TEV_TRY(reader.record(kPrincipal, [&](size_t field) -> Done {
    auto& list = field == 0 ? principal.owners : field == 1 ? principal.maintainers : principal.publishers;
    return json::assign(list, read_strings(reader));
  }));
  return principal;
}

// Fills an existing Representation, which lets read_map read each value straight into its entry.
Done read_representation(Reader& reader, Representation& representation) {
  return reader.record(kRepresentation, [&](size_t field) -> Done {
    switch (field) {
      case 0: return reader.read_string(representation.hash);
      case 1: return reader.read_string(representation.format);
      case 2: return reader.read_optional_string(representation.uri);
      default: return reader.read_optional_string(representation.tier);
    }
  });
}

// Members not given keep the default Provenance's fields, and parameters must be a map of strings.
Result<Provenance, JsonError> read_provenance(Reader& reader) {
  Provenance provenance;
  TEV_TRY(reader.record(kProvenance, [&](size_t field) -> Done {
    switch (field) {
      case 0: return reader.read_optional_string(provenance.model);
      case 1: return reader.read_optional_string(provenance.prompt_hash);
      case 2: return reader.read_optional_string(provenance.seed);
      case 3: return json::assign(provenance.parameters, read_string_map(reader));
      case 4: return reader.read_optional_string(provenance.derived_from);
      default: return json::assign(provenance.created_at, read_time(reader));
    }
  }));
  return provenance;
}

// A part that `null` leaves absent.
template <class T>
Result<std::optional<T>, JsonError> optional_part(Reader& reader, Result<T, JsonError> (*read)(Reader&)) {
  // Null is tested before read is called, so the part reader never sees a null.
  TEV_ASSIGN_OR_RETURN(bool is_null, reader.null());
  if (is_null) return std::optional<T>();
  TEV_ASSIGN_OR_RETURN(T part, read(reader));
  return std::optional<T>(std::move(part));
}

// A free-form member built into `map`, or checked and kept as its `text`.
Done free_member(Reader& reader, SortedMap<yaml::Value>& map, std::string_view* text) {
  // In text mode, map is left untouched, so the model's free-form map stays empty and only the
  // view into the source text is kept.
  if (text != nullptr) return json::assign(*text, reader.checked_free_map());
  return json::assign(map, read_free_map(reader));
}

// With `texts`, the free-form members are kept there as text instead of being built.
Done read_manifest_into(Reader& reader, Manifest& manifest, FreeFormTexts* texts) {
  // Cases 5, 7 and 9 pass the matching FreeFormTexts member only when texts is given. That is how
  // from_json builds the maps and read_manifest_outline keeps their text.
  return reader.record(kManifest, [&](size_t field) -> Done {
    switch (field) {
      case 0: return reader.read_string(manifest.id);
      case 1: return reader.read_string(manifest.name);
      case 2: {
        // The type name is read as any string and wrapped in EntityType with no further check
        // here.
        TEV_ASSIGN_OR_RETURN(std::string type, reader.string());
        manifest.entity_type = EntityType(std::move(type));
        return {};
      }
      case 3: return json::assign(manifest.version, reader.u64());
      case 4: return json::assign(manifest.principals, optional_part(reader, read_principal));
      case 5: return free_member(reader, manifest.properties, texts != nullptr ? &texts->properties : nullptr);
      case 6:
        // Representations form a map keyed by name, whose values read_representation fills in
        // place.
        return json::assign(manifest.representations, read_map<Representation>(reader, [&](Representation& value) {
                              return read_representation(reader, value);
                            }));
      case 7: return free_member(reader, manifest.references, texts != nullptr ? &texts->references : nullptr);
      case 8: return json::assign(manifest.provenance, optional_part(reader, read_provenance));
      default: return free_member(reader, manifest.metadata, texts != nullptr ? &texts->metadata : nullptr);
    }
  });
}

}  // namespace

// Passes no texts, so properties, references and metadata are built as yaml::Value maps.
Result<Manifest, JsonError> Manifest::from_json(std::string_view text) {
  return json::read_document(text, [](Reader& reader) -> Result<Manifest, JsonError> {
    Manifest manifest;
    TEV_TRY(read_manifest_into(reader, manifest, nullptr));
    return manifest;
  });
}

// Read in place: a manifest is large to move.
Result<void, JsonError> read_manifest_outline(std::string_view text, ManifestOutline& outline) {
  // The outline's manifest and free_form are filled member by member as they are read, so a
  // failure leaves whatever was read before it.
  return json::read_document(text, [&](Reader& reader) {
    return read_manifest_into(reader, outline.manifest, &outline.free_form);
  });
}

Result<SortedMap<yaml::Value>, JsonError> read_free_form(std::string_view text) {
  // Reads a whole document as a free-form map, with the same reader that read_manifest_into uses
  // for these members when it is not keeping text.
  return json::read_document(text, read_free_map);
}

}  // namespace tev
