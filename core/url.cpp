/*
 * Parses URL text into the scheme, user information, host, port, path segments, query and fragment
 * of a Url, and serialises those parts back into text. Url::parse builds a UrlParser: its
 * constructor trims and cleans the input, and run() walks a state machine byte by byte, gathering
 * each part in a shared buffer before moving it into the Url it is building. Host text goes to
 * url_host::parse. An optional base URL supplies the scheme, authority, path and query for
 * relative references. Percent-encoding uses encode sets in which each wider set extends a
 * narrower one.
 */
#include "core/url.h"

#include "core/url_host.h"

namespace tev {
namespace {

// Returned by at() past the end of the input. The current state processes it once, or again after
// a reprocess, before the loop stops.
constexpr int kEof = -1;

// Each set here includes the one it names in in_set: SpecialQuery and Path extend Query, and
// Userinfo extends Path.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 or above 0x7E are in every set, which covers every byte of a multi-byte UTF-8
// sequence. A printable ASCII byte is in a set only when listed for it or for a narrower set it
// recurses into. For example, '{' is outside Query but inside Path and Userinfo.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// Appends the byte unchanged, or '%' and two upper-case hex digits when it is in the set. For
// example, byte 0xE9 becomes "%E9", and ' ' under the Path set becomes "%20".
void append_encoded(std::string& out, char ch, EncodeSet set) {
  const auto c = static_cast<unsigned char>(ch);
  if (!in_set(c, set)) {
    out += ch;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Compares bytes after ASCII lower-casing, so that percent-encoded dots match in either case.
bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A path segment also counts as "." or ".." when its dots are percent-encoded in either case, so
// "%2E%2e" is removed just like "..".
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Special schemes make backslash act as '/', send their hosts through domain and IPv4 parsing, and
// reject an empty host.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

}  // namespace

// "file" is special but has no port, so it falls through to none.
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string without_userinfo(std::string_view url_text) {
  const size_t scheme_end = url_text.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url_text);
  const size_t authority = scheme_end + 3;
  const size_t authority_end = url_text.find_first_of("/?#", authority);
  const std::string_view authority_text = url_text.substr(authority, authority_end - authority);
  const size_t at = authority_text.rfind('@');
  if (at == std::string_view::npos) return std::string(url_text);
  std::string out(url_text.substr(0, authority));
  out += url_text.substr(authority + at + 1);
  return out;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::string> Url::host() const {
  if (!host_ || host_->empty()) return std::nullopt;
  return host_;
}

// The parser stores a port equal to the default as none, so this fills the default back in.
std::optional<uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port_for_scheme(scheme_);
}

// An opaque path is one stored string, returned as is. Otherwise each segment gets a leading '/',
// so segments {"a", ""} give "/a/" and no segments give "".
std::string Url::path() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_.front();
  std::string out;
  for (const std::string& segment : path_) out += "/" + segment;
  return out;
}

std::string Url::serialize() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_.front().empty()) {
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

// The WHATWG basic URL parser without state override, one state per label.
class UrlParser {
 public:
  // Skips leading and trailing bytes up to 0x20 (C0 controls and space), then drops every tab, LF
  // and CR anywhere in what remains. Only the base pointer is stored, so the base must stay valid
  // until run() returns.
  UrlParser(std::string_view input, const Url* base) : base_(base) {
    size_t begin = 0;
    size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    for (char c : input.substr(begin, end - begin)) {
      if (c != '\t' && c != '\n' && c != '\r') input_ += c;
    }
  }

  // Each pass reads the byte at p, or kEof, and lets the current state consume it. A state that
  // sets reprocess hands the same byte to its successor without advancing. The loop ends once a
  // state has handled kEof without asking for reprocess. The buffer holds the text of the part
  // being read, and the three flags track '@' and ':' in the authority and brackets in the host.
  // run() moves url_ out, so each parser runs once.
  Result<Url, std::string> run() {
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    uint32_t port_value = 0;
    size_t p = 0;

    while (true) {
      const int c = at(p);
      bool reprocess = false;
      switch (state) {
        case State::SchemeStart:
          if (is_ascii_alpha(c)) {
            buffer += ascii_lower(c);
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            reprocess = true;
          }
          break;

        // On ':' the buffer becomes the scheme, and the next state depends on it. "file" always
        // goes to File. A special scheme equal to the base's may be relative, as in "http:foo".
        // Other special schemes expect an authority. A non-special scheme followed by '/' may have
        // one, and anything else is an opaque path such as "mailto:x".
        case State::Scheme:
          if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += ascii_lower(c);
          } else if (c == ':') {
            url_.scheme_ = std::move(buffer);
            buffer.clear();
            if (url_.scheme_ == "file") {
              state = State::File;
            } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
              state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
              state = State::PathOrAuthority;
              // Skips the '/' just checked, so PathOrAuthority sees the character after it.
              ++p;
            } else {
              url_.opaque_path_ = true;
              url_.path_ = {""};
              state = State::OpaquePath;
            }
          } else {
            // A byte that cannot appear in a scheme means the text had no scheme. The scheme is
            // discarded and parsing restarts at byte 0 in NoScheme, and continue skips the
            // increment at the end of the loop.
            buffer.clear();
            url_.scheme_.clear();
            state = State::NoScheme;
            p = 0;
            continue;
          }
          break;

        // Relative input needs a base. Against a base with an opaque path, only a fragment-only
        // reference such as "#x" works: it copies the base's scheme, path and query, then reads
        // the fragment.
        case State::NoScheme:
          if (base_ == nullptr) return fail(std::string("relative URL without a base"));
          if (base_->opaque_path_ && c != '#') {
            return fail(std::string("relative URL with a cannot-be-a-base base"));
          }
          if (base_->opaque_path_) {
            url_.scheme_ = base_->scheme_;
            url_.path_ = base_->path_;
            url_.opaque_path_ = true;
            url_.query_ = base_->query_;
            url_.fragment_ = "";
            state = State::Fragment;
          } else {
            state = base_->scheme_ == "file" ? State::File : State::Relative;
            reprocess = true;
          }
          break;

        // A "//" starts a new authority: ++p skips the first slash and the loop increment skips
        // the second. Anything else is resolved against the base as a relative reference.
        case State::SpecialRelativeOrAuthority:
          if (c == '/' && at(p + 1) == '/') {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::Relative;
            reprocess = true;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            reprocess = true;
          }
          break;

        // The scheme always comes from the base. A leading slash, or a backslash for special
        // schemes, leaves RelativeSlash to decide about the authority. Any other input keeps the
        // base's authority and continues from its path.
        case State::Relative:
          url_.scheme_ = base_->scheme_;
          if (c == '/' || (special() && c == '\\')) {
            state = State::RelativeSlash;
          } else {
            copy_authority_from_base();
            continue_from_base_path(c, state, reprocess);
          }
          break;

        // A second slash starts a new authority, and special schemes accept any mix of '/' and
        // '\\'. A single slash means an absolute path on the base's authority.
        case State::RelativeSlash:
          if (special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::Authority;
          } else {
            copy_authority_from_base();
            state = State::Path;
            reprocess = true;
          }
          break;

        // When the "//" is missing, the byte is reprocessed, so "http:example.com" still gets
        // example.com as its host.
        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(p + 1) == '/') {
            ++p;
          } else {
            reprocess = true;
          }
          break;

        // Any number of '/' and '\\' is skipped before the authority.
        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            reprocess = true;
          }
          break;

        // On '@', the buffered text becomes user information: the first ':' separates username
        // from password, and everything else is encoded with the Userinfo set. A later '@' keeps
        // the earlier one as "%40" ('%' itself is not encoded), so "a@b@host" gives the username
        // "a%40b". When the authority ends, p moves back over the buffered bytes so Host reads
        // them again. An '@' followed by nothing fails.
        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer = "%40" + buffer;
            at_sign_seen = true;
            for (char ch : buffer) {
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url_.password_ : url_.username_, ch, EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (ends_authority(c)) {
            if (at_sign_seen && buffer.empty()) return fail(std::string("empty host"));
            p -= buffer.size();
            buffer.clear();
            state = State::Host;
            reprocess = true;
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        // A ':' outside brackets ends the host and starts the port, so the colons inside "[::1]"
        // stay in the buffer. The special flag makes url_host::parse choose domain or opaque-host
        // parsing. An empty host before ':' always fails. At the end of the authority, an empty
        // host fails for special schemes and is stored as "" otherwise.
        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail(std::string("empty host"));
            auto host = url_host::parse(buffer, special());
            if (!host) return std::move(host).take_failure();
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::Port;
          } else if (ends_authority(c)) {
            if (special() && buffer.empty()) return fail(std::string("empty host"));
            auto host = buffer.empty() ? Result<std::string, std::string>(std::string())
                                       : url_host::parse(buffer, special());
            if (!host) return std::move(host).take_failure();
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::PathStart;
            reprocess = true;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;

        case State::Port:
          if (is_ascii_digit(c)) {
            port_value = port_value * 10 + static_cast<uint32_t>(c - '0');
            if (port_value > 65535) return fail(std::string("invalid port number"));
            buffer += static_cast<char>(c);
          } else if (ends_authority(c)) {
            if (!buffer.empty()) {
              const auto port = static_cast<uint16_t>(port_value);
              if (default_port_for_scheme(url_.scheme_) == port) {
                url_.port_.reset();
              } else {
                url_.port_ = port;
              }
              buffer.clear();
            }
            state = State::PathStart;
            reprocess = true;
          } else {
            return fail(std::string("invalid port number"));
          }
          break;

        // A file URL always starts with an empty host. Without a leading slash, a file base
        // supplies the host, path and query as for a relative reference. Otherwise the input is
        // read as a path.
        case State::File:
          url_.scheme_ = "file";
          url_.host_ = "";
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            continue_from_base_path(c, state, reprocess);
          } else {
            state = State::Path;
            reprocess = true;
          }
          break;

        // A second slash leads to a host. A single slash keeps the host of a file base.
        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            if (base_ != nullptr && base_->scheme_ == "file") url_.host_ = base_->host_;
            state = State::Path;
            reprocess = true;
          }
          break;

        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            if (!buffer.empty()) {
              auto host = url_host::parse(buffer, true);
              if (!host) return std::move(host).take_failure();
              url_.host_ = *host == "localhost" ? std::string() : std::move(*host);
              buffer.clear();
            } else {
              url_.host_ = "";
            }
            state = State::PathStart;
            reprocess = true;
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        // Special URLs always get a path: one leading slash or backslash is consumed, and any
        // other byte starts the first segment. For other URLs, a '?' or '#' right after the
        // authority starts the query or fragment, and end of input leaves the path empty.
        case State::PathStart:
          if (special()) {
            state = State::Path;
            if (c != '/' && c != '\\') reprocess = true;
          } else if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') reprocess = true;
          }
          break;

        // Bytes are percent-encoded with the Path set as they are buffered, so a "%2e" seen by
        // is_double_dot was written that way in the input. At a separator, ".." removes the last
        // segment and "." adds nothing. Both add an empty segment when the path ends there. For
        // example, "/a/b/../c" gives {"a", "c"}, and "/a/b/.." gives {"a", ""}, serialised as
        // "/a/".
        case State::Path:
          if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (special() && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) url_.path_.emplace_back();
            } else if (is_single_dot(buffer)) {
              if (!slash) url_.path_.emplace_back();
            } else {
              url_.path_.push_back(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url_.query_ = "";
              state = State::Query;
            } else if (c == '#') {
              url_.fragment_ = "";
              state = State::Fragment;
            }
          } else {
            append_encoded(buffer, static_cast<char>(c), EncodeSet::Path);
          }
          break;

        // Every byte up to '?' or '#' goes into the single opaque segment, and only control and
        // non-ASCII bytes are encoded.
        case State::OpaquePath:
          if (c == '?') {
            url_.query_ = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
          } else if (c != kEof) {
            append_encoded(url_.path_.front(), static_cast<char>(c), EncodeSet::C0Control);
          }
          break;

        // The query is buffered raw and encoded in one pass when it ends. Special schemes also
        // encode the apostrophe.
        case State::Query:
          if (c == '#' || c == kEof) {
            const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            for (char ch : buffer) append_encoded(*url_.query_, ch, set);
            buffer.clear();
            if (c == '#') {
              url_.fragment_ = "";
              state = State::Fragment;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        // The fragment runs to the end of the input, and a further '#' inside it is kept
        // unencoded.
        case State::Fragment:
          if (c != kEof) append_encoded(*url_.fragment_, static_cast<char>(c), EncodeSet::Fragment);
          break;
      }
      // A reprocess skips both the end test and the increment, so the same byte, even kEof,
      // reaches the new state.
      if (reprocess) continue;
      if (c == kEof) break;
      ++p;
    }
    return std::move(url_);
  }

 private:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port,
    File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  // Bytes come back as values from 0 to 255, so they can never equal kEof.
  int at(size_t i) const { return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof; }
  bool special() const { return is_special_scheme(url_.scheme_); }
  // A backslash ends the authority only for special schemes, where it counts as '/'.
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // Removing from an empty path does nothing, so "/../x" resolves to "/x".
  void shorten_path() {
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  // A relative reference that keeps the base's path and query: a query or fragment may
  // start here; anything else drops the query and the last segment and is read again as
  // path.
  void continue_from_base_path(int c, State& state, bool& reprocess) {
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      url_.query_ = "";
      state = State::Query;
    } else if (c == '#') {
      url_.fragment_ = "";
      state = State::Fragment;
    } else if (c != kEof) {
      url_.query_.reset();
      shorten_path();
      state = State::Path;
      reprocess = true;
    }
  }

  std::string input_;
  const Url* base_;
  Url url_;
};

// A fresh parser is built for each call, and base may be null.
Result<Url, std::string> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

}  // namespace tev
