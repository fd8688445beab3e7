#include "tests/core/support/merge_support.h"

namespace tev::merge::testing {

json::Value j(std::string_view text) { return json::Value::parse(text); }

SdlDocument schema(const std::vector<Def>& defs) {
  SdlDocument document;
  document.schema.version = "1";
  for (const Def& def : defs) {
    PropertyDef property;
    property.type = PropertyType::Array;
    property.merge.type = def.type;
    property.merge.identity = def.identity;
    document.schema.properties[def.path] = property;
  }
  return document;
}

}  // namespace tev::merge::testing
