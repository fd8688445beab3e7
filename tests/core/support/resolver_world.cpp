/*
 * Builds local repositories in a temporary directory, plus fake version-control backends for
 * resolver tests. ResolverWorld holds one FakeVcsState, one ProvenanceTables and a backend counter
 * through shared pointers. Every backend made by a resolver's factory therefore sees the same
 * state and tables, and counts into the same integer. put_at records a manifest's YAML in the
 * fake's files at a revision and also writes it into the working tree. ProvenanceFakeBackend runs
 * the FakeVcsBackend call first, then answers from its tables.
 */
#include "tests/core/support/resolver_world.h"

#include <stdexcept>

namespace tev::testing {
namespace {

// Conversion failures throw, so a bad fixture stops the test at setup.
std::string yaml_text(const Manifest& manifest) {
  auto text = manifest.to_yaml();
  if (!text) throw std::runtime_error(text.error().message());
  return *text;
}

TevUri uri_of(const Manifest& manifest) {
  auto uri = TevUri::from_str(manifest.id);
  if (!uri) throw std::runtime_error(uri.error().message());
  return *uri;
}

}  // namespace

TevResult<std::optional<FileMetadata>> ProvenanceFakeBackend::file_metadata_at_ref(const Path& root,
                                                                                   std::string_view path,
                                                                                   std::string_view reference) {
  // The base call runs first and only its outcome is kept through TEV_TRY; the answer comes from
  // the tables.
  TEV_TRY(FakeVcsBackend::file_metadata_at_ref(root, path, reference));
  // Path "a.yaml" at reference "main" looks up "a.yaml@main". A missing key gives an empty
  // optional, not an error.
  auto found = tables_->metadata.find(std::string(path) + "@" + std::string(reference));
  if (found == tables_->metadata.end()) return std::optional<FileMetadata>();
  return std::optional<FileMetadata>(found->second);
}

TevResult<std::string> ProvenanceFakeBackend::read_provenance_blob(const Path& root, std::string_view address) {
  TEV_TRY(FakeVcsBackend::read_provenance_blob(root, address));
  auto found = tables_->blobs.find(std::string(address));
  // Unlike missing metadata, a missing blob is an error.
  if (found == tables_->blobs.end()) return fail(TevError::vcs("no blob at " + std::string(address)));
  return found->second;
}

ResolverWorld::ResolverWorld()
    : state_(std::make_shared<FakeVcsState>()),
      tables_(std::make_shared<ProvenanceTables>()),
      backends_made_(std::make_shared<int>(0)) {}

Resolver ResolverWorld::resolver(bool versioned, ResolveSource source) const {
  Resolver::BackendFactory factory;
  // With versioned false the factory stays empty.
  if (versioned) {
    // Capturing the shared pointers by value keeps the state, tables and counter alive for as long
    // as the resolver holds the factory.
    factory = [state = state_, tables = tables_, made = backends_made_]() -> std::unique_ptr<VcsBackend> {
      ++*made;
      return std::make_unique<ProvenanceFakeBackend>(state, tables);
    };
  }
  return Resolver(dir_.path(), source, std::move(factory));
}

void ResolverWorld::add_repository(const std::string& name, std::optional<std::string> default_branch) {
  Manifest root = Manifest::create(name, EntityType("world"), name, name + " Repository");
  // When no branch is given, no "tev" mapping is written, so the manifest names no default branch.
  if (default_branch) {
    yaml::Mapping tev;
    tev.insert(yaml::Value::string("default_branch"), yaml::Value::string(*default_branch));
    // Replaces any "tev" entry the created manifest already has.
    root.metadata.insert_or_assign("tev", yaml::Value::mapping(std::move(tev)));
  }
  write_text(dir_.path() / name / "repository.yaml", yaml_text(root));
}

void ResolverWorld::add_repository_without_settings(const std::string& name) {
  // Writes plain YAML that is not a manifest.
  write_text(dir_.path() / name / "repository.yaml", "name: not a manifest\n");
}

// Reads head at call time; moving head later does not move manifests already put.
void ResolverWorld::put(const Manifest& manifest) { put_at(manifest, state_->head); }

void ResolverWorld::put_at(const Manifest& manifest, const std::string& revision) {
  // Keyed by manifest path, "@" and revision, the same form the tables use. A second put at the
  // same key overwrites the first.
  state_->files[uri_of(manifest).manifest_path() + "@" + revision] = yaml_text(manifest);
  put_in_working_tree(manifest);
}

void ResolverWorld::put_in_working_tree(const Manifest& manifest) {
  TevUri uri = uri_of(manifest);
  // The manifest lands under base, then the repository its id names, then its manifest path.
  write_text(dir_.path() / uri.repository / uri.manifest_path(), yaml_text(manifest));
}

Manifest make_manifest(const std::string& repository, const std::string& type, const std::string& id,
                       std::map<std::string, std::string> properties) {
  // The id doubles as the display name.
  Manifest manifest = Manifest::create(repository, EntityType(type), id, id);
  for (auto& [key, value] : properties) manifest.set_property(key, yaml::Value::string(std::move(value)));
  return manifest;
}

}  // namespace tev::testing
