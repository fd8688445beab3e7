#ifndef TEV_CORE_URL_H
#define TEV_CORE_URL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tev {

// A URL parsed by the WHATWG URL rules, the subset the core needs: special schemes
// (http, https, ws, wss, ftp, file) with their default ports, host normalisation for
// special schemes (percent-decoding, ASCII lower case, Punycode for non-ASCII labels,
// the IPv4 number forms), IPv6 addresses in brackets for every scheme, opaque hosts and
// opaque paths for other schemes, dot-segment removal, percent-encoding of path, query,
// fragment and user information, and resolution of a relative reference against a base.
// Not covered: the Unicode mapping and normalisation step of international domain
// names (non-ASCII labels are only lower-cased in ASCII before Punycode) and the Windows
// drive-letter rules of "file".
class Url {
 public:
  // The error text is the parser's description, for example "invalid port number".
  static Result<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host (IPv6 in brackets); absent when the URL has none. An empty host
  // ("mird://") counts as none.
  std::optional<std::string> host() const;
  // The explicit port; a special scheme's default port is stored as none.
  std::optional<uint16_t> port() const { return port_; }
  std::optional<uint16_t> port_or_known_default() const;
  std::string path() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_; }

  std::string serialize() const;

  bool operator==(const Url& other) const { return serialize() == other.serialize(); }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme, absent for other schemes and "file".
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);

// The text with the user information ("user:password@") of its authority removed, so a
// URL can be shown in a message or log event; other text is returned unchanged.
std::string without_userinfo(std::string_view url_text);

}  // namespace tev

#endif  // TEV_CORE_URL_H
