#ifndef TEV_PYTHON_FRAME_H
#define TEV_PYTHON_FRAME_H

// The calling frame shared by every module function: argument kinds, the converted
// argument vector handed to a body, and the result and error helpers bodies return through.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace tev::py {

enum class ParamKind { Text, OptionalText, U64, OptionalU64, Bytes };

struct Param {
  const char* name;
  ParamKind kind;
};

// A byte-sequence argument: a view of the caller's contiguous byte buffer, held for the
// call while the interpreter lock is held, or the bytes collected item by item.
class ByteArg {
 public:
  ByteArg() = default;
  explicit ByteArg(std::string owned) : owned_(std::move(owned)), data_(owned_) {}
  // Takes over a buffer obtained with PyObject_GetBuffer.
  explicit ByteArg(Py_buffer view);
  ByteArg(ByteArg&& other) noexcept;
  ByteArg& operator=(ByteArg&& other) noexcept;
  ~ByteArg();

  std::string_view data() const { return data_; }
  // True when data() stays valid and unchanged with the interpreter lock released: the
  // bytes are owned here, or viewed in an exact `bytes` object that the view keeps alive.
  bool stable_without_gil() const;
  // An owned copy, for work that outlives the interpreter lock.
  std::string take() &&;

 private:
  void release();

  std::string owned_;
  Py_buffer view_{};
  bool has_view_ = false;
  std::string_view data_;
};

// Converted arguments in parameter order. Absent optionals are nullopt.
class Args {
 public:
  using Slot = std::variant<std::monostate, std::string_view, std::optional<std::string>, uint64_t,
                            std::optional<uint64_t>, ByteArg>;

  explicit Args(std::vector<Slot> slots) : slots_(std::move(slots)) {}

  // A view of the caller's str in its UTF-8 form, which the str keeps for its lifetime:
  // valid for the call while the interpreter lock is held. Work without the lock copies it.
  std::string_view text(size_t i) const { return std::get<std::string_view>(slots_[i]); }
  std::string_view bytes(size_t i) const { return std::get<ByteArg>(slots_[i]).data(); }
  std::string take_bytes(size_t i) { return std::move(std::get<ByteArg>(slots_[i])).take(); }
  bool bytes_stable_without_gil(size_t i) const { return std::get<ByteArg>(slots_[i]).stable_without_gil(); }
  const std::optional<std::string>& optional_text(size_t i) const {
    return std::get<std::optional<std::string>>(slots_[i]);
  }
  uint64_t u64(size_t i) const { return std::get<uint64_t>(slots_[i]); }
  std::optional<uint64_t> optional_u64(size_t i) const { return std::get<std::optional<uint64_t>>(slots_[i]); }

 private:
  std::vector<Slot> slots_;
};

using Body = PyObject* (*)(Args&);
using NoArgsBody = PyObject* (*)();

// One row of the registration table.
struct FunctionSpec {
  const char* name;
  std::vector<Param> params;
  size_t required;
  Body body = nullptr;             // fast-call functions
  NoArgsBody no_args = nullptr;    // functions without parameters
  const char* prose = nullptr;     // doc text after the signature line, if any
};

// Results.
PyObject* text_result(std::string_view text);
PyObject* bool_result(bool value);

// Errors: each sets the Python exception and returns nullptr for the body to return.
PyObject* raise_value_error(std::string_view message);
PyObject* map_error(const TevError& error);

// Validates an entity type; on refusal sets the ValueError and returns nullopt.
std::optional<EntityType> parse_entity_type(std::string_view text);

// Runs `work` with the interpreter lock released; the lock is held again when it returns
// or throws, so the caller always builds results and exceptions with the lock held.
template <class Work>
auto without_gil(Work&& work) {
  struct Released {
    PyThreadState* state = PyEval_SaveThread();
    ~Released() { PyEval_RestoreThread(state); }
  } released;
  return work();
}

}  // namespace tev::py

#endif  // TEV_PYTHON_FRAME_H
