#include <stdexcept>

#include "core/json_write.h"
#include "core/runtime.h"
#include "core/storage.h"
#include "core/text.h"
#include "python/functions.h"

namespace tev::py {
namespace {

PyObject* map_storage_error(const storage::StorageError& error) { return raise_value_error(error.message()); }

}  // namespace

PyObject* storage_config() {
  auto engine = storage::get_engine();
  if (!engine) return map_storage_error(engine.error());
  json::Value config = json::Value::object();
  config["backend"] = std::string(storage::backend_name((*engine)->backend()));
  config["base_dir"] = text::lossy_utf8((*engine)->base_dir().native());
  config["assets_prefix"] = (*engine)->assets_prefix();
  config["bucket"] = (*engine)->bucket();
  return text_result(json::write(config));
}

PyObject* ingest_media(Args& args) {
  // A copy owned by the call: the caller's object may change or go away while the lock is released.
  const std::string data = args.take_bytes(0);
  const std::string& format = args.text(1);
  auto engine = storage::get_engine();
  if (!engine) return map_storage_error(engine.error());
  auto identity = without_gil([&] {
    auto runtime = runtime::shared();
    // Thrown, it becomes the internal fault, raised once the lock is held again.
    if (!runtime) throw std::runtime_error(runtime.error());
    return (*runtime)->run([&] {
      return (*engine)->ingest_media(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), format);
    });
  });
  if (!identity) return map_storage_error(identity.error());
  return text_result(*identity);
}

}  // namespace tev::py
