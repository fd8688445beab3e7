#ifndef TEV_TESTS_SUPPORT_GRPC_STANDIN_H
#define TEV_TESTS_SUPPORT_GRPC_STANDIN_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/grpc_call.h"
#include "core/grpc_status.h"
#include "mird/model/v1/model.pb.h"
#include "tests/core/support/grpc_standin_content.h"

namespace grpc {
class Server;
class CallbackGenericService;
}  // namespace grpc

namespace tev::testing {

// A stand-in Mird server on an ephemeral 127.0.0.1 port, answering the four services
// from plain data, recording every call, and replaying scripted replies (any status,
// raw message bytes, several messages or none) in place of its own answers.

struct StandinFile {
  std::string path;
  // A tree node without an address when absent.
  std::optional<mird::model::v1::Address> address;
};

struct StandinRevision {
  std::string signature;
  uint64_t number = 0;
  std::string commit_message;
  std::vector<StandinFile> files;
};

struct StandinBranch {
  mird::model::v1::Branch record;
  // Oldest first; the number 0 in a request stands for the last one.
  std::vector<StandinRevision> revisions;
};

struct StandinRepository {
  mird::model::v1::Repository record;
  std::vector<StandinBranch> branches;
};

struct StandinData {
  std::vector<StandinRepository> repositories;
  ContentStore store;
};

struct RecordedCall {
  std::string method;  // the full path, "/mird.storage.v1.StorageService/Get"
  std::vector<std::string> requests;
  GrpcMetadata metadata;

  // The values received under `key`, in arrival order.
  std::vector<std::string> values(std::string_view key) const;
};

// A reply that replaces the server's own answer to one call: these raw messages, then
// this status.
struct ScriptedReply {
  std::vector<std::string> messages;
  GrpcStatus status{grpc_code::kOk, {}};
};

struct StandinTls {
  std::string certificate_pem;
  std::string private_key_pem;
};

class GrpcStandin {
 public:
  // Throws std::runtime_error when the server cannot listen.
  explicit GrpcStandin(StandinData data, std::optional<StandinTls> tls = std::nullopt);
  ~GrpcStandin();
  GrpcStandin(const GrpcStandin&) = delete;
  GrpcStandin& operator=(const GrpcStandin&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}", or "https://" in TLS mode.
  std::string endpoint() const;

  // Replies to the next calls of `method` (its short name, "BranchGet", "Get", ...) in
  // the order scripted; each script entry answers `times` calls (0: every later call).
  void script(std::string method, ScriptedReply reply, int times = 1);
  std::vector<RecordedCall> calls() const;
  // The recorded calls of one method, by short name.
  std::vector<RecordedCall> calls(std::string_view method) const;
  size_t call_count() const;
  void clear_calls();
  // Called after each call is recorded and before it is answered.
  void on_call(std::function<void(const RecordedCall&)> listener);

  // Answers one call from the data (used by the server; public for its reactor).
  ScriptedReply answer(const RecordedCall& call);

 private:
  struct Script {
    ScriptedReply reply;
    int remaining;
  };

  ScriptedReply answer_from_data(std::string_view method, const RecordedCall& call) const;
  const StandinRepository* bound_repository(const RecordedCall& call) const;

  mutable std::mutex mutex_;
  StandinData data_;
  bool tls_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, std::deque<Script>, std::less<>> scripts_;
  std::function<void(const RecordedCall&)> listener_;
  std::unique_ptr<grpc::CallbackGenericService> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

// The short name of a method path: the text after its last "/".
std::string_view method_name(std::string_view path);

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_GRPC_STANDIN_H
