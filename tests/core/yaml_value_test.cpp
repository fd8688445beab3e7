/*
 * Pins the equality rules of YAML values and the behaviour of Mapping, which keeps entries in
 * insertion order and refuses duplicate keys whether it scans or indexes them. Keys are compared
 * as whole values, so collections, NaN and signed zeros all work as keys. Copies of values and
 * mappings are deep.
 */
#include "core/yaml_value.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace tev::yaml {
namespace {

// A non-negative integer() equals the same unsigned_int(), but an integer never equals a float
// with the same number. NaN equals NaN here, so it can serve as a mapping key.
TEST(YamlValue, NumbersOfDifferentKindsAreDifferent) {
  EXPECT_NE(Value::unsigned_int(1), Value::floating(1.0));
  EXPECT_NE(Value::integer(-1), Value::floating(-1.0));
  EXPECT_EQ(Value::integer(5), Value::unsigned_int(5));
  EXPECT_EQ(Value::integer(-5).kind(), Value::Kind::Negative);
  EXPECT_EQ(Value::floating(NAN), Value::floating(NAN));
  EXPECT_NE(Value::string("1"), Value::unsigned_int(1));
  EXPECT_NE(Value::tagged("a", Value::null()), Value::tagged("b", Value::null()));
}

// A refused insert leaves the first value in place, while insert_or_assign overwrites it without
// moving the entry; unsigned 1 and float 1.0 are separate keys.
TEST(YamlValue, MappingKeepsInsertionOrderAndRefusesDuplicates) {
  Mapping m;
  EXPECT_TRUE(m.insert(Value::string("b"), Value::unsigned_int(1)));
  EXPECT_TRUE(m.insert(Value::unsigned_int(1), Value::null()));
  EXPECT_TRUE(m.insert(Value::floating(1.0), Value::null()));
  EXPECT_TRUE(m.insert(Value::string("a"), Value::null()));
  EXPECT_FALSE(m.insert(Value::string("b"), Value::unsigned_int(2)));
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m.entries()[0].first, Value::string("b"));
  EXPECT_EQ(*m.find(Value::string("b")), Value::unsigned_int(1));
  m.insert_or_assign(Value::string("b"), Value::unsigned_int(3));
  EXPECT_EQ(m.entries()[0].second, Value::unsigned_int(3));
  EXPECT_EQ(m.find(Value::string("zz")), nullptr);
}

// The two inner mappings hold the same pairs in different orders and still count as one key, and
// 0.0 and -0.0 are one key too.
TEST(YamlValue, CollectionKeysAreComparedAsWholeValues) {
  Mapping inner1, inner2;
  inner1.insert(Value::string("x"), Value::unsigned_int(1));
  inner1.insert(Value::string("y"), Value::unsigned_int(2));
  inner2.insert(Value::string("y"), Value::unsigned_int(2));
  inner2.insert(Value::string("x"), Value::unsigned_int(1));
  Mapping m;
  EXPECT_TRUE(m.insert(Value::mapping(inner1), Value::null()));
  EXPECT_FALSE(m.insert(Value::mapping(inner2), Value::null()));
  EXPECT_TRUE(m.insert(Value::sequence({Value::unsigned_int(1)}), Value::null()));
  EXPECT_FALSE(m.insert(Value::sequence({Value::unsigned_int(1)}), Value::null()));
  EXPECT_TRUE(m.insert(Value::floating(0.0), Value::null()));
  EXPECT_FALSE(m.insert(Value::floating(-0.0), Value::null()));
}

TEST(YamlValue, ManyKeysStayFindable) {
  Mapping m;
  for (uint64_t i = 0; i < 20000; ++i) ASSERT_TRUE(m.insert(Value::unsigned_int(i), Value::string(std::to_string(i))));
  for (uint64_t i = 0; i < 20000; ++i) ASSERT_EQ(std::string_view(m.find(Value::unsigned_int(i))->as_string()), std::to_string(i));
  // The copy must carry a working lookup of its own: it compares equal and still refuses an
  // existing key.
  Mapping copy = m;
  EXPECT_EQ(copy, m);
  EXPECT_FALSE(copy.insert(Value::unsigned_int(19999), Value::null()));
}

// Small mappings scan and larger ones index their keys: every size around the switch, and
// a reserve ahead of the inserts, must find and refuse keys alike.
TEST(YamlValue, KeysAreFoundAndRefusedAtEverySize) {
  for (size_t size : {size_t{1}, size_t{14}, size_t{15}, size_t{16}, size_t{17}, size_t{40}}) {
    // Reserve nothing, exactly the final count, or more than the largest size, so that lookup is
    // tried whether or not storage was set up ahead of the inserts.
    for (size_t reserved : {size_t{0}, size, size_t{64}}) {
      Mapping m;
      m.reserve(reserved);
      for (size_t i = 0; i < size; ++i) {
        ASSERT_TRUE(m.insert(Value::string("k" + std::to_string(i)), Value::unsigned_int(i))) << size << " " << i;
        ASSERT_FALSE(m.insert(Value::string("k0"), Value::null())) << size << " " << i;
        ASSERT_FALSE(m.insert(Value::string("k" + std::to_string(i)), Value::null())) << size << " " << i;
      }
      ASSERT_TRUE(m.insert(Value::floating(NAN), Value::null()));
      EXPECT_FALSE(m.insert(Value::floating(NAN), Value::null())) << size;
      // Inserting into the copy must not show up in the original, which counts size string keys
      // plus the NaN key.
      Mapping copy = m;
      for (size_t i = 0; i < size; ++i) {
        ASSERT_NE(m.find(Value::string("k" + std::to_string(i))), nullptr) << size << " " << i;
        EXPECT_EQ(copy.find(Value::string("k" + std::to_string(i)))->as_unsigned(), i) << size << " " << i;
      }
      EXPECT_EQ(m.find(Value::string("k" + std::to_string(size))), nullptr) << size;
      EXPECT_TRUE(copy.insert(Value::string("new"), Value::null()));
      EXPECT_FALSE(copy.insert(Value::string("new"), Value::null()));
      EXPECT_EQ(m.find(Value::string("new")), nullptr);
      EXPECT_EQ(m.size(), size + 1);
    }
  }
}

TEST(YamlValue, CopiesAreDeep) {
  Value original = Value::tagged("t", Value::sequence({Value::string("a")}));
  Value copy = original;
  copy.as_tagged().value->as_sequence().push_back(Value::null());
  EXPECT_EQ(original.as_tagged().value->as_sequence().size(), 1u);
  EXPECT_NE(original, copy);
}

}  // namespace
}  // namespace tev::yaml
