/*
 * Implements ByteArg, which holds a byte argument either as an owned string or as a buffer view
 * released exactly once, together with the result and error helpers. Each error helper sets the
 * Python exception and returns nullptr for the body to return.
 */
#include "python/frame.h"

#include <exception>
#include <utility>

namespace tev::py {

ByteArg::ByteArg(Py_buffer view)
    : view_(view), has_view_(true), data_(static_cast<const char*>(view.buf), static_cast<size_t>(view.len)) {}

// Members start default-initialized, so the release() inside the move assignment is a no-op here.
ByteArg::ByteArg(ByteArg&& other) noexcept { *this = std::move(other); }

ByteArg& ByteArg::operator=(ByteArg&& other) noexcept {
  if (this == &other) return *this;
  release();
  owned_ = std::move(other.owned_);
  view_ = other.view_;
  // The source gives up its view, so only this object releases it.
  has_view_ = std::exchange(other.has_view_, false);
  // data_ is repointed at this object's own string, because a moved short string may live at a new
  // address.
  data_ = has_view_ ? other.data_ : std::string_view(owned_);
  other.data_ = {};
  return *this;
}

ByteArg::~ByteArg() { release(); }

void ByteArg::release() {
  if (has_view_) PyBuffer_Release(&view_);
  has_view_ = false;
}

// A bytes object cannot change, unlike a bytearray or other buffer, which another thread could
// modify once the lock is released.
bool ByteArg::stable_without_gil() const { return !has_view_ || (view_.obj != nullptr && PyBytes_CheckExact(view_.obj)); }

std::string ByteArg::take() && {
  // Owned bytes are moved out; viewed bytes are copied and the view is released at once.
  if (!has_view_) return std::move(owned_);
  std::string copy(data_);
  release();
  return copy;
}

PyObject* text_result(std::string_view text) {
  // With surrogateescape, invalid UTF-8 bytes become lone surrogates instead of failing the
  // decode.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

PyObject* bool_result(bool value) { return Py_NewRef(value ? Py_True : Py_False); }

PyObject* raise_value_error(std::string_view message) {
  // If decoding the message fails, that decode error is left pending in place of the ValueError.
  if (PyObject* text = text_result(message)) {
    PyErr_SetObject(PyExc_ValueError, text);
    Py_DECREF(text);
  }
  return nullptr;
}

PyObject* map_error(const TevError& error) { return raise_value_error(error.message()); }

std::optional<EntityType> parse_entity_type(std::string_view text) {
  auto checked = EntityType::try_new(text);
  if (!checked) {
    raise_value_error(checked.error().message());
    return std::nullopt;
  }
  return std::move(checked).value();
}

}  // namespace tev::py
