#ifndef TEV_TESTS_SUPPORT_GATHERING_HTTP_H
#define TEV_TESTS_SUPPORT_GATHERING_HTTP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace tev::testing {

// An HTTP server on 127.0.0.1 that holds every reply until `expected` requests are in,
// then answers them all with one status line and body: requests that could only be made
// one after another never get their answers. Should they not all come within the hang
// bound, those held are answered "503 Service Unavailable" instead.
class GatheringHttpServer {
 public:
  GatheringHttpServer(size_t expected, std::string status_line, std::string body);
  ~GatheringHttpServer();
  GatheringHttpServer(const GatheringHttpServer&) = delete;
  GatheringHttpServer& operator=(const GatheringHttpServer&) = delete;

  // "http://127.0.0.1:{port}".
  std::string origin() const;
  // True once `expected` requests were held at the same time.
  bool gathered() const { return gathered_.load(); }
  size_t requests() const { return requests_.load(); }

 private:
  void serve();

  size_t expected_;
  std::string reply_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gathered_{false};
  std::atomic<size_t> requests_{0};
  std::thread thread_;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_GATHERING_HTTP_H
