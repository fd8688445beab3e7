#ifndef TEV_CORE_STORAGE_H
#define TEV_CORE_STORAGE_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/environment.h"
#include "core/object_store.h"
#include "core/storage_error.h"

// The media store: one process-wide engine over a local directory or an S3 bucket,
// holding assets under their content hash.
namespace tev::storage {

inline constexpr std::string_view kLogTarget = "tev_core::storage";
inline constexpr std::string_view kAssetsPrefix = ".tev-assets";

class StorageEngine {
 public:
  // Reads TEV_STORAGE_BACKEND and the variables of the chosen backend. The local backend
  // creates its assets directory and the .gitignore entry.
  static StorageResult<std::unique_ptr<StorageEngine>> from_env(const env::Environment& environment);

  // Makes sure `base_dir`/.gitignore lists ".tev-assets/": creates the file when it is
  // missing, appends the entry when no line holds it, and otherwise leaves it untouched.
  static StorageResult<void> ensure_gitignore(const std::filesystem::path& base_dir);

  // The store location of the asset file `file_name` ("{hex}.{format}").
  StorageResult<objstore::Location> build_store_path(std::string_view file_name) const;

  // Stores `data` under its BLAKE3 hash unless an object is already there, and returns
  // "blake3:{hex}". Its object-store requests run on the current runtime's workers when
  // the calling thread drives one.
  StorageResult<std::string> ingest_media(std::span<const uint8_t> data, std::string_view format) const;

  const std::filesystem::path& base_dir() const { return base_dir_; }
  const std::string& assets_prefix() const { return assets_prefix_; }
  const std::string& bucket() const { return bucket_; }
  StorageBackend backend() const { return backend_; }
  const objstore::ObjectStore& store() const { return *store_; }

 private:
  StorageEngine(std::filesystem::path base_dir, std::string bucket, StorageBackend backend,
                std::unique_ptr<objstore::ObjectStore> store)
      : base_dir_(std::move(base_dir)), assets_prefix_(kAssetsPrefix), bucket_(std::move(bucket)),
        backend_(backend), store_(std::move(store)) {}

  static StorageResult<std::unique_ptr<StorageEngine>> init_s3(const env::Environment& environment);
  static StorageResult<std::unique_ptr<StorageEngine>> init_local(const env::Environment& environment);

  std::filesystem::path base_dir_;
  std::string assets_prefix_;
  std::string bucket_;
  StorageBackend backend_;
  std::unique_ptr<objstore::ObjectStore> store_;
};

// The process-wide engine. The first call configures it from the process environment;
// its outcome, engine or failure text, stays for the life of the process, and a failure
// is reported as StorageError::Init on every call.
StorageResult<const StorageEngine*> get_engine();

}  // namespace tev::storage

#endif  // TEV_CORE_STORAGE_H
