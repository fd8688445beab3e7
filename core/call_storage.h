#ifndef TEV_CORE_CALL_STORAGE_H
#define TEV_CORE_CALL_STORAGE_H

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/call_arena.h"

namespace tev {

// The standard containers over the call allocator (core/call_arena.h): what a call builds
// for its own work with these lives, inside a call scope, in the thread's kept region, so
// that a repeated call touches the pages the last one did instead of the C library's
// arenas, which give large blocks back to the kernel and, in a thread other than the
// main one, keep them in an arena of their own. The same rule as for the allocator
// holds: nothing made with them in a scope outlives it, is cached or leaves the call;
// whatever is kept across calls stays in the ordinary containers.
using CallString = std::basic_string<char, std::char_traits<char>, CallAllocator<char>>;

template <class T>
using CallVector = std::vector<T, CallAllocator<T>>;

template <class T>
using CallDeque = std::deque<T, CallAllocator<T>>;

template <class Key, class T, class Less = std::less<>>
using CallMap = std::map<Key, T, Less, CallAllocator<std::pair<const Key, T>>>;

template <class Key, class T, class Hash, class Equal = std::equal_to<>>
using CallHashMap = std::unordered_map<Key, T, Hash, Equal, CallAllocator<std::pair<const Key, T>>>;

}  // namespace tev

#endif  // TEV_CORE_CALL_STORAGE_H
