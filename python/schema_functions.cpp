#include "core/schema.h"
#include "python/functions.h"

namespace tev::py {

PyObject* manifest_schema_json() { return text_result(json::write(manifest_schema())); }

PyObject* commit_schema_json() { return text_result(json::write(commit_schema())); }

}  // namespace tev::py
