#include "tests/core/support/merge_support.h"

#include <gtest/gtest.h>

#include "core/json_read.h"

namespace tev::merge::testing {

json::Value j(std::string_view text) {
  auto value = json::parse(text);
  if (value.ok()) return std::move(value).value();
  ADD_FAILURE() << "bad JSON in a test: " << value.error().text() << ": " << text;
  return {};
}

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
