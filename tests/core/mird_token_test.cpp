/*
 * Tests the choice of an HTTP token from the CLI's authIdentity events, and the domain matcher it
 * relies on. identity() builds one event line and inserts the expiry raw, so tests can give it
 * negative or fractional numbers. kNow is passed in as the current time, so the expiry check needs
 * no clock.
 */
#include "core/mird_token.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

std::string identity(const std::string& resource, const std::string& user, const std::string& expires,
                     const std::string& domains, const std::string& token) {
  return R"({"tagName":"authIdentity","data":{"resource":")" + resource + R"(","userId":")" + user +
         R"(","expires":)" + expires + R"(,"authorizedDomains":")" + domains + R"(","token":")" + token + "\"}}";
}

constexpr uint64_t kNow = 1'700'000'000'000;

TEST(AuthorizedDomains, Table) {
  struct Case {
    const char* domains;
    const char* host;
    bool names;
  };
  // The domain list is split at commas, each entry is trimmed, and entries are compared
  // case-insensitively. A host matches an entry equal to it or ending in a dot plus that entry. A
  // name that only shares trailing letters, or that has a suffix added, does not match, and empty
  // entries match nothing.
  const Case cases[] = {
      {"example.com", "example.com", true},       {"example.com", "EXAMPLE.com", true},
      {"Example.COM", "example.com", true},       {"example.com", "api.example.com", true},
      {"example.com", "badexample.com", false},   {" a.org , example.com ", "x.example.com", true},
      {",,", "example.com", false},               {"", "example.com", false},
      {"example.com", "example.com.evil", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authorized_domains_name_host(c.domains, c.host), c.names) << c.domains << " / " << c.host;
  }
}

TEST(SelectHttpToken, Selection) {
  const std::string now_plus = std::to_string(kNow + 1);
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> expected;
    const char* error;  // nullptr when the call succeeds
  };
  // An identity counts only if its resource and user match, its expiry is an integer later than
  // now, the host is authorised and the token is non-empty. Identities that do not count give no
  // token and no error. Counting identities must all carry the same token, or the call fails as
  // ambiguous. Other tags are skipped, but any non-JSON line, including one nested too deep, fails
  // the call even after a match.
  const Case cases[] = {
      {"one counting line", identity("r1", "u1", now_plus, "h.example", "tok"), "tok", nullptr},
      {"wrong resource", identity("r2", "u1", now_plus, "h.example", "tok"), std::nullopt, nullptr},
      {"wrong user", identity("r1", "u2", now_plus, "h.example", "tok"), std::nullopt, nullptr},
      {"expires now", identity("r1", "u1", std::to_string(kNow), "h.example", "tok"), std::nullopt, nullptr},
      {"negative expiry", identity("r1", "u1", "-5", "h.example", "tok"), std::nullopt, nullptr},
      {"fractional expiry", identity("r1", "u1", now_plus + ".5", "h.example", "tok"), std::nullopt, nullptr},
      {"other domain", identity("r1", "u1", now_plus, "other.example", "tok"), std::nullopt, nullptr},
      {"empty token", identity("r1", "u1", now_plus, "h.example", ""), std::nullopt, nullptr},
      {"same token twice",
       identity("r1", "u1", now_plus, "h.example", "tok") + "\n" + identity("r1", "u1", now_plus, "example", "tok"),
       "tok", nullptr},
      {"different tokens",
       identity("r1", "u1", now_plus, "h.example", "tok") + "\n\n" + identity("r1", "u1", now_plus, "example", "t2"),
       std::nullopt, "VCS error: ambiguous Mird repository credentials; run tev auth login"},
      {"unrelated event is fine", "{\"tagName\":\"progress\",\"data\":{}}\n" + identity("r1", "u1", now_plus, "h.example", "tok"),
       "tok", nullptr},
      {"plain text line", "Listing identities...\n" + identity("r1", "u1", now_plus, "h.example", "tok"), std::nullopt,
       "VCS error: invalid Mird identity response"},
      {"empty output", "", std::nullopt, nullptr},
      {"nesting past the reader's limit", identity("r1", "u1", now_plus, "h.example", "tok") + "\n" +
                                              std::string(100000, '[') + std::string(100000, ']'),
       std::nullopt, "VCS error: invalid Mird identity response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto token = select_http_token(c.output, "r1", "u1", "h.example", kNow);
    if (c.error) {
      ASSERT_FALSE(token.ok());
      EXPECT_EQ(token.error().message(), c.error);
      // No error message may contain the token text.
      EXPECT_EQ(token.error().message().find("tok"), std::string::npos);
    } else {
      ASSERT_TRUE(token.ok()) << token.error().message();
      EXPECT_EQ(*token, c.expected);
    }
  }
}

}  // namespace
}  // namespace tev
