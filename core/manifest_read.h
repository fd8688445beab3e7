#ifndef TEV_CORE_MANIFEST_READ_H
#define TEV_CORE_MANIFEST_READ_H

#include <string_view>

#include "core/manifest.h"
#include "core/yaml_read.h"

namespace tev {

// Reads manifest YAML text: members outside the model skipped, defaults for the
// optional ones; a failure is the reader's one-line description alone (from_yaml and
// from_file wrap it with its source).
Result<Manifest, yaml::ReadError> read_manifest_yaml(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_MANIFEST_READ_H
