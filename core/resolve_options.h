#ifndef TEV_CORE_RESOLVE_OPTIONS_H
#define TEV_CORE_RESOLVE_OPTIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tev {

// Where a resolution reads from. Auto reads from the server, exactly as Remote does.
enum class ResolveSource { Auto, Remote, Local };

// "Auto", "Remote" or "Local".
std::string_view source_name(ResolveSource source);

// The source that `TEV_RESOLVE_SOURCE` names: exactly "remote" or "local", Auto for
// anything else (unset, not UTF-8, other case, surrounding blanks).
ResolveSource source_from_env();

// The optional settings of one resolution; an absent field was not given.
struct ResolveOptions {
  std::optional<ResolveSource> source{};
  std::optional<std::string> branch{};
  std::optional<std::string> commit{};
  std::optional<std::string> path{};
  std::optional<bool> recursive{};
  std::optional<size_t> max_depth{};
  std::optional<bool> provenance{};
  std::optional<bool> include_blobs{};

  // A flag counts only when present and true.
  bool wants_recursion() const { return recursive.value_or(false); }
  bool wants_envelope() const { return provenance.value_or(false) || include_blobs.value_or(false); }

  // "ResolveOptions { source: None, branch: Some(\"main\"), … }", every field in order.
  std::string debug_text() const;
};

}  // namespace tev

#endif  // TEV_CORE_RESOLVE_OPTIONS_H
