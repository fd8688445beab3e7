#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/grpc_client.h"
#include "core/json_write.h"
#include "tests/core/support/hang_bound.h"
#include "tests/core/support/grpc_standin_fixture.h"
#include "tests/core/support/grpc_standin_process.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

TEST(StandinProgram, ServesAFixturePrintsItsPortRecordsCallsAndEndsWithItsInput) {
  testing::TempDir dir;
  std::string big;
  // About thirty kilobytes of text, so with 1000-byte leaves and fanout 4 the file spans many zstd
  // leaves under more than one level of references.
  for (int i = 0; i < 3000; ++i) big += "row " + std::to_string(i) + "\n";
  auto content_file = dir / "big.txt";
  tev::testing::write_text(content_file, big);
  // The BranchGet script entry answers with status 7, which the client reports as permission
  // denied.
  json::Value fixture = json::Value::parse(R"({
    "repositories": [{
      "name": "demo", "id": "0d0e",
      "branches": [{"name": "main", "id": "b001", "revisions": [
        {"signature": "5101", "files": {"world.yaml": "old"}},
        {"signature": "5102", "files": {
          "repository.yaml": "id: demo\n",
          "scenes/big.txt": {"file": "CONTENT", "storage": {"kind": "fragmented", "leaf_size": 1000, "fanout": 4, "leaves": "zstd"}},
          "scenes/legacy.txt": {"text": "old frames", "storage": {"kind": "legacy_zstd"}},
          "scenes/hole.yaml": null
        }}]}]
    }],
    "script": [{"method": "BranchGet", "status": {"code": 7, "message": "not you"}, "times": 0}]
  })");
  // The file entry is set to the temporary file's path, known only at run time, so the program
  // reads the content from disk.
  fixture["repositories"][0]["branches"][0]["revisions"][1]["files"]["scenes/big.txt"]["file"] = content_file.string();
  auto fixture_file = dir / "fixture.json";
  tev::testing::write_text(fixture_file, json::write(fixture));
  auto record_file = dir.path() / "calls.jsonl";

  testing::GrpcStandinProcess process({fixture_file.string(), "--record", record_file.string()});
  // The first line on standard output must be a JSON object with the port as its only key.
  json::Value announced = json::Value::parse(process.read_line());
  ASSERT_TRUE(announced.is_object());
  ASSERT_EQ(announced.size(), 1u);
  int port = announced.at("port").get<int>();
  ASSERT_GT(port, 0);

  auto client = MirdGrpcClient::Builder().endpoint("http://127.0.0.1:" + std::to_string(port)).token("t").build();
  ASSERT_TRUE(client.ok());
  auto repository = client->get_repository_by_name("demo");
  ASSERT_TRUE(repository.ok()) << repository.error();
  // The hex ids from the fixture arrive as raw bytes.
  EXPECT_EQ(repository->id(), "\x0d\x0e");
  EXPECT_EQ(repository->default_branch_id(), "\xb0\x01");
  MirdGrpcClient bound = client->for_repository_id(repository->id());
  // With only a branch id and no number, the read resolves to the branch's last revision, the only
  // one that holds scenes/big.txt.
  mird::model::v1::RevisionIdentifier newest;
  newest.set_branch_id(repository->default_branch_id());
  auto read = bound.read_file_at_revision(newest, "scenes/big.txt");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->view(), big);
  auto legacy = bound.read_file_at_signature("\x51\x02", "scenes/legacy.txt");
  ASSERT_TRUE(legacy.ok()) << legacy.error();
  EXPECT_EQ(legacy->view(), "old frames");
  // A file mapped to null in the fixture is reported as missing from the manifest.
  EXPECT_EQ(bound.read_file_at_signature("\x51\x02", "scenes/hole.yaml").error().message(),
            "manifest not found: scenes/hole.yaml");
  EXPECT_EQ(bound.get_branch_by_name("main").error().message(), "permission denied: BranchGet: not you");

  std::ifstream record(record_file);
  std::string first_line;
  std::getline(record, first_line);
  json::Value call = json::Value::parse(first_line);
  EXPECT_EQ(call.at("method"), "/mird.repository.v1.RepositoryService/RepositoryGet");
  // Requests are recorded hex-encoded, and the name is the last part of the encoded request.
  EXPECT_EQ(call.at("requests"), json::Value::array({"1204" + testing::hex_encode("demo")}));
  bool authorized = false;
  // Metadata is recorded as two-element arrays of key and value.
  for (const auto& entry : call.at("metadata")) authorized |= entry == json::Value::array({"authorization", "Bearer t"});
  EXPECT_TRUE(authorized) << first_line;
  std::string line;
  std::string last_line;
  while (std::getline(record, line)) last_line = line;
  json::Value branch_call = json::Value::parse(last_line);
  EXPECT_EQ(branch_call.at("method"), "/mird.revision.v1.RevisionService/BranchGet");
  bool bound_id = false;
  for (const auto& entry : branch_call.at("metadata")) {
    bound_id |= entry == json::Value::array({"wek-repository-id-bin", "0d0e"});
  }
  EXPECT_TRUE(bound_id) << last_line;

  // Closing standard input must end the program within kHangBound with status 0.
  process.close_stdin();
  ASSERT_TRUE(process.exited(testing::kHangBound)) << "the program outlived its input";
  EXPECT_TRUE(WIFEXITED(process.status()) && WEXITSTATUS(process.status()) == 0);
}

TEST(StandinProgram, HoldsTheCallsThatArriveWhileTheHoldFileIsThere) {
  testing::TempDir dir;
  auto fixture_file = dir / "fixture.json";
  // Branches and revisions without ids or signatures are still accepted.
  tev::testing::write_text(fixture_file, R"({"repositories": [{"name": "demo", "id": "0d0e",
    "branches": [{"name": "main", "revisions": [{"files": {"a.yaml": "a"}}]}]}]})");
  auto record_file = dir / "calls.jsonl";
  auto hold_file = dir / "hold";
  // The hold file exists before the program starts, so the first call is held.
  tev::testing::write_text(hold_file, "");
  testing::GrpcStandinProcess process({fixture_file.string(), "--record", record_file.string(), "--hold",
                                       hold_file.string()});
  const int port = json::Value::parse(process.read_line()).at("port").get<int>();

  std::atomic<bool> released{false};
  bool answered_after_release = false;
  std::string outcome;
  std::thread caller([&] {
    auto client = MirdGrpcClient::Builder().endpoint("http://127.0.0.1:" + std::to_string(port)).build();
    if (!client.ok()) {
      outcome = client.error().message();
      return;
    }
    auto repository = client->get_repository_by_name("demo");
    // Read right after the answer arrives, so it is true only if the answer came after release.
    answered_after_release = released.load();
    outcome = repository.ok() ? repository->id() : repository.error().message();
  });
  // The call is recorded, and so held, before the hold ends.
  const auto bound = std::chrono::steady_clock::now() + testing::kHangBound;
  // Polls for the first complete record line, which shows the call has arrived and is being held.
  // The loop gives up at kHangBound so a lost call cannot hang the test.
  while (tev::testing::read_text(record_file).find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Set before the hold file is removed, so any answer the removal lets through already sees it
  // true.
  released = true;
  std::filesystem::remove(hold_file);
  caller.join();
  EXPECT_EQ(outcome, "\x0d\x0e");
  EXPECT_TRUE(answered_after_release);
}

TEST(StandinProgram, RefusesABadFixture) {
  testing::TempDir dir;
  auto fixture_file = dir / "fixture.json";
  // A repository entry with no name or id is refused.
  tev::testing::write_text(fixture_file, R"({"repositories": [{"branches": []}]})");
  testing::GrpcStandinProcess process({fixture_file.string()});
  // An empty line means nothing was printed before the program exited.
  EXPECT_EQ(process.read_line(), "");
  ASSERT_TRUE(process.exited(testing::kHangBound));
  EXPECT_TRUE(WIFEXITED(process.status()) && WEXITSTATUS(process.status()) == 2);
}

}  // namespace
}  // namespace tev
