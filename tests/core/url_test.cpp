#include "core/url.h"

#include <gtest/gtest.h>

#include "core/url_host.h"

namespace tev {
namespace {

struct ParseCase {
  const char* base;  // nullptr for none
  const char* input;
  const char* expected;  // the serialisation, or the error text after "!"
};

TEST(UrlParse, Table) {
  const ParseCase cases[] = {
      {nullptr, "http://EXAMPLE.com", "http://example.com/"},
      {nullptr, "HtTP://h:80/a", "http://h/a"},
      {nullptr, "https://h:443", "https://h/"},
      {nullptr, "https://h:8443/", "https://h:8443/"},
      {nullptr, "http://h:00080/", "http://h/"},
      {nullptr, "ftp://h:21/", "ftp://h/"},
      {nullptr, "wss://h:443/x", "wss://h/x"},
      {nullptr, "http:h", "http://h/"},
      {nullptr, "  http://h/ \n", "http://h/"},
      {nullptr, "ht\ttp://h\n/a", "http://h/a"},
      {nullptr, "http://0x7f.1/", "http://127.0.0.1/"},
      {nullptr, "http://2130706433/", "http://127.0.0.1/"},
      {nullptr, "http://0177.0.0.1/", "http://127.0.0.1/"},
      {nullptr, "http://127.0.0.1./", "http://127.0.0.1/"},
      {nullptr, "http://0x/", "http://0.0.0.0/"},
      {nullptr, "http://256.0.0.1/", "!invalid IPv4 address"},
      {nullptr, "http://1.2.3.4.5/", "!invalid IPv4 address"},
      {nullptr, "http://4294967296/", "!invalid IPv4 address"},
      {nullptr, "http://1.09/", "!invalid IPv4 address"},
      {nullptr, "http://1.2.3.a/", "http://1.2.3.a/"},
      {nullptr, "http://[::1]:8080/", "http://[::1]:8080/"},
      {nullptr, "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {nullptr, "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {nullptr, "http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]/"},
      {nullptr, "http://[::FFFF:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {nullptr, "http://[1::2::3]/", "!invalid IPv6 address"},
      {nullptr, "http://[::1/", "!invalid IPv6 address"},
      {nullptr, "http://[1:2:3:4:5:6:7:8:9]/", "!invalid IPv6 address"},
      {nullptr, "mird://[::1]:41337", "mird://[::1]:41337"},
      {nullptr, "mird://Host.Example:41337/p", "mird://Host.Example:41337/p"},
      {nullptr, "grpcs://h:443", "grpcs://h:443"},
      {nullptr, "mird:h", "mird:h"},
      {nullptr, "mird://", "mird://"},
      {nullptr, "mird://h/a/../b", "mird://h/b"},
      {nullptr, "mird://h a/", "!invalid domain character"},
      {nullptr, "http://h:99999/", "!invalid port number"},
      {nullptr, "http://h:8a/", "!invalid port number"},
      {nullptr, "http://", "!empty host"},
      {nullptr, "http://u@/", "!empty host"},
      {nullptr, "http://user:pass@h/", "http://user:pass@h/"},
      {nullptr, "http://a@b@c/", "http://a%40b@c/"},
      {nullptr, "http://:@h/", "http://h/"},
      {nullptr, "http://h/a/./b/../c", "http://h/a/c"},
      {nullptr, "http://h/a/%2e%2E/c", "http://h/c"},
      {nullptr, "http://h/a/..", "http://h/"},
      {nullptr, "http://h/a b?c d'#e f", "http://h/a%20b?c%20d%27#e%20f"},
      {nullptr, "mird://h/?c'", "mird://h/?c'"},
      {nullptr, "http://h\\a\\b", "http://h/a/b"},
      {nullptr, "http://ex ample.com/", "!invalid domain character"},
      {nullptr, "http://%41.com/", "http://a.com/"},
      {nullptr, "http://b\xC3\xBC" "cher.de/", "http://xn--bcher-kva.de/"},
      {nullptr, "http://M\xC3\xBC" "nchen.DE", "http://xn--mnchen-3ya.de/"},
      {nullptr, "http://h/\xC3\xA9", "http://h/%C3%A9"},
      {nullptr, "file:///tmp/x", "file:///tmp/x"},
      {nullptr, "x", "!relative URL without a base"},
      {nullptr, "", "!relative URL without a base"},
      {"http://127.0.0.1:41339", "/v1/presigned/r/a?token=t", "http://127.0.0.1:41339/v1/presigned/r/a?token=t"},
      {"http://127.0.0.1:41339/", "/v1/x y", "http://127.0.0.1:41339/v1/x%20y"},
      {"http://h/a/b", "c", "http://h/a/c"},
      {"http://h/a/b", "../c", "http://h/c"},
      {"http://h/a/b", "?q", "http://h/a/b?q"},
      {"http://h/a/b?x", "#f", "http://h/a/b?x#f"},
      {"http://h/a/b", "//other/x", "http://other/x"},
      {"file:///a/b?x", "c", "file:///a/c"},
      {"file:///a/b?x", "?q", "file:///a/b?q"},
      {"file:///a/b?x", "#f", "file:///a/b?x#f"},
      {"file:///a/b?x", "", "file:///a/b?x"},
      {"http://h/a/b", "/\\evil.com/x", "http://evil.com/x"},
      {"http://h/a/b", "https:x", "https://x/"},
      {"http://h/a/b", "http:x", "http://h/a/x"},
      {"mird:opaque", "x", "!relative URL with a cannot-be-a-base base"},
      {"mird:opaque", "#f", "mird:opaque#f"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.base ? c.base : "") + " | " + c.input);
    std::optional<Url> base;
    if (c.base) {
      auto parsed = Url::parse(c.base);
      ASSERT_TRUE(parsed.ok());
      base = *parsed;
    }
    auto url = Url::parse(c.input, base ? &*base : nullptr);
    const std::string expected = c.expected;
    if (expected.starts_with("!")) {
      ASSERT_FALSE(url.ok()) << url->serialize();
      EXPECT_EQ(url.error(), expected.substr(1));
    } else {
      ASSERT_TRUE(url.ok()) << url.error();
      EXPECT_EQ(url->serialize(), expected);
    }
  }
}

TEST(UrlParse, Components) {
  auto url = Url::parse("HTTPS://User:Pw@Example.COM:8443/a/b?q=1#frag");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "User");
  EXPECT_EQ(url->password(), "Pw");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");

  auto plain = Url::parse("http://h");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->port_or_known_default(), 80);
  EXPECT_EQ(plain->path(), "/");
  EXPECT_EQ(plain->query(), std::nullopt);

  auto empty_query = Url::parse("http://h/?#");
  ASSERT_TRUE(empty_query.ok());
  EXPECT_EQ(empty_query->query(), "");
  EXPECT_EQ(empty_query->fragment(), "");

  auto opaque = Url::parse("mird:h");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->host(), std::nullopt);
  auto no_host = Url::parse("mird://");
  ASSERT_TRUE(no_host.ok());
  EXPECT_EQ(no_host->host(), std::nullopt);
  auto v6 = Url::parse("mird://[::1]:41337");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->port(), 41337);
}

TEST(UrlHost, PunycodeSamples) {
  // RFC 3492 sample (L): "3<nen>B<gumi><kinpachi><sensei>" with ASCII lower-cased.
  const std::u32string label = U"3\u5E74b\u7D44\u91D1\u516B\u5148\u751F";
  auto encoded = url_host::punycode_encode(label);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(*encoded, "3b-ww4c5e180e575a65lsy2b");
  EXPECT_EQ(*url_host::punycode_encode(U"\u00FC"), "tda");
}

}  // namespace
}  // namespace tev

namespace tev {
namespace {

TEST(WithoutUserinfo, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"mird://user:pw@h:1/p?q#f", "mird://h:1/p?q#f"},
      {"https://a@b@c/x@y", "https://c/x@y"},
      {"mird://h/path@x", "mird://h/path@x"},
      {"no scheme@host", "no scheme@host"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(without_userinfo(input), expected) << input;
}

}  // namespace
}  // namespace tev
