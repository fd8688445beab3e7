#include "presign_standin.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "core/json_write.h"
#include "core/text.h"
#include "tests/core/support/hang_bound.h"

extern char** environ;

namespace tev::testing {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Compared through tolower on unsigned char values, so bytes above 127 are never passed in as
    // negative values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The first line the child writes, waiting for it no longer than the hang bound.
std::string read_line(int fd) {
  std::string line;
  // The line keeps its line feed; std::stoi in the constructor stops parsing at it.
  while (line.empty() || line.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    // Each byte gets its own wait of up to the hang bound. A child that never writes makes the
    // constructor throw instead of blocking forever.
    if (::poll(&ready, 1, kHangBoundPollMs) != 1) {
      throw std::runtime_error("presign stand-in did not start");
    }
    char c;
    if (::read(fd, &c, 1) != 1) throw std::runtime_error("presign stand-in ended early");
    line += c;
  }
  return line;
}

// The stand-in records heads and bodies as Latin-1 text: one code point per byte.
std::string latin1_bytes(const std::string& text) {
  std::string bytes;
  // Each decoded code point is kept as one byte. For example, "é", which is two bytes in UTF-8,
  // becomes the single byte 0xE9.
  for (size_t pos = 0; pos < text.size();) bytes += static_cast<char>(text::decode_utf8(text, pos));
  return bytes;
}

}  // namespace

std::vector<std::string> RecordedRequest::header(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) values.push_back(v);
  }
  return values;
}

PresignStandIn::PresignStandIn(const std::filesystem::path& tools_dir,
                               const std::optional<std::filesystem::path>& tls_dir)
    : tls_(tls_dir.has_value()) {
  // The script and an empty record are written before the child starts, because its arguments name
  // these files.
  reset();
  int in[2];
  int out[2];
  // O_CLOEXEC keeps these descriptors out of other spawned programs. The dup2 copies made for the
  // child's standard input and output do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = (tools_dir / "presign_http").string();
  std::vector<std::string> args = {program, (dir_ / "script.json").string(), (dir_ / "record.jsonl").string()};
  if (tls_dir) {
    args.push_back((*tls_dir / "selfsigned.crt").string());
    args.push_back((*tls_dir / "selfsigned.key").string());
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The write end is kept but never written to. The child's input stays open until the destructor
  // closes it.
  input_ = in[1];
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the presign stand-in");
  }
  // Only the port line is read; after it, the read end is closed.
  const std::string line = read_line(out[0]);
  ::close(out[0]);
  port_ = static_cast<uint16_t>(std::stoi(line));
}

// Closing input first gives the child end of file. The wait that follows has no time limit.
PresignStandIn::~PresignStandIn() {
  ::close(input_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string PresignStandIn::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void PresignStandIn::reset(const std::string& script_json) {
  // The script is written to a side file and then renamed over script.json, so the child never
  // reads a half-written script.
  write_text(dir_ / "script.next", script_json);
  std::filesystem::rename(dir_ / "script.next", dir_ / "script.json");
  // Truncating the record drops the requests seen so far.
  write_text(dir_ / "record.jsonl", "");
}

std::vector<RecordedRequest> PresignStandIn::requests() const {
  std::vector<RecordedRequest> out;
  std::ifstream in(dir_ / "record.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    const auto value = json::Value::parse(line);
    RecordedRequest request;
    request.method = value["method"].get<std::string>();
    request.target = value["target"].get<std::string>();
    for (const auto& header : value["headers"]) {
      // Each header is a two-element array: the name, then the value.
      request.headers.emplace_back(latin1_bytes(header[0].get<std::string>()), latin1_bytes(header[1].get<std::string>()));
    }
    request.body = latin1_bytes(value["body"].get<std::string>());
    out.push_back(std::move(request));
  }
  return out;
}

}  // namespace tev::testing
