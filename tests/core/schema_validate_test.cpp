#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/commit.h"
#include "core/schema.h"

namespace tev {
namespace {

using Lines = std::vector<std::string>;

const std::string kHex(64, 'a');
const std::string kHash = "blake3:" + std::string(64, 'b');

Lines commit_lines(const Commit& commit) {
  ValidationResult result = validate_commit(commit);
  return result.ok() ? Lines{} : result.error();
}

Commit valid_commit() {
  return Commit{kHex, std::nullopt, {0, 0}, "a", std::nullopt, "m", kHash,
                {Change::set("p", std::nullopt, "n"), Change::delete_("q", "o"), Change::append("r", "n"),
                 Change{"s", ChangeOp::Remove, "o", "n"}}};
}

TEST(ValidateCommit, Table) {
  struct Case {
    const char* what;
    void (*edit)(Commit&);
    Lines expected;
  };
  const Case cases[] = {
      {"no parent, every operation", [](Commit&) {}, {}},
      {"lower-case parent", [](Commit& c) { c.parent = std::string(64, 'f'); }, {}},
      {"signature and far timestamp", [](Commit& c) { c.signature = "x"; c.timestamp = {-99999999999, 1}; }, {}},
      {"upper-case parent", [](Commit& c) { c.parent = std::string(64, 'F'); },
       {"/parent: \"" + std::string(64, 'F') + "\" does not match \"^[a-f0-9]{64}$\""}},
      {"short id", [](Commit& c) { c.id = "abc"; }, {R"(/id: "abc" does not match "^[a-f0-9]{64}$")"}},
      {"id and hash", [](Commit& c) { c.id = ""; c.manifest_hash = "blake3:xyz"; },
       {R"(/id: "" does not match "^[a-f0-9]{64}$")",
        R"(/manifest_hash: "blake3:xyz" does not match "^blake3:[a-f0-9]{64}$")"}},
      {"id with trailing line feed", [](Commit& c) { c.id += "\n"; },
       {"/id: \"" + std::string(64, 'a') + "\\n\" does not match \"^[a-f0-9]{64}$\""}},
  };
  for (const Case& c : cases) {
    Commit commit = valid_commit();
    c.edit(commit);
    EXPECT_EQ(commit_lines(commit), c.expected) << c.what;
  }
}

TEST(ValidateCommit, ConcurrentCallsAgree) {
  Commit bad = valid_commit();
  bad.id = "x";
  std::vector<std::thread> threads;
  std::vector<Lines> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = commit_lines(bad); });
  for (auto& t : threads) t.join();
  for (const Lines& r : results) EXPECT_EQ(r, Lines{R"(/id: "x" does not match "^[a-f0-9]{64}$")"});
}

}  // namespace
}  // namespace tev
