/*
 * Checks the SigV4 signing helpers against fixed expected strings. The canonical request is built
 * from a Request, the string to sign from that plus a Scope, and the signature or Authorization
 * header from both plus a secret. Small helpers for header canonicalisation, URI encoding and
 * timestamp formatting get their own cases.
 */
#include "core/sigv4.h"

#include <gtest/gtest.h>

namespace tev::sigv4 {
namespace {

// Used both as the request's payload hash and, in the second botocore case, as the
// x-amz-content-sha256 header value, so it ends the canonical request.
const char* const kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The example request of the AWS Signature Version 4 documentation (IAM ListUsers).
TEST(SigV4, DocumentationExample) {
  // Fields are method, path, query, headers and payload hash; header names are given in mixed case
  // to show that the canonical form lowers them.
  Request request{"GET", "/", "Action=ListUsers&Version=2010-05-08",
                  {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
                   {"Host", "iam.amazonaws.com"},
                   {"X-Amz-Date", "20150830T123600Z"}},
                  kEmptySha256};
  Scope scope{"20150830T123600Z", "us-east-1", "iam"};
  // Expected layout: method, path, query, one name:value line per header, an empty line closing
  // the header block, the semicolon-joined signed header names, then the payload hash.
  EXPECT_EQ(canonical_request(request),
            "GET\n/\nAction=ListUsers&Version=2010-05-08\n"
            "content-type:application/x-www-form-urlencoded; charset=utf-8\nhost:iam.amazonaws.com\n"
            "x-amz-date:20150830T123600Z\n\ncontent-type;host;x-amz-date\n" +
                std::string(kEmptySha256));
  // The scope line takes only the first eight characters (the date) of the timestamp, then the
  // region, the service and the aws4_request terminator; the last line is a hex digest of the
  // canonical request above.
  EXPECT_EQ(string_to_sign(request, scope),
            "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/iam/aws4_request\n"
            "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
  // The third field is left empty, so no extra header enters this signature.
  Credentials credentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
  // The Authorization value reuses the scope line after the access key id and the same
  // signed-header list as the canonical request.
  EXPECT_EQ(authorization(request, scope, credentials),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
            "SignedHeaders=content-type;host;x-amz-date, "
            "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
}

// Expected signatures computed with botocore's S3SigV4Auth for the same requests.
struct BotocoreCase {
  const char* name;
  Request request;
  Scope scope;
  std::string secret;
  std::string signature;
};

TEST(SigV4, MatchesBotocoreForS3Requests) {
  std::string body = "hello, media store\n";
  std::string body_sha256 = sha256_hex(body);
  // Pins the helper's digest of the fixture body first, so a later mismatch points at signing
  // rather than hashing.
  ASSERT_EQ(body_sha256, "f3b5de58c360b27d5e5bf6862136813953fddf0dba287a26260c54e182439692");
  const BotocoreCase cases[] = {
      {"path-style PUT with an encoded key",
       {"PUT", "/media-bucket/.tev-assets/ab%20cd.png", "",
        {{"host", "127.0.0.1:9000"}, {"x-amz-content-sha256", body_sha256}, {"x-amz-date", "20240229T235959Z"}},
        body_sha256},
       {"20240229T235959Z", "eu-west-1", "s3"},
       "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "857709adaa4b3f2c6e6a1f71827e1ff8abf24b157018be000c4f96989be5080d"},
      {"virtual-host HEAD with a session token",
       {"HEAD", "/.tev-assets/0123.glb", "",
        {{"host", "media-bucket.s3.us-west-2.amazonaws.com"},
         {"x-amz-content-sha256", kEmptySha256},
         {"x-amz-date", "20250101T000000Z"},
         {"x-amz-security-token", "FwoGZXIvYXdzEXAMPLETOKEN//+=="}},
        kEmptySha256},
       {"20250101T000000Z", "us-west-2", "s3"},
       "tempSecret/Example+Key",
       "81bc21d32f195ad5d49eef2c6e8ced7e9e6bd68688cf23298073af62f66212b3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // signature takes only the secret string, not a Credentials value.
    EXPECT_EQ(signature(c.request, c.scope, c.secret), c.signature);
  }
  // The security-token header counts as a signed header like any other, in sorted lower-case
  // order.
  EXPECT_EQ(signed_headers(cases[1].request), "host;x-amz-content-sha256;x-amz-date;x-amz-security-token");
}

TEST(SigV4, HeaderValuesAreTrimmedAndRepeatedNamesJoined) {
  // Names differ only in case, and X-B comes first in the input, to exercise lowering, sorting and
  // merging together.
  Request request{"GET", "/", "", {{"X-B", "  two   words  "}, {"x-a", "1"}, {"X-A", "2"}}, kEmptySha256};
  // Repeated names merge into one line with values comma-joined in input order; inner runs of
  // spaces shrink to one and outer ones are dropped.
  EXPECT_EQ(canonical_request(request),
            "GET\n/\n\nx-a:1,2\nx-b:two words\n\nx-a;x-b\n" + std::string(kEmptySha256));
}

TEST(SigV4, UriEncodingKeepsOnlyUnreservedCharacters) {
  // With true the slash stays literal; space, plus and percent become upper-case %XX, and a
  // multi-byte character is encoded byte by byte.
  EXPECT_EQ(uri_encode("a-z_0.9~/x y+%é", true), "a-z_0.9~/x%20y%2B%25%C3%A9");
  EXPECT_EQ(uri_encode("a/b", false), "a%2Fb");
}

TEST(SigV4, AmzDateIsUtc) {
  auto time = std::chrono::system_clock::from_time_t(1440938160);  // 2015-08-30 12:36:00 UTC
  // The result has the compact date, a T separator and a trailing Z.
  EXPECT_EQ(amz_date(time), "20150830T123600Z");
}

}  // namespace
}  // namespace tev::sigv4
