/*
 * Names ResolveSource values and reads the default source from TEV_RESOLVE_SOURCE. It also renders
 * ResolveOptions as debug text in which each field appears as None or Some(value).
 */
#include "core/resolve_options.h"

#include "core/debug_text.h"
#include "core/environment.h"

namespace tev {
namespace {

template <class T, class Show>
void field(std::string& out, const char* name, const std::optional<T>& value, Show show) {
  // Every field but the first gets a leading comma. This relies on `out` ending in '{' after the
  // header and never being empty. Example: "ResolveOptions {" + " source: None" + ", branch:
  // Some(…)".
  if (out.back() != '{') out += ',';
  out += ' ';
  out += name;
  out += ": ";
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  out += show(*value);
  out += ')';
}

std::string show_text(const std::string& text) { return debug_quote(text); }
std::string show_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view source_name(ResolveSource source) {
  switch (source) {
    case ResolveSource::Auto: return "Auto";
    case ResolveSource::Remote: return "Remote";
    case ResolveSource::Local: return "Local";
  }
  // Reached only for a value outside the three enumerators, which is then named "Auto".
  return "Auto";
}

ResolveSource source_from_env() {
  auto value = env_text("TEV_RESOLVE_SOURCE");
  // Exact, case-sensitive match: "Remote" or " remote" yield Auto.
  if (value == "remote") return ResolveSource::Remote;
  if (value == "local") return ResolveSource::Local;
  return ResolveSource::Auto;
}

std::string ResolveOptions::debug_text() const {
  std::string out = "ResolveOptions {";
  field(out, "source", source, [](ResolveSource s) { return std::string(source_name(s)); });
  field(out, "branch", branch, show_text);
  field(out, "commit", commit, show_text);
  field(out, "path", path, show_text);
  field(out, "recursive", recursive, show_bool);
  // max_depth is shown as a plain decimal number.
  field(out, "max_depth", max_depth, [](size_t n) { return std::to_string(n); });
  field(out, "provenance", provenance, show_bool);
  field(out, "include_blobs", include_blobs, show_bool);
  out += " }";
  return out;
}

}  // namespace tev
