#include "core/call_arena.h"
#include "core/commit_json.h"
#include "core/manifest.h"
#include "core/manifest_outline.h"
#include "core/schema.h"
#include "python/functions.h"

namespace tev::py {
namespace {

// {"valid":true}, or {"valid":false,"errors":[...]} with the lines in their order.
std::string validation_text(const ValidationResult& result) {
  if (result.ok()) return R"({"valid":true})";
  json::Value out = json::Value::object();
  out["valid"] = false;
  out["errors"] = result.error();
  return json::write(out);
}

}  // namespace

PyObject* manifest_schema_json() { return text_result(json::write(manifest_schema())); }

PyObject* commit_schema_json() { return text_result(json::write(commit_schema())); }

// The model lives in the thread's kept storage (core/call_arena.h) for the call; the
// free-form values, which the schema never looks into, are only checked.
PyObject* validate_manifest(Args& args) {
  CallScope scope;
  ManifestOutline outline;
  auto read = read_manifest_outline(args.text(0), outline);
  if (!read.ok()) return raise_value_error(read.error().text());
  return text_result(validation_text(tev::validate_manifest(outline)));
}

PyObject* validate_commit(Args& args) {
  auto commit = commit_from_json(args.text(0));
  if (!commit.ok()) return raise_value_error(commit.error().text());
  return text_result(validation_text(tev::validate_commit(*commit)));
}

}  // namespace tev::py
