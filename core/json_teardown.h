#ifndef TEV_CORE_JSON_TEARDOWN_H
#define TEV_CORE_JSON_TEARDOWN_H

#include <memory>
#include <type_traits>

#include <nlohmann/json.hpp>

// How the project's JSON trees (`json::Value`, `json::CallValue`) are taken apart: without
// allocating, and with recursion only a few dozen levels deep. nlohmann's own destructor
// first moves every member of a container into a std::vector of its own, as long as the
// widest level, and so needs memory to give memory back: when it runs out, the exception
// leaves a noexcept destructor and the process ends. The trees' types replace the
// library's tear-down by `destroy` below (through an explicit specialization declared with
// each type, before any use), so that a tree is torn down alike while an exception unwinds
// and when memory is plentiful.
namespace tev::json::teardown {

template <class V>
bool has_children(const V& value) {
  return (value.is_array() || value.is_object()) && !value.empty();
}

// The last child of `container` that has children of its own, those after it destroyed
// (childless, they take nothing apart); null when none has.
template <class V>
V* last_child_with_children(V& container) {
  if (auto* items = container.template get_ptr<typename V::array_t*>()) {
    auto end = items->end();
    while (end != items->begin() && !has_children(end[-1])) --end;
    items->erase(end, items->end());
    return items->empty() ? nullptr : &items->back();
  }
  if (auto* members = container.template get_ptr<typename V::object_t*>()) {
    while (!members->empty() && !has_children(members->back().second)) members->pop_back();
    return members->empty() ? nullptr : &members->back().second;
  }
  return nullptr;
}

// The last child of a container that has one, taken out of it.
template <class V>
V take_last_child(V& container) {
  if (auto* items = container.template get_ptr<typename V::array_t*>()) {
    V last = std::move(items->back());
    items->pop_back();
    return last;
  }
  auto* members = container.template get_ptr<typename V::object_t*>();
  V last = std::move(members->back().second);
  members->pop_back();
  return last;
}

// Takes the children of `value` apart, deepest last children first, leaving it an empty
// container. Going down into a child that has children, its place holds the chain of the
// containers above it (the one the walk came from, whose own last place holds the next,
// and so on), so that the way back needs no memory and no stack; moves of nlohmann values
// take none either.
template <class V>
void take_apart(V& value) noexcept {
  V above;
  for (;;) {
    if (V* child = last_child_with_children(value)) {
      V next = std::move(*child);
      *child = std::move(above);
      above = std::move(value);
      value = std::move(next);
      continue;
    }
    if (above.is_null()) return;
    value = std::move(above);
    above = take_last_child(value);
  }
}

// Levels below a value that are emptied by recursion, the quicker way, before the walk
// above takes over: a few kilobytes of stack at most.
inline constexpr int kRecursiveLevels = 48;

template <class V>
void empty(V& value, int level) noexcept;

// Empties the children of a container's items or members that have children of their own,
// `level` levels below where the tear-down began.
template <class V, class Children>
void empty_children(Children& children, int level) noexcept {
  for (auto& child : children) {
    V* value;
    if constexpr (std::is_same_v<Children, typename V::array_t>) {
      value = &child;
    } else {
      value = &child.second;
    }
    if (has_children(*value)) empty(*value, level);
  }
}

// Empties `value`, a container with children, from the innermost containers out.
template <class V>
void empty(V& value, int level) noexcept {
  if (level == kRecursiveLevels) return take_apart(value);
  if (auto* items = value.template get_ptr<typename V::array_t*>()) {
    empty_children<V>(*items, level + 1);
    items->clear();
  } else if (auto* members = value.template get_ptr<typename V::object_t*>()) {
    empty_children<V>(*members, level + 1);
    members->clear();
  }
}

// The whole tear-down of one value's storage, of type `t`, in the library's own union:
// children that hold others are taken apart first, so that the container goes with
// nothing left in it to flatten.
template <class V, class Storage>
void destroy(Storage& storage, nlohmann::detail::value_t t) noexcept {
  using nlohmann::detail::value_t;
  auto free_one = [](auto* part) {
    using Held = std::remove_pointer_t<decltype(part)>;
    using Allocator = typename std::allocator_traits<typename V::allocator_type>::template rebind_alloc<Held>;
    Allocator allocator;
    std::allocator_traits<Allocator>::destroy(allocator, part);
    std::allocator_traits<Allocator>::deallocate(allocator, part, 1);
  };
  // A value whose storage could not be allocated (a copy that ran out of memory) holds
  // none; later versions of the library tear such a value down too.
  const bool holds_nothing = (t == value_t::object && storage.object == nullptr) ||
                             (t == value_t::array && storage.array == nullptr) ||
                             (t == value_t::string && storage.string == nullptr) ||
                             (t == value_t::binary && storage.binary == nullptr);
  if (holds_nothing) return;
  switch (t) {
    case value_t::object:
      empty_children<V>(*storage.object, 1);
      free_one(storage.object);
      break;
    case value_t::array:
      empty_children<V>(*storage.array, 1);
      free_one(storage.array);
      break;
    case value_t::string: free_one(storage.string); break;
    case value_t::binary: free_one(storage.binary); break;
    default: break;
  }
}

}  // namespace tev::json::teardown

#endif  // TEV_CORE_JSON_TEARDOWN_H
