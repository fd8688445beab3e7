/*
 * Finds the home and configuration directories from environment variables and reads the
 * server-selecting keys of provider.toml. Reading the file returns nothing on any read, parse or
 * type problem.
 */
#include "core/provider.h"

#include "core/environment.h"
#include "core/file_io.h"
#include "core/toml_text.h"

namespace tev::provider {

std::filesystem::path home_dir() {
  if (auto home = env_text("HOME")) return *home;
  if (auto profile = env_text("USERPROFILE")) return *profile;
  return ".";
}

std::filesystem::path config_dir() {
  auto tev_dir = env_text("TEV_DIR");
  if (!tev_dir) return home_dir() / ".tev";
  // Only a leading "~" is expanded, and any slashes after it are dropped: "~/x" and "~x" both give
  // home/x, and "~" alone gives the home directory.
  if (tev_dir->starts_with("~")) {
    std::string_view rest = std::string_view(*tev_dir).substr(1);
    while (rest.starts_with("/")) rest.remove_prefix(1);
    return rest.empty() ? home_dir() : home_dir() / std::string(rest);
  }
  return *tev_dir;
}

std::optional<ProviderConfigToml> read_provider_config(const std::filesystem::path& dir) {
  auto text = file_io::read_file(dir / kConfigFileName);
  if (!text) return std::nullopt;
  auto document = toml_text::parse(*text);
  if (!document) return std::nullopt;

  ProviderConfigToml config;
  const toml::node* type = document->get("provider_type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  config.provider_type = type->as_string()->get();
  // Both keys are optional, but a present one that is not a string rejects the whole file.
  for (auto [key, field] : {std::pair{"remote_url", &config.remote_url},
                            std::pair{"workspace_id", &config.workspace_id}}) {
    const toml::node* node = document->get(key);
    if (node == nullptr) continue;
    if (!node->is_string()) return std::nullopt;
    *field = node->as_string()->get();
  }
  return config;
}

}  // namespace tev::provider
