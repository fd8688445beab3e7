// The resolver with the Mird backend it configures itself, against the stand-in tool.
#include <gtest/gtest.h>

#include "core/repository.h"
#include "core/resolver.h"
#include "core/vcs_mird.h"
#include "tests/core/support/mird_standin.h"
#include "tests/core/support/resolver_world.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::make_manifest;
using testing::MirdStandIn;
using testing::ScopedEnv;
using testing::write_text;
using Args = std::vector<std::string>;

const std::string kNi = "--non-interactive";

class ResolverMirdTest : public ::testing::Test {
 protected:
  ResolverMirdTest() : standin_(TEV_TEST_TOOLS_DIR) {
    // These variables are set before Repository::init because MirdBackend::from_env reads the
    // environment at the moment it is called.
    env_.set("TEV_MIRD_URL_BASE", "mird://127.0.0.1:41337");
    env_.set("TEV_RESOLVE_SOURCE", "local");
    env_.unset("TEV_DIR");
    base_ = standin_.work_dir() / "repos";
    auto repository = Repository::init(base_ / "cast", "cast", std::make_unique<MirdBackend>(MirdBackend::from_env()));
    // EXPECT rather than ASSERT: a fatal assertion inside a constructor would only return from the
    // constructor and let the test body run anyway.
    EXPECT_TRUE(repository.ok()) << repository.error();
    root_ = base_ / "cast";
  }

  // Writes the manifest where its id says it lives, commits the working copy as "alice" and
  // returns the new signature, or an empty string once the failure has been reported.
  std::string commit(const Manifest& manifest, const std::string& message) {
    write_text(root_ / TevUri::from_str(manifest.id)->manifest_path(), *manifest.to_yaml());
    auto signature = backend().commit(root_, message, "alice");
    EXPECT_TRUE(signature.ok()) << signature.error();
    return signature.ok() ? *signature : "";
  }

  // Built afresh from the environment on each call, so it follows any variable a test changes.
  MirdBackend backend() { return MirdBackend::from_env(); }

  // Folds a resolve result into one string, so a failure shows up as its message in the comparison
  // instead of aborting it.
  std::string name_of(TevResult<ResolveResult> result) {
    if (!result.ok()) return "error: " + result.error().message();
    return result->manifest() ? result->manifest()->name : "not a manifest";
  }

  std::vector<Args> runs() {
    std::vector<Args> out;
    for (const auto& run : standin_.take_invocations()) out.push_back(run.argv);
    return out;
  }

  MirdStandIn standin_;
  ScopedEnv env_;
  std::filesystem::path base_;
  std::filesystem::path root_;
};

TEST_F(ResolverMirdTest, DefaultBranchCommitAndBranchSelectRevisions) {
  Manifest hero = make_manifest("cast", "character", "hero");
  hero.name = "first";
  const std::string first = commit(hero, "first");
  hero.name = "second";
  commit(hero, "second");
  hero.name = "uncommitted";
  // Left uncommitted: the default resolve below still returns "second", so it reads the branch
  // head, not the working copy.
  write_text(root_ / "character/hero.yaml", *hero.to_yaml());
  // Discards the commits' own tool runs so only the resolver's are counted.
  standin_.take_invocations();

  Resolver resolver = Resolver::create(base_);
  EXPECT_EQ(name_of(resolver.resolve("cast/character/hero", {})), "second");
  const auto default_runs = runs();
  ASSERT_EQ(default_runs.size(), 2u);
  EXPECT_EQ(default_runs[0], (Args{"history", "1", "--branch", "main", kNi}));
  // The revision is taken from the run itself, so this pins the argument order up to it, not its
  // value.
  EXPECT_EQ(std::vector<std::string>(default_runs[1].begin(), default_runs[1].begin() + 6),
            (Args{"file", "write", "--path", "character/hero.yaml", "--revision", default_runs[1][5]}));

  // An explicit commit takes a single file read at that revision, with no history lookup, even
  // with a branch given.
  EXPECT_EQ(name_of(resolver.resolve("cast/character/hero", {.branch = "main", .commit = first})), "first");
  const auto commit_runs = runs();
  ASSERT_EQ(commit_runs.size(), 1u);
  EXPECT_EQ(commit_runs[0][5], first);

  ASSERT_TRUE(backend().create_branch(root_, "dev").ok());
  ASSERT_TRUE(backend().switch_branch(root_, "dev").ok());
  hero.name = "on dev";
  commit(hero, "dev work");
  // Back on main, so resolving "dev" below cannot lean on the working copy's branch.
  ASSERT_TRUE(backend().switch_branch(root_, "main").ok());
  standin_.take_invocations();
  EXPECT_EQ(name_of(resolver.resolve("cast/character/hero", {.branch = "dev"})), "on dev");
  EXPECT_EQ(runs()[0], (Args{"history", "1", "--branch", "dev", kNi}));
  // The branch option does not stick: an empty request goes back to main's head.
  EXPECT_EQ(name_of(resolver.resolve("cast/character/hero", {})), "second");

  // The tool's own message for the unknown branch is carried inside the resolver's error.
  EXPECT_EQ(name_of(resolver.resolve("cast/character/hero", {.branch = "nope"})),
            "error: VCS error: path not found in mird workspace: error: branch 'nope' not found");
}

TEST_F(ResolverMirdTest, EnvelopeWithMetadataAndHydratedBlob) {
  write_text(root_ / "character/hero/prompt.txt", "a brave hero");
  Manifest hero = make_manifest("cast", "character", "hero");
  hero.set_representation("portrait", Representation{"blake3:p", "png", "portrait.png", std::nullopt});
  write_text(root_ / "character/hero/portrait.png", "png bytes");
  const std::string revision = commit(hero, "hero");
  auto prompt = backend().file_content_address_at_ref(root_, "character/hero/prompt.txt", revision);
  ASSERT_TRUE(prompt.ok()) << prompt.error();
  standin_.write_state_file("metadata.json",
                            R"({"character/hero/portrait.png": "{\"tev.provenance.prompt.address\": \")" +
                                prompt->as_mird_address() + R"(\", \"tev.model\": \"m1\"}"})");

  // include_blobs asks the resolver to fetch the content named by provenance addresses into the
  // envelope.
  auto result = Resolver::create(base_).resolve("cast/character/hero", {.commit = revision, .include_blobs = true});
  ASSERT_TRUE(result.ok()) << result.error();
  auto json = result->envelope()->to_json_value();
  ASSERT_TRUE(json.ok()) << json.error();
  const json::Value& files = (*json)["provenance"]["files"];
  EXPECT_EQ((*json)["provenance"]["revision"], revision);
  EXPECT_EQ(json::write(files[0]), R"({"role":"manifest","path":"character/hero.yaml","provenance":"none"})");
  // The provenance keys come out sorted although the metadata listed them the other way round; the
  // 12-byte prompt fits whole, so it is not truncated.
  EXPECT_EQ(json::write(files[1]),
            R"({"role":"representation","name":"portrait","path":"character/hero/portrait.png","uri":"portrait.png",)"
            R"("hash":"blake3:p","format":"png","provenance":{"tev.model":"m1","tev.provenance.prompt.address":")" +
                prompt->as_mird_address() +
                R"("},"blobs":{"prompt":{"address":")" + prompt->as_mird_address() +
                R"(","content":"a brave hero","truncated":false,"original_bytes":12,"included_bytes":12}}})");
}

TEST_F(ResolverMirdTest, RootManifestWithoutDefaultBranchGetsMainWritten) {
  Manifest root = make_manifest("cast", "world", "cast");
  write_text(root_ / "repository.yaml", *root.to_yaml());
  // The root manifest has no default branch; opening the repository fills in "main" and writes a
  // "tev" metadata entry back to repository.yaml.
  auto opened = Resolver::create(base_).open_repo("cast");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->config.default_branch, "main");
  EXPECT_NE(opened->repository.vcs(), nullptr);
  auto reread = Manifest::from_file(root_ / "repository.yaml");
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->metadata.count("tev"), 1u);
}

}  // namespace
}  // namespace tev
