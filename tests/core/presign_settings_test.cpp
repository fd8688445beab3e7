// Where presigning takes its origin and token from, and when it may offer a stored one.
#include "core/presign_settings.h"

#include <gtest/gtest.h>

#include "tests/core/support/scoped_env.h"

namespace tev::presign {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// The constructor removes the four variables that the presign settings read, so values from the
// surrounding environment cannot change any result. All changes go through env_, which is
// constructed before the constructor body runs.
class PresignSettings : public ::testing::Test {
 protected:
  PresignSettings() {
    for (const char* name : {"TEV_MIRD_HTTP_URL", "TEV_MIRD_HTTP_TOKEN", "TEV_MIRD_GRPC_TOKEN", "TEV_MIRD_URL_BASE"}) {
      env_.unset(name);
    }
  }

  // With nullopt, this yields options equal to the defaults, as if no explicit origin had been
  // given.
  static PresignOptions with_origin(std::optional<std::string> origin) {
    PresignOptions options;
    options.http_url = std::move(origin);
    return options;
  }

  // Puts success and failure into one string, so each check is a single comparison; failures get
  // the prefix "error: ".
  static std::string text_of(const TevResult<std::string>& result) {
    return result.ok() ? *result : "error: " + result.error().message();
  }

  ScopedEnv env_;
  TempDir dir_;
};

TEST_F(PresignSettings, RemoteOriginIsAlwaysWorkedOutAndStored) {
  write_text(dir_ / "provider.toml", "provider_type = \"local\"\n");
  // The explicit origin is returned, but the file gains the default http_url, with port 41339, not
  // the explicit origin, and that line comes before the existing key.
  EXPECT_EQ(text_of(remote_origin(with_origin("http://127.0.0.1:1"), dir_.path())), "http://127.0.0.1:1");
  EXPECT_EQ(read_text(dir_ / "provider.toml"), "http_url = \"http://127.0.0.1:41339\"\nprovider_type = \"local\"\n");

  // With no explicit origin, the environment variable is used.
  env_.set("TEV_MIRD_HTTP_URL", "http://127.0.0.1:2");
  EXPECT_EQ(text_of(remote_origin({}, dir_.path())), "http://127.0.0.1:2");
  env_.unset("TEV_MIRD_HTTP_URL");
  write_text(dir_ / "provider.toml", "provider_type = \"local\"\nhttp_url = \"http://127.0.0.1:5000/\"\n");
  EXPECT_EQ(text_of(remote_origin({}, dir_.path())), "http://127.0.0.1:5000");

  write_text(dir_ / "provider.toml", "provider_type = = \"local\"\n");
  // The provider file is read even when an explicit origin is given, so a broken file fails the
  // call.
  EXPECT_EQ(text_of(remote_origin(with_origin("http://127.0.0.1:1"), dir_.path())), "error: invalid provider.toml");
}

TEST_F(PresignSettings, RemoteOriginOfTheConfiguredServer) {
  EXPECT_EQ(text_of(remote_origin({}, dir_.path())), "http://127.0.0.1:41339");
  env_.set("TEV_MIRD_URL_BASE", "grpcs://mird.example:8443");
  // The grpcs scheme becomes https and the host is kept, but the port is replaced by 41339. No
  // provider file is written in this case.
  EXPECT_EQ(text_of(remote_origin({}, dir_.path())), "https://mird.example:41339");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "provider.toml"));
}

TEST_F(PresignSettings, LocalOriginReadsTheProviderFileOnlyWithoutAnExplicitOne) {
  write_text(dir_ / "provider.toml", "not = = toml");
  // An explicit origin is returned as given, trailing slash included, and the broken file is not
  // read at all.
  EXPECT_EQ(text_of(local_origin(with_origin("http://127.0.0.1:1/"), dir_.path(), "mird://127.0.0.1:41337/cast")),
            "http://127.0.0.1:1/");
  EXPECT_EQ(text_of(local_origin({}, dir_.path(), "mird://127.0.0.1:41337/cast")), "error: invalid provider.toml");
  write_text(dir_ / "provider.toml", "provider_type = \"remote\"\nremote_url = \"mirds://other.example\"\n");
  // A remote provider's own URL is not used. The origin is built from the host of the third
  // argument, with scheme http and port 41339.
  EXPECT_EQ(text_of(local_origin({}, dir_.path(), "mird://mird.example:41337/cast")), "http://mird.example:41339");
}

TEST_F(PresignSettings, OriginCheck) {
  EXPECT_EQ(checked_origin("https://mird.example/")->serialize(), "https://mird.example/");
  // An empty text gets a different message from a URL of the wrong shape.
  EXPECT_EQ(checked_origin("").error().message(), "invalid Mird HTTP origin");
  for (const char* origin : {"ftp://h", "http://u:p@h", "http://h/v1", "http://h/?q", "http://h/#f"}) {
    EXPECT_EQ(checked_origin(origin).error().message(),
              "Mird HTTP URL must be an http(s) origin without credentials, path, query, or fragment")
        << origin;
  }
}

// Precedence is: the explicit option, even if empty; then the HTTP token variable, even if empty;
// then the gRPC token variable; otherwise nullopt.
TEST_F(PresignSettings, TokenPrecedence) {
  EXPECT_EQ(bearer_token({}), std::nullopt);
  env_.set("TEV_MIRD_GRPC_TOKEN", "grpc");
  EXPECT_EQ(bearer_token({}), "grpc");
  env_.set("TEV_MIRD_HTTP_TOKEN", "");
  EXPECT_EQ(bearer_token({}), "");
  env_.set("TEV_MIRD_HTTP_TOKEN", "http");
  EXPECT_EQ(bearer_token({}), "http");
  PresignOptions given;
  given.bearer_token = "";
  EXPECT_EQ(bearer_token(given), "");
  // This value is passed over, and the lookup falls back to the gRPC token rather than failing.
  env_.set("TEV_MIRD_HTTP_TOKEN", "\xFF");
  EXPECT_EQ(bearer_token({}), "grpc");
}

TEST(PresignAuthentication, LoopbackHostsOrHttps) {
  for (const char* origin : {"https://mird.example", "http://localhost:1", "http://127.0.0.1", "http://127.200.3.4:8",
                             "http://[::1]:41339", "http://0x7f.1/"}) {
    EXPECT_TRUE(presign::allows_automatic_authentication(*Url::parse(origin))) << origin;
  }
  for (const char* origin : {"http://mird.example", "http://0.0.0.0", "http://128.0.0.1", "http://127.example",
                             "http://[::2]", "http://[::ffff:127.0.0.1]", "http://localhost.example"}) {
    EXPECT_FALSE(presign::allows_automatic_authentication(*Url::parse(origin))) << origin;
  }
}

}  // namespace
}  // namespace tev::presign
