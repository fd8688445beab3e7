#ifndef TEV_PYTHON_FUNCTIONS_H
#define TEV_PYTHON_FUNCTIONS_H

// The bodies of the module functions, one group per source file.

#include "python/frame.h"

namespace tev::py {

// URI and entity-type functions (uri_functions.cpp).
PyObject* parse_uri(Args& args);
PyObject* uri_new(Args& args);
PyObject* uri_identity(Args& args);
PyObject* uri_manifest_path(Args& args);
PyObject* uri_format(Args& args);
PyObject* entity_type_parse(Args& args);
PyObject* entity_type_directory_name(Args& args);

// Content-hash functions (content_functions.cpp).
PyObject* content_hash_from_bytes(Args& args);
PyObject* content_hash_from_string(Args& args);
PyObject* content_hash_parse(Args& args);
PyObject* content_hash_verify(Args& args);
PyObject* content_hash_hex_digest(Args& args);

// Module information (module.cpp).
PyObject* version();

}  // namespace tev::py

#endif  // TEV_PYTHON_FUNCTIONS_H
