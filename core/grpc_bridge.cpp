#include "core/grpc_bridge.h"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

#include "core/internal_fault.h"

namespace tev::grpc_bridge_detail {

bool run_on_worker_thread(std::unique_ptr<WorkerBody> body) {
  bool completed = false;
  std::thread worker;
  try {
    worker = std::thread([&completed, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), "tev-grpc");
      try {
        body->run();
        body.reset();
        completed = true;
      } catch (...) {
        // Any fault of the operation ends here; the caller only learns that it happened.
      }
    });
  } catch (const std::system_error& error) {
    int code = error.code().value();
    throw InternalFault("failed to spawn gRPC worker thread: " + IoError::from_errno(code).to_string());
  }
  worker.join();
  return completed;
}

}  // namespace tev::grpc_bridge_detail
