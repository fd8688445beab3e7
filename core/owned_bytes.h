#ifndef TEV_CORE_OWNED_BYTES_H
#define TEV_CORE_OWNED_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace tev {

// A heap byte buffer of fixed size. A zero-filled one is reserved lazily by the
// allocator, so a large size costs address space first and memory only as bytes
// are written.
class OwnedBytes {
 public:
  OwnedBytes() = default;

  // None when a buffer of that size cannot be had.
  static std::optional<OwnedBytes> zeroed(uint64_t size);

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};

}  // namespace tev

#endif  // TEV_CORE_OWNED_BYTES_H
