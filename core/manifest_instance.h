#ifndef TEV_CORE_MANIFEST_INSTANCE_H
#define TEV_CORE_MANIFEST_INSTANCE_H

#include <array>
#include <optional>

#include "core/json_schema.h"
#include "core/manifest.h"
#include "core/manifest_outline.h"

namespace tev {

// A manifest's JSON form (members, order and skip rules of the JSON text) read in place
// from the model, so that validation copies nothing into a tree first. Free-form values
// become trees only where the schema looks into them. The manifest must have a JSON form:
// `json_form_error` below is empty for it.
class ManifestInstance final : public json::ObjectInstance {
 public:
  explicit ManifestInstance(const Manifest& manifest) : manifest_(manifest) {}
  // An outline's free-form members are read from their texts, each once, only where the
  // schema looks into them.
  explicit ManifestInstance(const ManifestOutline& outline) : manifest_(outline.manifest), texts_(&outline.free_form) {}
  void members(MemberVisit visit) const override;
  bool member(std::string_view name, ValueVisit visit) const override;

 private:
  template <class Walk>
  void walk(Walk& walk) const;

  const Manifest& manifest_;
  const FreeFormTexts* texts_ = nullptr;
  // The free-form members read from texts_ (properties, references, metadata).
  mutable std::array<std::optional<SortedMap<yaml::Value>>, 3> read_;
};

// Why the manifest has no JSON form (the JSON writer's error), or nothing.
std::optional<json::JsonError> json_form_error(const Manifest& manifest);

}  // namespace tev

#endif  // TEV_CORE_MANIFEST_INSTANCE_H
