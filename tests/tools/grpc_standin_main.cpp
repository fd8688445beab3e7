// The stand-in Mird server as a program, for tests outside C++:
//
//   tev_grpc_standin FIXTURE.json [--record CALLS.jsonl] [--hold FILE]
//                    [--tls-cert CERT.pem --tls-key KEY.pem]
//
// Serves the fixture (format in tests/core/support/grpc_standin_fixture.h) on an ephemeral
// 127.0.0.1 port, prints {"port":N} as one line on standard output, and exits when its
// standard input closes. With --record, every call is appended to the file as one JSON
// line before it is answered: {"method":"/pkg.Service/Method","requests":["hex",...],
// "metadata":[["key","value"],...]}, the values of "-bin" keys in hexadecimal. With
// --hold, a call that finds FILE present once it is recorded is answered only after FILE
// is gone (or after the hang bound, so that a test fails instead of hanging): a test holds
// calls by creating FILE and releases them by removing it. Each call held appends what FILE
// holds, as a line, to FILE.held before it waits, so that a test that writes a token of its
// own into FILE can wait until a call is certainly held by that hold.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "core/json_write.h"
#include "tests/core/support/grpc_standin_fixture.h"
#include "tests/core/support/hang_bound.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string call_line(const tev::testing::RecordedCall& call) {
  tev::json::Value line = tev::json::Value::object();
  line["method"] = call.method;
  line["requests"] = tev::json::Value::array();
  for (const std::string& request : call.requests) line["requests"].push_back(tev::testing::hex_encode(request));
  line["metadata"] = tev::json::Value::array();
  for (const auto& [key, value] : call.metadata) {
    bool binary = key.size() > 4 && key.compare(key.size() - 4, 4, "-bin") == 0;
    line["metadata"].push_back({key, binary ? tev::testing::hex_encode(value) : value});
  }
  return tev::json::write(line) + "\n";
}

void hold_while_present(const std::string& path, std::mutex& mutex) {
  if (!std::filesystem::exists(path)) return;
  std::string token;
  std::getline(std::ifstream(path, std::ios::binary), token);
  {
    std::lock_guard lock(mutex);
    std::ofstream(path + ".held", std::ios::binary | std::ios::app) << token << "\n";
  }
  const auto bound = std::chrono::steady_clock::now() + tev::testing::kHangBound;
  while (std::filesystem::exists(path) && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixture_path;
  std::string record_path;
  std::string hold_path;
  std::string cert_path;
  std::string key_path;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(argument + " needs a value");
      return argv[++i];
    };
    try {
      if (argument == "--record") {
        record_path = value();
      } else if (argument == "--hold") {
        hold_path = value();
      } else if (argument == "--tls-cert") {
        cert_path = value();
      } else if (argument == "--tls-key") {
        key_path = value();
      } else {
        fixture_path = argument;
      }
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      return 2;
    }
  }
  if (fixture_path.empty() || cert_path.empty() != key_path.empty()) {
    std::cerr << "usage: tev_grpc_standin FIXTURE.json [--record FILE] [--hold FILE] [--tls-cert CERT --tls-key KEY]\n";
    return 2;
  }
  std::unique_ptr<tev::testing::GrpcStandin> standin;
  try {
    auto fixture = tev::testing::parse_standin_fixture(tev::json::Value::parse(read_text(fixture_path)));
    std::optional<tev::testing::StandinTls> tls;
    if (!cert_path.empty()) tls = tev::testing::StandinTls{read_text(cert_path), read_text(key_path)};
    standin = tev::testing::start_standin(std::move(fixture), std::move(tls));
  } catch (const std::exception& error) {
    std::cerr << "tev_grpc_standin: " << error.what() << "\n";
    return 2;
  }
  struct Record {
    std::mutex mutex;
    std::ofstream file;
  };
  auto record = std::make_shared<Record>();
  if (!record_path.empty()) record->file.open(record_path, std::ios::binary | std::ios::app);
  standin->on_call([record, hold_path](const tev::testing::RecordedCall& call) {
    if (record->file.is_open()) {
      std::lock_guard lock(record->mutex);
      record->file << call_line(call) << std::flush;
    }
    // Looked for only after the call's line is written: a call recorded after the test
    // created the file is certainly held.
    if (!hold_path.empty()) hold_while_present(hold_path, record->mutex);
  });
  std::cout << "{\"port\":" << standin->port() << "}" << std::endl;
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}
