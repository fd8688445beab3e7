/*
 * Points the environment at the mird program in `tools_dir`, with a state directory and a
 * temporary directory inside one TempDir. It also reads back the runs that the program logs to
 * invocations.jsonl in the state directory.
 */
#include "mird_standin.h"

#include <fstream>

#include "core/json_write.h"

namespace tev::testing {

// base_ is declared before state_ and tmp_, so it already exists when they are built from it.
MirdStandIn::MirdStandIn(const std::filesystem::path& tools_dir)
    : state_(base_ / "standin-state"), tmp_(base_ / "tmp") {
  std::filesystem::create_directories(state_);
  std::filesystem::create_directories(tmp_);
  env_.set("TEVMIRD_CLI", (tools_dir / "mird").string());
  env_.set("MIRD_STANDIN_HOME", state_.string());
  env_.set("TMPDIR", tmp_.string());
  // Unset here so that faults from the surrounding environment do not reach the first run.
  env_.unset("MIRD_STANDIN_FAULTS");
}

std::vector<Invocation> MirdStandIn::take_invocations() {
  const auto log = state_ / "invocations.jsonl";
  std::vector<Invocation> out;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const auto value = json::Value::parse(line);
    out.push_back({value["argv"].get<std::vector<std::string>>(), value["cwd"].get<std::string>()});
  }
  in.close();
  // Removing the log makes the next call return only later runs. When no run has logged anything,
  // the stream fails to open and the result is empty.
  std::filesystem::remove(log);
  return out;
}

// Only runs that start after this call see the faults.
void MirdStandIn::set_faults(const std::string& json) { env_.set("MIRD_STANDIN_FAULTS", json); }

void MirdStandIn::clear_faults() { env_.unset("MIRD_STANDIN_FAULTS"); }

void MirdStandIn::write_state_file(const std::string& name, const std::string& text) {
  write_text(state_ / name, text);
}

}  // namespace tev::testing
