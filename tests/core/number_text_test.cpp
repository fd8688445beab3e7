/*
 * Tests that append_positional writes a double as plain digits, however large or small it is.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

TEST(NumberText, PositionalNeverSwitchesToAnExponent) {
  const std::pair<double, const char*> cases[] = {
      {1e20, "100000000000000000000.0"}, {1.5e-7, "0.00000015"}, {-0.0, "-0.0"},
      {12.5, "12.5"},                    {-1e16, "-10000000000000000.0"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    append_positional(out, value);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace tev
