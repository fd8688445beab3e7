/*
 * Tests how MirdBackend::from_env chooses its URL base and workspace id, and which log message it
 * emits. The sources are environment overrides, a provider.toml in TEV_INIT_BASE_DIR, a
 * provider.toml in the config directory, and built-in defaults. Override variables bypass the
 * config file, an incomplete or unknown-type init file falls through to the config directory, and
 * an unusable config file falls back to defaults. The fixture clears the relevant variables and
 * points HOME into a temporary directory, so only files a test writes are seen. The tests also
 * cover config_dir's TEV_DIR expansion and configured_server_url.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/provider.h"
#include "core/vcs_mird.h"
#include "tests/core/support/log_capture.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

class FromEnvTest : public ::testing::Test {
 protected:
  // HOME and USERPROFILE are cleared before HOME is set again, so home-directory lookup never
  // reaches the real user profile.
  FromEnvTest() {
    for (const char* name : {"HOME", "USERPROFILE", "TEV_DIR", "TEV_MIRD_URL_BASE", "TEV_WORKSPACE_ID",
                             "TEV_INIT_BASE_DIR"}) {
      env_.unset(name);
    }
    // config_file writes under home/.tev, the directory from_env reads when TEV_DIR is unset.
    env_.set("HOME", (root_ / "home").string());
  }

  void config_file(const std::string& text) { write_text(root_ / "home" / ".tev" / "provider.toml", text); }
  // TEV_INIT_BASE_DIR is set only here, so tests that never call init_file have no init directory.
  void init_file(const std::string& text) {
    write_text(root_ / "init" / "provider.toml", text);
    env_.set("TEV_INIT_BASE_DIR", (root_ / "init").string());
  }

  TempDir root_;
  ScopedEnv env_;
};

struct Expected {
  std::string url_base;
  std::string workspace_id;
  std::vector<std::string> events;
};

void expect_backend(const Expected& expected) {
  // Logs are captured only around from_env, so the events must match exactly and in order.
  LogCapture logs;
  const MirdBackend backend = MirdBackend::from_env();
  EXPECT_EQ(backend.url_base(), expected.url_base);
  EXPECT_EQ(backend.workspace_id(), expected.workspace_id);
  EXPECT_EQ(logs.messages(), expected.events);
}

// The message logged when no override and no usable file is found.
const std::string kDefaults = "MirdBackend::from_env using defaults";
const std::string kOverride = "MirdBackend::from_env using environment variables (override)";
const std::string kDefaultUrl = "mird://127.0.0.1:41337";

TEST_F(FromEnvTest, NothingConfigured) { expect_backend({kDefaultUrl, "default", {kDefaults}}); }

// The override path takes each value from its own variable or from its default, so
// TEV_WORKSPACE_ID alone also drops the config file's URL.
TEST_F(FromEnvTest, WorkspaceOverrideAloneKeepsDefaultUrl) {
  config_file("provider_type = \"remote\"\nremote_url = \"grpc://far\"\nworkspace_id = \"w\"\n");
  env_.set("TEV_WORKSPACE_ID", "ws");
  expect_backend({kDefaultUrl, "ws", {kOverride}});
}

// An empty TEV_MIRD_URL_BASE still counts as set and yields an empty URL base; the logged event
// records that empty url_base field.
TEST_F(FromEnvTest, EmptyUrlOverride) {
  config_file("provider_type = \"remote\"\nremote_url = \"grpc://far\"\nworkspace_id = \"w\"\n");
  env_.set("TEV_MIRD_URL_BASE", "");
  expect_backend({"", "default", {kOverride}});
  LogCapture logs;
  MirdBackend::from_env();
  ASSERT_EQ(logs.events().size(), 1u);
  EXPECT_EQ(logs.events()[0].field("url_base"), "");
  EXPECT_EQ(logs.events()[0].target, "tev_core::vcs_mird");
}

// Each init_file call overwrites the same file, and from_env reads it afresh. A local type ignores
// its URL and workspace, and a remote file tolerates an unknown key of another type.
TEST_F(FromEnvTest, InitDirectoryTypes) {
  init_file("provider_type = \"local\"\nremote_url = \"grpc://ignored\"\nworkspace_id = \"ignored\"\n");
  expect_backend({kDefaultUrl, "default", {"MirdBackend::from_env using local provider from TEV_INIT_BASE_DIR"}});
  init_file("provider_type = \"remote\"\nremote_url = \"grpc://far:1\"\nworkspace_id = \"w\"\nhttp_url = 5\n");
  expect_backend({"grpc://far:1", "w", {"MirdBackend::from_env using remote provider from TEV_INIT_BASE_DIR"}});
  init_file("provider_type = \"brenlow-cloud\"\nremote_url = \"grpc://ignored\"\n");
  expect_backend({"grpcs://mird.brenlow.cloud", "default",
                  {"MirdBackend::from_env using brenlow-cloud provider from TEV_INIT_BASE_DIR"}});
}

// A remote init file without workspace_id, and later an unknown type, both fall through to the
// config directory's cloud provider file, which supplies the workspace.
TEST_F(FromEnvTest, IncompleteInitFileFallsToConfigDirectory) {
  init_file("provider_type = \"remote\"\nremote_url = \"grpc://far\"\n");
  config_file("provider_type = \"brenlow-cloud\"\nworkspace_id = \"team\"\n");
  expect_backend({"grpcs://mird.brenlow.cloud", "team",
                  {"MirdBackend::from_env using brenlow-cloud provider configuration"}});
  init_file("provider_type = \"mystery\"\n");
  expect_backend({"grpcs://mird.brenlow.cloud", "team",
                  {"MirdBackend::from_env using brenlow-cloud provider configuration"}});
}

// These config files fall back to defaults: remote without workspace_id, a wrong value type,
// truncated TOML, a byte that is not valid UTF-8, and a missing provider_type. Type names are
// case-sensitive, so "Remote" logs a warning before the defaults message. Extra keys are ignored.
TEST_F(FromEnvTest, ConfigDirectoryCases) {
  config_file("provider_type = \"remote\"\nremote_url = \"grpc://far\"\n");
  expect_backend({kDefaultUrl, "default", {kDefaults}});
  config_file("provider_type = \"Remote\"\nremote_url = \"grpc://far\"\nworkspace_id = \"w\"\n");
  expect_backend({kDefaultUrl, "default", {"Unknown provider type, falling back to defaults", kDefaults}});
  config_file("provider_type = \"remote\"\nremote_url = \"grpc://far\"\nworkspace_id = 3\n");
  expect_backend({kDefaultUrl, "default", {kDefaults}});
  config_file("provider_type = \"remote\"\nremote_url = \"grpc://far\"\nworkspace_id = \"w\"\nanything = [1]\n");
  expect_backend({"grpc://far", "w", {"MirdBackend::from_env using remote provider configuration"}});
  config_file("provider_type = \"local\"\n");
  expect_backend({kDefaultUrl, "default", {"MirdBackend::from_env using local provider configuration"}});
  config_file("provider_type = ");
  expect_backend({kDefaultUrl, "default", {kDefaults}});
  config_file("provider_type = \"remote\"\nremote_url = \"\xFF\"\nworkspace_id = \"w\"\n");
  expect_backend({kDefaultUrl, "default", {kDefaults}});
  config_file("remote_url = \"grpc://far\"\nworkspace_id = \"w\"\n");
  expect_backend({kDefaultUrl, "default", {kDefaults}});
}

// TEV_DIR with a "~/" or bare "~" prefix resolves under HOME, "~//" resolves to HOME itself, other
// values are used as given, and an empty value yields an empty path.
TEST_F(FromEnvTest, ConfigDirectoryFromTevDir) {
  const std::string remote = "provider_type = \"remote\"\nremote_url = \"grpc://cfg\"\nworkspace_id = \"w\"\n";
  write_text(root_ / "home" / "cfg" / "provider.toml", remote);
  env_.set("TEV_DIR", "~/cfg");
  EXPECT_EQ(provider::config_dir(), root_ / "home" / "cfg");
  expect_backend({"grpc://cfg", "w", {"MirdBackend::from_env using remote provider configuration"}});

  env_.set("TEV_DIR", "~cfg");
  EXPECT_EQ(provider::config_dir(), root_ / "home" / "cfg");
  env_.set("TEV_DIR", "~//");
  EXPECT_EQ(provider::config_dir(), root_ / "home");
  env_.set("TEV_DIR", (root_ / "elsewhere").string());
  EXPECT_EQ(provider::config_dir(), root_ / "elsewhere");
  env_.set("TEV_DIR", "");
  EXPECT_EQ(provider::config_dir(), std::filesystem::path(""));

  env_.set("TEV_DIR", "~/cfg");
  env_.unset("HOME");
  // Without HOME the tilde expands from USERPROFILE, and without either it becomes ".".
  env_.set("USERPROFILE", (root_ / "profile").string());
  EXPECT_EQ(provider::config_dir(), root_ / "profile" / "cfg");
  env_.unset("USERPROFILE");
  EXPECT_EQ(provider::config_dir(), std::filesystem::path(".") / "cfg");
  // The relative ./cfg path resolves only from the home directory, so the working directory is
  // switched there and then restored. EXPECT failures are non-fatal, so the restore still runs.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_ / "home");
  expect_backend({"grpc://cfg", "w", {"MirdBackend::from_env using remote provider configuration"}});
  std::filesystem::current_path(old_cwd);
}

// configured_server_url reads provider.toml from the directory it is given rather than from the
// config directory. A remote file needs only remote_url, the cloud type ignores remote_url, and
// local, incomplete or unparseable files give the default.
TEST_F(FromEnvTest, ConfiguredServerUrl) {
  const auto dir = root_ / "repo-base";
  EXPECT_EQ(MirdBackend::configured_server_url(dir), kDefaultUrl);
  write_text(dir / "provider.toml", "provider_type = \"remote\"\nremote_url = \"grpc://only-url\"\n");
  EXPECT_EQ(MirdBackend::configured_server_url(dir), "grpc://only-url");
  write_text(dir / "provider.toml", "provider_type = \"remote\"\n");
  EXPECT_EQ(MirdBackend::configured_server_url(dir), kDefaultUrl);
  write_text(dir / "provider.toml", "provider_type = \"brenlow-cloud\"\nremote_url = \"grpc://x\"\n");
  EXPECT_EQ(MirdBackend::configured_server_url(dir), "grpcs://mird.brenlow.cloud");
  write_text(dir / "provider.toml", "provider_type = \"local\"\nremote_url = \"grpc://x\"\n");
  EXPECT_EQ(MirdBackend::configured_server_url(dir), kDefaultUrl);
  write_text(dir / "provider.toml", "not toml at all");
  EXPECT_EQ(MirdBackend::configured_server_url(dir), kDefaultUrl);
  // TEV_MIRD_URL_BASE overrides the file even when empty, TEV_WORKSPACE_ID has no effect on the
  // URL, and no log event is emitted.
  env_.set("TEV_WORKSPACE_ID", "ignored");
  env_.set("TEV_MIRD_URL_BASE", "");
  LogCapture logs;
  EXPECT_EQ(MirdBackend::configured_server_url(dir), "");
  EXPECT_TRUE(logs.events().empty());
}

TEST(MirdBackendRecord, RemoteUrlBaseNeedsNoRoot) {
  // The URL base is kept exactly as given, trailing slash included.
  MirdBackend backend("mird://h:1/", "w");
  EXPECT_EQ(*backend.remote_url_base(), "mird://h:1/");
}

}  // namespace
}  // namespace tev
