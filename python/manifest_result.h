#ifndef TEV_PYTHON_MANIFEST_RESULT_H
#define TEV_PYTHON_MANIFEST_RESULT_H

#include <optional>
#include <string>

#include "core/manifest.h"
#include "python/frame.h"

namespace tev::py {

// The manifest's compact JSON form; when the writer refuses it (a free-form mapping key
// with no JSON text) the ValueError is set and nullopt returned.
inline std::optional<std::string> manifest_json(const Manifest& manifest) {
  auto text = manifest.to_json();
  if (!text.ok()) {
    raise_value_error(text.error().text());
    return std::nullopt;
  }
  return std::move(text).value();
}

}  // namespace tev::py

#endif  // TEV_PYTHON_MANIFEST_RESULT_H
