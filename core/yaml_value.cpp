/*
 * Gives Value an equality and a hash that agrees with it, and builds Mapping on both. Equality
 * compares kinds first and treats NaN as equal to NaN. hash_value seeds with the kind and folds in
 * the contents, summing mapping entries so that order does not matter. A Mapping keeps entries in
 * insertion order and finds keys by scanning until it reaches kIndexedSize entries. From then on,
 * an open-addressing table of entry indices, with one cached hash per entry, answers lookups.
 */
#include "core/yaml_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

namespace tev::yaml {
namespace {

size_t mix(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

bool float_equal(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

size_t float_hash(double d) {
  // 0.0 and -0.0 compare equal but differ in bits, so both hash to 0. Every NaN hashes to 1
  // because all NaNs are equal.
  if (d == 0) return 0;
  if (std::isnan(d)) return 1;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return std::hash<uint64_t>{}(bits);
}

}  // namespace

Value Value::integer(int64_t i) {
  if (i < 0) return Value(std::in_place_type<NegativeInt>, NegativeInt{i});
  return unsigned_int(static_cast<uint64_t>(i));
}

Value Value::tagged(std::string tag, Value inner) {
  return Value(std::in_place_type<Tagged>, Tagged{std::move(tag), Box<Value>(std::move(inner))});
}

bool Tagged::operator==(const Tagged& other) const { return tag == other.tag && *value == *other.value; }

bool Value::operator==(const Value& other) const {
  if (data.index() != other.data.index()) return false;
  // Variant equality would compare doubles with ==. Floats nested in sequences reach this operator
  // through element comparison.
  if (kind() == Kind::Float) return float_equal(as_float(), other.as_float());
  return data == other.data;
}

size_t hash_value(const Value& value) {
  // Seeding with the kind keeps, for example, null and an empty sequence from hashing alike.
  size_t h = static_cast<size_t>(value.kind()) * 0x100000001b3ULL;
  switch (value.kind()) {
    case Value::Kind::Null: return h;
    case Value::Kind::Bool: return mix(h, value.as_bool());
    case Value::Kind::Unsigned: return mix(h, std::hash<uint64_t>{}(value.as_unsigned()));
    case Value::Kind::Negative: return mix(h, std::hash<int64_t>{}(value.as_negative()));
    case Value::Kind::Float: return mix(h, float_hash(value.as_float()));
    case Value::Kind::String: return mix(h, std::hash<std::string_view>{}(value.as_string()));
    case Value::Kind::Sequence:
      for (const Value& item : value.as_sequence()) h = mix(h, hash_value(item));
      return h;
    case Value::Kind::Mapping: {
      // Order-insensitive, like mapping equality.
      size_t sum = 0;
      // The sum does not depend on order, so mappings with the same entries in another order hash
      // alike, matching Mapping::operator==.
      for (const auto& [k, v] : value.as_mapping()) sum += mix(hash_value(k), hash_value(v));
      return mix(h, sum);
    }
    case Value::Kind::Tagged:
      return mix(mix(h, std::hash<std::string>{}(value.as_tagged().tag)), hash_value(*value.as_tagged().value));
  }
  return h;
}

// Open addressing: each slot holds an index into entries_ plus one, 0 when empty; the
// entries' key hashes are kept beside them.
struct Mapping::Index {
  // Capacities are powers of two, so a mask replaces the modulo.
  std::vector<uint32_t, CallAllocator<uint32_t>> slots;
  std::vector<size_t, CallAllocator<size_t>> hashes;
};

Mapping::Mapping() = default;

Mapping::Mapping(Entries distinct_entries) : entries_(std::move(distinct_entries)) {
  // The table is a power of two of at least twice the entries plus two: 16 entries give
  // bit_ceil(34) = 64 slots.
  if (entries_.size() >= kIndexedSize) rebuild_index(std::bit_ceil(entries_.size() * 2 + 2));
}
Mapping::Mapping(const Mapping& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
Mapping::Mapping(Mapping&& other) noexcept = default;
Mapping& Mapping::operator=(const Mapping& other) {
  if (this != &other) *this = Mapping(other);
  return *this;
}
Mapping& Mapping::operator=(Mapping&& other) noexcept = default;
Mapping::~Mapping() = default;

size_t Mapping::slot_of(const Value& key, size_t hash) const {
  const auto& slots = index_->slots;
  size_t mask = slots.size() - 1;
  // Linear probing starts at the hash's home slot. Inserts rebuild before the table passes half
  // full, so an empty slot ends the probe. Comparing the cached hash first avoids most Value
  // comparisons.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t s = slots[i];
    if (s == 0) return i;
    if (index_->hashes[s - 1] == hash && entries_[s - 1].first == key) return i;
  }
}

const Value* Mapping::scan(const Value& key) const {
  for (const Entry& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void Mapping::rebuild_index(size_t capacity) {
  if (!index_) index_ = std::make_unique<Index>();
  auto& hashes = index_->hashes;
  // Only entries without a cached hash are hashed, such as those passed to the constructor or
  // added by scanning before the index existed.
  if (hashes.size() < entries_.size()) {
    hashes.reserve(entries_.capacity());
    for (size_t e = hashes.size(); e < entries_.size(); ++e) hashes.push_back(hash_value(entries_[e].first));
  }
  auto& slots = index_->slots;
  slots.assign(capacity, 0);
  size_t mask = capacity - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    size_t i = hashes[e] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(e + 1);
  }
}

void Mapping::reserve(size_t count) {
  entries_.reserve(count);
  if (count < kIndexedSize) return;
  size_t wanted = std::bit_ceil(count * 2 + 2);
  if (!index_ || wanted > index_->slots.size()) rebuild_index(wanted);
  index_->hashes.reserve(count);
}

Value* Mapping::insert_key(Value&& key) {
  // With 14 entries, the 15th is added by scanning. With 15 entries, adding the 16th builds a
  // 64-slot index.
  if (!index_ && entries_.size() + 1 < kIndexedSize) {
    if (scan(key) != nullptr) return nullptr;
    entries_.emplace_back(std::move(key), Value());
    return &entries_.back().second;
  }
  size_t hash = hash_value(key);
  size_t capacity = index_ ? index_->slots.size() : 0;
  // The table doubles when one more entry would pass half the capacity, starting from 64 slots.
  if ((entries_.size() + 1) * 2 > capacity) rebuild_index(std::max<size_t>(64, capacity * 2));
  size_t slot = slot_of(key, hash);
  // An occupied slot holds an equal key. The key has not been moved, so the caller still has it.
  if (index_->slots[slot] != 0) return nullptr;
  entries_.emplace_back(std::move(key), Value());
  index_->hashes.push_back(hash);
  index_->slots[slot] = static_cast<uint32_t>(entries_.size());
  return &entries_.back().second;
}

bool Mapping::insert(Value key, Value value) {
  Value* slot = insert_key(std::move(key));
  if (slot == nullptr) return false;
  *slot = std::move(value);
  return true;
}

void Mapping::insert_or_assign(Value key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  insert(std::move(key), std::move(value));
}

const Value* Mapping::find(const Value& key) const {
  if (!index_) return scan(key);
  uint32_t s = index_->slots[slot_of(key, hash_value(key))];
  return s == 0 ? nullptr : &entries_[s - 1].second;
}

Value* Mapping::find(const Value& key) {
  return const_cast<Value*>(static_cast<const Mapping*>(this)->find(key));
}

bool Mapping::operator==(const Mapping& other) const {
  // Keys are distinct in each mapping, so equal sizes plus every key found with an equal value
  // means the same set of pairs.
  if (size() != other.size()) return false;
  for (const auto& [k, v] : entries_) {
    const Value* theirs = other.find(k);
    if (theirs == nullptr || !(*theirs == v)) return false;
  }
  return true;
}

}  // namespace tev::yaml
