// Free-form values (manifest properties, references, metadata) are held as YAML values;
// reading them from JSON text straight into that form builds each member once, where a
// JSON tree in between would allocate every member and string twice.
#include "core/json_read.h"
#include "core/json_read_number.h"
#include "core/yaml_value.h"

namespace tev::json {

Result<yaml::Value, JsonError> Reader::yaml_value() {
  yaml::Value out;
  TEV_TRY(yaml_value_into(out));
  return out;
}

Result<void, JsonError> Reader::yaml_value_into(yaml::Value& out) {
  int c = peek_token();
  switch (c) {
    case 'n':
      ++pos_;
      TEV_TRY(ident("ull"));
      out = yaml::Value::null();
      return {};
    case 't':
      ++pos_;
      TEV_TRY(ident("rue"));
      out = yaml::Value::boolean(true);
      return {};
    case 'f':
      ++pos_;
      TEV_TRY(ident("alse"));
      out = yaml::Value::boolean(false);
      return {};
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      bool positive = c != '-';
      if (!positive) ++pos_;
      TEV_ASSIGN_OR_RETURN(Number number, this->number(positive));
      switch (number.kind) {
        case Number::Kind::Unsigned: out = yaml::Value::unsigned_int(number.u); break;
        case Number::Kind::Negative: out = yaml::Value::integer(number.i); break;
        case Number::Kind::Float: out = yaml::Value::floating(number.f); break;
      }
      return {};
    }
    case '"':
      ++pos_;
      return string_body(out.data.emplace<std::string>());
    case '[':
      TEV_TRY(enter());
      return leave(']', yaml_array_into(out));
    case '{':
      TEV_TRY(enter());
      return leave('}', yaml_object_into(out));
    default:
      return fail(no_value(c));
  }
}

Result<void, JsonError> Reader::yaml_array_into(yaml::Value& out) {
  auto& items = out.data.emplace<yaml::Sequence>();
  bool first = true;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_element(first));
    if (!more) return {};
    items.emplace_back();
    TEV_TRY(yaml_value_into(items.back()));
  }
}

Result<void, JsonError> Reader::yaml_object_into(yaml::Value& out) {
  auto& mapping = out.data.emplace<yaml::Mapping>();
  bool first = true;
  std::string key;
  while (true) {
    TEV_ASSIGN_OR_RETURN(bool more, next_key(first, key));
    if (!more) return {};
    yaml::Value name = yaml::Value::string(std::move(key));
    yaml::Value* slot = mapping.insert_key(std::move(name));
    if (slot == nullptr) return fail(content_error("duplicate entry with key " + debug_quote(name.as_string())));
    TEV_TRY(colon());
    TEV_TRY(yaml_value_into(*slot));
  }
}

}  // namespace tev::json
