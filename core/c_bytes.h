#ifndef TEV_CORE_C_BYTES_H
#define TEV_CORE_C_BYTES_H

#include <string_view>

namespace tev {

// The start of `bytes` for a C library that takes a pointer and a length. An empty
// view, vector or span may hold a null pointer, and some libraries (libyaml among them)
// assert on a null pointer even for zero bytes: an empty input gets a valid one.
inline const unsigned char* c_bytes(std::string_view bytes) {
  static constexpr unsigned char kNoBytes[1] = {0};
  return bytes.data() != nullptr ? reinterpret_cast<const unsigned char*>(bytes.data()) : kNoBytes;
}

}  // namespace tev

#endif  // TEV_CORE_C_BYTES_H
