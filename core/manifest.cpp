/*
 * Builds a manifest's id from its parts and fills its keyed maps, where setting a key that is
 * already present replaces its value.
 */
#include "core/manifest.h"

namespace tev {

Manifest Manifest::create(std::string_view repository, const EntityType& entity_type, std::string_view entity_id,
                          std::string name) {
  Manifest m;
  std::string_view type = entity_type.name();
  std::string_view last = type == "world" ? repository : entity_id;
  m.id.reserve(6 + repository.size() + type.size() + last.size() + 2);
  m.id.append("tev://").append(repository).append("/").append(type).append("/").append(last);
  m.name = std::move(name);
  m.entity_type = entity_type;
  return m;
}

void Manifest::set_property(std::string_view key, yaml::Value value) {
  properties.insert_or_assign(std::string(key), std::move(value));
}

void Manifest::add_reference(std::string_view key, yaml::Value value) {
  references.insert_or_assign(std::string(key), std::move(value));
}

void Manifest::set_representation(std::string_view key, Representation representation) {
  representations.insert_or_assign(std::string(key), std::move(representation));
}

}  // namespace tev
