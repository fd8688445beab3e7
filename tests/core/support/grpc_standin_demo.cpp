/*
 * Builds the fixed demo data and clients for it. demo_data fills one ContentStore with three raw
 * files per revision and assembles repository "demo", with branches "main" and "dev", plus an
 * empty repository "other". client_for builds a client for an endpoint and throws when that fails.
 */
#include "tests/core/support/grpc_standin_demo.h"

#include <stdexcept>

namespace tev::testing {
namespace {

// The commit message is "revision N". Identical text stored again gets the same hash, so
// repository.yaml and villain.yaml are each held once across all revisions.
StandinRevision revision(ContentStore& store, std::string signature, uint64_t number, std::string hero) {
  StandinRevision entry{std::move(signature), number, "revision " + std::to_string(number), {}};
  entry.files.push_back({"repository.yaml", store.store("id: tev://demo/world/demo\n", StorageLayout{})});
  entry.files.push_back({"characters/hero.yaml", store.store(hero, StorageLayout{})});
  entry.files.push_back({"characters/villain.yaml", store.store("name: villain\n", StorageLayout{})});
  return entry;
}

}  // namespace

StandinData demo_data() {
  StandinData data{{}, ContentStore()};
  StandinRepository demo;
  demo.record.set_id(kDemoRepositoryId);
  demo.record.set_name("demo");
  demo.record.set_description("the demo repository");
  demo.record.set_default_branch_id(kMainBranchId);
  demo.record.set_default_branch_name("main");
  StandinBranch main;
  main.record.set_id(kMainBranchId);
  main.record.set_name("main");
  main.revisions.push_back(revision(data.store, kMainFirstSignature, 1, "name: hero v1\n"));
  main.revisions.push_back(revision(data.store, kMainSecondSignature, 2, "name: hero v2\n"));
  StandinBranch dev;
  dev.record.set_id(kDevBranchId);
  dev.record.set_name("dev");
  dev.revisions.push_back(revision(data.store, kDevSignature, 1, "name: hero dev\n"));
  // Assigned once both branches are complete; the vector holds copies.
  demo.branches = {main, dev};
  StandinRepository other;
  other.record.set_id("\x07");
  other.record.set_name("other");
  data.repositories = {demo, other};
  return data;
}

MirdGrpcClient client_for(const GrpcStandin& standin, std::optional<std::string> token) {
  return client_for(standin.endpoint(), std::move(token));
}

MirdGrpcClient client_for(const std::string& endpoint, std::optional<std::string> token) {
  auto builder = MirdGrpcClient::Builder().endpoint(endpoint);
  // The builder is moved into token and the result reassigned, so a token is set only when one is
  // given.
  if (token) builder = std::move(builder).token(*token);
  auto client = std::move(builder).build();
  // The client's error message is carried into the exception.
  if (!client.ok()) throw std::runtime_error("cannot build a client: " + client.error().message());
  return std::move(*client);
}

}  // namespace tev::testing
