/*
 * Supports S3 storage tests. It runs a Python helper with moto as a child process and exchanges
 * one JSON line per request and per reply over pipes. It also filters captured log events to the
 * storage target. MotoS3::start spawns the helper and reads its first line, which announces the
 * endpoint, bucket and credentials. Only when that fails does start check whether the interpreter
 * can import moto, to explain a skip. request writes a line and reads up to a newline within
 * kHangBound, keeping extra bytes in pending_ for the next reply.
 */
#include "tests/core/support/storage_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "tests/core/support/hang_bound.h"

// posix_spawnp passes this environment to the child.
extern char** environ;

namespace tev::storage_test {
namespace {

// The interpreter with moto that the build was configured with; TEV_MOTO_PYTHON overrides it.
std::string python() {
  // An empty TEV_MOTO_PYTHON counts as unset.
  const char* chosen = std::getenv("TEV_MOTO_PYTHON");
  return chosen != nullptr && *chosen != '\0' ? chosen : TEV_MOTO_PYTHON;
}

// Runs argv with stdin and stdout on pipes; returns the child's pid.
pid_t spawn(const std::vector<std::string>& argv, int* to_child, int* from_child) {
  int in[2], out[2];
  // Both pipes are close-on-exec so the parent's ends do not leak into the child; the dup2 onto 0
  // and 1 gives the child copies without that flag.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends, so closing to_child gives the child end of file, and the
  // child's exit ends reads on from_child.
  close(in[0]);
  close(out[1]);
  *to_child = in[1];
  *from_child = out[0];
  return pid;
}

int wait_exit_status(pid_t pid) {
  int status = 0;
  // Retries waitpid when a signal interrupts it. A child that did not exit normally reports -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool imports_moto(const std::string& helper) {
  int to_child = -1, from_child = -1;
  // The check's pipes are closed at once, since it only needs the exit status.
  const pid_t check = spawn({python(), helper, "--check"}, &to_child, &from_child);
  if (check < 0) return false;
  close(to_child);
  close(from_child);
  return wait_exit_status(check) == 0;
}

}  // namespace

std::vector<LoggedEvent> LogCapture::events() const {
  std::vector<LoggedEvent> out;
  for (const testing::CapturedEvent& event : all_.events()) {
    // Only events of target tev_core::storage are kept. A repeated field name keeps its last
    // value.
    if (event.target != "tev_core::storage") continue;
    LoggedEvent logged{event.level, event.message, {}};
    for (const auto& field : event.fields) logged.fields[field.name] = field.value;
    out.push_back(std::move(logged));
  }
  return out;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& event : events()) out.push_back(event.message);
  return out;
}

LoggedEvent LogCapture::find(const std::string& message) const {
  for (const auto& event : events()) {
    if (event.message == message) return event;
  }
  return {};
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts.
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::unique_ptr<MotoS3> MotoS3::start(const std::string& tools_dir, std::string* why_not) {
  const std::string helper = tools_dir + "/moto_s3.py";
  if (python().empty()) {
    *why_not = "no Python interpreter with moto was found when the build was configured";
    return nullptr;
  }
  // The constructor is private, so new is used instead of make_unique.
  std::unique_ptr<MotoS3> server(new MotoS3());
  server->pid_ = spawn({python(), helper}, &server->to_server_, &server->from_server_);
  if (server->pid_ < 0) {
    *why_not = python() + " cannot be started";
    return nullptr;
  }
  std::string announced;
  try {
    // An empty line sends nothing, so this only reads the helper's first announcement line.
    announced = server->request("");
  } catch (const std::runtime_error&) {
    // Only a helper that failed is asked why, by a second interpreter that imports the two
    // packages: starting one more per test would cost as much as the imports themselves.
    if (!imports_moto(helper)) {
      *why_not = python() + " cannot import moto and boto3";
      return nullptr;
    }
    // When moto imports fine, the helper's failure is a real error and is rethrown instead of
    // becoming a skip.
    throw;
  }
  // at throws if the announcement lacks any expected key.
  auto info = nlohmann::json::parse(announced);
  server->endpoint_ = info.at("endpoint");
  server->bucket_ = info.at("bucket");
  server->access_key_ = info.at("access_key");
  server->secret_key_ = info.at("secret_key");
  server->session_access_key_ = info.at("session").at("access_key");
  server->session_secret_key_ = info.at("session").at("secret_key");
  server->session_token_ = info.at("session").at("token");
  return server;
}

MotoS3::~MotoS3() {
  // The pipes are closed before waiting, so the helper's stdin reaches end of file before the
  // parent blocks on its exit.
  if (to_server_ >= 0) close(to_server_);
  if (from_server_ >= 0) close(from_server_);
  if (pid_ > 0) wait_exit_status(pid_);
}

std::string MotoS3::request(const std::string& line) {
  if (!line.empty()) {
    std::string text = line + "\n";
    // A short or failed write is treated as the helper having gone.
    if (write(to_server_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("moto stand-in is gone");
    }
  }
  // The deadline covers the whole reply, not each read.
  auto deadline = std::chrono::steady_clock::now() + testing::kHangBound;
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string reply = pending_.substr(0, newline);
      // Bytes after the newline stay in pending_ for the next reply.
      pending_.erase(0, newline + 1);
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{from_server_, POLLIN, 0};
    // Both a timeout and a poll error end the wait with the same error.
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("moto stand-in did not answer in time");
    }
    char buffer[4096];
    ssize_t got = read(from_server_, buffer, sizeof buffer);
    // A read of 0 means the helper closed its stdout.
    if (got <= 0) throw std::runtime_error("moto stand-in ended");
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

S3Object MotoS3::get(const std::string& key) {
  auto reply = nlohmann::json::parse(request(json::write(json::Value{{"op", "get"}, {"key", key}})));
  S3Object object;
  object.exists = reply.at("exists");
  // size and sha256 are read only for an existing object.
  if (object.exists) {
    object.size = reply.at("size");
    object.sha256 = reply.at("sha256");
  }
  return object;
}

void MotoS3::put(const std::string& key, const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // Each byte becomes two lowercase hex digits, high nibble first: bytes 0x01 and 0xff give
    // "01ff".
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  // The reply is not used, but request still waits for it, so the put has completed when this
  // returns.
  request(json::write(json::Value{{"op", "put"}, {"key", key}, {"hex", hex}}));
}

std::vector<std::string> MotoS3::keys() {
  return nlohmann::json::parse(request(R"({"op":"keys"})")).at("keys").get<std::vector<std::string>>();
}

}  // namespace tev::storage_test
