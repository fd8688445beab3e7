#include "tests/core/support/grpc_standin.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/support/byte_buffer.h>

#include <chrono>
#include <stdexcept>

#include "mird/repository/v1/repository.pb.h"
#include "mird/revision/v1/revision.pb.h"
#include "mird/storage/v1/storage.pb.h"
#include "mird/thin_client/v1/thin_client.pb.h"

namespace tev::testing {
namespace {

namespace model = mird::model::v1;
namespace repository = mird::repository::v1;
namespace revision = mird::revision::v1;
namespace storage = mird::storage::v1;
namespace thin_client = mird::thin_client::v1;

// Flattens the buffer, which may hold several slices, into one contiguous string of the raw
// message bytes.
std::string buffer_bytes(const grpc::ByteBuffer& buffer) {
  grpc::Slice slice;
  (void)buffer.DumpToSingleSlice(&slice);
  return std::string(reinterpret_cast<const char*>(slice.begin()), slice.size());
}

// A reply with no messages, only the given status.
ScriptedReply status_reply(int code, std::string message) { return {{}, GrpcStatus{code, std::move(message)}}; }

// Serializes the message as the reply's single message, with an OK status.
ScriptedReply message_reply(const google::protobuf::Message& message) {
  return {{message.SerializeAsString()}, GrpcStatus{grpc_code::kOk, {}}};
}

// The text before the last slash: "characters/hero.yaml" gives "characters". A path with no slash
// gives the empty string, so top-level files belong to the empty directory.
std::string parent_directory(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Serves one call: reads every request message until the client closes its side, then
// writes the reply's messages one by one and finishes with its status.
class StandinReactor : public grpc::ServerGenericBidiReactor {
 public:
  // Method and metadata are copied into owned strings so the RecordedCall does not depend on the
  // context. The first read starts at once, and each completed read starts the next.
  StandinReactor(GrpcStandin* standin, grpc::GenericCallbackServerContext* context) : standin_(standin) {
    call_.method = context->method();
    for (const auto& [key, value] : context->client_metadata()) {
      call_.metadata.emplace_back(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
    }
    StartRead(&in_);
  }

  // ok is false once the client has closed its sending side or the read failed, so every request
  // message is in. Only then is the call answered, which lets unary and streaming calls go through
  // the same path.
  void OnReadDone(bool ok) override {
    if (ok) {
      call_.requests.push_back(buffer_bytes(in_));
      // The buffer is cleared before it is reused for the next read.
      in_.Clear();
      StartRead(&in_);
      return;
    }
    reply_ = standin_->answer(call_);
    write_next();
  }

  // A failed write ends the call as CANCELLED and drops the messages not yet sent.
  void OnWriteDone(bool ok) override {
    if (!ok) {
      Finish(grpc::Status::CANCELLED);
      return;
    }
    write_next();
  }

  // The reactor is created with new in CreateReactor and owns itself; OnDone is its last callback,
  // so this is where it is released.
  void OnDone() override { delete this; }

 private:
  // Sends one message at a time and resumes from OnWriteDone, so at most one write is outstanding.
  // After the last message, or at once when there are none, the call finishes with the reply's
  // status.
  void write_next() {
    if (next_ < reply_.messages.size()) {
      const std::string& bytes = reply_.messages[next_++];
      grpc::Slice slice(bytes.data(), bytes.size());
      // out_ is a member because the buffer must stay alive until the write completes.
      out_ = grpc::ByteBuffer(&slice, 1);
      StartWrite(&out_);
      return;
    }
    // The status code is cast numerically into grpc::StatusCode.
    Finish(grpc::Status(static_cast<grpc::StatusCode>(reply_.status.code), reply_.status.message));
  }

  GrpcStandin* standin_;
  RecordedCall call_;
  grpc::ByteBuffer in_;
  grpc::ByteBuffer out_;
  ScriptedReply reply_;
  size_t next_ = 0;
};

class StandinService : public grpc::CallbackGenericService {
 public:
  explicit StandinService(GrpcStandin* standin) : standin_(standin) {}
  // The generic service receives calls on every method path, so every service is answered through
  // this one reactor type.
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* context) override {
    return new StandinReactor(standin_, context);
  }

 private:
  GrpcStandin* standin_;
};

}  // namespace

// Example: "/mird.storage.v1.StorageService/Get" gives "Get"; a path with no slash is returned
// whole.
std::string_view method_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Scans in arrival order and keeps duplicates, so a key sent twice yields two values.
std::vector<std::string> RecordedCall::values(std::string_view key) const {
  std::vector<std::string> found;
  for (const auto& [name, value] : metadata) {
    if (name == key) found.push_back(value);
  }
  return found;
}

// service_ is declared before server_, so the server is destroyed before the service it calls
// into.
GrpcStandin::GrpcStandin(StandinData data, std::optional<StandinTls> tls)
    : data_(std::move(data)), tls_(tls.has_value()), service_(std::make_unique<StandinService>(this)) {
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  if (tls) {
    grpc::SslServerCredentialsOptions options;
    options.pem_key_cert_pairs.push_back({tls->private_key_pem, tls->certificate_pem});
    credentials = grpc::SslServerCredentials(options);
  }
  grpc::ServerBuilder builder;
  // Port 0 asks for an ephemeral port, which BuildAndStart writes into port_.
  builder.AddListeningPort("127.0.0.1:0", credentials, &port_);
  builder.RegisterCallbackGenericService(service_.get());
  server_ = builder.BuildAndStart();
  // Either a missing server or an unassigned port means nothing is listening.
  if (!server_ || port_ == 0) throw std::runtime_error("the stand-in Mird server cannot listen on 127.0.0.1");
}

// A deadline of now makes Shutdown cancel calls still in flight rather than wait for them.
GrpcStandin::~GrpcStandin() { server_->Shutdown(std::chrono::system_clock::now()); }

std::string GrpcStandin::endpoint() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Entries for one method queue in order, and answer always uses the front entry.
void GrpcStandin::script(std::string method, ScriptedReply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_[std::move(method)].push_back({std::move(reply), times});
}

std::vector<RecordedCall> GrpcStandin::calls() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read it without holding the lock.
  return calls_;
}

std::vector<RecordedCall> GrpcStandin::calls(std::string_view method) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> found;
  for (const RecordedCall& call : calls_) {
    if (method_name(call.method) == method) found.push_back(call);
  }
  return found;
}

size_t GrpcStandin::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

// Only the recorded calls are cleared; scripts and the listener stay.
void GrpcStandin::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void GrpcStandin::on_call(std::function<void(const RecordedCall&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Under the lock, the call is recorded and the listener and any scripted reply are copied. The
// listener then runs outside the lock, so it may call calls() or script() without deadlocking on
// the non-recursive mutex. Calls are recorded even when their reply is scripted.
ScriptedReply GrpcStandin::answer(const RecordedCall& call) {
  std::function<void(const RecordedCall&)> listener;
  std::optional<ScriptedReply> scripted;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    listener = listener_;
    auto found = scripts_.find(method_name(call.method));
    if (found != scripts_.end() && !found->second.empty()) {
      Script& script = found->second.front();
      scripted = script.reply;
      // An entry with remaining 0 is never decremented, so it answers every later call and hides
      // the entries behind it. Example: script("Get", r, 2) answers two calls with r, then the
      // next entry or the data answers.
      if (script.remaining != 0 && --script.remaining == 0) found->second.pop_front();
    }
  }
  if (listener) listener(call);
  if (scripted) return std::move(*scripted);
  return answer_from_data(method_name(call.method), call);
}

// Takes the first value of the binding header and matches it byte for byte against repository ids;
// no header and no match both give nullptr.
const StandinRepository* GrpcStandin::bound_repository(const RecordedCall& call) const {
  std::vector<std::string> ids = call.values("wek-repository-id-bin");
  if (ids.empty()) return nullptr;
  for (const StandinRepository& candidate : data_.repositories) {
    if (candidate.record.id() == ids.front()) return &candidate;
  }
  return nullptr;
}

// Only the first request message is decoded, and a call with none parses the empty string. A call
// bound to an unknown id fails with NOT_FOUND whatever its method. in_scope admits every
// repository when the call is unbound, and only the bound one otherwise.
ScriptedReply GrpcStandin::answer_from_data(std::string_view method, const RecordedCall& call) const {
  const std::string request = call.requests.empty() ? std::string() : call.requests.front();
  bool bound = !call.values("wek-repository-id-bin").empty();
  const StandinRepository* repository = bound_repository(call);
  if (bound && repository == nullptr) return status_reply(grpc_code::kNotFound, "repository id not found");
  auto in_scope = [&](const StandinRepository& candidate) { return repository == nullptr || repository == &candidate; };

  // Matches by name or id over all repositories, ignoring the binding; the first match wins.
  if (method == "RepositoryGet") {
    repository::RepositoryGetRequest query;
    if (!query.ParseFromString(request)) return status_reply(grpc_code::kInvalidArgument, "bad request");
    for (const StandinRepository& candidate : data_.repositories) {
      if ((query.has_name() && candidate.record.name() == query.name()) ||
          (query.has_id() && candidate.record.id() == query.id())) {
        repository::RepositoryGetResponse response;
        *response.mutable_repository() = candidate.record;
        return message_reply(response);
      }
    }
    return status_reply(grpc_code::kNotFound, "repository '" + query.name() + "' not found");
  }
  // Streams one message per repository, ignoring the binding; with no repositories the call ends
  // with no messages and OK.
  if (method == "RepositoryList") {
    ScriptedReply reply;
    for (const StandinRepository& candidate : data_.repositories) {
      repository::RepositoryListResponse response;
      *response.mutable_repository() = candidate.record;
      reply.messages.push_back(response.SerializeAsString());
    }
    return reply;
  }
  // Only branches of in-scope repositories are searched, so a bound call cannot see another
  // repository's branches.
  if (method == "BranchGet") {
    revision::BranchGetRequest query;
    if (!query.ParseFromString(request)) return status_reply(grpc_code::kInvalidArgument, "bad request");
    for (const StandinRepository& candidate : data_.repositories) {
      if (!in_scope(candidate)) continue;
      for (const StandinBranch& branch : candidate.branches) {
        if ((query.has_name() && branch.record.name() == query.name()) ||
            (query.has_id() && branch.record.id() == query.id())) {
          revision::BranchGetResponse response;
          *response.mutable_branch() = branch.record;
          return message_reply(response);
        }
      }
    }
    return status_reply(grpc_code::kNotFound, "branch '" + query.name() + "' not found");
  }

  // The revision named by a signature or by a branch id and number (0: the newest).
  struct Found {
    const StandinBranch* branch = nullptr;
    const StandinRevision* revision = nullptr;
  };
  // With a signature, any in-scope revision whose signature matches is taken. With an identifier,
  // only the branch with that id is searched, and number 0 picks its last revision: for main
  // holding revisions 1 and 2, {main, 0} finds revision 2. A branch with no revisions matches
  // nothing.
  auto find_revision = [&](const std::string* signature, const model::RevisionIdentifier* identifier) {
    for (const StandinRepository& candidate : data_.repositories) {
      if (!in_scope(candidate)) continue;
      for (const StandinBranch& branch : candidate.branches) {
        if (identifier && branch.record.id() != identifier->branch_id()) continue;
        for (const StandinRevision& entry : branch.revisions) {
          bool match = signature ? entry.signature == *signature
                                 : identifier->number() == 0 ? &entry == &branch.revisions.back()
                                                             : entry.number == identifier->number();
          if (match) return Found{&branch, &entry};
        }
      }
    }
    return Found{};
  };
  // Only called on a Found whose branch and revision are both set.
  auto identifier_of = [](const Found& found) {
    model::RevisionIdentifier identifier;
    identifier.set_branch_id(found.branch->record.id());
    identifier.set_number(found.revision->number);
    return identifier;
  };

  if (method == "RevisionInfo") {
    thin_client::RevisionInfoRequest query;
    if (!query.ParseFromString(request)) return status_reply(grpc_code::kInvalidArgument, "bad request");
    // A request with a signature is looked up by it; otherwise it is looked up by its identifier.
    Found found = query.has_signature() ? find_revision(&query.signature(), nullptr)
                                        : find_revision(nullptr, &query.identifier());
    if (!found.revision) return status_reply(grpc_code::kNotFound, "revision not found");
    thin_client::RevisionInfoResponse response;
    thin_client::Revision& record = *response.mutable_revision();
    record.set_signature(found.revision->signature);
    *record.mutable_identifier() = identifier_of(found);
    record.set_commit_message(found.revision->commit_message);
    record.set_number(found.revision->number);
    return message_reply(response);
  }
  // Streams a header with the revision's identifier and signature, then one node per file whose
  // parent directory equals the requested path. The listing is one level deep: "characters" lists
  // characters/hero.yaml but nothing in deeper directories, and "" lists the top-level files.
  if (method == "RevisionTree") {
    thin_client::RevisionTreeRequest query;
    if (!query.ParseFromString(request)) return status_reply(grpc_code::kInvalidArgument, "bad request");
    Found found = query.has_signature() ? find_revision(&query.signature(), nullptr)
                                        : find_revision(nullptr, &query.identifier());
    if (!found.revision) return status_reply(grpc_code::kNotFound, "revision not found");
    ScriptedReply reply;
    thin_client::RevisionTreeResponse header;
    *header.mutable_header()->mutable_identifier() = identifier_of(found);
    header.mutable_header()->set_signature(found.revision->signature);
    reply.messages.push_back(header.SerializeAsString());
    for (const StandinFile& file : found.revision->files) {
      if (parent_directory(file.path) != query.path()) continue;
      thin_client::RevisionTreeResponse node;
      node.mutable_node()->set_path(file.path);
      // A file without an address yields a node with no address set.
      if (file.address) *node.mutable_node()->mutable_address() = *file.address;
      reply.messages.push_back(node.SerializeAsString());
    }
    return reply;
  }
  // The request is a bare Address. The lookup uses only its hash, not its context, and the
  // response echoes the requested address.
  if (method == "Get") {
    model::Address address;
    if (!address.ParseFromString(request)) return status_reply(grpc_code::kInvalidArgument, "bad request");
    const StoredNode* node = data_.store.find(address.hash());
    if (!node) return status_reply(grpc_code::kNotFound, "object not found");
    storage::GetResponse response;
    *response.mutable_address() = address;
    response.mutable_fragment()->set_flags(node->flags);
    // A set size_payload lets a test send a size that differs from the payload's real length.
    response.mutable_fragment()->set_size_payload(node->size_payload.value_or(static_cast<uint32_t>(node->payload.size())));
    response.mutable_fragment()->set_size_content(node->size_content);
    response.set_payload(node->payload);
    return message_reply(response);
  }
  // Any other method name gets UNIMPLEMENTED.
  return status_reply(grpc_code::kUnimplemented, "unknown method");
}

}  // namespace tev::testing
