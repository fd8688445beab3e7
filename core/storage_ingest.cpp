/*
 * Stores a media asset under its content hash. The bytes are hashed, the file name
 * "{hex}.{format}" is turned into a store location, and a HEAD request decides whether a PUT is
 * needed. Both store calls go through runtime::offload. The caller always gets back the hash text,
 * whether the object was written or already present.
 */
#include "core/content.h"
#include "core/parallel_hash.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/storage.h"

namespace tev::storage {

StorageResult<std::string> StorageEngine::ingest_media(std::span<const uint8_t> data, std::string_view format) const {
  ContentHash hash = content_hash_on_current_runtime(data);
  const std::string& identity = hash.text();
  // The file name uses only the hex digest, while the returned identity is the full hash text.
  std::string file_name = std::string(hash.hex_digest()) + "." + std::string(format);
  TEV_LOG(Debug, kLogTarget, "ingesting media asset", {"hash", identity}, {"format", std::string(format)},
          {"size", std::to_string(data.size())});
  TEV_ASSIGN_OR_RETURN(objstore::Location location, build_store_path(file_name));

  // Identical bytes and format map to the same location, so a repeat ingest stops here without
  // writing; the stored object's size is logged, not compared.
  auto existing = runtime::offload([&] { return store_->head(location); });
  if (existing.ok()) {
    TEV_LOG(Debug, kLogTarget, "asset already exists, skipping write", {"hash", identity},
            {"path", location.text()}, {"size", std::to_string(existing->size)});
    return identity;
  }
  // Only a not-found answer leads to a PUT; any other HEAD error aborts without writing.
  if (!existing.error().is_not_found()) {
    TEV_LOG(Error, kLogTarget, "HEAD request failed before PUT", {"hash", identity}, {"path", location.text()},
            {"error", existing.error().text});
    return fail(StorageError::object_store(std::move(existing).error().text));
  }
  TEV_LOG(Debug, kLogTarget, "asset not found via HEAD, proceeding with PUT", {"hash", identity},
          {"path", location.text()});

  auto written = runtime::offload([&] { return store_->put(location, data); });
  if (!written.ok()) {
    TEV_LOG(Error, kLogTarget, "PUT failed during media ingestion", {"hash", identity}, {"path", location.text()},
            {"error", written.error().text});
    return fail(StorageError::object_store(std::move(written).error().text));
  }
  TEV_LOG(Info, kLogTarget, "media asset ingested successfully", {"hash", identity}, {"path", location.text()},
          {"size", std::to_string(data.size())});
  return identity;
}

}  // namespace tev::storage
