/*
 * Turns a fast call into a run of a FunctionSpec body. call_fast first binds positional and
 * keyword arguments to parameter slots by name, reporting too many positionals, unknown or
 * repeated keywords and missing required arguments as TypeError. Only then does it convert each
 * bound object by its ParamKind into an Args slot, and it runs the body only if every conversion
 * succeeded. Both entry points go through fault_barrier, so a C++ exception never reaches the
 * interpreter: it becomes MemoryError or a NativeFault, and nullptr is returned with the exception
 * set. doc_text builds the signature line that gives the function its text signature.
 */
#include "python/binder.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "core/thread_entry.h"

namespace tev::py {
namespace {

std::string function_label(const FunctionSpec& spec) { return std::string(spec.name) + "()"; }

PyObject* type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return nullptr;
}

const char* type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

std::string short_type_name(PyObject* object) {
  PyObject* name = PyType_GetName(Py_TYPE(object));
  if (name == nullptr) {
    PyErr_Clear();
    return type_name(object);
  }
  std::string out = PyUnicode_AsUTF8(name);
  Py_DECREF(name);
  return out;
}

std::string quoted_names(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names read "'a' and 'b'"; three read "'a', 'b', and 'c'".
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

// The internal-fault exception type, derived directly from BaseException; created on the
// first fault and kept for the process. Deliberately not a module attribute.
PyObject* internal_fault_type() {
  // A function-local static is initialized once. If creation fails, nullptr is kept for the
  // process and is never retried.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "tev_sdk._native.NativeFault", "An internal fault in the native core (a broken assumption, not a user error).",
      PyExc_BaseException, nullptr);
  return type;
}

PyObject* raise_internal_fault(const char* text) {
  PyObject* type = internal_fault_type();
  // The error from creating the type is the one left pending.
  if (type == nullptr) return nullptr;
  // A null or empty what() gets a generic text, so the exception never has an empty message.
  PyErr_SetString(type, text != nullptr && *text != '\0' ? text : "a fault occurred in native code");
  return nullptr;
}

// Replaces a pending TypeError by "argument '{name}': {message}", keeping its cause.
void prefix_type_error(const char* name) {
  // Other pending errors, such as the OverflowError from convert_bytes or a MemoryError, pass
  // through without the prefix.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject* old = PyErr_GetRaisedException();
  PyObject* message = PyObject_Str(old);
  // On any failure below, the original exception is dropped and the error from the failing call
  // stays pending, so the caller still returns with an exception set.
  if (message == nullptr) {
    Py_DECREF(old);
    return;
  }
  PyObject* text = PyUnicode_FromFormat("argument '%s': %U", name, message);
  Py_DECREF(message);
  if (text == nullptr) {
    Py_DECREF(old);
    return;
  }
  PyObject* replacement = PyObject_CallOneArg(PyExc_TypeError, text);
  Py_DECREF(text);
  if (replacement == nullptr) {
    Py_DECREF(old);
    return;
  }
  // GetCause returns a new reference, which SetCause steals. The old exception's traceback is not
  // carried over.
  PyException_SetCause(replacement, PyException_GetCause(old));
  Py_DECREF(old);
  PyErr_SetRaisedException(replacement);
}

bool convert_text(PyObject* object, std::string_view& out) {
  if (!PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyString'", short_type_name(object).c_str());
    return false;
  }
  Py_ssize_t size = 0;
  // Fails for a str holding lone surrogates, which have no UTF-8 form. The returned view is cached
  // inside the str.
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return false;
  out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

bool convert_u64(PyObject* object, uint64_t& out) {
  // Non-int objects are accepted through __index__; anything else gets PyNumber_Index's TypeError.
  PyObject* number = PyLong_Check(object) ? Py_NewRef(object) : PyNumber_Index(object);
  if (number == nullptr) return false;
  unsigned long long value = PyLong_AsUnsignedLongLong(number);
  Py_DECREF(number);
  // 2^64-1 also comes back as -1, so only a pending error marks a failure. Negative values and
  // values of 2^64 or more raise OverflowError.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

// A sequence's length is whatever its __len__ says; reserving more than this up front
// would let a wrong length exhaust memory before a single item is read.
constexpr Py_ssize_t kMaxReservedBytes = Py_ssize_t{16} << 20;

// A contiguous buffer of unsigned bytes is used in place (its items would convert one by
// one to exactly these bytes); anything else goes through the sequence protocol.
bool convert_bytes(PyObject* object, ByteArg& out) {
  if (PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "'str' object cannot be converted to a byte sequence");
    return false;
  }
  if (PyObject_CheckBuffer(object)) {
    Py_buffer view;
    // An exporter that cannot give a C-contiguous view with a format fails here. Its error is
    // cleared and the object falls through to the sequence path.
    if (PyObject_GetBuffer(object, &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) == 0) {
      // Signed 'b' or 'c' formats take the sequence path instead, where items are range-checked
      // one by one.
      if (view.itemsize == 1 && (view.format == nullptr || std::string_view(view.format) == "B")) {
        out = ByteArg(view);
        return true;
      }
      // A view with the wrong format is released before falling back, so only an accepted view is
      // ever handed to ByteArg.
      PyBuffer_Release(&view);
    } else {
      PyErr_Clear();
    }
  }
  if (!PySequence_Check(object)) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'Sequence'", short_type_name(object).c_str());
    return false;
  }
  std::string bytes;
  Py_ssize_t hint = PySequence_Size(object);
  if (hint < 0) {
    PyErr_Clear();
  } else {
    // Example: a __len__ claiming 10^9 items reserves only 16 MiB, and the string grows past that
    // only as real items arrive.
    bytes.reserve(static_cast<size_t>(std::min(hint, kMaxReservedBytes)));
  }
  PyObject* iterator = PyObject_GetIter(object);
  if (iterator == nullptr) return false;
  // PyIter_Next returns null both at the end and on an error; the check after the loop tells the
  // two apart.
  while (PyObject* item = PyIter_Next(iterator)) {
    long value = PyLong_AsLong(item);
    Py_DECREF(item);
    if (value == -1 && PyErr_Occurred()) {
      Py_DECREF(iterator);
      return false;
    }
    // This OverflowError is left without the argument prefix, which applies only to TypeError.
    if (value < 0 || value > 255) {
      Py_DECREF(iterator);
      PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
      return false;
    }
    bytes.push_back(static_cast<char>(value));
  }
  Py_DECREF(iterator);
  if (PyErr_Occurred()) return false;
  out = ByteArg(std::move(bytes));
  return true;
}

// The slot is assigned even when conversion fails. For the optional kinds, an absent argument
// (nullptr) and None both become nullopt.
bool convert(const Param& param, PyObject* object, Args::Slot& slot) {
  bool ok = true;
  switch (param.kind) {
    case ParamKind::Text: {
      std::string_view value;
      ok = convert_text(object, value);
      slot = value;
      break;
    }
    case ParamKind::Bytes: {
      ByteArg value;
      ok = convert_bytes(object, value);
      slot = std::move(value);
      break;
    }
    case ParamKind::OptionalText: {
      std::optional<std::string> value;
      if (object != nullptr && object != Py_None) {
        std::string_view view;
        ok = convert_text(object, view);
        value.emplace(view);
      }
      slot = std::move(value);
      break;
    }
    case ParamKind::U64: {
      uint64_t value = 0;
      ok = convert_u64(object, value);
      slot = value;
      break;
    }
    case ParamKind::OptionalU64: {
      std::optional<uint64_t> value;
      if (object != nullptr && object != Py_None) ok = convert_u64(object, value.emplace());
      slot = value;
      break;
    }
  }
  // Only the name of the failing parameter is added, and only to a TypeError.
  if (!ok) prefix_type_error(param.name);
  return ok;
}

// Running out of memory is Python's MemoryError, raised without taking any.
template <class Run>
PyObject* fault_barrier(Run&& run) {
  thread_entry::prepare();
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // PyErr_NoMemory sets MemoryError and returns nullptr without allocating a message.
    return PyErr_NoMemory();
  } catch (const std::exception& fault) {
    return raise_internal_fault(fault.what());
  } catch (...) {
    return raise_internal_fault(nullptr);
  }
}

// Leaves one entry per parameter in bound: positionals first, then keywords matched by name, with
// nullptr for anything unbound.
bool bind(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::vector<PyObject*>& bound) {
  const size_t count = spec.params.size();
  bound.assign(count, nullptr);
  // Example: 3 parameters, 1 required, 4 given gives "f() takes from 1 to 3 positional arguments
  // but 4 were given".
  if (static_cast<size_t>(nargs) > count) {
    const char* verb = nargs == 1 ? "was" : "were";
    std::string message = function_label(spec) + " takes ";
    if (spec.required == count) {
      message += std::to_string(count);
    } else {
      message += "from " + std::to_string(spec.required) + " to " + std::to_string(count);
    }
    type_error(message + " positional arguments but " + std::to_string(nargs) + " " + verb + " given");
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) bound[static_cast<size_t>(i)] = args[i];
  // In a fast call the keyword values follow the positionals in args, in kwnames order, hence
  // args[nargs + k] below.
  Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    const char* name = PyUnicode_AsUTF8(key);
    if (name == nullptr) return false;
    size_t index = count;
    for (size_t p = 0; p < count; ++p) {
      if (std::string_view(spec.params[p].name) == name) index = p;
    }
    if (index == count) {
      type_error(function_label(spec) + " got an unexpected keyword argument '" + name + "'");
      return false;
    }
    // Catches a keyword naming a slot that was already filled, either positionally or by an
    // earlier keyword.
    if (bound[index] != nullptr) {
      type_error(function_label(spec) + " got multiple values for argument '" + name + "'");
      return false;
    }
    bound[index] = args[nargs + k];
  }
  std::vector<const char*> missing;
  // Only the first `required` parameters are checked, so required parameters must come first in
  // params.
  for (size_t p = 0; p < spec.required; ++p) {
    if (bound[p] == nullptr) missing.push_back(spec.params[p].name);
  }
  if (!missing.empty()) {
    type_error(function_label(spec) + " missing " + std::to_string(missing.size()) + " required positional " +
               (missing.size() == 1 ? "argument" : "arguments") + ": " + quoted_names(missing));
    return false;
  }
  return true;
}

}  // namespace

PyObject* call_fast(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return fault_barrier([&]() -> PyObject* {
    std::vector<PyObject*> bound;
    if (!bind(spec, args, nargs, kwnames, bound)) return nullptr;
    std::vector<Args::Slot> slots(spec.params.size());
    // Conversion stops at the first failing parameter, whose error already carries its name.
    for (size_t p = 0; p < spec.params.size(); ++p) {
      if (!convert(spec.params[p], bound[p], slots[p])) return nullptr;
    }
    // Args owns the slots, including any buffer views. These are released only when converted is
    // destroyed after the body returns, so the body reads them while they are alive.
    Args converted(std::move(slots));
    return spec.body(converted);
  });
}

PyObject* call_no_args(const FunctionSpec& spec) {
  return fault_barrier([&]() -> PyObject* { return spec.no_args(); });
}

// Example: name "f" with params a and b and required 1 gives "f(a, b=None)\n--\n\n" followed by
// the prose. The "--" line and blank line end the signature part.
std::string doc_text(const FunctionSpec& spec) {
  std::string doc = std::string(spec.name) + "(";
  for (size_t p = 0; p < spec.params.size(); ++p) {
    if (p > 0) doc += ", ";
    doc += spec.params[p].name;
    if (p >= spec.required) doc += "=None";
  }
  doc += ")\n--\n\n";
  if (spec.prose != nullptr) doc += spec.prose;
  return doc;
}

}  // namespace tev::py
