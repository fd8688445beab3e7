/*
 * Answers every gRPC call with the same reply, driving all calls from one thread through a single
 * completion queue. Each Call object is its own queue tag and moves through Arriving, Reading and
 * Ending; serve dispatches on the step after each completion. The constructor posts the first
 * RequestCall before the thread starts, and each arriving call posts the next one, so one call is
 * always awaited. The first message of each call is copied into requests_ under mutex_, which
 * requests() reads from the test thread.
 */
#include "tests/core/support/repeating_grpc_server.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>

#include <chrono>
#include <stdexcept>

namespace tev::testing {

// One call from its arrival to its end; the call itself is the completion queue's tag.
struct RepeatingGrpcServer::Call {
  // Arriving waits for RequestCall, Reading loops over Read until the client half-closes, and
  // Ending waits for WriteAndFinish.
  enum class Step { Arriving, Reading, Ending };
  Step step = Step::Arriving;
  // Only the first message of a call is recorded; later messages are read and dropped.
  bool first = true;
  grpc::GenericServerContext context;
  grpc::GenericServerAsyncReaderWriter stream{&context};
  grpc::ByteBuffer in;
};

RepeatingGrpcServer::RepeatingGrpcServer(std::string reply)
    : reply_(std::move(reply)), service_(std::make_unique<grpc::AsyncGenericService>()) {
  grpc::ServerBuilder builder;
  // Port 0 lets the system pick a free port, which BuildAndStart writes into port_.
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
  builder.RegisterAsyncGenericService(service_.get());
  queue_ = builder.AddCompletionQueue();
  server_ = builder.BuildAndStart();
  // port_ stays 0 when binding failed.
  if (!server_ || port_ == 0) throw std::runtime_error("the repeating gRPC server cannot listen on 127.0.0.1");
  await_call();
  thread_ = std::thread([this] { serve(); });
}

RepeatingGrpcServer::~RepeatingGrpcServer() {
  // A deadline of now cancels calls still in flight. The server is shut down before its queue, and
  // Next then drains and returns false, which ends serve so join returns.
  server_->Shutdown(std::chrono::system_clock::now());
  queue_->Shutdown();
  thread_.join();
}

std::string RepeatingGrpcServer::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RepeatingGrpcServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RepeatingGrpcServer::await_call() {
  // The Call is owned by the serve loop from here on and deleted there, either after Ending or
  // when an arrival fails.
  auto* call = new Call;
  service_->RequestCall(&call->context, &call->stream, queue_.get(), queue_.get(), call);
}

void RepeatingGrpcServer::serve() {
  // The reply is wrapped once in a ByteBuffer and reused for every call.
  grpc::Slice slice(reply_.data(), reply_.size());
  const grpc::ByteBuffer reply(&slice, 1);
  void* tag = nullptr;
  bool ok = false;
  while (queue_->Next(&tag, &ok)) {
    auto* call = static_cast<Call*>(tag);
    switch (call->step) {
      case Call::Step::Arriving:
        // A call that never arrives is one the shutting-down server gave back.
        if (!ok) {
          delete call;
          break;
        }
        // The next call is requested before this one is read, so a new client is accepted while
        // this call is still streaming.
        await_call();
        call->step = Call::Step::Reading;
        call->stream.Read(&call->in, call);
        break;
      case Call::Step::Reading:
        // A failed Read is treated as the client having sent everything; the loop stops reading
        // and replies.
        if (ok) {
          if (call->first) {
            grpc::Slice bytes;
            (void)call->in.DumpToSingleSlice(&bytes);
            std::lock_guard lock(mutex_);
            requests_.emplace_back(reinterpret_cast<const char*>(bytes.begin()), bytes.size());
          }
          call->first = false;
          call->stream.Read(&call->in, call);
          break;
        }
        // The client has sent all it will.
        call->step = Call::Step::Ending;
        // Writes the reply and finishes with OK in one operation, so only one more completion
        // arrives for this call.
        call->stream.WriteAndFinish(reply, grpc::WriteOptions(), grpc::Status::OK, call);
        break;
      case Call::Step::Ending:
        // Deleted whether or not the final write succeeded.
        delete call;
        break;
    }
  }
}

}  // namespace tev::testing
