/*
 * Loopback sockets and a small HTTP server for tests. bound_loopback_socket binds to port 0 and
 * then reads back the port the system chose. LoopbackHttpServer serves on its own thread, started
 * by listen(). The thread polls with a short timeout so it notices the destructor's stop_ flag,
 * and the destructor joins it before closing the listening socket.
 */
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "tests/core/support/hang_bound.h"

namespace tev::testing {

int bound_loopback_socket(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for any free port; getsockname then reports which one it picked.
  address.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

uint16_t free_loopback_port() {
  // The socket is closed right away, which frees the port for another socket to bind.
  uint16_t port = 0;
  ::close(bound_loopback_socket(&port));
  return port;
}

LoopbackHttpServer::LoopbackHttpServer(std::string status_line, bool refusing)
    : status_line_(std::move(status_line)) {
  listener_ = bound_loopback_socket(&port_);
  // A refusing server has no thread until listen() is called.
  if (!refusing) listen();
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

void LoopbackHttpServer::listen() {
  ::listen(listener_, 16);
  thread_ = std::thread([this] { serve(); });
}

void LoopbackHttpServer::serve() {
  std::vector<int> held;
  while (!stop_) {
    pollfd pfd{listener_, POLLIN, 0};
    // The 20 ms timeout limits how long stop_ goes unchecked, and so how long the destructor's
    // join can take.
    if (::poll(&pfd, 1, 20) <= 0) continue;
    const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    // Counted at accept, before anything is read, and held connections count too.
    ++requests_;
    if (status_line_.empty()) {
      // With an empty status line, the connection stays open and unanswered until serve returns.
      held.push_back(conn);
      continue;
    }
    std::string request;
    char buffer[1024];
    // Reads until the blank line that ends the request head. A peer that stays quiet past the hang
    // bound, end of file or an error stops the reading, and the answer is sent anyway. Any request
    // body is left unread.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd rfd{conn, POLLIN, 0};
      if (::poll(&rfd, 1, kHangBoundPollMs) <= 0) break;
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // The body "ok" is two bytes, which matches Content-Length: 2.
    const std::string response =
        "HTTP/1.1 " + status_line_ + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!::write(conn, response.data(), response.size());
    ::close(conn);
  }
  for (int fd : held) ::close(fd);
}

}  // namespace tev::testing
