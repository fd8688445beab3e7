#ifndef TEV_TESTS_SUPPORT_LOOPBACK_HTTP_H
#define TEV_TESTS_SUPPORT_LOOPBACK_HTTP_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tev::testing {

// A port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t free_loopback_port();

// A socket bound to a port of its own on 127.0.0.1, not listening yet. Throws when none
// can be had.
int bound_loopback_socket(uint16_t* port);

// A tiny HTTP server on 127.0.0.1 answering every request with one status line, or,
// with an empty status, accepting connections and never answering. Made `refusing`, it
// holds its port without listening, so that connections are refused, until `listen()`.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string status_line, bool refusing = false);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }
  void listen();

 private:
  void serve();

  std::string status_line_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_LOOPBACK_HTTP_H
