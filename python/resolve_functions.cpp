/*
 * Resolves tev URIs against a repository base path and returns compact JSON text. The resolver is
 * built from a base-path argument per call, and resolve options come from optional arguments. A
 * result is one of three kinds, written by result_text.
 */
#include "core/json_write.h"
#include "core/resolver.h"
#include "python/functions.h"

namespace tev::py {
namespace {

// The result as compact JSON text: a manifest in its JSON form, a subtree value as it is.
PyObject* result_text(ResolveResult& result) {
  // Checks the kinds in a fixed order: subtree value first, then manifest, then the envelope.
  if (json::Value* value = result.value()) return text_result(json::write(*value));
  if (Manifest* manifest = result.manifest()) {
    auto text = manifest->to_json();
    return text ? text_result(*text) : raise_value_error(text.error().text());
  }
  auto envelope = result.envelope()->to_json_value();
  return envelope ? text_result(json::write(*envelope)) : map_error(envelope.error());
}

// resolve and resolve_with_options both list uri_str then repo_base_path first, so text(0) is the
// URI and text(1) the base path for either.
PyObject* resolve_with(Args& args, const ResolveOptions& options) {
  Resolver resolver = Resolver::create(args.text(1));
  auto result = resolver.resolve(args.text(0), options);
  return result ? result_text(*result) : map_error(result.error());
}

}  // namespace

PyObject* resolve(Args& args) { return resolve_with(args, ResolveOptions{}); }

PyObject* resolve_with_options(Args& args) {
  ResolveOptions options;
  // A missing source or "auto" keeps the default. Matching is exact, so "Remote" is refused.
  if (const std::optional<std::string>& source = args.optional_text(5); source && *source != "auto") {
    if (*source == "remote") {
      options.source = ResolveSource::Remote;
    } else if (*source == "local") {
      options.source = ResolveSource::Local;
    } else {
      return raise_value_error("invalid resolve source '" + *source + "': expected 'remote' or 'local'");
    }
  }
  options.branch = args.optional_text(2);
  options.commit = args.optional_text(3);
  options.path = args.optional_text(4);
  return resolve_with(args, options);
}

PyObject* resolve_query(Args& args) {
  Resolver resolver = Resolver::create(args.text(1));
  auto value = resolver.query(args.text(0), args.text(2));
  return value ? text_result(json::write(*value)) : map_error(value.error());
}

PyObject* list_repositories(Args& args) {
  Resolver resolver = Resolver::create(args.text(0));
  auto names = resolver.list_repositories();
  if (!names) return map_error(names.error());
  // "[" alone has size 1 and every appended name adds at least its quotes, so a comma precedes
  // each name but the first: ["a","b"].
  std::string out = "[";
  for (const std::string& name : *names) {
    if (out.size() > 1) out += ',';
    json::append_string(out, name);
  }
  out += ']';
  return text_result(out);
}

}  // namespace tev::py
