#ifndef TEV_TESTS_SUPPORT_MIRD_STANDIN_H
#define TEV_TESTS_SUPPORT_MIRD_STANDIN_H

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/support/scoped_env.h"

namespace tev::testing {

struct Invocation {
  std::vector<std::string> argv;
  std::string cwd;
};

// Points TEVMIRD_CLI at the stand-in `tools_dir`/mird with its own state directory and a
// private TMPDIR, for the lifetime of the object.
class MirdStandIn {
 public:
  explicit MirdStandIn(const std::filesystem::path& tools_dir);

  const std::filesystem::path& state_dir() const { return state_; }
  const std::filesystem::path& tmp_dir() const { return tmp_; }
  const std::filesystem::path& work_dir() const { return base_.path(); }

  // Every run since the last call, in order (fault "after" counts restart too).
  std::vector<Invocation> take_invocations();
  void set_faults(const std::string& json);
  void clear_faults();
  void write_state_file(const std::string& name, const std::string& text);

 private:
  TempDir base_;
  ScopedEnv env_;
  std::filesystem::path state_;
  std::filesystem::path tmp_;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_MIRD_STANDIN_H
