#ifndef TEV_CORE_MANIFEST_OUTLINE_H
#define TEV_CORE_MANIFEST_OUTLINE_H

#include <string_view>

#include "core/json_error.h"
#include "core/manifest.h"
#include "core/result.h"

namespace tev {

// The JSON texts of a manifest's free-form members, each a whole object ("{...}"), or
// empty for a member not given.
struct FreeFormTexts {
  std::string_view properties;
  std::string_view references;
  std::string_view metadata;
};

// A manifest read from JSON text for validation, whose schema never looks inside the
// free-form members: they are checked exactly as Manifest::from_json checks them (the
// same error at the same place for any text) but kept as their text, views into the text
// read, instead of being built. The model's free-form maps stay empty.
struct ManifestOutline {
  Manifest manifest;
  FreeFormTexts free_form;
};

// Reads into a new `outline`, which holds a part of the manifest on failure.
Result<void, json::JsonError> read_manifest_outline(std::string_view text, ManifestOutline& outline);

// A free-form member's text, as kept above, read into the map that Manifest::from_json
// builds from it.
Result<SortedMap<yaml::Value>, json::JsonError> read_free_form(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_MANIFEST_OUTLINE_H
