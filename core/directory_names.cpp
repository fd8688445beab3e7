/*
 * Walks a directory with opendir and readdir. The unique_ptr closes the stream on every return
 * path, including an early stop by visit or an exception thrown from it.
 */
#include "core/directory_names.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <new>

namespace tev {
namespace {

struct CloseDirectory {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

IoError stream_error(int code) {
  if (code == ENOMEM) throw std::bad_alloc();
  return IoError::from_errno(code);
}

}  // namespace

Result<void, IoError> for_each_directory_name(const std::filesystem::path& dir,
                                              FunctionRef<bool(std::string_view)> visit) {
  const std::unique_ptr<DIR, CloseDirectory> stream(::opendir(dir.c_str()));
  if (!stream) return fail(stream_error(errno));
  while (true) {
    // readdir returns null both at the end and on error. errno is cleared first, so only a nonzero
    // value afterwards marks a failure.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // A false from visit ends the walk with success.
    if (!visit(name)) return {};
  }
  if (errno != 0) return fail(stream_error(errno));
  return {};
}

}  // namespace tev
