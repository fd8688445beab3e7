// The pure pieces of presigning: content types, id and address texts, the request body,
// the reply decoder, the status texts, the presigned URL check and the result JSON.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/http_client.h"
#include "core/http_status.h"
#include "core/once_cell.h"
#include "core/presign_exchange.h"
#include "core/presign_json.h"
#include "core/presign_mime.h"
#include "core/presign_url.h"

namespace tev::presign {
namespace {

// Extensions match without regard to case. usd and usda share one type, and spz maps to
// application/octet-stream.
TEST(PresignMime, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"md", "text/markdown"},      {"txt", "text/plain"},
      {"png", "image/png"},         {"JPG", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"JpEg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"svg", "image/svg+xml"},     {"gltf", "model/gltf+json"},
      {"glb", "model/gltf-binary"}, {"usd", "model/usd"},
      {"usda", "model/usd"},        {"usdc", "model/usd-binary"},
      {"USDZ", "model/usd+zip"},    {"obj", "model/obj"},
      {"fbx", "model/fbx"},         {"onnx", "model/onnx"},
      {"spz", "application/octet-stream"},
      {"json", "application/json"}, {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},         {"mov", "video/quicktime"},
      {"webm", "video/webm"},       {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"ogg", "audio/ogg"},
  };
  for (const auto& [format, type] : cases) {
    EXPECT_EQ(format_to_mime_type(format), std::optional<std::string_view>(type)) << format;
  }
  // Only an exact extension matches. An empty text, a leading dot, surrounding spaces, an unlisted
  // format, or extra bytes in front of letters all give nullopt.
  for (const char* format : {"", ".png", " png", "png ", "tiff", "mpeg", "\xE2\x84\xAA" "tx"}) {
    EXPECT_EQ(format_to_mime_type(format), std::nullopt) << format;
  }
}

TEST(PresignTexts, RepositoryIdAndAddress) {
  // The length argument is needed because the leading zero byte would otherwise end the C string
  // and lose every byte. Each byte becomes two lowercase hex digits.
  EXPECT_EQ(format_mird_repository_id(std::string("\x00\xAB\x10", 3)), "00ab10");
  EXPECT_EQ(format_mird_repository_id(""), "");
  // The two parts are hex-encoded separately and joined with a hyphen.
  EXPECT_EQ(format_mird_address(std::string("\xDE\xAD", 2), std::string("\x00\xFF", 2)), "dead-00ff");
  EXPECT_EQ(request_path("r1", "a-b"), "/v1/repository/r1/content/a-b/presign");
  EXPECT_EQ(presigned_path("r1", "a-b"), "/v1/presigned/r1/a-b");
}

// request_url joins the path onto the origin with exactly one slash, whether or not the origin
// ends in one.
TEST(PresignTexts, RequestUrlIgnoresTrailingSlashOfOrigin) {
  for (const char* origin : {"http://127.0.0.1:41339", "http://127.0.0.1:41339/"}) {
    auto base = Url::parse(origin);
    ASSERT_TRUE(base.ok());
    auto url = request_url(*base, "0a1b", "ff-00");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->serialize(), "http://127.0.0.1:41339/v1/repository/0a1b/content/ff-00/presign");
  }
  auto https = Url::parse("https://mird.example");
  auto url = request_url(*https, "a b", "c");
  ASSERT_TRUE(url.ok());
  // Path segments are percent-encoded, so "a b" becomes "a%20b".
  EXPECT_EQ(url->serialize(), "https://mird.example/v1/repository/a%20b/content/c/presign");
}

// Only the fields given are written, ttl_seconds before content_type. A zero TTL is still written,
// and the largest uint64 is written in full without overflow.
TEST(PresignTexts, RequestBody) {
  EXPECT_EQ(request_body(std::nullopt, std::nullopt), "{}");
  EXPECT_EQ(request_body(0, std::nullopt), "{\"ttl_seconds\":0}");
  EXPECT_EQ(request_body(std::nullopt, "image/png"), "{\"content_type\":\"image/png\"}");
  EXPECT_EQ(request_body(18446744073709551615ULL, "model/usd+zip"),
            "{\"ttl_seconds\":18446744073709551615,\"content_type\":\"model/usd+zip\"}");
}

TEST(PresignTexts, ResultJson) {
  PresignedRepresentation presigned{"http://h:1/v1/presigned/r/a?token=t\"", 18446744073709551615ULL,
                                    "rev\n", "r", "a", "k\xC3\xA9", "png"};
  // Quotes and newlines inside strings are escaped, UTF-8 bytes pass through unchanged, and
  // expires_at is written as a bare unsigned number. The keys always come in this order.
  EXPECT_EQ(to_json(presigned),
            "{\"url\":\"http://h:1/v1/presigned/r/a?token=t\\\"\",\"expires_at\":18446744073709551615,"
            "\"revision\":\"rev\\n\",\"repository_id\":\"r\",\"address\":\"a\",\"representation\":\"k\xC3\xA9\","
            "\"format\":\"png\"}");
}

// The decoder's expected outcome for one body; expires_at is checked only when decoding must
// succeed.
struct ReplyCase {
  const char* body;
  const char* suffix_or_error;  // the suffix, or "!" and the reader's text
  uint64_t expires_at = 0;
};

TEST(PresignReply, DecoderTable) {
  const ReplyCase cases[] = {
      {R"({"url_suffix":"/s","expires_at":5})", "/s", 5},
      {R"( {"expires_at":7,"url_suffix":"/t"} )", "/t", 7},
      {R"({"url_suffix":"/s","x":{"a":[1,{"b":null}]},"y":[true],"expires_at":18446744073709551615})", "/s",
       18446744073709551615ULL},
      {R"(["/p",9])", "/p", 9},
      {"", "!EOF while parsing a value at line 1 column 0"},
      {"   \n", "!EOF while parsing a value at line 2 column 0"},
      {R"("x")", "!invalid type: string \"x\", expected struct MirdPresignResponse at line 1 column 3"},
      {"null", "!invalid type: null, expected struct MirdPresignResponse at line 1 column 4"},
      {R"({"url_suffix":"/s"})", "!missing field `expires_at` at line 1 column 19"},
      {R"({"url_suffix":"/s","expires_at":-1})", "!invalid value: integer `-1`, expected u64 at line 1 column 34"},
      {R"({"url_suffix":"/s","expires_at":1.5})",
       "!invalid type: floating point `1.5`, expected u64 at line 1 column 35"},
      {R"({"url_suffix":"/s","expires_at":"5"})", "!invalid type: string \"5\", expected u64 at line 1 column 35"},
      {R"({"url_suffix":"/s","url_suffix":"/t","expires_at":1})",
       "!duplicate field `url_suffix` at line 1 column 31"},
      {R"({"url_suffix":1,"expires_at":1})", "!invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"url_suffix":"/s","expires_at":1} {})", "!trailing characters at line 1 column 36"},
      {R"(["/p"])", "!invalid length 1, expected struct MirdPresignResponse with 2 elements at line 1 column 6"},
      {R"(["/p",1,2])", "!trailing characters at line 1 column 9"},
  };
  for (const ReplyCase& c : cases) {
    auto reply = read_response(c.body);
    const std::string expected = c.suffix_or_error;
    // A leading '!' marks an expected failure, and the rest of the text is that failure exactly.
    if (expected.starts_with('!')) {
      ASSERT_FALSE(reply.ok()) << c.body;
      EXPECT_EQ(reply.error().text(), expected.substr(1)) << c.body;
    } else {
      // The streamed operands are evaluated only when the assertion fails, so error() is never
      // read from a successful reply.
      ASSERT_TRUE(reply.ok()) << c.body << ": " << reply.error().text();
      EXPECT_EQ(reply->url_suffix, expected) << c.body;
      EXPECT_EQ(reply->expires_at, c.expires_at) << c.body;
    }
  }
}

struct StatusCase {
  uint16_t status;
  const char* body;
  const char* local;
  const char* remote;
};

// Only the Local variant turns 404, 403 and 401 into advice. A 404 whose body holds "not enabled"
// in lowercase gives the disabled text; any other 404, empty bodies included, gives the
// unavailable text. Every other status, and every Remote reply, uses "Mird presign failed with
// HTTP", then the code and reason phrase, then the body trimmed at both ends. Even 204 and 302 get
// such a message.
TEST(PresignReply, StatusTexts) {
  constexpr const char* kDisabled =
      "Mird presigned URLs are disabled; configure server.http.presigned_url_hmac_key and restart Mird";
  constexpr const char* kUnavailable =
      "representation content is not available in the Mird remote; push the pinned revision before presigning";
  const StatusCase cases[] = {
      {404, "presigning is not enabled on this server", kDisabled,
       "Mird presign failed with HTTP 404 Not Found: presigning is not enabled on this server"},
      {404, "not enabled\n", kDisabled, "Mird presign failed with HTTP 404 Not Found: not enabled"},
      {404, "Not Enabled", kUnavailable, "Mird presign failed with HTTP 404 Not Found: Not Enabled"},
      {404, "", kUnavailable, "Mird presign failed with HTTP 404 Not Found: "},
      {403, "anything", "Mird denied permission to presign this repository representation",
       "Mird presign failed with HTTP 403 Forbidden: anything"},
      {401, "who?", "Mird requires an authenticated repository identity; run tev auth login and retry",
       "Mird presign failed with HTTP 401 Unauthorized: who?"},
      {302, " moved \r\n", "Mird presign failed with HTTP 302 Found: moved",
       "Mird presign failed with HTTP 302 Found: moved"},
      {500, "\xE2\x80\x83 boom \xC2\xA0", "Mird presign failed with HTTP 500 Internal Server Error: boom",
       "Mird presign failed with HTTP 500 Internal Server Error: boom"},
      {599, "  \n word \n\n", "Mird presign failed with HTTP 599 <unknown status code>: word",
       "Mird presign failed with HTTP 599 <unknown status code>: word"},
      {502, "bad \xFF\xFE bytes", "Mird presign failed with HTTP 502 Bad Gateway: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes",
       "Mird presign failed with HTTP 502 Bad Gateway: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {204, "", "Mird presign failed with HTTP 204 No Content: ", "Mird presign failed with HTTP 204 No Content: "},
      {413, "", "Mird presign failed with HTTP 413 Content Too Large: ",
       "Mird presign failed with HTTP 413 Content Too Large: "},
      {418, "", "Mird presign failed with HTTP 418 <unknown status code>: ",
       "Mird presign failed with HTTP 418 <unknown status code>: "},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(status_error(Variant::Local, c.status, c.body).message(), c.local) << c.status << " " << c.body;
    EXPECT_EQ(status_error(Variant::Remote, c.status, c.body).message(), c.remote) << c.status << " " << c.body;
  }
}

TEST(HttpStatus, ReasonPhrases) {
  // 413 and 422 use their newer names.
  EXPECT_EQ(http_status::reason_phrase(200), "OK");
  EXPECT_EQ(http_status::reason_phrase(308), "Permanent Redirect");
  EXPECT_EQ(http_status::reason_phrase(422), "Unprocessable Content");
  EXPECT_EQ(http_status::reason_phrase(511), "Network Authentication Required");
  // Codes that have no phrase in the table give nullopt, which status_error shows as "<unknown
  // status code>".
  for (uint16_t code : {0, 99, 306, 418, 499, 509, 599, 999}) EXPECT_EQ(http_status::reason_phrase(code), std::nullopt);
}

struct UrlCase {
  const char* suffix;
  const char* result;  // the URL, or "!" and the error text
};

// A suffix that is empty, lacks a leading slash, starts with "//" or is an absolute URL fails
// before parsing and gets the unexpected-path text. Otherwise it is resolved against the origin,
// with dot segments removed. The result must keep the origin, match the expected path exactly, and
// carry exactly one token parameter with a non-empty value; empty pairs and a percent-encoded name
// are accepted, and a fragment is kept.
TEST(PresignUrl, ValidationTable) {
  constexpr const char* kPath = "/v1/presigned/r1/a-b";
  constexpr const char* kUnexpected = "!Mird returned an unexpected presigned URL path";
  constexpr const char* kCross = "!Mird returned a cross-origin or malformed presigned URL";
  const UrlCase cases[] = {
      {"/v1/presigned/r1/a-b?token=abc", "http://127.0.0.1:41339/v1/presigned/r1/a-b?token=abc"},
      {"/v1/presigned/r1/a-b?token=abc#part", "http://127.0.0.1:41339/v1/presigned/r1/a-b?token=abc#part"},
      {"/v1/x/../presigned/./r1/a-b?token=t", "http://127.0.0.1:41339/v1/presigned/r1/a-b?token=t"},
      {"/v1/presigned/r1/a-b?&token=t&", "http://127.0.0.1:41339/v1/presigned/r1/a-b?&token=t&"},
      {"/v1/presigned/r1/a-b?to%6Ben=t", "http://127.0.0.1:41339/v1/presigned/r1/a-b?to%6Ben=t"},
      {"", kUnexpected},
      {"v1/presigned/r1/a-b?token=t", kUnexpected},
      {"//evil.example/v1/presigned/r1/a-b?token=t", kUnexpected},
      {"http://127.0.0.1:41339/v1/presigned/r1/a-b?token=t", kUnexpected},
      {"/", kCross},
      {"/\\evil.example/v1/presigned/r1/a-b?token=t", kCross},
      {"/v1/presigned/r1/other?token=t", kCross},
      {"/v1/presigned/r1/a-b/?token=t", kCross},
      {"/v1/presigned/r1/a-b", kCross},
      {"/v1/presigned/r1/a-b?", kCross},
      {"/v1/presigned/r1/a-b?token=", kCross},
      {"/v1/presigned/r1/a-b?token", kCross},
      {"/v1/presigned/r1/a-b?TOKEN=t", kCross},
      {"/v1/presigned/r1/a-b?token=t&x=1", kCross},
      {"/v1/presigned/r1/a-b?token=t&token=u", kCross},
      {"/\\[::1", "!invalid Mird presigned URL: invalid IPv6 address"},
  };
  auto origin = Url::parse("http://127.0.0.1:41339");
  ASSERT_TRUE(origin.ok());
  for (const UrlCase& c : cases) {
    auto url = validate_presigned_url(*origin, c.suffix, kPath);
    const std::string expected = c.result;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(url.ok()) << c.suffix;
      EXPECT_EQ(url.error().message(), expected.substr(1)) << c.suffix;
    } else {
      ASSERT_TRUE(url.ok()) << c.suffix << ": " << url.error().message();
      EXPECT_EQ(url->serialize(), expected) << c.suffix;
    }
  }
}

TEST(PresignUrl, DefaultPortCountsAsWritten) {
  auto origin = Url::parse("https://mird.example");
  // A result on the scheme's default port matches an origin that has no port written, and
  // serializing it drops the port.
  auto url = validate_presigned_url(*origin, "/p?token=t", "/p");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->serialize(), "https://mird.example/p?token=t");
}

TEST(HttpHeader, ValueCharacters) {
  // Visible ASCII, spaces, tabs and bytes from 0x80 up are accepted.
  EXPECT_TRUE(http::is_valid_header_value("Bearer abc.DEF-_~+/="));
  EXPECT_TRUE(http::is_valid_header_value("Bearer a\tb c"));
  EXPECT_TRUE(http::is_valid_header_value("Bearer \x80\xFF"));
  for (const char* bad : {"Bearer a\nb", "Bearer a\rb", "Bearer a\x7F", "Bearer \x01", "Bearer a\r\nX-Evil: 1"}) {
    EXPECT_FALSE(http::is_valid_header_value(bad)) << bad;
  }
  // The explicit length keeps the NUL and the byte after it in the value.
  EXPECT_FALSE(http::is_valid_header_value(std::string("Bearer a\0b", 10)));
}

// The cells are static, as every cell of the core is: a cell never destroys what it made,
// so one on the stack would drop it when the test ends, and the leak checker report it.
TEST(OnceCell, FailureIsKeptAndNeverRetried) {
  static OnceCell<int> cell;
  std::atomic<int> attempts = 0;
  // make always fails and counts its calls atomically, because whichever thread wins the race runs
  // it.
  auto make = [&]() -> Result<std::unique_ptr<int>, std::string> {
    ++attempts;
    return fail(std::string("no luck"));
  };
  std::vector<std::thread> threads;
  std::vector<std::string> errors(8);
  for (size_t i = 0; i < errors.size(); ++i) {
    // errors is sized before any thread starts and each thread writes only its own slot, so no
    // writes share memory.
    threads.emplace_back([&, i] { errors[i] = cell.get(make).error(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(attempts.load(), 1);
  for (const auto& e : errors) EXPECT_EQ(e, "no luck");
}

// Running out of memory while making the value is no failure to keep: the next caller
// makes it.
TEST(OnceCell, AMakeThatThrowsIsMadeAgainByTheNextCaller) {
  static OnceCell<int> cell;
  int attempts = 0;
  auto make = [&]() -> Result<std::unique_ptr<int>, std::string> {
    // The exception passes out of get and leaves the cell empty, so the second call runs make and
    // stores 2.
    if (++attempts == 1) throw std::bad_alloc();
    return std::make_unique<int>(attempts);
  };
  EXPECT_THROW(cell.get(make), std::bad_alloc);
  auto made = cell.get(make);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(**made, 2);
  // The stored value is returned again without a new call to make; otherwise the result would be
  // 3.
  EXPECT_EQ(**cell.get(make), 2);
}

TEST(OnceCell, ValueIsMadeOnce) {
  static OnceCell<int> cell;
  int made = 0;
  auto make = [&]() -> Result<std::unique_ptr<int>, std::string> {
    ++made;
    return std::make_unique<int>(7);
  };
  auto first = cell.get(make);
  auto second = cell.get(make);
  ASSERT_TRUE(first.ok());
  // Both results point at the same value, made once.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(**first, 7);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace tev::presign
