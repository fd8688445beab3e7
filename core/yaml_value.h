#ifndef TEV_CORE_YAML_VALUE_H
#define TEV_CORE_YAML_VALUE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/call_storage.h"

namespace tev::yaml {

// An owning pointer that copies deeply, so a recursive value stays a plain value type.
template <class T>
class Box {
 public:
  Box() : ptr_(std::make_unique<T>()) {}
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&& other) noexcept : ptr_(std::move(other.ptr_)) {}
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    ptr_ = std::move(other.ptr_);
    return *this;
  }

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

 private:
  // Never null except in a moved-from box, which may only be assigned or destroyed.
  std::unique_ptr<T> ptr_;
};

struct Value;

struct Null {
  bool operator==(const Null&) const { return true; }
};

// A negative integer, kept apart from the unsigned kind: the value is always below 0.
struct NegativeInt {
  int64_t value = -1;
  bool operator==(const NegativeInt&) const = default;
};

// Collections and texts take the call allocator: a value built inside a call scope lives
// in the thread's kept storage (core/call_arena.h), none of it on the C library's heap.
using Sequence = CallVector<Value>;

// Entries in insertion order with no two equal keys. Small mappings find keys by a scan;
// from kIndexedSize entries on, a hash index over the keys keeps inserting and finding
// constant-time, so documents with huge mappings stay linear.
class Mapping {
 public:
  using Entry = std::pair<Value, Value>;
  using Entries = CallVector<Entry>;

  Mapping();
  // Takes entries whose keys are known to be distinct.
  explicit Mapping(Entries distinct_entries);
  Mapping(const Mapping& other);
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(const Mapping& other);
  Mapping& operator=(Mapping&& other) noexcept;
  ~Mapping();

  // Appends the entry unless an equal key is present; returns false (and drops both)
  // in that case.
  bool insert(Value key, Value value);
  // Appends the key with a null value and returns that value's slot, or nullptr (the key
  // left untouched) when an equal key is present. The slot stays valid until the mapping
  // changes again.
  Value* insert_key(Value&& key);
  // Appends the entry, or replaces the value of an equal key in its place.
  void insert_or_assign(Value key, Value value);
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  bool contains(const Value& key) const { return find(key) != nullptr; }

  const Entries& entries() const { return entries_; }
  size_t size() const;
  bool empty() const;
  void reserve(size_t count);
  Entries::const_iterator begin() const;
  Entries::const_iterator end() const;

  // Same entries, whatever their order: mappings are compared as sets of pairs.
  bool operator==(const Mapping& other) const;

 private:
  static constexpr size_t kIndexedSize = 16;

  const Value* scan(const Value& key) const;
  size_t slot_of(const Value& key, size_t hash) const;
  void rebuild_index(size_t capacity);

  Entries entries_;
  // Absent until the mapping reaches kIndexedSize entries, so that a small mapping (and
  // the value holding it) stays small.
  struct Index;
  std::unique_ptr<Index> index_;
};

// A value carrying a local tag. `tag` is the tag name without its leading "!"; never empty.
struct Tagged {
  std::string tag;
  Box<Value> value;
  bool operator==(const Tagged& other) const;
};

// One YAML node: null, boolean, unsigned integer, negative integer, float, string,
// sequence, mapping or tagged value. Equality compares kind and value, so 1 and 1.0
// differ; NaN equals NaN so it can be found again as a mapping key.
struct Value {
  enum class Kind { Null, Bool, Unsigned, Negative, Float, String, Sequence, Mapping, Tagged };
  using Data = std::variant<Null, bool, uint64_t, NegativeInt, double, CallString, Sequence, Mapping, Tagged>;

  Data data;

  Value() = default;
  // Builds the alternative in place: no variant in between to move from and reset.
  template <class T, class... Args>
  explicit Value(std::in_place_type_t<T> kind, Args&&... args) : data(kind, std::forward<Args>(args)...) {}

  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(std::in_place_type<bool>, b); }
  static Value unsigned_int(uint64_t u) { return Value(std::in_place_type<uint64_t>, u); }
  // Negative values become the negative kind, others the unsigned kind.
  static Value integer(int64_t i);
  static Value floating(double d) { return Value(std::in_place_type<double>, d); }
  static Value string(std::string_view s) { return Value(std::in_place_type<CallString>, s); }
  static Value sequence(Sequence items) { return Value(std::in_place_type<Sequence>, std::move(items)); }
  static Value mapping(Mapping map) { return Value(std::in_place_type<Mapping>, std::move(map)); }
  static Value tagged(std::string tag, Value inner);

  Kind kind() const { return static_cast<Kind>(data.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_sequence() const { return kind() == Kind::Sequence; }
  bool is_mapping() const { return kind() == Kind::Mapping; }

  // Checked access: the caller tests kind() first.
  bool as_bool() const { return std::get<bool>(data); }
  uint64_t as_unsigned() const { return std::get<uint64_t>(data); }
  int64_t as_negative() const { return std::get<NegativeInt>(data).value; }
  double as_float() const { return std::get<double>(data); }
  const CallString& as_string() const { return std::get<CallString>(data); }
  const Sequence& as_sequence() const { return std::get<Sequence>(data); }
  Sequence& as_sequence() { return std::get<Sequence>(data); }
  const Mapping& as_mapping() const { return std::get<Mapping>(data); }
  Mapping& as_mapping() { return std::get<Mapping>(data); }
  const Tagged& as_tagged() const { return std::get<Tagged>(data); }
  Tagged& as_tagged() { return std::get<Tagged>(data); }

  bool operator==(const Value& other) const;
};

inline size_t Mapping::size() const { return entries_.size(); }
inline bool Mapping::empty() const { return entries_.empty(); }
inline Mapping::Entries::const_iterator Mapping::begin() const { return entries_.begin(); }
inline Mapping::Entries::const_iterator Mapping::end() const { return entries_.end(); }

// Consistent with Value equality (0.0 and -0.0 hash alike, every NaN alike).
size_t hash_value(const Value& value);

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_VALUE_H
