#ifndef TEV_CORE_HTTP_CLIENT_H
#define TEV_CORE_HTTP_CLIENT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

// A small HTTP client over libcurl for JSON APIs: one POST at a time per request object,
// the response handed over as soon as its head has arrived, its body read on demand in
// the pieces in which it arrives. Connections, name lookups and TLS sessions are pooled
// by the client and shared by every thread that uses it. Errors are the client's own
// descriptions; they never contain header values.
namespace tev::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

// What a header value may hold: visible ASCII, blank, tab and the bytes 0x80 to 0xFF.
// Carriage return and line feed in particular would end the header early.
bool is_valid_header_value(std::string_view value);

struct ClientSettings {
  std::chrono::milliseconds connect_timeout;
  // Covers the whole exchange, body included.
  std::chrono::milliseconds total_timeout;
};

class Response;

// Safe for concurrent use. Only http and https are spoken, TLS peers and host names are
// verified, redirects are handed back as ordinary responses, and no user agent is sent.
class Client {
 public:
  // Fails with the description of what could not be set up.
  static Result<std::unique_ptr<Client>, std::string> create(ClientSettings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a POST of the request's body with its headers and waits for the response head.
  // A request with a header value that `is_valid_header_value` refuses fails before
  // anything is sent.
  Result<Response, std::string> post(const Request& request) const;

 private:
  friend class Response;
  struct Shared;
  explicit Client(ClientSettings settings, std::unique_ptr<Shared> shared);

  ClientSettings settings_;
  std::unique_ptr<Shared> shared_;
};

// A response whose head has arrived; it must not outlive its client. Dropping it before
// its body was read closes the connection without reading further.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  uint16_t status() const;
  // The body length announced by the head, absent when the head announces none.
  std::optional<uint64_t> announced_length() const;

  // How `read_body` learns each body piece: false stops the transfer.
  using PieceSink = std::function<bool(std::string_view piece)>;
  // Hands the body to `sink` piece by piece until its end, or until the sink refuses a
  // piece (`Stopped`). Fails with the client's description when the body cannot be read
  // to its end. Reads at most once.
  enum class BodyEnd { Complete, Stopped };
  Result<BodyEnd, std::string> read_body(const PieceSink& sink);

 private:
  friend class Client;
  struct Transfer;
  explicit Response(std::unique_ptr<Transfer> transfer);

  std::unique_ptr<Transfer> transfer_;
};

}  // namespace tev::http

#endif  // TEV_CORE_HTTP_CLIENT_H
