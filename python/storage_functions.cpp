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
  // With the lock released another thread may change or drop the caller's object, so the
  // bytes are copied unless nothing can change them (an exact `bytes`, kept alive by the view).
  std::string copy;
  std::string_view data = args.bytes(0);
  if (!args.bytes_stable_without_gil(0)) {
    copy = args.take_bytes(0);
    data = copy;
  }
  const std::string format(args.text(1));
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
