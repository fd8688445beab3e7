#ifndef TEV_CORE_GRPC_BRIDGE_H
#define TEV_CORE_GRPC_BRIDGE_H

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace tev {

namespace grpc_bridge_detail {

struct WorkerBody {
  virtual ~WorkerBody() = default;
  virtual void run() = 0;
};

template <class Operation, class ResultType>
struct OperationBody final : WorkerBody {
  OperationBody(Operation op, std::optional<ResultType>* out) : operation(std::move(op)), result(out) {}
  void run() override { result->emplace(operation()); }
  Operation operation;
  std::optional<ResultType>* result;
};

// Runs `body` to its end on a new thread named "tev-grpc", where it is also destroyed,
// and joins it. Returns false when the body ended by an exception. Throws
// InternalFault when no thread can be had, and std::bad_alloc when the body ran out of
// memory, which the caller reports as such rather than as a fault.
bool run_on_worker_thread(std::unique_ptr<WorkerBody> body);

}  // namespace grpc_bridge_detail

// Runs one remote operation to completion for a synchronous caller, on a fresh thread
// named "tev-grpc" that belongs to nothing else, so it may be called from any thread.
// The operation (a callable returning TevResult<T>) moves to that thread; its result
// comes back unchanged. A fault that ends the operation is contained and becomes
// TevError::Grpc "gRPC thread panicked: Any { .. }", without the fault's own text; running
// out of memory there is thrown on as std::bad_alloc.
template <class Operation>
auto block_on_grpc(Operation operation) -> std::invoke_result_t<Operation&> {
  using ResultType = std::invoke_result_t<Operation&>;
  std::optional<ResultType> result;
  bool completed = grpc_bridge_detail::run_on_worker_thread(
      std::make_unique<grpc_bridge_detail::OperationBody<Operation, ResultType>>(std::move(operation), &result));
  if (!completed || !result) return fail(TevError::grpc("gRPC thread panicked: Any { .. }"));
  return std::move(*result);
}

}  // namespace tev

#endif  // TEV_CORE_GRPC_BRIDGE_H
