#ifndef TEV_CORE_PROVIDER_H
#define TEV_CORE_PROVIDER_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tev::provider {

inline constexpr std::string_view kDefaultServerUrl = "mird://127.0.0.1:41337";
inline constexpr std::string_view kDefaultWorkspace = "default";
// The hosted Mird service behind the provider type "brenlow-cloud".
inline constexpr std::string_view kHostedServiceHost = "mird.brenlow.cloud";
inline constexpr std::string_view kHostedServerUrl = "grpcs://mird.brenlow.cloud";
inline constexpr std::string_view kConfigFileName = "provider.toml";

// The keys of provider.toml that select the server. Other keys are ignored.
struct ProviderConfigToml {
  std::string provider_type;
  std::optional<std::string> remote_url;
  std::optional<std::string> workspace_id;
};

// HOME, else USERPROFILE, else ".".
std::filesystem::path home_dir();

// TEV_DIR with a leading "~" expanded, or ".tev" in the home directory.
std::filesystem::path config_dir();

// `dir`/provider.toml; absent when the file is missing, unreadable, not UTF-8, not TOML,
// lacks "provider_type", or holds a non-string value under one of the three keys.
std::optional<ProviderConfigToml> read_provider_config(const std::filesystem::path& dir);

}  // namespace tev::provider

#endif  // TEV_CORE_PROVIDER_H
