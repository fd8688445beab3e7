/*
 * Saves and restores environment variables, and manages temporary directories, for tests.
 * ScopedEnv records each variable's value the first time set or unset touches it; the destructor
 * puts every recorded variable back. TempDir creates a unique directory with mkdtemp and removes
 * it recursively on destruction. write_text and read_text move whole files as raw bytes.
 */
#include "scoped_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tev::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first value is kept. After set("A","1") and set("A","2"), the destructor restores A's
  // original value, not "1".
  if (saved_.count(name)) return;
  const char* old = std::getenv(name.c_str());
  // nullopt marks a variable that did not exist, which the destructor unsets.
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tev-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern's buffer in place.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Canonical, so that paths the code under test resolves compare equal to ours.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // Missing parent directories are created. An existing file is truncated, and binary mode writes
  // the bytes unchanged.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened yields an empty string.
  out << in.rdbuf();
  return out.str();
}

}  // namespace tev::testing
