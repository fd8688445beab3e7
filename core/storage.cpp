/*
 * Builds the process-wide media storage engine from environment variables and maps asset file
 * names to object-store locations. from_env picks a backend by TEV_STORAGE_BACKEND. init_s3 builds
 * an S3 store with an optional custom endpoint, while init_local resolves the base directory,
 * creates the assets directory and ensures the .gitignore entry. get_engine runs from_env once
 * through a OnceCell and afterwards hands every caller the same cached engine pointer or the same
 * initialisation failure.
 */
#include "core/storage.h"

#include <system_error>

#include "core/local_store.h"
#include "core/log.h"
#include "core/once_cell.h"
#include "core/s3_store.h"
#include "core/text.h"
#include "core/text_case.h"

namespace tev::storage {
namespace {

namespace fs = std::filesystem;

// The conversion is lossy, so paths with bytes that are not UTF-8 can still appear in logs and
// error text.
std::string display(const fs::path& path) { return text::lossy_utf8(path.native()); }

// "~/" alone is expanded: "~" and "~user" stay relative names.
fs::path expand_home(const std::string& dir, const env::Environment& environment) {
  // With HOME=/home/u, "~/media" becomes /home/u/media. USERPROFILE is the fallback, and with
  // neither set the text is returned unchanged and init_local later resolves it against the
  // working directory.
  if (dir.size() < 2 || dir.compare(0, 2, "~/") != 0) return dir;
  auto home = environment.raw("HOME");
  if (!home) home = environment.raw("USERPROFILE");
  if (!home) return dir;
  return fs::path(*home) / dir.substr(2);
}

// Endpoints are logged; user information in one is a credential, so it is masked.
std::string loggable_endpoint(const std::string& endpoint) {
  size_t scheme = endpoint.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = endpoint.find_first_of("/?#", start);
  size_t at = endpoint.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return endpoint;
  return endpoint.substr(0, start) + "***" + endpoint.substr(at);
}

}  // namespace

StorageResult<std::unique_ptr<StorageEngine>> StorageEngine::from_env(const env::Environment& environment) {
  // The value is lower-cased, so "S3" and "Local" are accepted; an unset variable means local, and
  // the error quotes the lower-cased text.
  std::string backend = text::to_lowercase(environment.text("TEV_STORAGE_BACKEND").value_or("local"));
  if (backend == "s3") return init_s3(environment);
  if (backend == "local") return init_local(environment);
  return fail(StorageError::init("unknown storage backend '" + backend + "'; expected 'local' or 's3'"));
}

StorageResult<std::unique_ptr<StorageEngine>> StorageEngine::init_s3(const env::Environment& environment) {
  auto bucket = environment.text("TEV_S3_BUCKET");
  if (!bucket) {
    TEV_LOG(Error, kLogTarget, "TEV_S3_BUCKET is required for S3 storage backend");
    return fail(StorageError::missing_env_var("TEV_S3_BUCKET"));
  }
  objstore::S3Config config = objstore::S3Config::from_env(environment);
  // The bucket is set after S3Config::from_env, so TEV_S3_BUCKET is what the engine's store is
  // configured with.
  config.set_bucket(*bucket);
  auto endpoint_variable = environment.text("AWS_ENDPOINT_URL_S3");
  // AWS_ENDPOINT_URL_S3 wins when both are set; the general variable is read only when it is
  // absent.
  if (!endpoint_variable) endpoint_variable = environment.text("AWS_ENDPOINT_URL");
  if (endpoint_variable) {
    std::string endpoint(text::trim_unicode_whitespace(*endpoint_variable));
    if (endpoint.compare(0, 7, "http://") == 0) {
      config.set_allow_http(true);
      TEV_LOG(Debug, kLogTarget, "HTTP endpoint detected, allowing HTTP", {"endpoint", loggable_endpoint(endpoint)});
    }
    TEV_LOG(Debug, kLogTarget, "configured custom S3 endpoint", {"endpoint", loggable_endpoint(endpoint)});
    config.set_endpoint(std::move(endpoint));
  }
  auto store = config.build();
  if (!store.ok()) {
    TEV_LOG(Error, kLogTarget, "failed to build S3 object store", {"bucket", *bucket}, {"error", store.error()});
    return fail(StorageError::object_store(std::move(store).error()));
  }
  TEV_LOG(Info, kLogTarget, "storage engine initialised (S3)", {"backend", "s3"}, {"bucket", *bucket});
  return std::unique_ptr<StorageEngine>(
      new StorageEngine(fs::path(), *bucket, StorageBackend::S3, std::move(store).value()));
}

StorageResult<std::unique_ptr<StorageEngine>> StorageEngine::init_local(const env::Environment& environment) {
  fs::path base_dir = expand_home(environment.text("TEV_DIR").value_or("~/.tev"), environment);
  // A relative directory is made absolute against the working directory; if that cannot be read,
  // the path stays relative.
  if (!base_dir.is_absolute()) {
    std::error_code no_cwd;
    fs::path cwd = fs::current_path(no_cwd);
    if (!no_cwd) base_dir = cwd / base_dir;
  }
  std::error_code not_canonical;
  // canonical fails for a directory that does not exist yet, such as on first run; the unresolved
  // absolute path is then kept.
  fs::path canonical = fs::canonical(base_dir, not_canonical);
  if (!not_canonical) base_dir = canonical;

  fs::path assets_dir = base_dir / kAssetsPrefix;
  std::error_code not_created;
  // create_directories also creates base_dir itself and reports no error when the directories
  // already exist.
  fs::create_directories(assets_dir, not_created);
  if (not_created) {
    IoError error = IoError::from_errno(not_created.value());
    TEV_LOG(Error, kLogTarget, "failed to create assets directory", {"path", display(assets_dir)},
            {"error", error.to_string()});
    return fail(StorageError::io(error));
  }
  // This runs only after the directory creation, so base_dir exists when the .gitignore is
  // written.
  TEV_TRY(ensure_gitignore(base_dir));
  TEV_LOG(Info, kLogTarget, "storage engine initialised (local)", {"backend", "local"},
          {"base_dir", display(base_dir)}, {"assets_dir", display(assets_dir)});
  return std::unique_ptr<StorageEngine>(new StorageEngine(base_dir, std::string(), StorageBackend::Local,
                                                          std::make_unique<objstore::LocalStore>()));
}

StorageResult<objstore::Location> StorageEngine::build_store_path(std::string_view file_name) const {
  if (backend_ == StorageBackend::S3) {
    // S3 keys are relative to the bucket: "ab12.png" becomes ".tev-assets/ab12.png".
    return objstore::Location::from_text(assets_prefix_ + "/" + std::string(file_name));
  }
  // Locally, base /home/u/.tev and "ab12.png" give /home/u/.tev/.tev-assets/ab12.png, which is
  // then converted to a store location.
  fs::path file = base_dir_ / assets_prefix_ / fs::path(file_name);
  auto location = objstore::Location::from_absolute_path(file);
  if (!location.ok()) {
    TEV_LOG(Error, kLogTarget, "failed to convert local filesystem path to store path", {"path", display(file)},
            {"error", location.error()});
    return fail(StorageError::invalid_path("cannot convert '" + display(file) + "' to store path: " + location.error()));
  }
  return std::move(location).value();
}

StorageResult<const StorageEngine*> get_engine() {
  // A settled engine or failure carries over into a child made by fork(): the environment
  // it was read from is the same there, and neither store keeps a thread, lock or
  // connection between requests.
  static OnceCell<StorageEngine, AfterFork::KeepSettled> cell;
  // The closure runs only on the first call. Its error is kept as text, so the kind is lost: a
  // missing bucket later reads "storage initialisation failed: required environment variable
  // `TEV_S3_BUCKET` is not set".
  auto engine = cell.get([]() -> Result<std::unique_ptr<StorageEngine>, std::string> {
    TEV_LOG(Info, kLogTarget, "initialising storage engine (lazy)");
    auto made = StorageEngine::from_env(env::process());
    if (!made.ok()) return fail(made.error().message());
    return std::move(made).value();
  });
  if (!engine.ok()) return fail(StorageError::init(engine.error()));
  // The pointer refers to the engine owned by the static cell, which keeps it for the life of the
  // process.
  return static_cast<const StorageEngine*>(*engine);
}

}  // namespace tev::storage
