/*
 * Turns a failed gRPC status into the module's error, choosing its kind by the status code and
 * building its text from a label, the server's message and, for the generic kind, the code's
 * standard description. grpc_code_description is the lookup that supplies that description.
 */
#include "core/grpc_status.h"

#include <array>

namespace tev {

std::string_view grpc_code_description(int code) {
  static constexpr std::array<std::string_view, 17> kDescriptions = {
      "The operation completed successfully",
      "The operation was cancelled",
      "Unknown error",
      "Client specified an invalid argument",
      "Deadline expired before operation could complete",
      "Some requested entity was not found",
      "Some entity that we attempted to create already exists",
      "The caller does not have permission to execute the specified operation",
      "Some resource has been exhausted",
      "The system is not in a state required for the operation's execution",
      "The operation was aborted",
      "Operation was attempted past the valid range",
      "Operation is not implemented or not supported",
      "Internal error",
      "The service is currently unavailable",
      "Unrecoverable data loss or corruption",
      "The request does not have valid authentication credentials",
  };
  // The table's index is the wire number, so its order must follow grpc_code. Any code outside 0
  // to 16, such as -1 or 17, reads "Unknown error".
  if (code < 0 || code >= static_cast<int>(kDescriptions.size())) return kDescriptions[grpc_code::kUnknown];
  return kDescriptions[static_cast<size_t>(code)];
}

TevError map_grpc_status(std::string_view label, GrpcStatus status) {
  std::string text(label);
  // Only the generic case names the description. For example, label "GetRef" with code 14 and
  // message "down" gives "GetRef (The service is currently unavailable): down", while code 5 gives
  // "GetRef: down" as a missing ref.
  switch (status.code) {
    case grpc_code::kNotFound:
      return TevError::ref_not_found(text + ": " + status.message);
    case grpc_code::kPermissionDenied:
    case grpc_code::kUnauthenticated:
      return TevError::permission_denied(text + ": " + status.message);
    default:
      text += " (";
      text += grpc_code_description(status.code);
      text += "): ";
      text += status.message;
      return TevError::grpc(std::move(text));
  }
}

}  // namespace tev
