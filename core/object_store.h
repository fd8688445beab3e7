#ifndef TEV_CORE_OBJECT_STORE_H
#define TEV_CORE_OBJECT_STORE_H

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

// The object-store client behind the media store: objects addressed by a location,
// read back as metadata, written whole.
namespace tev::objstore {

struct ObjectStoreError {
  enum class Kind { NotFound, Other };
  Kind kind = Kind::Other;
  std::string text;

  static ObjectStoreError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static ObjectStoreError other(std::string text) { return {Kind::Other, std::move(text)}; }
  bool is_not_found() const { return kind == Kind::NotFound; }
};

template <class T>
using StoreResult = Result<T, ObjectStoreError>;

// Segments joined by "/", none empty, none "." or "..", none holding a control
// character, all valid UTF-8; no leading or trailing "/".
class Location {
 public:
  // Splits at "/" and drops empty segments. Never fails: "." and ".." segments keep
  // their meaning out of the store by having their dots written "%2E", and control
  // characters are written "%XX".
  static Location from_text(std::string_view text);
  // The path's segments after the root (repeated "/" read as one). Fails for a relative
  // path and for a segment that is not a valid location segment.
  static Result<Location, std::string> from_absolute_path(const std::filesystem::path& path);

  const std::string& text() const { return text_; }

 private:
  explicit Location(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct ObjectMeta {
  uint64_t size = 0;
};

// Safe for concurrent calls from several threads.
class ObjectStore {
 public:
  virtual ~ObjectStore() = default;
  // Not found is its own error kind; every other failure is Kind::Other.
  virtual StoreResult<ObjectMeta> head(const Location& location) const = 0;
  // Creates or replaces the object with `data` as its whole content.
  virtual StoreResult<void> put(const Location& location, std::span<const uint8_t> data) const = 0;
};

}  // namespace tev::objstore

#endif  // TEV_CORE_OBJECT_STORE_H
