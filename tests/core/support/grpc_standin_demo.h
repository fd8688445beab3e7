#ifndef TEV_TESTS_SUPPORT_GRPC_STANDIN_DEMO_H
#define TEV_TESTS_SUPPORT_GRPC_STANDIN_DEMO_H

#include <memory>
#include <optional>
#include <string>

#include "core/grpc_client.h"
#include "tests/core/support/grpc_standin.h"

namespace tev::testing {

// The ids of the demo data, fixed so that tests can name them.
inline const std::string kDemoRepositoryId = "\x0d\xe0\x00\x01";
inline const std::string kMainBranchId = "\xb0\x01";
inline const std::string kDevBranchId = "\xb0\x02";
inline const std::string kMainFirstSignature = "\x51\x01";
inline const std::string kMainSecondSignature = "\x51\x02";
inline const std::string kDevSignature = "\x5d\x01";

// Repository "demo" with branches "main" (two revisions; the file
// characters/hero.yaml changes between them) and "dev" (one revision), plus an empty
// repository "other".
StandinData demo_data();

// A client built for the endpoint; throws when it cannot be built.
MirdGrpcClient client_for(const std::string& endpoint, std::optional<std::string> token = std::nullopt);
MirdGrpcClient client_for(const GrpcStandin& standin, std::optional<std::string> token = std::nullopt);

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_GRPC_STANDIN_DEMO_H
