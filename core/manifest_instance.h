#ifndef TEV_CORE_MANIFEST_INSTANCE_H
#define TEV_CORE_MANIFEST_INSTANCE_H

#include "core/json_schema.h"
#include "core/manifest.h"

namespace tev {

// A manifest's JSON form (members, order and skip rules of the JSON text) read in place
// from the model, so that validation copies nothing into a tree first. Free-form values
// become trees only where the schema looks into them. The manifest must have a JSON form:
// `json_form_error` below is empty for it.
class ManifestInstance final : public json::ObjectInstance {
 public:
  explicit ManifestInstance(const Manifest& manifest) : manifest_(manifest) {}
  void members(MemberVisit visit) const override;
  bool member(std::string_view name, ValueVisit visit) const override;

 private:
  const Manifest& manifest_;
};

// Why the manifest has no JSON form (the JSON writer's error), or nothing.
std::optional<json::JsonError> json_form_error(const Manifest& manifest);

}  // namespace tev

#endif  // TEV_CORE_MANIFEST_INSTANCE_H
