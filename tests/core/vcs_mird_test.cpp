// MirdBackend against the stand-in tool: every operation with its exact argument list.
#include "core/vcs_mird.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>

#include "core/mird_runner.h"

#include "core/content.h"
#include "tests/core/support/mird_standin.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::Invocation;
using testing::MirdStandIn;
using testing::read_text;
using testing::write_text;
using Args = std::vector<std::string>;

const std::string kUrlBase = "mird://127.0.0.1:41337";
const std::string kNi = "--non-interactive";

std::string sha256_hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return lower_hex(digest, sizeof digest);
}

std::vector<Args> argvs(const std::vector<Invocation>& runs) {
  std::vector<Args> out;
  for (const auto& run : runs) out.push_back(run.argv);
  return out;
}

class MirdBackendTest : public ::testing::Test {
 protected:
  MirdBackendTest() : standin_(TEV_TEST_TOOLS_DIR), backend_(kUrlBase, "default") {}

  // A repository root holding a root manifest for `name`, initialised and committed.
  std::filesystem::path make_repository(const std::string& name) {
    const auto root = standin_.work_dir() / (name + "-dir");
    write_text(root / "repository.yaml", "id: tev://" + name + "/world/" + name + "\nname: " + name + "\n");
    auto initialised = backend_.init(root);
    EXPECT_TRUE(initialised.ok()) << initialised.error().message();
    auto committed = backend_.commit(root, "Initialize " + name + " repository", "tev-init");
    EXPECT_TRUE(committed.ok()) << committed.error().message();
    standin_.take_invocations();
    return root;
  }

  std::string commit_file(const std::filesystem::path& root, const std::string& path, const std::string& text,
                          const std::string& message) {
    write_text(root / path, text);
    auto signature = backend_.commit(root, message, "alice");
    EXPECT_TRUE(signature.ok()) << signature.error().message();
    return signature.ok() ? *signature : "";
  }

  bool tmp_is_empty() const { return std::filesystem::is_empty(standin_.tmp_dir()); }

  MirdStandIn standin_;
  MirdBackend backend_;
};

TEST_F(MirdBackendTest, InitCreatesOnTheServerAndClonesIntoTheRoot) {
  const auto root = standin_.work_dir() / "some-dir";
  write_text(root / "repository.yaml", "id: tev://moonharbor/world/moonharbor\n");
  MirdBackend backend(kUrlBase + "//", "ws-1");
  ASSERT_TRUE(backend.init(root).ok());
  const auto runs = standin_.take_invocations();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].argv, (Args{"repository", "create", kUrlBase + "/moonharbor", "--id", "ws-1", "--repository",
                                (standin_.work_dir() / ".mird-server" / "moonharbor").string(), kNi}));
  EXPECT_EQ(runs[1].argv, (Args{"clone", kUrlBase + "/moonharbor", root.string(), kNi}));
  EXPECT_EQ(runs[0].cwd, std::filesystem::current_path().string());
  EXPECT_EQ(runs[1].cwd, std::filesystem::current_path().string());

  auto head = backend.head_hash(root);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().message(), "VCS error: no commits in mird workspace");
  standin_.take_invocations();

  // The server repository exists now: a second creation is refused and nothing is cloned.
  const auto again = standin_.work_dir() / "again";
  write_text(again / "repository.yaml", "id: tev://moonharbor/world/moonharbor\n");
  auto refused = backend.init(again);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "VCS error: failed to create mird repository '" + kUrlBase +
                "/moonharbor': VCS error: mird CLI exited with code 1: error: repository '" + kUrlBase +
                "/moonharbor' already exists");
  EXPECT_EQ(standin_.take_invocations().size(), 1u);
}

TEST_F(MirdBackendTest, InitFailureHidesServerCredentials) {
  const auto root = standin_.work_dir() / "creds";
  standin_.set_faults(R"([{"command": "repository create", "exit": 1, "stderr": "denied"}])");
  auto result = MirdBackend("mird://admin:hunter2@127.0.0.1:41337", "default").init(root);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "VCS error: failed to create mird repository 'mird://127.0.0.1:41337/creds': "
                                      "VCS error: mird CLI exited with code 1: denied");
}

TEST_F(MirdBackendTest, InitCloneFailureNamesTheRoot) {
  const auto root = standin_.work_dir() / "clone-fails";
  standin_.set_faults(R"([{"command": "clone", "exit": 2, "stderr": "disk full"}])");
  auto result = backend_.init(root);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "VCS error: failed to clone mird repository to \"" + root.string() +
                                          "\": VCS error: mird CLI exited with code 2: disk full");
}

TEST_F(MirdBackendTest, CommitHistoryAndReads) {
  const auto root = make_repository("moon");
  const std::string first = commit_file(root, "world/moon.yaml", "version: 1\n", "Create world 'Moon' (moon)");
  EXPECT_EQ(argvs(standin_.take_invocations()),
            (std::vector<Args>{{"stage", "--scan", ".", kNi},
                               {"revision", "commit", "Create world 'Moon' (moon)", "--identity", "alice", kNi}}));
  const std::string second = commit_file(root, "world/moon.yaml", "version: 2\n", "a dash - inside\n-a dash first");
  standin_.take_invocations();

  auto history = backend_.log(root, "world/moon.yaml", 10);
  ASSERT_TRUE(history.ok()) << history.error().message();
  ASSERT_EQ(history->size(), 3u);
  EXPECT_EQ((*history)[0].id, second);
  EXPECT_EQ((*history)[0].author, "alice");
  EXPECT_EQ((*history)[0].message, "a dash - inside\n-a dash first");
  EXPECT_EQ((*history)[1].id, first);
  EXPECT_EQ((*history)[2].author, "tev-init");
  EXPECT_EQ((*history)[2].message, "Initialize moon repository");
  EXPECT_FALSE((*history)[0].timestamp.empty());
  EXPECT_EQ(standin_.take_invocations()[0].argv, (Args{"history", "10", kNi}));

  auto other_path = backend_.log(root, "elsewhere.txt", 0);
  ASSERT_TRUE(other_path.ok());
  EXPECT_TRUE(other_path->empty());
  EXPECT_EQ(standin_.take_invocations()[0].argv, (Args{"history", "0", kNi}));
  EXPECT_EQ(backend_.log(root, "elsewhere.txt", 2)->size(), 2u);

  EXPECT_EQ(*backend_.head_hash(root), second);
  auto runs = standin_.take_invocations();
  EXPECT_EQ(runs.back().argv, (Args{"history", "1", kNi}));
  EXPECT_EQ(runs.back().cwd, root.string());

  write_text(root / "world/moon.yaml", "uncommitted\n");
  EXPECT_EQ(*backend_.read_file_at_ref(root, "world/moon.yaml", first), "version: 1\n");
  const auto read_run = standin_.take_invocations();
  ASSERT_EQ(read_run.size(), 1u);
  EXPECT_EQ(read_run[0].cwd, root.string());
  EXPECT_EQ(Args(read_run[0].argv.begin(), read_run[0].argv.begin() + 7),
            (Args{"file", "write", "--path", "world/moon.yaml", "--revision", first, "--output"}));
  EXPECT_EQ(*backend_.read_file_at_ref(root, "world/moon.yaml", std::nullopt), "uncommitted\n");
  EXPECT_TRUE(standin_.take_invocations().empty());
  EXPECT_TRUE(tmp_is_empty());

  auto missing = backend_.read_file_at_ref(root, "world/none.yaml", second);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "VCS error: path not found in mird workspace: error: path 'world/none.yaml' "
                                       "not found at revision '" + second + "'");
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(MirdBackendTest, FileWriteArgumentsAndBinaryContent) {
  const auto root = make_repository("bin");
  const std::string sig = commit_file(root, "blob.bin", std::string("\xFF\x00z", 3), "binary");
  standin_.take_invocations();
  auto bytes = backend_.read_file_bytes_at_ref(root, "blob.bin", sig);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, std::string("\xFF\x00z", 3));
  const auto runs = standin_.take_invocations();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].argv.size(), 9u);
  EXPECT_EQ(Args(runs[0].argv.begin(), runs[0].argv.begin() + 7),
            (Args{"file", "write", "--path", "blob.bin", "--revision", sig, "--output"}));
  const std::filesystem::path output = runs[0].argv[7];
  EXPECT_EQ(output.filename(), "content");
  EXPECT_EQ(output.parent_path().parent_path(), standin_.tmp_dir());
  EXPECT_TRUE(output.parent_path().filename().string().starts_with("tev-file-at-ref-"));
  EXPECT_EQ(runs[0].argv[8], kNi);

  auto text = backend_.read_file_at_ref(root, "blob.bin", sig);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "VCS error: blob.bin is not valid UTF-8; use read_file_bytes_at_ref for binary "
                                    "content: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_TRUE(tmp_is_empty());

  const std::string empty_sig = commit_file(root, "empty.txt", "", "empty");
  EXPECT_EQ(*backend_.read_file_bytes_at_ref(root, "empty.txt", empty_sig), "");

  // A tool that succeeds without writing the output file.
  standin_.set_faults(R"([{"command": "file write", "exit": 0}])");
  auto unwritten = backend_.read_file_bytes_at_ref(root, "empty.txt", empty_sig);
  ASSERT_FALSE(unwritten.ok());
  EXPECT_TRUE(unwritten.error().message().starts_with("VCS error: failed to read Mird output " +
                                                      standin_.tmp_dir().string() + "/tev-file-at-ref-"));
  EXPECT_TRUE(unwritten.error().message().ends_with("/content: No such file or directory (os error 2)"));
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(MirdBackendTest, WorkingTreeReadsStayInsideTheRoot) {
  const auto root = make_repository("inside");
  write_text(standin_.work_dir() / "secret.txt", "outside");
  for (const char* path : {"../secret.txt", "/etc/hostname", "a/../../secret.txt"}) {
    auto read = backend_.read_file_bytes_at_ref(root, path, std::nullopt);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error().message(), "VCS error: refusing path '" + std::string(path) + "' outside the repository root");
  }
  auto missing = backend_.read_file_bytes_at_ref(root, "nope.txt", std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "VCS error: failed to read " + (root / "nope.txt").string() + ": No such file or directory (os error 2)");
}

TEST_F(MirdBackendTest, ContentAddressMetadataAndProvenance) {
  const auto root = make_repository("addr");
  const std::string content = "representation \xC3\xA9\n";
  const std::string sig = commit_file(root, "media/a.txt", content, "add media");
  standin_.take_invocations();

  auto address = backend_.file_content_address_at_ref(root, "media/a.txt", sig);
  ASSERT_TRUE(address.ok()) << address.error().message();
  EXPECT_EQ(address->hash, sha256_hex(content));
  EXPECT_EQ(address->context.size(), 32u);
  EXPECT_EQ(standin_.take_invocations()[0].argv,
            (Args{"file", "info", "media/a.txt", "--revision", sig, "--json", kNi}));

  auto directory = backend_.file_content_address_at_ref(root, "media", sig);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message(), "VCS error: representation path 'media' is not a file at revision '" + sig + "'");

  auto blob = backend_.read_provenance_blob(root, address->as_mird_address());
  ASSERT_TRUE(blob.ok()) << blob.error().message();
  EXPECT_EQ(*blob, content);
  const auto runs = standin_.take_invocations();
  ASSERT_EQ(runs.back().argv.size(), 7u);
  EXPECT_EQ(runs.back().argv[2], "--address");
  EXPECT_TRUE(std::filesystem::path(runs.back().argv[5]).parent_path().filename().string().starts_with(
      "tev-provenance-blob-"));
  EXPECT_TRUE(tmp_is_empty());

  standin_.set_faults(
      R"([{"command": "file info", "exit": 0, "stdout": "{\"tagName\":\"fileInfo\",\"data\":{\"isFile\":true,\"hash\":\"abc\",\"context\":\"00\"}}\n"}])");
  auto malformed = backend_.file_content_address_at_ref(root, "media/a.txt", sig);
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().message(), "VCS error: failed to parse Mird file info: Mird returned an invalid file hash");
  standin_.clear_faults();

  EXPECT_EQ(*backend_.file_metadata_at_ref(root, "media/a.txt", sig), std::nullopt);
  EXPECT_EQ(standin_.take_invocations().back().argv,
            (Args{"file", "metadata", "get", "media/a.txt", "--revision", sig, kNi}));
  standin_.write_state_file("metadata.json", R"({"media/a.txt": "{\"mime\": \"text/plain\", \"size\": 17, \"x\": null}"})");
  EXPECT_EQ(*backend_.file_metadata_at_ref(root, "media/a.txt", sig),
            (FileMetadata{{"mime", "text/plain"}, {"size", "17"}}));
}

TEST_F(MirdBackendTest, RepositoryDescriptorAndTokens) {
  const auto root = make_repository("tok");
  auto descriptor = backend_.repository_descriptor(root);
  ASSERT_TRUE(descriptor.ok()) << descriptor.error().message();
  EXPECT_EQ(descriptor->id.size(), 32u);
  EXPECT_EQ(descriptor->remote_url, kUrlBase + "/tok");
  EXPECT_EQ(standin_.take_invocations()[0].argv, (Args{"repository", "info", "--json", kNi}));

  const std::string later = "99999999999999";
  standin_.write_state_file("auth_list.jsonl",
                            "{\"tagName\":\"authIdentity\",\"data\":{\"resource\":\"" + descriptor->id +
                                "\",\"userId\":\"user-1\",\"expires\":" + later +
                                ",\"authorizedDomains\":\"example.com, 127.0.0.1\",\"token\":\"secret-token\"}}\n");
  auto token = backend_.http_bearer_token(root, descriptor->id, "http://127.0.0.1:41339");
  ASSERT_TRUE(token.ok()) << token.error().message();
  EXPECT_EQ(*token, "secret-token");
  EXPECT_EQ(argvs(standin_.take_invocations()),
            (std::vector<Args>{{"auth", "info", "--json", kNi}, {"auth", "list", "--with-token", "--json", kNi}}));
  EXPECT_EQ(*backend_.http_bearer_token(root, descriptor->id, "https://API.Example.com"), "secret-token");
  EXPECT_EQ(*backend_.http_bearer_token(root, descriptor->id, "https://other.org"), std::nullopt);
  EXPECT_EQ(*backend_.http_bearer_token(root, "other-resource", "http://127.0.0.1:41339"), std::nullopt);

  auto bad_origin = backend_.http_bearer_token(root, descriptor->id, "http://127.0.0.1:41339/path");
  ASSERT_FALSE(bad_origin.ok());
  EXPECT_EQ(bad_origin.error().kind(), TevErrorKind::Other);
  EXPECT_EQ(bad_origin.error().message(),
            "Mird HTTP URL must be an http(s) origin without credentials, path, query, or fragment");

  standin_.set_faults(R"([{"command": "auth list", "exit": 1, "stderr": "secret-token leaked?"}])");
  auto list_fails = backend_.http_bearer_token(root, descriptor->id, "http://127.0.0.1:41339");
  ASSERT_FALSE(list_fails.ok());
  EXPECT_EQ(list_fails.error().message(), "VCS error: Could not read Mird repository credentials; run tev auth login");

  standin_.write_state_file("auth_info.jsonl", "{\"tagName\":\"authUserInfo\",\"data\":{\"id\":\"\"}}\n");
  auto no_user = backend_.http_bearer_token(root, descriptor->id, "http://127.0.0.1:41339");
  ASSERT_FALSE(no_user.ok());
  EXPECT_EQ(no_user.error().message(), "VCS error: No active Mird identity; run tev auth login");

  standin_.set_faults(R"([{"command": "auth info", "exit": 1, "stderr": "Unauthenticated"}])");
  auto unauthenticated = backend_.http_bearer_token(root, descriptor->id, "http://127.0.0.1:41339");
  ASSERT_FALSE(unauthenticated.ok());
  EXPECT_EQ(unauthenticated.error().message(),
            "VCS error: Brenlow Cloud authentication is required; run `tev auth login` in an interactive terminal and "
            "retry");
}

TEST_F(MirdBackendTest, BranchesAndRevert) {
  const auto root = make_repository("br");
  ASSERT_TRUE(backend_.create_branch(root, "feature").ok());
  ASSERT_TRUE(backend_.switch_branch(root, "feature").ok());
  EXPECT_EQ(*backend_.current_branch(root), "feature");
  EXPECT_EQ(*backend_.list_branches(root), (std::vector<std::string>{"feature", "main"}));
  EXPECT_EQ(argvs(standin_.take_invocations()),
            (std::vector<Args>{{"branch", "create", "feature", kNi},
                               {"branch", "switch", "feature", kNi},
                               {"branch", "show", kNi},
                               {"branch", "list", kNi}}));

  const std::string main_head = *backend_.head_hash(root);
  const std::string added = commit_file(root, "notes.txt", "hello\n", "add notes");
  EXPECT_EQ(*backend_.resolve_branch_head(root, "main"), main_head);
  EXPECT_EQ(*backend_.resolve_branch_head(root, "feature"), added);
  EXPECT_EQ(standin_.take_invocations().back().argv, (Args{"history", "1", "--branch", "feature", kNi}));

  auto reverted = backend_.revert(root, added);
  ASSERT_TRUE(reverted.ok()) << reverted.error().message();
  EXPECT_NE(*reverted, added);
  EXPECT_EQ(*backend_.head_hash(root), *reverted);
  EXPECT_FALSE(std::filesystem::exists(root / "notes.txt"));
  EXPECT_EQ(standin_.take_invocations()[0].argv, (Args{"revision", "revert", added, kNi}));

  auto missing = backend_.switch_branch(root, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "VCS error: path not found in mird workspace: error: branch 'nope' not found");
}

TEST_F(MirdBackendTest, OptionLikeValuesAreRefusedWithoutARun) {
  const auto root = make_repository("dash");
  struct Case {
    const char* name;
    std::function<TevError()> call;
    std::string expected;
  };
  auto error_of = [](auto result) { return std::move(result).error(); };
  const Case cases[] = {
      {"create branch", [&] { return error_of(backend_.create_branch(root, "-d")); },
       "VCS error: refusing branch name '-d': a value beginning with '-' would be read as an option by the mird tool"},
      {"switch branch", [&] { return error_of(backend_.switch_branch(root, "--force")); }, "refusing branch name '--force'"},
      {"branch head", [&] { return error_of(backend_.resolve_branch_head(root, "-x")); }, "refusing branch name '-x'"},
      {"revert", [&] { return error_of(backend_.revert(root, "-1")); }, "refusing revision '-1'"},
      {"commit message", [&] { return error_of(backend_.commit(root, "--amend", "alice")); },
       "VCS error: refusing commit message '--amend': a value beginning with '-' would be read as an option by the "
       "mird tool"},
      {"commit author", [&] { return error_of(backend_.commit(root, "m", "-x")); }, "refusing author '-x'"},
      {"commit check", [&] { return error_of(backend_.check_commit("m", "--identity")); },
       "refusing author '--identity'"},
      {"push branch", [&] { return error_of(backend_.push(root, std::nullopt, "-f")); }, "refusing branch name '-f'"},
      {"read path", [&] { return error_of(backend_.read_file_bytes_at_ref(root, "-p", "main")); }, "refusing path '-p'"},
      {"read reference", [&] { return error_of(backend_.read_file_at_ref(root, "a", "--help")); },
       "refusing reference '--help'"},
      {"file info", [&] { return error_of(backend_.file_content_address_at_ref(root, "a", "-r")); },
       "refusing reference '-r'"},
      {"metadata", [&] { return error_of(backend_.file_metadata_at_ref(root, "-a", "main")); }, "refusing path '-a'"},
      {"provenance", [&] { return error_of(backend_.read_provenance_blob(root, "-z")); },
       "refusing content address '-z'"},
      {"clone url", [&] { return error_of(MirdBackend::clone_repo("-u", standin_.work_dir() / "c")); },
       "refusing remote URL '-u'"},
      {"clone destination", [&] { return error_of(MirdBackend::clone_repo(kUrlBase + "/dash", "-dest")); },
       "refusing clone destination '-dest'"},
      {"init url", [&] { return error_of(MirdBackend("-srv", "default").init(standin_.work_dir() / "i")); },
       "refusing server URL '-srv/i'"},
  };
  for (const auto& c : cases) {
    const TevError error = c.call();
    EXPECT_EQ(error.kind(), TevErrorKind::Vcs) << c.name;
    EXPECT_NE(error.message().find(c.expected), std::string::npos) << c.name << ": " << error.message();
  }
  EXPECT_TRUE(standin_.take_invocations().empty());
}

TEST_F(MirdBackendTest, PushPullAndClone) {
  const auto root = make_repository("sync");
  const std::string first = commit_file(root, "a.txt", "one\n", "one");
  standin_.take_invocations();
  ASSERT_TRUE(backend_.push(root, "origin", std::nullopt).ok());
  EXPECT_EQ(argvs(standin_.take_invocations()),
            (std::vector<Args>{{"repository", "info", "--json", kNi},
                               {"branch", "show", kNi},
                               {"branch", "push", "main", "--fast-forward-merge", kNi}}));

  const auto copy = standin_.work_dir() / "copy";
  ASSERT_TRUE(MirdBackend::clone_repo(kUrlBase + "/sync", copy).ok());
  auto clone_run = standin_.take_invocations();
  EXPECT_EQ(clone_run[0].argv, (Args{"clone", kUrlBase + "/sync", copy.string(), kNi}));
  EXPECT_EQ(clone_run[0].cwd, std::filesystem::current_path().string());
  EXPECT_EQ(read_text(copy / "a.txt"), "one\n");
  EXPECT_EQ(*backend_.head_hash(copy), first);

  const std::string second = commit_file(copy, "a.txt", "two\n", "two");
  ASSERT_TRUE(backend_.push(copy, std::nullopt, "main").ok());
  standin_.take_invocations();

  write_text(root / "a.txt", "uncommitted change\n");
  ASSERT_TRUE(backend_.pull(root, "ignored", "ignored").ok());
  EXPECT_EQ(argvs(standin_.take_invocations()),
            (std::vector<Args>{{"repository", "info", "--json", kNi}, {"sync", kNi, "--reset"}}));
  EXPECT_EQ(read_text(root / "a.txt"), "two\n");
  EXPECT_EQ(*backend_.head_hash(root), second);

  // Diverged histories: the push is not a fast-forward.
  commit_file(root, "b.txt", "root side\n", "root side");
  commit_file(copy, "c.txt", "copy side\n", "copy side");
  ASSERT_TRUE(backend_.push(copy, std::nullopt, std::nullopt).ok());
  auto rejected = backend_.push(root, std::nullopt, std::nullopt);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().message(),
            "VCS error: mird CLI exited with code 1: error: push of 'main' rejected: not a fast-forward");

  auto not_a_workspace = backend_.pull(standin_.work_dir(), std::nullopt, std::nullopt);
  ASSERT_FALSE(not_a_workspace.ok());
  EXPECT_EQ(not_a_workspace.error().message(),
            "VCS error: not a mird workspace at \"" + standin_.work_dir().string() + "\"");
}

TEST_F(MirdBackendTest, PushWithoutReadableBranchPushesMain) {
  const auto root = make_repository("fallback");
  standin_.set_faults(R"([{"command": "branch show", "exit": 1, "stderr": "broken"}])");
  ASSERT_TRUE(backend_.push(root, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(standin_.take_invocations().back().argv, (Args{"branch", "push", "main", "--fast-forward-merge", kNi}));
}

TEST_F(MirdBackendTest, RemoteMismatchStopsBeforeAnyRun) {
  const auto root = make_repository("proj");
  MirdBackend moved("mird://srv:41337/", "default");
  write_text(root / ".mock_remote_url", "mird://old-host:41337/proj\n");

  auto pulled = moved.pull(root, std::nullopt, std::nullopt);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().message(),
            "VCS error: repository remote mismatch: provider is configured for 'mird://srv:41337/' but repository "
            "'proj-dir' at '" + root.string() + "' tracks 'mird://old-host:41337/proj'. The provider was changed after "
            "this repository was created. Fix: re-clone from the new server or run `tev doctor`. Provider: "
            "'mird://srv:41337/', repository remote: 'mird://old-host:41337/proj'");
  auto pushed = moved.push(root, std::nullopt, std::nullopt);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().message(),
            "VCS error: repository remote mismatch: provider is configured for 'mird://srv:41337/' but repository "
            "'proj-dir' at '" + root.string() + "' tracks 'mird://old-host:41337/proj'. The provider was changed after "
            "this repository was created and the checkout still points at the old server. Fix: confirm 'tev status' "
            "shows the intended provider URL, then re-clone the repository from the new server (e.g. `mv proj-dir "
            "proj-dir.bak && tev pull mird://srv:41337/proj-dir --base-dir <tev-home>` or `tev pull proj-dir "
            "--base-dir <tev-home>` with the updated provider), or run `tev doctor` to diagnose. Provider: "
            "'mird://srv:41337/', repository remote: 'mird://old-host:41337/proj'");
  EXPECT_TRUE(standin_.take_invocations().empty());

  // Credentials in either URL never reach the message.
  write_text(root / ".mock_remote_url", "mird://user:pw@old-host:41337/proj");
  auto redacted = MirdBackend("mird://admin:hunter2@srv:41337", "default").pull(root, std::nullopt, std::nullopt);
  ASSERT_FALSE(redacted.ok());
  EXPECT_EQ(redacted.error().message().find("pw@"), std::string::npos);
  EXPECT_EQ(redacted.error().message().find("hunter2"), std::string::npos);

  // The same server written differently is no mismatch.
  write_text(root / ".mock_remote_url", "mird://127.0.0.1:41337\n");
  ASSERT_TRUE(MirdBackend("grpc://127.0.0.1", "default").pull(root, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(argvs(standin_.take_invocations()), (std::vector<Args>{{"sync", kNi, "--reset"}}));

  // A blank file disables the check: the descriptor is not asked.
  write_text(root / ".mock_remote_url", "  \n");
  ASSERT_TRUE(moved.pull(root, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(argvs(standin_.take_invocations()), (std::vector<Args>{{"sync", kNi, "--reset"}}));
}

TEST_F(MirdBackendTest, TransportFailureExplainsAMovedServer) {
  const auto root = make_repository("moved");
  // First descriptor answer matches the configuration; the one asked after the failure does not.
  standin_.set_faults(R"([
    {"command": "sync", "exit": 1, "stderr": "error: gRPC connection refused"},
    {"command": "repository info", "after": 1, "exit": 0,
     "stdout": "{\"tagName\":\"repositoryData\",\"data\":{\"id\":\"0123456789abcdef0123456789abcdef\",\"remoteUrl\":\"mird://elsewhere:41337/moved\"}}\n"}
  ])");
  auto pulled = backend_.pull(root, std::nullopt, std::nullopt);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().message(),
            "VCS error: VCS error: mird CLI exited with code 1: error: gRPC connection refused (repository 'moved-dir' "
            "tracks 'mird://elsewhere:41337/moved' but provider is 'mird://127.0.0.1:41337'; re-clone from the new "
            "server or run `tev doctor`)");
  EXPECT_EQ(argvs(standin_.take_invocations()),
            (std::vector<Args>{{"repository", "info", "--json", kNi},
                               {"sync", kNi, "--reset"},
                               {"repository", "info", "--json", kNi}}));

  // Other capitals are no marker: the error comes back unchanged.
  standin_.set_faults(R"([{"command": "branch push", "exit": 1, "stderr": "Transport Error"}])");
  auto pushed = backend_.push(root, std::nullopt, "main");
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().message(), "VCS error: mird CLI exited with code 1: Transport Error");
}

TEST_F(MirdBackendTest, RemotesFileNeedsNoTool) {
  const auto root = standin_.work_dir() / "plain";
  std::filesystem::create_directories(root);
  EXPECT_TRUE(backend_.list_remotes(root)->empty());
  ASSERT_TRUE(backend_.remove_remote(root, "origin").ok());
  EXPECT_FALSE(std::filesystem::exists(root / ".mird"));

  ASSERT_TRUE(backend_.add_remote(root, "origin", "mird://a/x").ok());
  ASSERT_TRUE(backend_.add_remote(root, "origin", "mird://b/x").ok());
  ASSERT_TRUE(backend_.add_remote(root, "b", "u").ok());
  ASSERT_TRUE(backend_.add_remote(root, "C", "u2").ok());
  EXPECT_EQ(*backend_.list_remotes(root),
            (std::vector<RemoteEntry>{{"C", "u2"}, {"b", "u"}, {"origin", "mird://b/x"}}));
  ASSERT_TRUE(backend_.remove_remote(root, "absent").ok());
  EXPECT_EQ(read_text(root / ".mird" / "remotes.toml"), "C = \"u2\"\nb = \"u\"\norigin = \"mird://b/x\"\n");

  write_text(root / ".mird" / "remotes.toml", "origin = 1\n");
  EXPECT_TRUE(backend_.list_remotes(root)->empty());
  ASSERT_TRUE(backend_.add_remote(root, "b", "x").ok());
  EXPECT_EQ(read_text(root / ".mird" / "remotes.toml"), "b = \"x\"\n");
  EXPECT_TRUE(standin_.take_invocations().empty());
}

TEST_F(MirdBackendTest, StandInRefusesOtherArgumentLists) {
  for (const Args& args : {Args{"history", "1"}, Args{"sync", "--reset", kNi}, Args{"branch", "show", kNi, kNi}}) {
    auto result = MirdProcessRunner::run(args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "VCS error: mird CLI configuration error (64): usage: mird <command> [arguments] --non-interactive");
  }
}

}  // namespace
}  // namespace tev
