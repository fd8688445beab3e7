// The presign exchange against the HTTP stand-in: request bytes, reply limits, status
// readings of both variants, the one repetition after a 401, time-outs and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json_write.h"
#include "core/presign_client.h"
#include "core/presign_exchange.h"
#include "tests/core/support/gathering_http.h"
#include "tests/core/support/hang_bound.h"
#include "tests/core/support/loopback_http.h"
#include "tests/core/support/presign_standin.h"
#include "tests/core/support/scoped_env.h"

namespace tev::presign {
namespace {

using testing::PresignStandIn;
using testing::RecordedRequest;

// The target that the repository "0a1b2c" and representation "ab-cd" from input() must produce,
// and the suffix that valid_reply carries.
constexpr const char* kPath = "/v1/repository/0a1b2c/content/ab-cd/presign";
constexpr const char* kSuffix = "/v1/presigned/0a1b2c/ab-cd?token=signed-ab-cd";
// The message expected whenever a 401 cannot be resolved with a retry token.
constexpr const char* kNeedsLogin = "Mird requires an authenticated repository identity; run tev auth login and retry";

// Gives the process-wide client, the one that PresignClient.OneClientPerProcess shows is returned
// on every call.
ClientSource shared_client() { return [] { return presign_http_client(); }; }

// One scripted answer.
json::Value answer(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

std::string script(std::initializer_list<json::Value> answers, std::optional<std::string> token = std::nullopt) {
  json::Value value = json::Value::object();
  if (token) value["token"] = *token;
  value["responses"] = json::Value::array();
  for (const auto& a : answers) value["responses"].push_back(a);
  return json::write(value);
}

// Pads the valid body with trailing spaces, which JSON allows, so the size cases hit exactly 65536
// or 65537 bytes; the default of 0 leaves it unpadded.
std::string valid_reply(size_t padded_to = 0) {
  std::string body = "{\"url_suffix\":\"" + std::string(kSuffix) + "\",\"expires_at\":42}";
  if (body.size() < padded_to) body.append(padded_to - body.size(), ' ');
  return body;
}

class PresignExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PresignStandIn(TEV_TEST_TOOLS_DIR); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server_->reset(); }

  ExchangeInput input(std::optional<std::string> token = std::nullopt, std::string format = "png",
                      std::optional<uint64_t> ttl = std::nullopt) const {
    return ExchangeInput{*Url::parse(server_->origin()), "0a1b2c", "ab-cd", std::move(token), std::move(format), ttl};
  }

  // Only the local variant takes the retry source. The default one returns no token, so a 401
  // remains an error.
  static TevResult<MirdPresignResponse> run(Variant variant, const ExchangeInput& in,
                                            const RetryToken& retry = [] { return TevResult<std::optional<std::string>>(std::nullopt); }) {
    if (variant == Variant::Local) return exchange_local(in, shared_client(), retry);
    return exchange_remote(in, shared_client());
  }

  // Turns success into "<ok>" so message comparisons report it readably.
  static std::string error_of(const TevResult<MirdPresignResponse>& result) {
    return result.ok() ? "<ok>" : result.error().message();
  }

  static PresignStandIn* server_;
};

PresignStandIn* PresignExchange::server_ = nullptr;

// Each case must send exactly one POST with a JSON body, for both variants. The format maps to a
// content_type regardless of case, while "bin" sends none. ttl_seconds is sent whenever set, even
// as 0, and comes before content_type. An empty token sends no authorization, a non-ASCII byte in
// a token passes through unchanged, and no user-agent header is sent.
TEST_F(PresignExchange, RequestBytes) {
  struct Case {
    std::optional<std::string> token;
    std::string format;
    std::optional<uint64_t> ttl;
    std::string body;
    std::vector<std::string> authorization;
  };
  const Case cases[] = {
      {"tok", "PNG", std::nullopt, "{\"content_type\":\"image/png\"}", {"Bearer tok"}},
      {std::nullopt, "bin", std::nullopt, "{}", {}},
      {"", "bin", 0, "{\"ttl_seconds\":0}", {}},
      {"t\x80k", "glb", 3600, "{\"ttl_seconds\":3600,\"content_type\":\"model/gltf-binary\"}", {"Bearer t\x80k"}},
  };
  for (Variant variant : {Variant::Local, Variant::Remote}) {
    for (const Case& c : cases) {
      server_->reset();
      auto reply = run(variant, input(c.token, c.format, c.ttl));
      ASSERT_TRUE(reply.ok()) << error_of(reply);
      EXPECT_EQ(reply->url_suffix, kSuffix);
      EXPECT_EQ(reply->expires_at, 1893456000u);
      const auto requests = server_->requests();
      ASSERT_EQ(requests.size(), 1u);
      const RecordedRequest& r = requests[0];
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.target, kPath);
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.header("content-type"), std::vector<std::string>{"application/json"});
      EXPECT_EQ(r.header("content-length"), std::vector<std::string>{std::to_string(c.body.size())});
      EXPECT_EQ(r.header("authorization"), c.authorization);
      EXPECT_TRUE(r.header("user-agent").empty());
    }
  }
}

// A 200 or 201 answer is accepted, unknown fields are skipped, and a two-element array is read as
// the reply. An empty body, even with a 204, trailing content and a missing field all fail with
// the parser's message and position.
TEST_F(PresignExchange, RepliesOverTheWire) {
  struct Case {
    json::Value answer;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {answer(200, "{\"extra\":{\"a\":[1,{}]},\"url_suffix\":\"/x\",\"expires_at\":1}"), ""},
      {answer(201, "[\"/x\",1]"), ""},
      {answer(200, ""), "invalid Mird presign response: EOF while parsing a value at line 1 column 0"},
      {answer(204, ""), "invalid Mird presign response: EOF while parsing a value at line 1 column 0"},
      {answer(200, "{\"url_suffix\":\"/x\",\"expires_at\":1}{}"),
       "invalid Mird presign response: trailing characters at line 1 column 35"},
      {answer(200, "{\"url_suffix\":\"/x\"}"),
       "invalid Mird presign response: missing field `expires_at` at line 1 column 19"},
  };
  for (const Case& c : cases) {
    server_->reset(script({c.answer}));
    auto reply = run(Variant::Remote, input());
    EXPECT_EQ(reply.ok() ? "" : reply.error().message(), c.error) << c.answer.dump();
  }
}

// The reply limit is 65536 bytes. It holds whether the length is announced, sent in chunks or left
// out, and error statuses are bound by it too.
TEST_F(PresignExchange, ReplyLimit) {
  constexpr const char* kExceeded = "Mird presign response exceeded 65536 bytes";
  struct Case {
    const char* name;
    json::Value answer;
    std::string error;  // empty: success
  };
  // Announces 65537 bytes and sends nothing. The error can only come from the announced length,
  // since waiting for the body would end in a read failure.
  json::Value announced_only = answer(200, "");
  announced_only["length"] = 65537;
  // The body never comes: had it been waited for, the read would fail instead.
  announced_only["stall"] = 20;
  json::Value chunked_over = answer(200, valid_reply(65537));
  chunked_over["chunks"] = {30000, 30000};
  json::Value chunked_at = answer(200, valid_reply(65536));
  chunked_at["chunks"] = {1, 40000};
  json::Value unannounced_over = answer(200, valid_reply(65537));
  unannounced_over["length"] = "absent";
  json::Value unannounced_at = answer(200, valid_reply(65536));
  unannounced_at["length"] = "absent";
  // Announces 1000 bytes but sends the short body, so the read fails before any parsing.
  json::Value short_body = answer(200, valid_reply());
  short_body["length"] = 1000;
  const Case cases[] = {
      {"announced 65537", answer(200, valid_reply(65537)), kExceeded},
      {"announced, never sent", announced_only, kExceeded},
      {"announced 65536", answer(200, valid_reply(65536)), ""},
      {"chunks over", chunked_over, kExceeded},
      {"chunks at the limit", chunked_at, ""},
      {"unannounced over", unannounced_over, kExceeded},
      {"unannounced at the limit", unannounced_at, ""},
      {"error status over", answer(500, std::string(70000, 'e')), kExceeded},
      {"body shorter than announced", short_body, "failed to read Mird presign response: "},
  };
  for (const Case& c : cases) {
    server_->reset(script({c.answer}));
    auto reply = run(Variant::Local, input());
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok()) << c.name << ": " << error_of(reply);
    } else {
      ASSERT_FALSE(reply.ok()) << c.name;
      EXPECT_TRUE(reply.error().message().starts_with(c.error)) << c.name << ": " << reply.error().message();
    }
  }
}

// Each answer must lead to exactly one request, so the 302 is not followed. The local variant
// reads 404 by its body and also reads 403; every other status, and every remote failure, uses the
// generic form with the body trimmed of surrounding whitespace. body_hex carries bytes that aren't
// valid UTF-8, and the expected text shows them as U+FFFD.
TEST_F(PresignExchange, StatusReadings) {
  json::Value redirect = answer(302, " moved\n");
  redirect["headers"] = json::Value::array({json::Value::array({"Location", kPath})});
  json::Value bad_bytes = {{"status", 599}, {"body_hex", "20ff6f6bfe0a"}};
  struct Case {
    json::Value answer;
    std::string local;
    std::string remote;
  };
  const Case cases[] = {
      {redirect, "Mird presign failed with HTTP 302 Found: moved", "Mird presign failed with HTTP 302 Found: moved"},
      {answer(404, "presigning is not enabled here"),
       "Mird presigned URLs are disabled; configure server.http.presigned_url_hmac_key and restart Mird",
       "Mird presign failed with HTTP 404 Not Found: presigning is not enabled here"},
      {answer(404, "gone"),
       "representation content is not available in the Mird remote; push the pinned revision before presigning",
       "Mird presign failed with HTTP 404 Not Found: gone"},
      {answer(403, "no"), "Mird denied permission to presign this repository representation",
       "Mird presign failed with HTTP 403 Forbidden: no"},
      {answer(500, "\n oops \n"), "Mird presign failed with HTTP 500 Internal Server Error: oops",
       "Mird presign failed with HTTP 500 Internal Server Error: oops"},
      {bad_bytes, "Mird presign failed with HTTP 599 <unknown status code>: \xEF\xBF\xBDok\xEF\xBF\xBD",
       "Mird presign failed with HTTP 599 <unknown status code>: \xEF\xBF\xBDok\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    for (Variant variant : {Variant::Local, Variant::Remote}) {
      server_->reset(script({c.answer}));
      auto reply = run(variant, input("tok"));
      EXPECT_EQ(error_of(reply), variant == Variant::Local ? c.local : c.remote) << c.answer.dump();
      EXPECT_EQ(server_->requests().size(), 1u) << c.answer.dump();
    }
  }
}

// With an empty token, the 401 must ask the retry source once and repeat the same request once,
// with the same target, body and content type and now with the returned token.
TEST_F(PresignExchange, UnauthorizedWithoutTokenIsRepeatedOnceWithTheRetryToken) {
  server_->reset(script({}, "good"));
  int asked = 0;
  auto reply = run(Variant::Local, input(""), [&]() -> TevResult<std::optional<std::string>> {
    ++asked;
    return std::optional<std::string>("good");
  });
  ASSERT_TRUE(reply.ok()) << error_of(reply);
  EXPECT_EQ(asked, 1);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].header("authorization").empty());
  EXPECT_EQ(requests[1].header("authorization"), std::vector<std::string>{"Bearer good"});
  EXPECT_EQ(requests[1].target, requests[0].target);
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[1].header("content-type"), requests[0].header("content-type"));
}

// A retry source that gives no token or an empty one ends with one request. A wrong token is sent
// once more and then given up, and a failed lookup passes its error through. An invalid token is
// refused before a second request, and when a token was already sent, the source is never asked.
// The remote variant never retries.
TEST_F(PresignExchange, UnauthorizedMatrix) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    TevResult<std::optional<std::string>> retry;
    std::string error;
    size_t requests;
    int asked;
  };
  const Case cases[] = {
      {"no retry token", std::nullopt, std::optional<std::string>(), kNeedsLogin, 1, 1},
      {"empty retry token", std::nullopt, std::optional<std::string>(""), kNeedsLogin, 1, 1},
      {"retry refused again", std::nullopt, std::optional<std::string>("wrong"), kNeedsLogin, 2, 1},
      {"lookup failed", std::nullopt, fail(TevError::vcs("tool broke")), "VCS error: tool broke", 1, 1},
      {"invalid retry token", std::nullopt, std::optional<std::string>("a\nb"), "invalid Mird bearer token", 1, 1},
      {"token was sent", "wrong", std::optional<std::string>("good"), kNeedsLogin, 1, 0},
  };
  for (const Case& c : cases) {
    server_->reset(script({}, "good"));
    int asked = 0;
    auto reply = run(Variant::Local, input(c.token), [&]() {
      ++asked;
      return c.retry;
    });
    EXPECT_EQ(error_of(reply), c.error) << c.name;
    EXPECT_EQ(server_->requests().size(), c.requests) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
  server_->reset(script({}, "good"));
  auto remote = run(Variant::Remote, input());
  EXPECT_EQ(error_of(remote), "Mird presign failed with HTTP 401 Unauthorized: unauthorized");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(PresignExchange, InvalidTokenIsRefusedBeforeSending) {
  for (const std::string& token : std::vector<std::string>{"a\nb", "a\r\nX-Injected: 1", std::string("a\0b", 3), "a\x7f"}) {
    server_->reset();
    auto local = run(Variant::Local, input(token));
    EXPECT_EQ(error_of(local), "bearer token is not a valid HTTP header value");
    auto remote = run(Variant::Remote, input(token));
    EXPECT_EQ(error_of(remote), "Mird presign request failed: invalid value for the HTTP header 'authorization'");
    EXPECT_TRUE(server_->requests().empty());
  }
}

TEST_F(PresignExchange, TimeOutsOfTheClient) {
  // The stand-in holds a part of its answer until the exchange has ended, so only the
  // client's total time-out can end the exchange, however slow the machine.
  testing::TempDir releases;
  int exchanges = 0;
  const auto error_with_held = [&](const char* held_part, std::chrono::milliseconds total) {
    const std::filesystem::path release = releases / ("release-" + std::to_string(++exchanges));
    auto client = http::Client::create({std::chrono::milliseconds(1000), total});
    if (!client.ok()) return "no client: " + client.error();
    const http::Client* own = client->get();
    json::Value held = answer(200, valid_reply());
    held[held_part] = {{"file", release.string()}};
    server_->reset(script({held}));
    // The client is passed in directly instead of the shared one, so these time-outs apply.
    const auto reply = exchange_remote(input(), [own] { return TevResult<const http::Client*>(own); });
    testing::write_text(release, "");
    return error_of(reply);
  };

  // The head is held: the request itself times out.
  const std::string late_head = error_with_held("hold", std::chrono::milliseconds(1500));
  EXPECT_TRUE(late_head.starts_with("Mird presign request failed: Operation timed out")) << late_head;

  // The head is sent as the request arrives and the body is held: the time-out ends the
  // reading of the body. That needs the head within the total time-out; a machine that
  // cannot bring it within five seconds times out the request itself, and then the
  // exchange is made once more with the hang bound as its total.
  const std::chrono::milliseconds totals[] = {std::chrono::seconds(5), testing::kHangBound};
  std::string stalled_body;
  for (const std::chrono::milliseconds total : totals) {
    stalled_body = error_with_held("stall", total);
    // A request-level failure means the head came too late, so the next, longer total is tried; a
    // read failure ends the loop.
    if (!stalled_body.starts_with("Mird presign request failed: ")) break;
  }
  EXPECT_TRUE(stalled_body.starts_with("failed to read Mird presign response: Operation timed out")) << stalled_body;
}

TEST_F(PresignExchange, ConcurrentPresigningsShareTheClient) {
  // No reply comes before all eight requests are in: presignings that the shared client
  // made one after another would never be answered.
  constexpr int kCallers = 8;
  // The server holds every reply until kCallers requests have arrived.
  testing::GatheringHttpServer gathering(kCallers, "200 OK", valid_reply());
  ExchangeInput in = input();
  in.origin = *Url::parse(gathering.origin());
  std::vector<std::thread> threads;
  // Atomic, because each caller thread counts its own success.
  std::atomic<int> succeeded = 0;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&] {
      if (run(Variant::Remote, in).ok()) ++succeeded;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(gathering.gathered());
  EXPECT_EQ(succeeded.load(), kCallers);
  EXPECT_EQ(gathering.requests(), static_cast<size_t>(kCallers));
}

TEST_F(PresignExchange, UnreachableServer) {
  ExchangeInput in = input();
  // Nothing listens on the chosen port, so the connection fails. Only the prefix is checked,
  // because the rest comes from the transport.
  in.origin = *Url::parse("http://127.0.0.1:" + std::to_string(testing::free_loopback_port()));
  auto reply = run(Variant::Remote, in);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().message().starts_with("Mird presign request failed: ")) << reply.error().message();
}

TEST(PresignTls, SelfSignedCertificateIsRefused) {
  PresignStandIn server(TEV_TEST_TOOLS_DIR, std::string(TEV_TEST_DATA_DIR) + "/presign");
  ExchangeInput in{*Url::parse(server.origin()), "0a1b2c", "ab-cd", "secret-token", "png", std::nullopt};
  auto reply = exchange_remote(in, shared_client());
  ASSERT_FALSE(reply.ok());
  const std::string message = reply.error().message();
  EXPECT_TRUE(message.starts_with("Mird presign request failed: SSL certificate problem")) << message;
  EXPECT_EQ(message.find("secret-token"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

// Two calls must return the same client pointer.
TEST(PresignClient, OneClientPerProcess) {
  auto first = presign_http_client();
  auto second = presign_http_client();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace tev::presign
