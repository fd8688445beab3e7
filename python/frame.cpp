#include "python/frame.h"

#include <exception>

namespace tev::py {

PyObject* text_result(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

PyObject* bool_result(bool value) { return Py_NewRef(value ? Py_True : Py_False); }

PyObject* raise_value_error(std::string_view message) {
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
