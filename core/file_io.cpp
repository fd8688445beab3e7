/*
 * Reads and writes whole files with POSIX calls, retrying interrupted reads and writes.
 * write_file_atomic builds on write_all and random_suffix: it creates a uniquely named temporary
 * file beside the target, fills it, and renames it into place, removing the temporary file on any
 * failure. random_suffix reseeds its per-thread engine whenever the fork generation has changed
 * since the last seeding.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "core/fork_generation.h"
#include "core/text.h"

namespace tev::file_io {

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::from_errno(errno));
  std::string content;
  struct stat info;
  // Reserving the stat size avoids repeated regrowth. A size of 0 or a failed fstat just skips the
  // reservation, and reading continues to end of file either way.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      const int saved = errno;
      ::close(fd);
      return fail(IoError::from_errno(saved));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // A forked child's copy of the engine would repeat its parent's names, and its siblings'.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  thread_local uint64_t seeded_in = fork::generation();
  if (seeded_in != fork::generation()) {
    engine.seed(std::random_device{}());
    seeded_in = fork::generation();
  }
  // kChars holds 62 characters plus its terminating NUL, so sizeof is 63 and the last valid index
  // is 63 - 2 = 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(engine)];
  return out;
}

Result<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  auto content = read_file(path);
  if (content.ok() && !text::is_valid_utf8(*content)) {
    return fail(IoError::other("stream did not contain valid UTF-8"));
  }
  return content;
}

Result<void, IoError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                 std::string_view content, mode_t mode) {
  const std::filesystem::path dir = target.parent_path();
  std::filesystem::path temp;
  int fd = -1;
  // Up to 16 names are tried. Only a name clash (EEXIST) moves on to another name; any other open
  // error stops the loop at once and is reported from errno.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir / (".tmp" + random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(AtomicWriteError{IoError::from_errno(errno), false});
  auto written = write_all(fd, content);
  // A close failure is recorded only when the writes succeeded, so the first error is the one
  // reported.
  if (::close(fd) != 0 && written.ok()) written = fail(IoError::from_errno(errno));
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return fail(AtomicWriteError{written.error(), false});
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return fail(AtomicWriteError{IoError::from_errno(saved), true});
  }
  return {};
}

}  // namespace tev::file_io
