/*
 * Runs one worker body on its own named thread and reports back only whether it completed or ran
 * out of memory. The two flags live on the caller's stack and are read only after join, which
 * orders the worker's writes before those reads.
 */
#include "core/grpc_bridge.h"

#include <pthread.h>

#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "core/internal_fault.h"
#include "core/thread_entry.h"

namespace tev::grpc_bridge_detail {

bool run_on_worker_thread(std::unique_ptr<WorkerBody> body) {
  bool completed = false;
  bool out_of_memory = false;
  std::thread worker;
  try {
    worker = std::thread([&completed, &out_of_memory, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), "tev-grpc");
      thread_entry::prepare();
      try {
        body->run();
        // The body is destroyed here, before completed is set, so its destructor runs on the
        // worker thread.
        body.reset();
        completed = true;
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      } catch (...) {
        // Any fault of the operation ends here; the caller only learns that it happened.
      }
    });
  } catch (const std::system_error& error) {
    int code = error.code().value();
    throw InternalFault("failed to spawn gRPC worker thread: " + IoError::from_errno(code).to_string());
  }
  worker.join();
  if (out_of_memory) throw std::bad_alloc();
  return completed;
}

}  // namespace tev::grpc_bridge_detail
