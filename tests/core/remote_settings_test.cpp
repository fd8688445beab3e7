/*
 * Checks four helpers used for remote access: turning a Mird URL into a gRPC endpoint, picking the
 * gRPC token from the environment, hex decoding with exact error texts, and turning a commit
 * string into revision signature bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/hex.h"
#include "core/remote_endpoint.h"
#include "core/remote_reads.h"
#include "tests/core/support/scoped_env.h"

namespace tev {
namespace {

TEST(GrpcEndpointOf, ReplacesOnlyTheKnownSchemePrefixes) {
  // Only the exact lower-case prefixes at the very start are swapped. Anything else, including a
  // different case, a leading space or a single slash, passes through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"mird://h:41337", "http://h:41337"},
      {"grpc://h:1/p?q", "http://h:1/p?q"},
      {"mirds://h", "https://h"},
      {"grpcs://h", "https://h"},
      {"mird://", "http://"},
      {"Mird://h", "Mird://h"},
      {"GRPCS://h", "GRPCS://h"},
      {"http://h:1", "http://h:1"},
      {"https://h", "https://h"},
      {"h:1", "h:1"},
      {"", ""},
      {" mird://h", " mird://h"},
      {"mird:/h", "mird:/h"},
  };
  for (const auto& [url, endpoint] : cases) EXPECT_EQ(grpc_endpoint_of(url), endpoint) << url;
}

// TEV_MIRD_GRPC_TOKEN is read first and wins even when empty; TEV_REMOTE_AUTH_TOKEN is the
// fallback. A value that is not valid UTF-8, such as the byte 0xff, counts as unset and falls
// back.
TEST(RemoteGrpcToken, ASetGrpcTokenWinsEvenWhenEmpty) {
  testing::ScopedEnv env;
  env.unset("TEV_MIRD_GRPC_TOKEN");
  env.unset("TEV_REMOTE_AUTH_TOKEN");
  EXPECT_EQ(remote_grpc_token(), std::nullopt);
  env.set("TEV_REMOTE_AUTH_TOKEN", "remote");
  EXPECT_EQ(remote_grpc_token(), "remote");
  env.set("TEV_MIRD_GRPC_TOKEN", "");
  EXPECT_EQ(remote_grpc_token(), "");
  env.set("TEV_MIRD_GRPC_TOKEN", "grpc");
  EXPECT_EQ(remote_grpc_token(), "grpc");
  env.set("TEV_MIRD_GRPC_TOKEN", "\xff");
  EXPECT_EQ(remote_grpc_token(), "remote");
}

TEST(HexDecode, DecodesEitherCaseAndNamesTheFirstBadByte) {
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"00", std::string(1, '\0')}, {"0a0B", "\x0a\x0b"}, {"AB12ff", "\xab\x12\xff"}};
  for (const auto& [digits, bytes] : good) {
    auto decoded = hex_decode(digits);
    ASSERT_TRUE(decoded.ok()) << digits;
    EXPECT_EQ(*decoded, bytes);
  }
  const std::pair<std::string, std::string> bad[] = {
      {"abc", "Odd number of digits"},
      {"zzz", "Odd number of digits"},
      {"zz", "Invalid character 'z' at position 0"},
      {"0z", "Invalid character 'z' at position 1"},
      {"00 1", "Invalid character ' ' at position 2"},
      {"0'", "Invalid character '\\'' at position 1"},
      {"\\0", "Invalid character '\\\\' at position 0"},
      {std::string("0\0", 2), "Invalid character '\\0' at position 1"},
      {"0\n", "Invalid character '\\n' at position 1"},
      {"0\t", "Invalid character '\\t' at position 1"},
      {"0\x1b", "Invalid character '\\u{1b}' at position 1"},
      {"0\x7f", "Invalid character '\\u{7f}' at position 1"},
      {"0\xa0", "Invalid character '\\u{a0}' at position 1"},
      {"0\xe9", "Invalid character '\xc3\xa9' at position 1"},
  };
  for (const auto& [digits, text] : bad) {
    auto decoded = hex_decode(digits);
    ASSERT_FALSE(decoded.ok()) << digits;
    EXPECT_EQ(decoded.error(), text);
  }
}

TEST(RevisionSignature, RemovesEveryLeadingLowerCasePrefix) {
  // Every leading lower-case blake3: is removed before decoding. The upper-case form stays in, so
  // positions count from the start and the L of BLAKE3 is reported at position 1. A prefix later
  // in the text is not removed.
  const std::pair<const char*, std::string> good[] = {
      {"blake3:blake3:AB12", "\xab\x12"}, {"blake3:", ""}, {"", ""}, {"5101", "\x51\x01"}};
  for (const auto& [commit, bytes] : good) {
    auto signature = revision_signature(commit);
    ASSERT_TRUE(signature.ok()) << commit;
    EXPECT_EQ(*signature, bytes);
  }
  EXPECT_EQ(revision_signature("BLAKE3:abc").error(), "Invalid character 'L' at position 1");
  EXPECT_EQ(revision_signature("BLAKE3:ab").error(), "Odd number of digits");
  EXPECT_EQ(revision_signature("ab blake3:cd").error(), "Invalid character ' ' at position 2");
}

}  // namespace
}  // namespace tev
