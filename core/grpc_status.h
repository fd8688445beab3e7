#ifndef TEV_CORE_GRPC_STATUS_H
#define TEV_CORE_GRPC_STATUS_H

#include <string>
#include <string_view>

#include "core/error.h"

namespace tev {

// The standard gRPC status codes, numbered as on the wire.
namespace grpc_code {
inline constexpr int kOk = 0;
inline constexpr int kCancelled = 1;
inline constexpr int kUnknown = 2;
inline constexpr int kInvalidArgument = 3;
inline constexpr int kDeadlineExceeded = 4;
inline constexpr int kNotFound = 5;
inline constexpr int kAlreadyExists = 6;
inline constexpr int kPermissionDenied = 7;
inline constexpr int kResourceExhausted = 8;
inline constexpr int kFailedPrecondition = 9;
inline constexpr int kAborted = 10;
inline constexpr int kOutOfRange = 11;
inline constexpr int kUnimplemented = 12;
inline constexpr int kInternal = 13;
inline constexpr int kUnavailable = 14;
inline constexpr int kDataLoss = 15;
inline constexpr int kUnauthenticated = 16;
}  // namespace grpc_code

// A failed call's status: code and message; details and trailers are not kept.
struct GrpcStatus {
  int code = grpc_code::kOk;
  std::string message;
};

// The standard description of a code; a number outside the table counts as Unknown.
std::string_view grpc_code_description(int code);

// The one place where a failed status becomes an error, labelled with the gRPC
// method's name: NotFound is a missing ref, PermissionDenied and Unauthenticated a
// refusal, everything else a gRPC error naming the code's description.
TevError map_grpc_status(std::string_view label, GrpcStatus status);

}  // namespace tev

#endif  // TEV_CORE_GRPC_STATUS_H
