/*
 * Decides structural equality of two JSON values by kind: the two integer kinds are reconciled
 * first, any other pair must share a kind, and arrays and objects recurse item by item or member
 * by member.
 */
#include "core/merge/json_equal.h"

#include <cstdint>

#include "core/merge/json_object.h"

namespace tev::merge {
namespace {

using Kind = Value::value_t;

bool is_integer(Kind kind) { return kind == Kind::number_unsigned || kind == Kind::number_integer; }

// Both values are integers; either may be stored signed or unsigned.
bool integers_equal(const Value& a, const Value& b) {
  // A negative number is only ever stored signed, so a sign mismatch already proves inequality: -1
  // signed against 18446744073709551615 unsigned returns false rather than matching bit patterns.
  bool a_negative = a.type() == Kind::number_integer && a.get<int64_t>() < 0;
  bool b_negative = b.type() == Kind::number_integer && b.get<int64_t>() < 0;
  if (a_negative != b_negative) return false;
  if (a_negative) return a.get<int64_t>() == b.get<int64_t>();
  // Both are non-negative here, so reading either as unsigned keeps its value: 5 signed equals 5
  // unsigned.
  return a.get<uint64_t>() == b.get<uint64_t>();
}

bool objects_equal(const Value& a, const Value& b) {
  const Members& left = members(a);
  const Members& right = members(b);
  if (left.size() != right.size()) return false;
  // Same member order is the common case: it costs one pass and no index.
  size_t i = 0;
  while (i < left.size() && left[i].first == right[i].first) {
    if (!json_equal(left[i].second, right[i].second)) return false;
    ++i;
  }
  if (i == left.size()) return true;
  // Past the first mismatch, each remaining left key is looked up in b through a MemberIndex,
  // trying the same position first, and its value compared.
  MemberIndex index(b);
  for (; i < left.size(); ++i) {
    size_t at = index.find(left[i].first, i);
    if (at == MemberIndex::npos || !json_equal(left[i].second, right[at].second)) return false;
  }
  return true;
}

}  // namespace

bool json_equal(const Value& a, const Value& b) {
  Kind ka = a.type();
  Kind kb = b.type();
  // Tested before the kind check, so signed and unsigned integers of one value are equal, while an
  // integer against a float still fails the kind check below.
  if (is_integer(ka) && is_integer(kb)) return integers_equal(a, b);
  if (ka != kb) return false;
  switch (ka) {
    case Kind::null:
    case Kind::discarded:
      return true;
    case Kind::boolean:
      return a.get<bool>() == b.get<bool>();
    case Kind::number_float:
      return a.get<double>() == b.get<double>();
    case Kind::string:
      return a.get_ref<const Text&>() == b.get_ref<const Text&>();
    case Kind::binary:
      return a.get_binary() == b.get_binary();
    case Kind::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!json_equal(a[i], b[i])) return false;
      return true;
    }
    case Kind::object:
      return objects_equal(a, b);
    case Kind::number_unsigned:
    case Kind::number_integer:
      break;
  }
  return false;
}

}  // namespace tev::merge
