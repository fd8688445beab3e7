/*
 * Tests the S3 object store and StorageEngine::ingest_media against a MotoS3 server that checks
 * every request signature. Each engine is built by StorageEngine::from_env from a FixedEnvironment
 * naming the s3 backend, the bucket, the server's endpoint and credentials, with per-test
 * overrides. The tests cover HEAD and PUT, session credentials with their token, error texts that
 * keep the S3 code and message but no signing material, failures before any request is sent, and
 * media ingestion under a key derived from the content hash that writes only when no object
 * already holds that key. Tests that need the server begin with TEV_REQUIRE_MOTO.
 */
#include "core/s3_store.h"

#include <gtest/gtest.h>

#include "core/content.h"
#include "core/sigv4.h"
#include "core/storage.h"
#include "tests/core/support/storage_support.h"

// Against a real S3-compatible server (moto) that checks every request signature.
namespace tev::objstore {
namespace {

using storage::StorageEngine;
using storage::StorageErrorKind;
using storage_test::LogCapture;
using storage_test::MotoS3;

// Views the text's bytes without copying, so the text must outlive the span.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Entries in extra replace the base ones, also with an empty value, which
// MissingCredentialsAreReportedBeforeAnyRequest uses to clear the keys.
env::FixedEnvironment moto_environment(const MotoS3& moto, std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> values{{"TEV_STORAGE_BACKEND", "s3"},
                                            {"TEV_S3_BUCKET", moto.bucket()},
                                            {"AWS_ENDPOINT_URL_S3", moto.endpoint()},
                                            {"AWS_ACCESS_KEY_ID", moto.access_key()},
                                            {"AWS_SECRET_ACCESS_KEY", moto.secret_key()},
                                            {"AWS_REGION", "us-east-1"}};
  for (auto& [name, value] : extra) values[name] = value;
  return env::FixedEnvironment(values);
}

// A failed build is recorded as a non-fatal failure and yields null, on which callers stop with
// ASSERT_TRUE(engine).
std::unique_ptr<StorageEngine> engine_for(const env::FixedEnvironment& environment) {
  auto engine = StorageEngine::from_env(environment);
  EXPECT_TRUE(engine.ok()) << engine.error();
  return engine.ok() ? std::move(engine).value() : nullptr;
}

// No secret, signature material or request dump may appear in an error text.
void expect_no_secrets(const std::string& text, const MotoS3& moto) {
  // Besides the server's secrets, the list holds the signing scheme name, the Signature= fragment,
  // the content hash header name and the scope terminator, any of which would mean signing
  // material reached the text.
  for (const std::string& secret : {moto.secret_key(), moto.session_secret_key(), moto.session_token(),
                                    std::string("AWS4-HMAC-SHA256"), std::string("Signature="),
                                    std::string("x-amz-content-sha256"), std::string("aws4_request")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << "'" << secret << "' in: " << text;
  }
}

TEST(S3Store, HeadAndPutAgainstMoto) {
  TEV_REQUIRE_MOTO(moto);
  auto engine = engine_for(moto_environment(*moto));
  ASSERT_TRUE(engine);
  const ObjectStore& store = engine->store();
  // moto checks signatures of keys with "+", "%" or non-ASCII wrongly even for boto3;
  // the encoding of those is covered by the signer's tests.
  Location location = Location::from_text("dir/odd key~.bin");
  // Before any PUT the object is absent, so HEAD must report not found rather than a general
  // failure.
  auto missing = store.head(location);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_not_found()) << missing.error().text;

  // 300000 bytes cycling through byte values as i * 7 wraps modulo 256, so the body is neither
  // empty nor uniform.
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  auto put = store.put(location, bytes(data));
  ASSERT_TRUE(put.ok()) << put.error().text;
  auto meta = store.head(location);
  ASSERT_TRUE(meta.ok()) << meta.error().text;
  EXPECT_EQ(meta->size, data.size());
  // Read back from the server directly, not through the store, so size and SHA-256 show the exact
  // bytes arrived.
  auto stored = moto->get("dir/odd key~.bin");
  EXPECT_TRUE(stored.exists);
  EXPECT_EQ(stored.sha256, sigv4::sha256_hex(bytes(data)));
}

TEST(S3Store, TemporaryCredentialsNeedTheirToken) {
  TEV_REQUIRE_MOTO(moto);
  auto with_token = engine_for(moto_environment(*moto, {{"AWS_ACCESS_KEY_ID", moto->session_access_key()},
                                                        {"AWS_SECRET_ACCESS_KEY", moto->session_secret_key()},
                                                        {"AWS_SESSION_TOKEN", moto->session_token()}}));
  ASSERT_TRUE(with_token);
  // The text 'via a role' is 10 bytes, which the stored size confirms.
  auto put = with_token->store().put(Location::from_text("session/object"), bytes("via a role"));
  ASSERT_TRUE(put.ok()) << put.error().text;
  EXPECT_EQ(moto->get("session/object").size, 10u);

  auto wrong_token = engine_for(moto_environment(*moto, {{"AWS_ACCESS_KEY_ID", moto->session_access_key()},
                                                         {"AWS_SECRET_ACCESS_KEY", moto->session_secret_key()},
                                                         {"AWS_SESSION_TOKEN", moto->session_token() + "x"}}));
  ASSERT_TRUE(wrong_token);
  auto refused = wrong_token->store().put(Location::from_text("session/other"), bytes("x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text.find("InvalidToken"), std::string::npos) << refused.error().text;
  expect_no_secrets(refused.error().text, *moto);
  // The refused PUT left no object behind.
  EXPECT_FALSE(moto->get("session/other").exists);
}

TEST(S3Store, ErrorsCarryCodeAndMessageButNoSigningMaterial) {
  TEV_REQUIRE_MOTO(moto);
  // Only the secret is wrong, so the request is well formed and the server answers with a
  // signature mismatch.
  auto wrong = engine_for(moto_environment(*moto, {{"AWS_SECRET_ACCESS_KEY", "not-the-secret"}}));
  ASSERT_TRUE(wrong);
  // S3 answers a bad signature with a body that echoes the string to sign and the
  // canonical request; only its code and message may reach the error.
  auto put = wrong->store().put(Location::from_text("x.bin"), bytes("data"));
  ASSERT_FALSE(put.ok());
  // rfind at position 0 checks that the text starts with this prefix; the message after the code
  // is left open.
  EXPECT_EQ(put.error().text.rfind("S3 PUT of 'x.bin' failed with HTTP status 403: SignatureDoesNotMatch - ", 0), 0u)
      << put.error().text;
  expect_no_secrets(put.error().text, *moto);

  // A bucket that does not exist gives 404 with NoSuchBucket in the text.
  auto no_bucket = engine_for(moto_environment(*moto, {{"TEV_S3_BUCKET", "no-such-bucket"}}));
  ASSERT_TRUE(no_bucket);
  auto lost = no_bucket->store().put(Location::from_text("x.bin"), bytes("data"));
  ASSERT_FALSE(lost.ok());
  EXPECT_NE(lost.error().text.find("404: NoSuchBucket"), std::string::npos) << lost.error().text;
}

TEST(S3Store, MissingCredentialsAreReportedBeforeAnyRequest) {
  TEV_REQUIRE_MOTO(moto);
  // Empty values override the base credentials and the engine still builds; the failure comes only
  // with the first operation.
  auto engine = engine_for(moto_environment(*moto, {{"AWS_ACCESS_KEY_ID", ""}, {"AWS_SECRET_ACCESS_KEY", ""}}));
  ASSERT_TRUE(engine);
  auto head = engine->store().head(Location::from_text("x"));
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().text,
            "S3 HEAD of 'x' failed: no AWS credentials: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY must both be set");
}

TEST(S3Store, UnreachableEndpointIsATransportError) {
  // No server is needed, since nothing is expected to listen on port 1 of the loopback address;
  // the general AWS_ENDPOINT_URL is set instead of AWS_ENDPOINT_URL_S3.
  auto engine = engine_for(env::FixedEnvironment({{"TEV_STORAGE_BACKEND", "s3"},
                                                 {"TEV_S3_BUCKET", "b"},
                                                 {"AWS_ENDPOINT_URL", "http://127.0.0.1:1"},
                                                 {"AWS_ACCESS_KEY_ID", "AKIDEXAMPLE"},
                                                 {"AWS_SECRET_ACCESS_KEY", "very-secret"}}));
  ASSERT_TRUE(engine);
  auto head = engine->store().head(Location::from_text("x"));
  ASSERT_FALSE(head.ok());
  // A transport failure must not look like a missing object.
  EXPECT_FALSE(head.error().is_not_found());
  EXPECT_EQ(head.error().text.rfind("S3 HEAD of 'x' failed: ", 0), 0u) << head.error().text;
  EXPECT_EQ(head.error().text.find("very-secret"), std::string::npos);
}

class S3Ingest : public ::testing::Test {};

TEST(S3Ingest, StoresUnderTheContentHashKey) {
  TEV_REQUIRE_MOTO(moto);
  auto engine = engine_for(moto_environment(*moto));
  ASSERT_TRUE(engine);
  const std::string data = "GLB model bytes";
  const std::string hex(ContentHash::from_bytes(data).hex_digest());
  // The format goes into the key as given, even empty or holding slashes or '..': the key is
  // .tev-assets/, the hex digest, a dot and the format, so '' ends the key with a bare dot.
  for (const std::string format : {"png", "", "a/b", "../x"}) {
    SCOPED_TRACE(format);
    auto identity = engine->ingest_media(bytes(data), format);
    ASSERT_TRUE(identity.ok()) << identity.error();
    // The identity is the content hash text, the same for every format.
    EXPECT_EQ(*identity, ContentHash::from_bytes(data).text());
    auto stored = moto->get(".tev-assets/" + hex + "." + format);
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ(stored.sha256, sigv4::sha256_hex(bytes(data)));
  }
  auto keys = moto->keys();
  std::sort(keys.begin(), keys.end());
  // Sorted, the four keys show one object per format and nothing else written.
  EXPECT_EQ(keys, (std::vector<std::string>{".tev-assets/" + hex + ".", ".tev-assets/" + hex + ".../x",
                                            ".tev-assets/" + hex + ".a/b", ".tev-assets/" + hex + ".png"}));
}

TEST(S3Ingest, TwiceWritesOnceAndEmptyDataIsAnEmptyObject) {
  TEV_REQUIRE_MOTO(moto);
  auto engine = engine_for(moto_environment(*moto));
  ASSERT_TRUE(engine);
  // Empty data is stored as an object of size zero.
  ASSERT_TRUE(engine->ingest_media({}, "bin").ok());
  LogCapture log;
  // The log capture starts after the first ingest, so it records only the second, which finds the
  // object and skips the write.
  auto again = engine->ingest_media({}, "bin");
  ASSERT_TRUE(again.ok());
  // The identity is still returned when the write is skipped.
  EXPECT_EQ(*again, "blake3:af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"ingesting media asset", "asset already exists, skipping write"}));
  EXPECT_EQ(log.find("asset already exists, skipping write").fields["path"],
            ".tev-assets/af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262.bin");
  auto stored = moto->get(".tev-assets/af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262.bin");
  EXPECT_TRUE(stored.exists);
  EXPECT_EQ(stored.size, 0u);
}

TEST(S3Ingest, AnObjectAlreadyInPlaceIsKept) {
  TEV_REQUIRE_MOTO(moto);
  auto engine = engine_for(moto_environment(*moto));
  ASSERT_TRUE(engine);
  const std::string data = "the real content";
  const std::string key = ".tev-assets/" + std::string(ContentHash::from_bytes(data).hex_digest()) + ".wav";
  // An object with different content already sits at the content-hash key.
  moto->put(key, "old");
  auto identity = engine->ingest_media(bytes(data), "wav");
  ASSERT_TRUE(identity.ok()) << identity.error();
  EXPECT_EQ(*identity, ContentHash::from_bytes(data).text());
  // Size 3 is the length of 'old': ingestion decides by whether the key exists and keeps the
  // content already there.
  EXPECT_EQ(moto->get(key).size, 3u);
}

TEST(S3Ingest, AWrongSecretFailsWith403AndWritesNothing) {
  TEV_REQUIRE_MOTO(moto);
  auto engine = engine_for(moto_environment(*moto, {{"AWS_SECRET_ACCESS_KEY", "wrong"}}));
  ASSERT_TRUE(engine);
  LogCapture log;
  // With a wrong secret the HEAD made before the PUT already fails with 403.
  auto identity = engine->ingest_media(bytes("data"), "png");
  ASSERT_FALSE(identity.ok());
  EXPECT_EQ(identity.error().kind(), StorageErrorKind::ObjectStore);
  EXPECT_NE(identity.error().message().find("failed with HTTP status 403"), std::string::npos)
      << identity.error().message();
  expect_no_secrets(identity.error().message(), *moto);
  // The failed HEAD is logged at error level.
  EXPECT_EQ(log.find("HEAD request failed before PUT").level, log::Level::Error);
  EXPECT_EQ(log.find("PUT failed during media ingestion").message, "");
  // Nothing reached the bucket.
  EXPECT_TRUE(moto->keys().empty());
}

}  // namespace
}  // namespace tev::objstore
