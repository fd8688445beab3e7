#include "core/call_arena.h"
#include "core/kept_text.h"
#include "core/manifest.h"
#include "core/manifest_read.h"
#include "core/yaml_read.h"
#include "python/functions.h"

namespace tev::py {
namespace {

// The manifest held by Python as JSON text; on failure the ValueError carries the JSON
// reader's text and nothing is returned.
std::optional<Manifest> read_manifest(std::string_view json_str) {
  auto manifest = Manifest::from_json(json_str);
  if (!manifest) {
    raise_value_error(manifest.error().text());
    return std::nullopt;
  }
  return std::move(manifest).value();
}

// The text is built in the thread's kept buffer and copied into the str.
PyObject* manifest_result(const Manifest& manifest, size_t expected_size = 0) {
  KeptText kept;
  ResultText& text = kept.text();
  text.reserve(expected_size);
  auto written = manifest.append_json(text);
  return written ? text_result(kept.settled()) : raise_value_error(written.error().text());
}

// A value given as YAML text. Text that is not exactly one readable document (none, as
// in an empty or comment-only text, or several) stays the string it is.
yaml::Value value_from_text(std::string_view text) {
  yaml::Parser parser(text);
  yaml::Document doc = parser.first_document();
  bool no_document = !doc.error && doc.events.size() == 1 && doc.events[0].type == yaml::EventType::Void;
  if (no_document) return yaml::Value::string(text);
  yaml::NodeReader reader(doc);
  auto value = reader.value(yaml::Path{});
  if (!value || !yaml::finish_document(doc, parser)) return yaml::Value::string(text);
  return std::move(value).value();
}

template <class Edit>
PyObject* edit_manifest(Args& args, Edit edit) {
  CallScope scope;
  auto manifest = read_manifest(args.text(0));
  if (!manifest) return nullptr;
  edit(*manifest);
  // An edit changes one member, so the new text is about as long as the old one.
  return manifest_result(*manifest, args.text(0).size() + 64);
}

}  // namespace

// Each body's own work lives in the thread's kept storage (core/call_arena.h): the model is
// destroyed before the scope closes, and only a copy of the text leaves.
PyObject* parse_manifest(Args& args) {
  CallScope scope;
  auto manifest = read_manifest_yaml(args.text(0));
  return manifest ? manifest_result(*manifest) : raise_value_error(manifest.error().message);
}

PyObject* manifest_new(Args& args) {
  CallScope scope;
  auto type = parse_entity_type(args.text(1));
  if (!type) return nullptr;
  return manifest_result(Manifest::create(args.text(0), *type, args.text(2), std::string(args.text(3))));
}

PyObject* manifest_to_yaml(Args& args) {
  CallScope scope;
  auto manifest = read_manifest(args.text(0));
  if (!manifest) return nullptr;
  KeptText kept;
  auto written = manifest->append_yaml(kept.text());
  return written ? text_result(kept.settled()) : map_error(written.error());
}

PyObject* manifest_from_yaml(Args& args) {
  CallScope scope;
  auto manifest = Manifest::from_yaml(args.text(0));
  return manifest ? manifest_result(*manifest) : map_error(manifest.error());
}

PyObject* manifest_content_hash(Args& args) {
  CallScope scope;
  auto manifest = read_manifest(args.text(0));
  if (!manifest) return nullptr;
  auto hash = manifest->content_hash();
  return hash ? text_result(*hash) : map_error(hash.error());
}

PyObject* manifest_set_property(Args& args) {
  return edit_manifest(args, [&](Manifest& m) { m.set_property(args.text(1), value_from_text(args.text(2))); });
}

PyObject* manifest_add_reference(Args& args) {
  return edit_manifest(args, [&](Manifest& m) { m.add_reference(args.text(1), value_from_text(args.text(2))); });
}

PyObject* manifest_set_representation(Args& args) {
  return edit_manifest(args, [&](Manifest& m) {
    m.set_representation(args.text(1), Representation{std::string(args.text(2)), std::string(args.text(3)),
                                                      args.optional_text(4), args.optional_text(5)});
  });
}

PyObject* manifest_bump_version(Args& args) {
  return edit_manifest(args, [](Manifest& m) { m.bump_version(); });
}

}  // namespace tev::py
