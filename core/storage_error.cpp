/*
 * Implements one StorageError factory per kind and message(), which wraps the stored value in text
 * chosen by the kind; operator<< prints that message.
 */
#include "core/storage_error.h"

#include <ostream>

namespace tev::storage {

std::string_view backend_name(StorageBackend backend) {
  // Any value other than S3 reads as "local".
  return backend == StorageBackend::S3 ? "s3" : "local";
}

StorageError StorageError::init(std::string text) { return {StorageErrorKind::Init, std::move(text)}; }
// Only the IoError's text is kept, not its numeric code.
StorageError StorageError::io(const IoError& error) { return {StorageErrorKind::Io, error.to_string()}; }
StorageError StorageError::object_store(std::string text) {
  return {StorageErrorKind::ObjectStore, std::move(text)};
}
StorageError StorageError::invalid_content_hash(std::string text) {
  return {StorageErrorKind::InvalidContentHash, std::move(text)};
}
StorageError StorageError::missing_env_var(std::string name) {
  return {StorageErrorKind::MissingEnvVar, std::move(name)};
}
StorageError StorageError::invalid_path(std::string text) {
  return {StorageErrorKind::InvalidPath, std::move(text)};
}

std::string StorageError::message() const {
  switch (kind_) {
    case StorageErrorKind::Init: return "storage initialisation failed: " + value_;
    case StorageErrorKind::Io: return "I/O error: " + value_;
    case StorageErrorKind::ObjectStore: return "object store error: " + value_;
    case StorageErrorKind::InvalidContentHash: return "invalid content hash: " + value_;
    // This is the one kind whose value is a name rather than a description, so it is placed inside
    // the sentence instead of after a prefix.
    case StorageErrorKind::MissingEnvVar: return "required environment variable `" + value_ + "` is not set";
    case StorageErrorKind::InvalidPath: return "invalid storage path: " + value_;
  }
  // This is reached only for a kind outside the enumerators, and then the bare value is returned.
  return value_;
}

std::ostream& operator<<(std::ostream& out, const StorageError& error) { return out << error.message(); }

}  // namespace tev::storage
