#include "core/local_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/error.h"

namespace tev::objstore {
namespace {

namespace fs = std::filesystem;

// Writing back each slice while the next one is copied keeps the final fsync short.
constexpr size_t kWriteSlice = size_t{8} << 20;

std::string os_error(int code) { return IoError::from_errno(code).to_string(); }

std::string failure(const char* action, const fs::path& path, int code) {
  return std::string("failed to ") + action + " '" + path.string() + "': " + os_error(code);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that a deferred write-back may surface only here.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    size_t slice = std::min(kWriteSlice, data.size() - done);
    ssize_t written = ::write(fd, data.data() + done, slice);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    ::sync_file_range(fd, static_cast<off_t>(done), written, SYNC_FILE_RANGE_WRITE);
    done += static_cast<size_t>(written);
  }
  return 0;
}

// A name in the object's own directory that no other writer uses, so the final
// rename stays within one file system and never exposes a partial object.
std::string temporary_name() {
  static std::atomic<uint64_t> counter{0};
  return ".tev-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

void sync_directory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

StoreResult<ObjectMeta> LocalStore::head(const Location& location) const {
  fs::path path = "/" + location.text();
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    int code = errno;
    if (code == ENOENT || code == ENOTDIR) return fail(ObjectStoreError::not_found("object not found: '" + path.string() + "'"));
    return fail(ObjectStoreError::other(failure("read metadata of", path, code)));
  }
  if (!S_ISREG(info.st_mode)) return fail(ObjectStoreError::not_found("object not found: '" + path.string() + "' is not a file"));
  return ObjectMeta{static_cast<uint64_t>(info.st_size)};
}

StoreResult<void> LocalStore::put(const Location& location, std::span<const uint8_t> data) const {
  fs::path path = "/" + location.text();
  fs::path directory = path.parent_path();
  std::error_code created;
  fs::create_directories(directory, created);
  if (created) return fail(ObjectStoreError::other(failure("create directory", directory, created.value())));

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = directory / temporary_name();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 16)) {
      return fail(ObjectStoreError::other(failure("create", temporary, errno)));
    }
  }
  Descriptor file(fd);
  auto abandon = [&](const char* action, int code) {
    ::unlink(temporary.c_str());
    return fail(ObjectStoreError::other(failure(action, path, code)));
  };
  if (int code = write_all(file.get(), data)) return abandon("write", code);
  if (::fsync(file.get()) != 0) return abandon("flush", errno);
  if (int code = file.close()) return abandon("write", code);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("rename into", errno);
  // The bytes are durable already; losing only the new name in a crash leaves no object,
  // never a truncated one.
  sync_directory(directory);
  return {};
}

}  // namespace tev::objstore
