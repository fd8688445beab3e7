/*
 * Checks four things: how a Mird remote URL is turned into the HTTP origin of the same server, how
 * a configured HTTP origin is validated, when two remote URLs count as the same server, and how
 * configured_origin reads and rewrites provider.toml in a directory. Errors carry a message and
 * sometimes a cause, and the tests compare both. The provider.toml cases show the derived origin
 * being stored once, left alone on later calls, and written only for the server the file
 * describes.
 */
#include "core/provider_http.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/core/support/scoped_env.h"

namespace tev::provider::http {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(DefaultOrigin, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "http://127.0.0.1:41339"},
      {"mird://10.0.0.5:41337/some/path", "http://10.0.0.5:41339"},
      {"grpc://H.example", "http://H.example:41339"},
      {"HTTP://H.Example:8080", "http://h.example:41339"},
      {"mirds://h", "https://h"},
      {"mirds://h:443", "https://h"},
      {"mirds://h:8443", "https://h:41339"},
      {"https://h:443", "https://h"},
      {"grpcs://h:41337", "https://h:41339"},
      {"mird://[::1]:41337", "http://[::1]:41339"},
      {"mird://mird.brenlow.cloud:9", "https://mird.brenlow.cloud"},
      {"grpcs://mird.brenlow.cloud", "https://mird.brenlow.cloud"},
      {"mird://u@h", "!Mird remote URL must not contain credentials, query, or fragment"},
      {"mird://:p@h", "!Mird remote URL must not contain credentials, query, or fragment"},
      {"mird://h?", "!Mird remote URL must not contain credentials, query, or fragment"},
      {"mird://h#", "!Mird remote URL must not contain credentials, query, or fragment"},
      {"ftp://u@h", "!Mird remote URL must not contain credentials, query, or fragment"},
      {"ftp://h", "!unsupported Mird remote scheme"},
      {"mird:h", "!Mird remote URL has no host"},
      {"mird://", "!Mird remote URL has no host"},
      {"not a url", "!invalid Mird remote URL"},
      {"mird://h:99999", "!invalid Mird remote URL"},
  };
  for (const auto& [input, expected_text] : cases) {
    auto origin = default_origin(input);
    const std::string expected = expected_text;
    if (expected.starts_with("!")) {
      ASSERT_FALSE(origin.ok()) << input;
      EXPECT_EQ(origin.error().message, expected.substr(1)) << input;
    } else {
      ASSERT_TRUE(origin.ok()) << input << ": " << origin.error().message;
      EXPECT_EQ(*origin, expected) << input;
    }
  }
  // An out-of-range port reports the generic message and keeps the parser's own reason as the
  // cause.
  auto parse_failure = default_origin("mird://h:99999");
  ASSERT_NE(parse_failure.error().cause, nullptr);
  EXPECT_EQ(parse_failure.error().cause->message, "invalid port number");
}

TEST(ValidateOrigin, Table) {
  // A bare trailing slash counts as no path. Anything after it, userinfo, a query, a fragment or a
  // non-http scheme is refused with one message.
  for (const char* good : {"http://h:8080", "http://h:8080/", "https://H.example", "http://[::1]:41339"}) {
    EXPECT_TRUE(validate_origin(good).ok()) << good;
  }
  for (const char* bad : {"http://h/api", "ftp://h", "http://h/?x", "http://u@h", "http://u:p@h", "http://h#f",
                          "mird://h"}) {
    auto result = validate_origin(bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().message,
              "Mird HTTP URL must be an http(s) origin without credentials, path, query, or fragment");
  }
  // Text that does not parse at all gets its own message, distinct from a parsed URL of the wrong
  // shape.
  auto unparsable = validate_origin("::");
  ASSERT_FALSE(unparsable.ok());
  EXPECT_EQ(unparsable.error().message, "invalid Mird HTTP origin");
  // The result is the parsed URL, whose host comes back lower-cased.
  EXPECT_EQ(validate_origin("http://H.Example:80")->host(), "h.example");
}

TEST(SameServer, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"mird://h:41337", "grpc://h", true},       {"http://h", "http://h:80", true},
      {"http://h", "mird://h:41337/x?y", true},   {"mird://h", "mirds://h", false},
      {"grpcs://h", "https://h:443", true},       {"mird://h", "mird://H", false},
      {"mird://h:1", "mird://h:2", false},        {"", "", true},
      {"junk", "junk", true},                     {"junk", "mird://junk", false},
      {"ftp://h", "ftp://h", true},               {"mird://u:p@h", "mird://h", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_server(c.a, c.b), c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(server_identity("grpc://h"), (ServerIdentity{false, "h", 41337}));
  EXPECT_EQ(server_identity("https://h"), (ServerIdentity{true, "h", 443}));
  EXPECT_EQ(server_identity("mird:h"), std::nullopt);
}

TEST(ConfiguredOrigin, MissingFileDerivesAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(*configured_origin(dir.path(), "mird://10.1.1.1:41337"), "http://10.1.1.1:41339");
  EXPECT_FALSE(std::filesystem::exists(dir / "provider.toml"));
}

TEST(ConfiguredOrigin, StoresDerivedOriginOnce) {
  TempDir dir;
  const auto file = dir / "provider.toml";
  // The file has no http_url, so the derived origin is added. The rewrite sorts the top-level
  // keys, drops the comment and keeps the [extra] table.
  write_text(file, "# comment\nworkspace_id = \"w\"\nprovider_type = \"local\"\n\n[extra]\nk = 1\n");
  EXPECT_EQ(*configured_origin(dir.path(), "mird://127.0.0.1:41337"), "http://127.0.0.1:41339");
  EXPECT_EQ(read_text(file),
            "http_url = \"http://127.0.0.1:41339\"\nprovider_type = \"local\"\nworkspace_id = \"w\"\n\n[extra]\nk = 1\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The rewritten file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto written = std::filesystem::last_write_time(file);
  EXPECT_EQ(*configured_origin(dir.path(), "grpc://127.0.0.1"), "http://127.0.0.1:41339");
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  // No temporary file from the write is left behind in the directory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
  }
}

TEST(ConfiguredOrigin, StoredOriginAndOtherServers) {
  TempDir dir;
  const auto file = dir / "provider.toml";
  // The stored origin is returned without its trailing slash when the remote is the same server as
  // remote_url; for another server the origin is derived instead.
  write_text(file, "provider_type = \"remote\"\nremote_url = \"mird://a:41337\"\nhttp_url = \"http://a:41339/\"\n");
  EXPECT_EQ(*configured_origin(dir.path(), "mird://a"), "http://a:41339");
  EXPECT_EQ(*configured_origin(dir.path(), "mird://b"), "http://b:41339");

  write_text(file, "remote_url = \"mird://a\"\nhttp_url = \"http://a/api\"\n");
  auto bad = configured_origin(dir.path(), "mird://a");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "Mird HTTP URL must be an http(s) origin without credentials, path, query, or fragment");

  const std::string other = "provider_type = \"local\"\n";
  write_text(file, other);
  EXPECT_EQ(*configured_origin(dir.path(), "mirds://b:8443"), "https://b:41339");
  EXPECT_EQ(read_text(file), other);

  write_text(file, "provider_type = \"remote\"\nhttp_url = 7\n");
  EXPECT_EQ(*configured_origin(dir.path(), "mird://x"), "http://x:41339");
  EXPECT_EQ(read_text(file), "provider_type = \"remote\"\nhttp_url = 7\n");
  EXPECT_EQ(*configured_origin(dir.path(), ""), "http://127.0.0.1:41339");
  EXPECT_EQ(read_text(file), "http_url = \"http://127.0.0.1:41339\"\nprovider_type = \"remote\"\n");

  // A single-quoted value holding double quotes and backslashes survives the rewrite byte for
  // byte.
  write_text(file, "remote_url = \"mird://a\"\nnote = 'say \"hi\" \\\\ ok'\n");
  EXPECT_EQ(*configured_origin(dir.path(), "mird://a"), "http://a:41339");
  EXPECT_EQ(read_text(file), "http_url = \"http://a:41339\"\nnote = 'say \"hi\" \\\\ ok'\nremote_url = \"mird://a\"\n");
}

TEST(ConfiguredOrigin, Errors) {
  TempDir dir;
  // A file that fails to parse gives a fixed message with the parser's error as the cause.
  write_text(dir / "provider.toml", "provider_type = ");
  auto invalid = configured_origin(dir.path(), "mird://a");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message, "invalid provider.toml");
  EXPECT_NE(invalid.error().cause, nullptr);

  TempDir dir2;
  std::filesystem::create_directory(dir2 / "provider.toml");
  auto is_dir = configured_origin(dir2.path(), "mird://a");
  ASSERT_FALSE(is_dir.ok());
  // A directory where the file should be surfaces the operating system's own error text.
  EXPECT_EQ(is_dir.error().message, "Is a directory (os error 21)");

  TempDir dir3;
  write_text(dir3 / "provider.toml", "provider_type = \"local\"\n");
  // A trailing slash on the remote URL is accepted.
  auto unsupported = configured_origin(dir3.path(), "mird://127.0.0.1:41337/");
  EXPECT_TRUE(unsupported.ok());
}

}  // namespace
}  // namespace tev::provider::http
