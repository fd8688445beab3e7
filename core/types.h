#ifndef TEV_CORE_TYPES_H
#define TEV_CORE_TYPES_H

#include <string>
#include <string_view>

#include "core/result.h"

namespace tev {

// The refused input of the entity-type check, kept unchanged.
struct InvalidEntityType {
  std::string input;
  std::string message() const;
};

// The name of a kind of resource; also the name of the directory holding its manifests.
// Values from URIs, files and listings are wrapped unchecked; try_new checks.
class EntityType {
 public:
  EntityType() = default;
  explicit EntityType(std::string name) : name_(std::move(name)) {}

  static Result<EntityType, InvalidEntityType> try_new(std::string_view name);
  static Result<void, InvalidEntityType> validate(std::string_view name);

  const std::string& name() const { return name_; }
  const std::string& directory_name() const { return name_; }
  bool operator==(const EntityType&) const = default;
  auto operator<=>(const EntityType&) const = default;

 private:
  std::string name_;
};

}  // namespace tev

#endif  // TEV_CORE_TYPES_H
