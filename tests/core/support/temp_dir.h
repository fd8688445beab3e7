#ifndef TEV_TESTS_CORE_SUPPORT_TEMP_DIR_H
#define TEV_TESTS_CORE_SUPPORT_TEMP_DIR_H

#include <filesystem>
#include <string>

namespace tev::testing {

// A fresh directory under the system's temporary directory, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// The file's bytes, or "<missing>" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace tev::testing

#endif  // TEV_TESTS_CORE_SUPPORT_TEMP_DIR_H
