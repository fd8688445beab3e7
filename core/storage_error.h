#ifndef TEV_CORE_STORAGE_ERROR_H
#define TEV_CORE_STORAGE_ERROR_H

#include <iosfwd>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/result.h"

namespace tev::storage {

enum class StorageBackend { Local, S3 };

// "local" or "s3", as results and log fields show the backend.
std::string_view backend_name(StorageBackend backend);

enum class StorageErrorKind { Init, Io, ObjectStore, InvalidContentHash, MissingEnvVar, InvalidPath };

// The media store's one error type: a kind and one value, shown through the kind's template.
class StorageError {
 public:
  static StorageError init(std::string text);
  static StorageError io(const IoError& error);
  static StorageError object_store(std::string text);
  static StorageError invalid_content_hash(std::string text);
  static StorageError missing_env_var(std::string name);
  static StorageError invalid_path(std::string text);

  StorageErrorKind kind() const { return kind_; }
  const std::string& value() const { return value_; }
  std::string message() const;

 private:
  StorageError(StorageErrorKind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

  StorageErrorKind kind_;
  std::string value_;
};

std::ostream& operator<<(std::ostream& out, const StorageError& error);

template <class T>
using StorageResult = Result<T, StorageError>;

}  // namespace tev::storage

#endif  // TEV_CORE_STORAGE_ERROR_H
