#ifndef TEV_CORE_JSON_WELL_FORMED_H
#define TEV_CORE_JSON_WELL_FORMED_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace tev::json {

// A quick look at the object starting at text[start] ('{') for values that are only
// checked: its end (one past its '}') when it is plainly well formed, or nothing when it is
// not or the look is unsure. Plainly well formed means strict JSON, nested at most
// `max_depth` structures deep (the object itself is one), keys written without escapes and
// distinct within each object below the top one (whose repeats are allowed) holding at most
// 16 of them, no escaped surrogates, and numbers too small to overflow a double whatever
// their exponent. Whatever it accepts, the full check accepts; for anything else the caller
// runs the full check, which finds the error and its place.
std::optional<size_t> plainly_well_formed_object(std::string_view text, size_t start, int max_depth);

}  // namespace tev::json

#endif  // TEV_CORE_JSON_WELL_FORMED_H
