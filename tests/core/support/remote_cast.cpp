/*
 * Builds the remote "cast" fixture in one content store and serves it over a GrpcStandin. It also
 * provides helpers that read back recorded calls and serialize scripted reply messages. cast_data
 * stores each file's bytes through file(), lists them in revisions on branches main and dev of
 * repository "cast", and adds a repository "bare" with no branches. It keeps the address of the
 * hero file of each revision for tests to compare against. RemoteCast builds that data before the
 * server, then points TEV_MIRD_URL_BASE at the server and clears both token variables through a
 * ScopedEnv that restores them on destruction.
 */
#include "tests/core/support/remote_cast.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "mird/repository/v1/repository.pb.h"

namespace tev::testing {
namespace {

namespace model = mird::model::v1;

// Turns a failed conversion into a thrown std::runtime_error carrying the error's message, so
// fixture building stops instead of storing an error.
std::string yaml_of(const Manifest& manifest) {
  auto text = manifest.to_yaml();
  if (!text) throw std::runtime_error(text.error().message());
  return *text;
}

// Stores the content under the given layout (default-constructed when omitted) and pairs the path
// with the address the store returns.
StandinFile file(ContentStore& store, std::string path, std::string_view content, StorageLayout layout = {}) {
  return {std::move(path), store.store(content, layout)};
}

}  // namespace

Manifest cast_hero(const std::string& take) {
  // All hero manifests share repository, type, id and name; only "take" differs, so each
  // revision's hero file has different content.
  Manifest hero = Manifest::create("cast", EntityType("character"), "hero", "Hero");
  hero.set_property("take", yaml::Value::string(take));
  return hero;
}

CastData cast_data() {
  CastData cast;
  ContentStore& store = cast.data.store;
  // One world manifest serves as repository.yaml in both main revisions.
  const std::string world = yaml_of(Manifest::create("cast", EntityType("world"), "cast", "Cast"));

  StandinRevision first{kCastFirst, 1, "first", {}};
  first.files.push_back(file(store, "character/hero.yaml", yaml_of(cast_hero("first"))));
  first.files.push_back(file(store, "repository.yaml", world));
  // The address is taken from front(), which is hero.yaml only because it was pushed first;
  // reordering the pushes changes which address is kept.
  cast.hero_first = *first.files.front().address;

  StandinRevision second{kCastSecond, 2, "second", {}};
  second.files.push_back(file(store, "character/hero.yaml", yaml_of(cast_hero("second"))));
  second.files.push_back(file(store, "repository.yaml", world));
  // The same path appears twice in this revision, first without an address and then with one;
  // "gone" below uses the reverse order.
  second.files.push_back({"character/twice.yaml", std::nullopt});
  second.files.push_back(file(store, "character/twice.yaml", yaml_of(cast_hero("twice"))));
  second.files.push_back(file(store, "character/gone.yaml", yaml_of(cast_hero("gone"))));
  second.files.push_back({"character/gone.yaml", std::nullopt});
  // YAML that does not parse, because the flow sequence is never closed.
  second.files.push_back(file(store, "character/bad.yaml", "properties: [unclosed\n"));
  second.files.push_back(file(store, "scene/s-empty.yaml", ""));
  // The same empty content is stored under three layouts: the default, Zstd and Fragmented.
  second.files.push_back(file(store, "scene/z-empty.yaml", "", {StorageLayout::Kind::Zstd}));
  second.files.push_back(file(store, "scene/f-empty.yaml", "", {StorageLayout::Kind::Fragmented}));
  // Created in repository "elsewhere", yet listed under cast's character directory, so its id
  // names a different repository than the one holding it.
  const Manifest alias = Manifest::create("elsewhere", EntityType("character"), "other", "Other");
  second.files.push_back(file(store, "character/alias.yaml", yaml_of(alias)));
  cast.hero_second = *second.files.front().address;

  StandinRevision on_dev{kCastOnDev, 1, "on dev", {}};
  on_dev.files.push_back(file(store, "character/hero.yaml", yaml_of(cast_hero("on dev"))));
  cast.hero_dev = *on_dev.files.front().address;

  StandinRepository repository;
  repository.record.set_id(kCastId);
  repository.record.set_name("cast");
  repository.record.set_default_branch_id(kCastMain);
  StandinBranch main;
  main.record.set_id(kCastMain);
  main.record.set_name("main");
  // Revision order on main is first, then second.
  main.revisions = {first, second};
  StandinBranch dev;
  dev.record.set_id(kCastDev);
  dev.record.set_name("dev");
  dev.revisions = {on_dev};
  repository.branches = {main, dev};

  StandinRepository bare;
  // Only an id and a name are set; the default branch id and branch list stay empty.
  bare.record.set_id("\xba\x4e");
  bare.record.set_name("bare");
  cast.data.repositories = {repository, bare};
  return cast;
}

// Members initialize in declaration order, so cast_ is complete before server_ is built from
// cast_.data.
RemoteCast::RemoteCast() : cast_(cast_data()), server_(std::make_unique<GrpcStandin>(cast_.data)) {
  env_.set("TEV_MIRD_URL_BASE", server_->endpoint());
  // Both token variables are removed for the fixture's lifetime, whatever the outer environment
  // holds; env_ restores them afterwards.
  env_.unset("TEV_MIRD_GRPC_TOKEN");
  env_.unset("TEV_REMOTE_AUTH_TOKEN");
}

// base_ is an empty temporary directory, and no backend factory is given.
Resolver RemoteCast::resolver(ResolveSource source) const { return Resolver(base_.path(), source, nullptr); }

std::vector<std::string> RemoteCast::methods() const {
  std::vector<std::string> names;
  // Names come out in the order calls() returns them, one per recorded call.
  for (const RecordedCall& call : server_->calls()) names.emplace_back(method_name(call.method));
  return names;
}

mird::thin_client::v1::RevisionTreeRequest RemoteCast::tree_request() const {
  mird::thin_client::v1::RevisionTreeRequest request;
  std::vector<RecordedCall> calls = server_->calls("RevisionTree");
  // A count other than one fails the test but still returns a request.
  EXPECT_EQ(calls.size(), 1u);
  // The request is parsed only when there is exactly one call holding exactly one message;
  // otherwise a default-constructed request is returned.
  if (calls.size() == 1 && calls.front().requests.size() == 1) {
    EXPECT_TRUE(request.ParseFromString(calls.front().requests.front()));
  }
  return request;
}

std::string tree_header(const std::string& signature) {
  mird::thin_client::v1::RevisionTreeResponse response;
  response.mutable_header()->set_signature(signature);
  return response.SerializeAsString();
}

std::string tree_node(const std::string& path, const model::Address* address) {
  mird::thin_client::v1::RevisionTreeResponse response;
  response.mutable_node()->set_path(path);
  // A null address leaves the node without an address field.
  if (address) *response.mutable_node()->mutable_address() = *address;
  return response.SerializeAsString();
}

std::string listed_repository(const std::string& name) {
  mird::repository::v1::RepositoryListResponse response;
  response.mutable_repository()->set_name(name);
  return response.SerializeAsString();
}

}  // namespace tev::testing
