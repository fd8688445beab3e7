#ifndef TEV_PYTHON_BINDER_H
#define TEV_PYTHON_BINDER_H

#include "python/frame.h"

namespace tev::py {

// Binds the fast-call arguments to the function's parameters, converts them in parameter
// order and runs the body inside the fault barrier.
PyObject* call_fast(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* call_no_args(const FunctionSpec& spec);

// The doc text that gives the function its __text_signature__ (and its prose __doc__).
std::string doc_text(const FunctionSpec& spec);

}  // namespace tev::py

#endif  // TEV_PYTHON_BINDER_H
