#ifndef TEV_TESTS_SUPPORT_GRPC_STANDIN_FIXTURE_H
#define TEV_TESTS_SUPPORT_GRPC_STANDIN_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "core/json_write.h"
#include "tests/core/support/grpc_standin.h"

namespace tev::testing {

// A stand-in server described in JSON (the form the stand-in executable reads):
//
// {
//   "context": "hex",                         optional; the context of every address
//   "repositories": [{
//     "name": "demo",
//     "id": "hex",                            optional; derived from the name
//     "description": "...",                   optional
//     "default_branch": "main",               optional; else the first branch
//     "branches": [{
//       "name": "main",
//       "id": "hex",                          optional; derived from the names
//       "revisions": [{                       oldest first, numbered from 1
//         "signature": "hex",                 optional; derived
//         "message": "...",                   optional commit message
//         "files": { "path/in/repo.yaml": CONTENT, ... }
//       }]
//     }]
//   }],
//   "script": [{                              replies that replace the server's own
//     "method": "BranchGet",                  short method name
//     "messages": ["hex", ...],               raw messages sent first (default none)
//     "status": {"code": 5, "message": "..."},  default OK
//     "times": 1                              calls answered; 0 = all later calls
//   }]
// }
//
// CONTENT is a string (stored as one raw leaf), null (a tree node without an
// address), or an object with one of "text", "hex" or "file" (a path to read) and an
// optional "storage": {"kind": "raw" | "zstd" | "legacy_zstd" | "fragmented",
// "leaf_size": bytes, "fanout": references per node, "leaves": "raw" | "zstd",
// "level": zstd level}.
struct StandinFixture {
  StandinData data;
  std::vector<std::pair<std::string, std::pair<ScriptedReply, int>>> scripts;
};

// Throws std::runtime_error (or nlohmann's errors) on a malformed fixture.
StandinFixture parse_standin_fixture(const json::Value& fixture);

// Starts a server for the fixture with its scripts in place.
std::unique_ptr<GrpcStandin> start_standin(StandinFixture fixture, std::optional<StandinTls> tls = std::nullopt);

std::string hex_encode(std::string_view bytes);
std::string hex_decode(std::string_view hex);

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_GRPC_STANDIN_FIXTURE_H
