#ifndef TEV_TESTS_CORE_SUPPORT_RESOLVER_WORLD_H
#define TEV_TESTS_CORE_SUPPORT_RESOLVER_WORLD_H

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/manifest.h"
#include "core/resolver.h"
#include "tests/core/support/fake_vcs.h"
#include "tests/core/support/scoped_env.h"

namespace tev::testing {

// File metadata and provenance blobs the fake answers with: metadata by "path@revision",
// blobs by address.
struct ProvenanceTables {
  std::map<std::string, FileMetadata> metadata;
  std::map<std::string, std::string> blobs;
};

// A FakeVcsBackend that also answers metadata and blob reads from its tables.
class ProvenanceFakeBackend : public FakeVcsBackend {
 public:
  ProvenanceFakeBackend(std::shared_ptr<FakeVcsState> state, std::shared_ptr<ProvenanceTables> tables)
      : FakeVcsBackend(std::move(state)), tables_(std::move(tables)) {}

  TevResult<std::optional<FileMetadata>> file_metadata_at_ref(const Path& root, std::string_view path,
                                                              std::string_view reference) override;
  TevResult<std::string> read_provenance_blob(const Path& root, std::string_view address) override;

 private:
  std::shared_ptr<ProvenanceTables> tables_;
};

// Local repositories in a temporary base directory, with a fake backend per opened
// repository sharing one recorded state.
class ResolverWorld {
 public:
  ResolverWorld();

  const std::filesystem::path& base() const { return dir_.path(); }
  FakeVcsState& vcs() { return *state_; }
  ProvenanceTables& tables() { return *tables_; }
  int backends_made() const { return *backends_made_; }

  // A resolver over the base directory; `versioned` false gives repositories no backend.
  Resolver resolver(bool versioned = true, ResolveSource source = ResolveSource::Local) const;

  // repository.yaml of a repository named `name`, with the default branch when given.
  void add_repository(const std::string& name, std::optional<std::string> default_branch = "main");
  // A repository whose root file is no manifest, so it yields no default branch.
  void add_repository_without_settings(const std::string& name);

  // Puts the manifest into its repository (the one its id names) at the fake's head
  // revision and into the working tree.
  void put(const Manifest& manifest);
  void put_at(const Manifest& manifest, const std::string& revision);
  void put_in_working_tree(const Manifest& manifest);

 private:
  TempDir dir_;
  std::shared_ptr<FakeVcsState> state_;
  std::shared_ptr<ProvenanceTables> tables_;
  std::shared_ptr<int> backends_made_;
};

// A manifest with the given id parts, a name and string properties.
Manifest make_manifest(const std::string& repository, const std::string& type, const std::string& id,
                       std::map<std::string, std::string> properties = {});

}  // namespace tev::testing

#endif  // TEV_TESTS_CORE_SUPPORT_RESOLVER_WORLD_H
