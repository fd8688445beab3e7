/*
 * Runs a loopback HTTP server on its own thread. It holds each complete request unanswered until
 * `expected` of them have arrived, then answers all held requests, and any later ones, with the
 * same JSON reply. If they have not all come in by kHangBound, the held requests get a 503
 * instead, so a test waiting on responses does not hang. The destructor stops the poll loop
 * through stop_.
 */
#include "tests/core/support/gathering_http.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/core/support/hang_bound.h"
#include "tests/core/support/loopback_http.h"

namespace tev::testing {
namespace {

std::string response(const std::string& status_line, const std::string& body) {
  return "HTTP/1.1 " + status_line + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Whether `received` holds a whole request: its head and the body that the head announces.
bool whole_request(const std::string& received) {
  // Skips the request line and scans the headers case-insensitively for Content-Length, taking 0
  // when there is none. With the head ending at offset 100 and a length of 5, the request is whole
  // once 109 bytes have arrived.
  const size_t head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  size_t length = 0;
  size_t line = received.find("\r\n") + 2;
  while (line < head_end) {
    const size_t end = received.find("\r\n", line);
    const std::string_view header(received.data() + line, end - line);
    constexpr std::string_view kLength = "content-length:";
    if (header.size() > kLength.size() && ::strncasecmp(header.data(), kLength.data(), kLength.size()) == 0) {
      length = std::stoul(std::string(header.substr(kLength.size())));
    }
    line = end + 2;
  }
  return received.size() >= head_end + 4 + length;
}

struct Connection {
  int fd;
  std::string received;
  bool whole = false;
  bool gone = false;  // closed by the client before its request was whole
};

}  // namespace

GatheringHttpServer::GatheringHttpServer(size_t expected, std::string status_line, std::string body)
    : expected_(expected), reply_(response(status_line, body)) {
  listener_ = bound_loopback_socket(&port_);
  ::listen(listener_, 64);
  thread_ = std::thread([this] { serve(); });
}

GatheringHttpServer::~GatheringHttpServer() {
  // stop_ is checked after each poll of at most 20 ms; the listener is closed only after the
  // thread has finished using it.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::string GatheringHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void GatheringHttpServer::serve() {
  std::vector<Connection> connections;
  const auto give_up = std::chrono::steady_clock::now() + kHangBound;
  const auto answer_held = [&connections](const std::string& reply) {
    std::erase_if(connections, [&reply](const Connection& c) {
      if (!c.whole) return false;
      (void)!::write(c.fd, reply.data(), reply.size());
      ::close(c.fd);
      return true;
    });
  };
  while (!stop_) {
    std::vector<pollfd> ready{{listener_, POLLIN, 0}};
    // A whole connection asks for no events, so its further input does not wake the poll while it
    // waits for its answer.
    for (const Connection& c : connections) ready.push_back({c.fd, static_cast<short>(c.whole ? 0 : POLLIN), 0});
    // The short wait only lets the loop see `stop_`.
    if (::poll(ready.data(), ready.size(), 20) > 0) {
      if (ready[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A new connection was not in this round's poll set, so it is first read in the next
        // round.
        if (fd >= 0) connections.push_back({fd, {}});
      }
      for (size_t i = 1; i < ready.size(); ++i) {
        Connection& c = connections[i - 1];
        if (!(ready[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        // End of stream or a read error drops the connection; it is closed after the loop, so
        // ready[i] still matches connections[i - 1].
        if (n <= 0) {
          c.gone = true;
          continue;
        }
        c.received.append(buffer, static_cast<size_t>(n));
        if (whole_request(c.received)) {
          c.whole = true;
          if (++requests_ >= expected_) gathered_ = true;
        }
      }
      std::erase_if(connections, [](const Connection& c) {
        if (c.gone) ::close(c.fd);
        return c.gone;
      });
    }
    if (gathered_) {
      answer_held(reply_);
    } else if (std::chrono::steady_clock::now() > give_up) {
      answer_held(response("503 Service Unavailable", "the requests never came in together"));
    }
  }
  for (const Connection& c : connections) ::close(c.fd);
}

}  // namespace tev::testing
