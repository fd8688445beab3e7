// Module initialisation: registers the functions of the registry in order and nothing else.

#include <atomic>
#include <deque>
#include <string>
#include <utility>

#include "python/binder.h"
#include "python/functions.h"
#include "python/registry.h"

namespace tev::py {

// Registered with no body, so create_module installs it as a METH_NOARGS function.
PyObject* version() { return text_result("0.8.25"); }

namespace {

// Number of trampoline pairs compiled into kEntries; the registry must never hold more rows than
// this.
constexpr size_t kMaxFunctions = 64;

// The function receives only the module as self, so the registry index must be baked into the
// function itself, one instantiation per slot.
template <size_t Index>
PyObject* fast_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_fast(registry()[Index], args, nargs, kwnames);
}

// Entry used for METH_NOARGS; the second argument carries nothing for that calling convention.
template <size_t Index>
PyObject* no_args_entry(PyObject*, PyObject*) {
  return call_no_args(registry()[Index]);
}

// Expands one index pack into two parallel arrays, so slot i of fast and of no_args both reach
// registry()[i].
template <size_t... Index>
constexpr auto make_entries(std::index_sequence<Index...>) {
  struct Entries {
    PyCFunctionFastWithKeywords fast[sizeof...(Index)];
    PyCFunction no_args[sizeof...(Index)];
  };
  return Entries{{&fast_entry<Index>...}, {&no_args_entry<Index>...}};
}

// All 64 pairs are built at compile time; slots past the registry's size are never installed.
constexpr auto kEntries = make_entries(std::make_index_sequence<kMaxFunctions>{});

// No state size and no method table: every function is added by create_module.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_native", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The interpreter that first imported the module; a second interpreter is refused.
std::atomic<int64_t> owner_interpreter{-1};
// Holds one reference for the process; a repeated init in the owning interpreter returns a new
// reference to it.
PyObject* module_object = nullptr;

// Method definitions and doc texts must outlive the function objects: kept for the process.
std::deque<PyMethodDef> method_defs;
// Deques keep element addresses fixed on push_back, so earlier c_str() pointers and PyMethodDef
// addresses stay valid.
std::deque<std::string> doc_texts;

PyObject* create_module() {
  const auto& table = registry();
  static_assert(kMaxFunctions >= 62);
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  PyObject* all = nullptr;
  for (size_t i = 0; i < table.size(); ++i) {
    const FunctionSpec& spec = table[i];
    doc_texts.push_back(doc_text(spec));
    PyMethodDef& def = method_defs.emplace_back();
    def.ml_name = spec.name;
    def.ml_doc = doc_texts.back().c_str();
    if (spec.body != nullptr) {
      // The fast signature differs from PyCFunction; the cast goes through a plain function
      // pointer type, and METH_FASTCALL | METH_KEYWORDS tells the interpreter the real one.
      def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kEntries.fast[i]));
      def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    } else {
      def.ml_meth = kEntries.no_args[i];
      def.ml_flags = METH_NOARGS;
    }
    PyObject* function = PyCFunction_NewEx(&def, module, nullptr);
    if (function == nullptr) break;
    // __all__ is created on the first function; if adding it fails, all is cleared, name stays
    // null and the loop ends.
    if (all == nullptr && (all = PyList_New(0)) != nullptr && PyModule_AddObjectRef(module, "__all__", all) < 0) {
      Py_CLEAR(all);
    }
    PyObject* name = all == nullptr ? nullptr : PyUnicode_FromString(spec.name);
    // Short-circuiting keeps the order fixed: the name goes into __all__ before the attribute is
    // added.
    bool added = name != nullptr && PyList_Append(all, name) == 0 && PyModule_AddObjectRef(module, spec.name, function) == 0;
    Py_XDECREF(name);
    Py_DECREF(function);
    if (!added) break;
  }
  Py_XDECREF(all);
  // Any failed step set an exception, so the partial module is dropped rather than returned.
  if (PyErr_Occurred()) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace
}  // namespace tev::py

PyMODINIT_FUNC PyInit__native() {
  using namespace tev::py;
  PyInterpreterState* interpreter = PyInterpreterState_Get();
  int64_t id = PyInterpreterState_GetID(interpreter);
  if (id < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  int64_t expected = -1;
  // On a failed exchange, expected holds the owner's id; an equal id is a re-import in the owning
  // interpreter and goes on.
  if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "tev_sdk._native does not support sub-interpreters: it was already imported by another interpreter");
    return nullptr;
  }
  if (module_object != nullptr) return Py_NewRef(module_object);
  module_object = create_module();
  return module_object == nullptr ? nullptr : Py_NewRef(module_object);
}
