/*
 * Checks how map_grpc_status turns an operation name plus a gRPC status code and message into a
 * TevError. Code 5 becomes RefNotFound, codes 7 and 16 become PermissionDenied, and every other
 * code becomes a Grpc error whose text puts the code's description in parentheses. A code outside
 * 0 to 16 is described the same way as code 2. The message is copied into the text byte for byte.
 */
#include "core/grpc_status.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

// One table row: the numeric status code and the exact kind and full text it must produce.
struct CodeCase {
  int code;
  TevErrorKind kind;
  const char* message;
};

TEST(MapGrpcStatus, EveryCodeHasItsKindAndText) {
  // Rows run through every code from 0 to 16. Codes 5, 7 and 16 use their own formats, which leave
  // out the description, so those descriptions are checked on their own further down.
  const CodeCase cases[] = {
      {0, TevErrorKind::Grpc, "gRPC error: BranchGet (The operation completed successfully): m"},
      {1, TevErrorKind::Grpc, "gRPC error: BranchGet (The operation was cancelled): m"},
      {2, TevErrorKind::Grpc, "gRPC error: BranchGet (Unknown error): m"},
      {3, TevErrorKind::Grpc, "gRPC error: BranchGet (Client specified an invalid argument): m"},
      {4, TevErrorKind::Grpc, "gRPC error: BranchGet (Deadline expired before operation could complete): m"},
      {5, TevErrorKind::RefNotFound, "ref not found: 'BranchGet: m'"},
      {6, TevErrorKind::Grpc, "gRPC error: BranchGet (Some entity that we attempted to create already exists): m"},
      {7, TevErrorKind::PermissionDenied, "permission denied: BranchGet: m"},
      {8, TevErrorKind::Grpc, "gRPC error: BranchGet (Some resource has been exhausted): m"},
      {9, TevErrorKind::Grpc,
       "gRPC error: BranchGet (The system is not in a state required for the operation's execution): m"},
      {10, TevErrorKind::Grpc, "gRPC error: BranchGet (The operation was aborted): m"},
      {11, TevErrorKind::Grpc, "gRPC error: BranchGet (Operation was attempted past the valid range): m"},
      {12, TevErrorKind::Grpc, "gRPC error: BranchGet (Operation is not implemented or not supported): m"},
      {13, TevErrorKind::Grpc, "gRPC error: BranchGet (Internal error): m"},
      {14, TevErrorKind::Grpc, "gRPC error: BranchGet (The service is currently unavailable): m"},
      {15, TevErrorKind::Grpc, "gRPC error: BranchGet (Unrecoverable data loss or corruption): m"},
      {16, TevErrorKind::PermissionDenied, "permission denied: BranchGet: m"},
  };
  for (const CodeCase& c : cases) {
    // Each row uses the same operation name and the message "m", so only the part that depends on
    // the code differs between rows.
    TevError error = map_grpc_status("BranchGet", GrpcStatus{c.code, "m"});
    // Streaming the code into the failure output names the row that broke, because the loop has no
    // other label.
    EXPECT_EQ(error.kind(), c.kind) << c.code;
    EXPECT_EQ(error.message(), c.message) << c.code;
  }
}

// The special formats for 5, 7 and 16 never show grpc_code_description, so its text for those
// codes is only visible when it is called directly.
TEST(MapGrpcStatus, DescriptionsOfTheCodesThatNeverReachTheGenericRow) {
  EXPECT_EQ(grpc_code_description(5), "Some requested entity was not found");
  EXPECT_EQ(grpc_code_description(7), "The caller does not have permission to execute the specified operation");
  EXPECT_EQ(grpc_code_description(16), "The request does not have valid authentication credentials");
}

// 42 is past the last listed code, and its text matches the one for code 2.
TEST(MapGrpcStatus, CodeOutsideTheTableCountsAsUnknown) {
  EXPECT_EQ(map_grpc_status("StorageGet", GrpcStatus{42, "odd"}).message(),
            "gRPC error: StorageGet (Unknown error): odd");
}

// Quotes inside the message are not escaped, even inside the quoted ref-not-found wrapper, and
// non-ASCII bytes pass through unchanged. An empty message still leaves the trailing ": ".
TEST(MapGrpcStatus, MessageIsKeptAsReceived) {
  EXPECT_EQ(map_grpc_status("RevisionTree", GrpcStatus{5, "no 'such' tree: \xC3\xA9"}).message(),
            "ref not found: 'RevisionTree: no 'such' tree: \xC3\xA9'");
  EXPECT_EQ(map_grpc_status("RepositoryList", GrpcStatus{14, ""}).message(),
            "gRPC error: RepositoryList (The service is currently unavailable): ");
}

}  // namespace
}  // namespace tev
