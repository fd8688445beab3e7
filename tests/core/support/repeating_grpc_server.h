#ifndef TEV_TESTS_SUPPORT_REPEATING_GRPC_SERVER_H
#define TEV_TESTS_SUPPORT_REPEATING_GRPC_SERVER_H

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace grpc {
class AsyncGenericService;
class Server;
class ServerCompletionQueue;
}  // namespace grpc

namespace tev::testing {

// A gRPC server on an ephemeral 127.0.0.1 port that answers every call, of any method,
// with one reply message serialized once, and keeps each call's first request message.
// One thread drives every call through a completion queue, without the hand-offs between
// threads of a callback service, so that a call served a hundred thousand times stays cheap.
class RepeatingGrpcServer {
 public:
  // Throws std::runtime_error when the server cannot listen.
  explicit RepeatingGrpcServer(std::string reply);
  ~RepeatingGrpcServer();
  RepeatingGrpcServer(const RepeatingGrpcServer&) = delete;
  RepeatingGrpcServer& operator=(const RepeatingGrpcServer&) = delete;

  // "http://127.0.0.1:{port}".
  std::string endpoint() const;
  // In the order the calls arrived.
  std::vector<std::string> requests() const;

 private:
  struct Call;
  void serve();
  void await_call();

  std::string reply_;
  std::unique_ptr<grpc::AsyncGenericService> service_;
  std::unique_ptr<grpc::ServerCompletionQueue> queue_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_REPEATING_GRPC_SERVER_H
