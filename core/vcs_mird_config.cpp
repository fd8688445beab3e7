// How a MirdBackend is configured: environment overrides, then the provider.toml of
// TEV_INIT_BASE_DIR, then that of the configuration directory, then the defaults.
#include "core/environment.h"
#include "core/log.h"
#include "core/provider.h"
#include "core/server/server_manager.h"
#include "core/vcs_mird.h"

namespace tev {
namespace {

// Log target for every message this file writes.
constexpr std::string_view kTarget = "tev_core::vcs_mird";

// The server URL and workspace that a backend is built with.
struct Selection {
  std::string url_base;
  std::string workspace_id;
};

void log_selection(std::string_view message, const Selection& selection) {
  TEV_LOG(Debug, kTarget, message, {"url_base", selection.url_base}, {"workspace_id", selection.workspace_id});
}

// What a provider.toml selects, or absent for an unknown type or an incomplete "remote".
std::optional<Selection> select_from(const provider::ProviderConfigToml& config) {
  // "local" ignores any URL or workspace in the file and uses the default server and workspace.
  if (config.provider_type == "local") {
    return Selection{std::string(provider::kDefaultServerUrl), std::string(provider::kDefaultWorkspace)};
  }
  if (config.provider_type == "remote") {
    // A remote provider needs both values. If either is missing, the file selects nothing and the
    // caller falls through to the next source.
    if (!config.remote_url || !config.workspace_id) return std::nullopt;
    return Selection{*config.remote_url, *config.workspace_id};
  }
  if (config.provider_type == "brenlow-cloud") {
    // The hosted provider fixes the URL; the workspace comes from the file or falls back to the
    // default.
    return Selection{std::string(provider::kHostedServerUrl),
                     config.workspace_id.value_or(std::string(provider::kDefaultWorkspace))};
  }
  return std::nullopt;
}

// Absent when dir has no readable provider.toml or it selects nothing. An incomplete "remote" is
// never logged as an unknown type.
std::optional<Selection> select_from_dir(const std::filesystem::path& dir, std::string_view source_words,
                                         bool log_unknown_type) {
  auto config = provider::read_provider_config(dir);
  if (!config) return std::nullopt;
  auto selection = select_from(*config);
  if (selection) {
    const std::string message =
        "MirdBackend::from_env using " + config->provider_type + " provider " + std::string(source_words);
    log_selection(message, *selection);
  } else if (log_unknown_type && config->provider_type != "remote") {
    TEV_LOG(Debug, kTarget, "Unknown provider type, falling back to defaults", {"provider_type", config->provider_type});
  }
  return selection;
}

}  // namespace

// TEV_DIR only starts server supervision and does not affect the choice. Either override variable
// wins, and the other value comes from the defaults. Next comes TEV_INIT_BASE_DIR's provider.toml,
// then the configuration directory's, then the defaults. Example: with only TEV_WORKSPACE_ID=w
// set, the default server is used with workspace w.
MirdBackend MirdBackend::from_env() {
  if (auto tev_dir = env_text("TEV_DIR")) server::supervise_local_server(*tev_dir);
  auto url_override = env_text("TEV_MIRD_URL_BASE");
  auto workspace_override = env_text("TEV_WORKSPACE_ID");
  if (url_override || workspace_override) {
    const Selection selection{url_override.value_or(std::string(provider::kDefaultServerUrl)),
                              workspace_override.value_or(std::string(provider::kDefaultWorkspace))};
    log_selection("MirdBackend::from_env using environment variables (override)", selection);
    return MirdBackend(selection.url_base, selection.workspace_id);
  }
  if (auto init_dir = env_text("TEV_INIT_BASE_DIR")) {
    // Unknown types are not logged for this source; only the configuration directory's lookup logs
    // them.
    if (auto selection = select_from_dir(*init_dir, "from TEV_INIT_BASE_DIR", false)) {
      return MirdBackend(std::move(selection->url_base), std::move(selection->workspace_id));
    }
  }
  if (auto selection = select_from_dir(provider::config_dir(), "configuration", true)) {
    return MirdBackend(std::move(selection->url_base), std::move(selection->workspace_id));
  }
  const Selection defaults{std::string(provider::kDefaultServerUrl), std::string(provider::kDefaultWorkspace)};
  log_selection("MirdBackend::from_env using defaults", defaults);
  return MirdBackend(defaults.url_base, defaults.workspace_id);
}

// Unlike from_env, this ignores TEV_WORKSPACE_ID and reads only dir's file. "local", unknown
// types, a remote without a URL and an unreadable file all give the default server.
std::string MirdBackend::configured_server_url(const std::filesystem::path& dir) {
  if (auto url_override = env_text("TEV_MIRD_URL_BASE")) return *url_override;
  auto config = provider::read_provider_config(dir);
  if (config) {
    if (config->provider_type == "brenlow-cloud") return std::string(provider::kHostedServerUrl);
    if (config->provider_type == "remote" && config->remote_url) return *config->remote_url;
  }
  return std::string(provider::kDefaultServerUrl);
}

}  // namespace tev
