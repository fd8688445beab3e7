/*
 * Reads the repository's default branch from its root manifest "repository.yaml", under
 * metadata.tev.default_branch. When the file is absent, unreadable or not valid YAML, it returns
 * an empty ResolveConfig. When the file parses but holds no string at that path, it loads the file
 * again as a Manifest, sets the branch to "main" and writes it back, so reading the config can
 * change the repository. The untagged helpers and find_path let every lookup step see through YAML
 * tags.
 */
#include <initializer_list>

#include "core/file_io.h"
#include "core/file_probe.h"
#include "core/log.h"
#include "core/repository.h"
#include "core/yaml_read.h"

namespace tev {
namespace {

constexpr const char* kTarget = "tev_core::repository";
constexpr const char* kRootManifest = "repository.yaml";
constexpr const char* kDefaultBranch = "main";

// Strips any number of nested tags. A value that is not tagged is returned unchanged.
const yaml::Value& untagged(const yaml::Value& value) {
  const yaml::Value* inner = &value;
  while (inner->kind() == yaml::Value::Kind::Tagged) inner = &*inner->as_tagged().value;
  return *inner;
}

// Mutable twin of the overload above, so set_default_branch can edit the mapping behind a tag in
// place.
yaml::Value& untagged(yaml::Value& value) {
  yaml::Value* inner = &value;
  while (inner->kind() == yaml::Value::Kind::Tagged) inner = &*inner->as_tagged().value;
  return *inner;
}

// Follows string keys through mappings, looking through tags; null when a member is
// missing or a step is not a mapping.
const yaml::Value* find_path(const yaml::Value& root, std::initializer_list<const char*> keys) {
  const yaml::Value* node = &untagged(root);
  for (const char* key : keys) {
    if (!node->is_mapping()) return nullptr;
    node = node->as_mapping().find(yaml::Value::string(key));
    if (!node) return nullptr;
    node = &untagged(*node);
  }
  return node;
}

// Sets tev.default_branch alone: other keys under "tev" stay, and a "tev" that is no
// mapping is replaced.
void set_default_branch(Manifest& manifest) {
  yaml::Value branch_key = yaml::Value::string("default_branch");
  yaml::Value branch = yaml::Value::string(kDefaultBranch);
  auto tev = manifest.metadata.find("tev");
  // The mapping behind any tags is edited in place, so a tag on "tev" and its other keys survive.
  if (tev != manifest.metadata.end() && untagged(tev->second).is_mapping()) {
    untagged(tev->second).as_mapping().insert_or_assign(std::move(branch_key), std::move(branch));
    return;
  }
  yaml::Mapping fresh;
  fresh.insert(std::move(branch_key), std::move(branch));
  // insert_or_assign replaces a "tev" that is absent or a non-mapping (a scalar, say) with a fresh
  // mapping holding only default_branch.
  manifest.metadata.insert_or_assign("tev", yaml::Value::mapping(std::move(fresh)));
}

}  // namespace

ResolveConfig Repository::read_resolve_config() const {
  Path path = root_ / kRootManifest;
  if (!metadata_readable(path)) {
    TEV_LOG(Debug, kTarget, "no repository.yaml or repository.yaml found, using default ResolveConfig");
    return {};
  }
  auto text = file_io::read_text_file(path);
  if (!text.ok()) {
    TEV_LOG(Debug, kTarget, "failed to read config, using default ResolveConfig", {"path", path.string()},
            {"error", text.error().to_string()});
    return {};
  }
  auto document = yaml::read_value(*text);
  if (!document.ok()) {
    TEV_LOG(Debug, kTarget, "failed to parse config, using default ResolveConfig", {"path", path.string()},
            {"error", document.error().message});
    return {};
  }
  // Example: "metadata: {tev: {default_branch: dev}}" gives "dev". A non-string value such as a
  // number counts as missing and falls through to the rewrite below.
  const yaml::Value* branch = find_path(*document, {"metadata", "tev", "default_branch"});
  if (branch && branch->is_string()) return {std::string(branch->as_string())};

  TEV_LOG(Debug, kTarget, "tev metadata not found, auto-creating with default_branch = 'main'",
          {"path", path.string()});
  // The text already parsed as YAML, but it can still fail to load as a Manifest; then nothing is
  // written and the default config is returned.
  TevResult<Manifest> manifest = Manifest::from_file(path);
  if (!manifest.ok()) {
    TEV_LOG(Debug, kTarget, "failed to read manifest, using default ResolveConfig", {"path", path.string()},
            {"error", manifest.error().message()});
    return {};
  }
  set_default_branch(*manifest);
  // A failed write returns the empty default rather than "main", so a branch is reported here only
  // after it was persisted.
  if (TevResult<void> written = manifest->to_file(path); !written.ok()) {
    TEV_LOG(Debug, kTarget, "failed to write tev metadata, using default ResolveConfig", {"path", path.string()},
            {"error", written.error().message()});
    return {};
  }
  return {kDefaultBranch};
}

}  // namespace tev
