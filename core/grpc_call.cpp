#include "core/grpc_call.h"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include <cstdio>

namespace tev {
namespace {

// gRPC refuses an oversized message with its own code and words; the protocol
// reports it as OutOfRange with the received length.
GrpcStatus received_status(const grpc::Status& status) {
  int code = static_cast<int>(status.error_code());
  const std::string& message = status.error_message();
  if (code == grpc_code::kResourceExhausted) {
    unsigned found = 0;
    int limit = 0;
    int consumed = 0;
    if (std::sscanf(message.c_str(), "Received message larger than max (%u vs. %d)%n", &found, &limit,
                    &consumed) == 2 &&
        static_cast<size_t>(consumed) == message.size()) {
      return {grpc_code::kOutOfRange, "Error, decoded message length too large: found " + std::to_string(found) +
                                          " bytes, the limit is: " + std::to_string(limit) + " bytes"};
    }
  }
  return {code, message};
}

}  // namespace

struct GrpcCall::State {
  grpc::ClientContext context;
  grpc::CompletionQueue queue;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> stream;
  // Set once the call is over: no status yet means it is still open.
  std::optional<GrpcStatus> outcome;

  // Waits for the one operation in flight; false when it could not complete.
  bool wait() {
    void* tag = nullptr;
    bool ok = false;
    if (!queue.Next(&tag, &ok)) return false;
    return ok;
  }

  void finish() {
    grpc::Status status;
    stream->Finish(&status, this);
    wait();
    outcome = status.ok() ? GrpcStatus{grpc_code::kOk, {}} : received_status(status);
  }

  ~State() {
    if (stream && !outcome) {
      context.TryCancel();
      finish();
    }
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
  }
};

GrpcCall::GrpcCall(const std::shared_ptr<grpc::Channel>& channel, std::string_view method_path,
                   const GrpcMetadata& metadata, std::string_view request)
    : state_(std::make_unique<State>()) {
  for (const auto& [key, value] : metadata) state_->context.AddMetadata(key, value);
  grpc::GenericStub stub(channel);
  state_->stream = stub.PrepareCall(&state_->context, std::string(method_path), &state_->queue);
  if (!state_->stream) {
    state_->outcome = GrpcStatus{grpc_code::kUnknown, "Service was not ready: transport error"};
    return;
  }
  state_->stream->StartCall(state_.get());
  if (!state_->wait()) {
    state_->finish();
    return;
  }
  grpc::Slice slice(request.data(), request.size());
  grpc::ByteBuffer buffer(&slice, 1);
  state_->stream->WriteLast(buffer, grpc::WriteOptions(), state_.get());
  // A write that cannot complete means the call is already over; its status tells why.
  if (!state_->wait()) state_->finish();
}

GrpcCall::GrpcCall(GrpcStatus failure) : state_(std::make_unique<State>()) { state_->outcome = std::move(failure); }

GrpcCall::GrpcCall(GrpcCall&&) noexcept = default;
GrpcCall& GrpcCall::operator=(GrpcCall&&) noexcept = default;
GrpcCall::~GrpcCall() = default;

Result<std::optional<GrpcMessage>, GrpcStatus> GrpcCall::next() {
  if (!state_->outcome) {
    grpc::ByteBuffer buffer;
    state_->stream->Read(&buffer, state_.get());
    if (state_->wait()) {
      auto slice = std::make_shared<grpc::Slice>();
      if (!buffer.TrySingleSlice(slice.get()).ok()) {
        // Several slices: joined once into one contiguous copy.
        (void)buffer.DumpToSingleSlice(slice.get());
      }
      std::string_view bytes(reinterpret_cast<const char*>(slice->begin()), slice->size());
      return std::optional<GrpcMessage>(GrpcMessage{std::move(slice), bytes});
    }
    state_->finish();
  }
  if (state_->outcome->code == grpc_code::kOk) return std::optional<GrpcMessage>();
  return fail(*state_->outcome);
}

void GrpcCall::abandon(GrpcStatus status) {
  if (state_->stream && !state_->outcome) {
    state_->context.TryCancel();
    state_->finish();
  }
  state_->outcome = std::move(status);
}

}  // namespace tev
