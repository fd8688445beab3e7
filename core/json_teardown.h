#ifndef TEV_CORE_JSON_TEARDOWN_H
#define TEV_CORE_JSON_TEARDOWN_H

#include <memory>
#include <type_traits>

#include <nlohmann/json.hpp>

// How the project's JSON trees (`json::Value`, `json::CallValue`) are taken apart: without
// allocating and without recursion. nlohmann's own destructor first moves every member of
// a container into a std::vector of its own, as long as the widest level, and so needs
// memory to give memory back: when it runs out, the exception leaves a noexcept
// destructor and the process ends. The trees' types replace the library's tear-down by
// `destroy` below (through an explicit specialization declared with each type, before any
// use), so that a tree is torn down alike while an exception unwinds and when memory is
// plentiful.
namespace tev::json::teardown {

template <class V>
bool has_children(const V& value) {
  return (value.is_array() || value.is_object()) && !value.empty();
}

template <class V>
V& last_child(V& container) {
  if (container.is_array()) return container.template get_ref<typename V::array_t&>().back();
  return container.template get_ref<typename V::object_t&>().back().second;
}

template <class V>
void drop_last_child(V& container) {
  if (container.is_array()) {
    container.template get_ref<typename V::array_t&>().pop_back();
  } else {
    container.template get_ref<typename V::object_t&>().pop_back();
  }
}

// Takes `value` apart, deepest last children first, leaving it null. Going down, the place
// of the child taken holds the chain of the containers above it (the one the walk came
// from, whose own last place holds the next, and so on), so that the way back needs no
// memory and no stack; moves of nlohmann values take none either. Each container left
// without children is destroyed with nothing in it to flatten.
template <class V>
void take_apart(V& value) noexcept {
  V above;
  for (;;) {
    if (has_children(value)) {
      V child = std::move(last_child(value));
      last_child(value) = std::move(above);
      above = std::move(value);
      value = std::move(child);
      continue;
    }
    value = V();
    if (above.is_null()) return;
    value = std::move(above);
    above = std::move(last_child(value));
    drop_last_child(value);
  }
}

// The whole tear-down of one value's storage, of type `t`, in the library's own union.
template <class V, class Storage>
void destroy(Storage& storage, nlohmann::detail::value_t t) noexcept {
  using nlohmann::detail::value_t;
  auto free_one = [](auto* part) {
    using Part = std::remove_pointer_t<decltype(part)>;
    using Allocator = typename std::allocator_traits<typename V::allocator_type>::template rebind_alloc<Part>;
    Allocator allocator;
    std::allocator_traits<Allocator>::destroy(allocator, part);
    std::allocator_traits<Allocator>::deallocate(allocator, part, 1);
  };
  switch (t) {
    case value_t::object:
      for (auto& members = *storage.object; !members.empty(); members.pop_back()) take_apart(members.back().second);
      free_one(storage.object);
      break;
    case value_t::array:
      for (auto& items = *storage.array; !items.empty(); items.pop_back()) take_apart(items.back());
      free_one(storage.array);
      break;
    case value_t::string: free_one(storage.string); break;
    case value_t::binary: free_one(storage.binary); break;
    default: break;
  }
}

}  // namespace tev::json::teardown

#endif  // TEV_CORE_JSON_TEARDOWN_H
