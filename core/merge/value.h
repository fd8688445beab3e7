#ifndef TEV_CORE_MERGE_VALUE_H
#define TEV_CORE_MERGE_VALUE_H

#include "core/json_call_value.h"

namespace tev::merge {

// The values a merge or diff reads and builds (documents, merged values, conflicts),
// all in the call's storage: inside a call scope, the thread's kept region.
using Value = json::CallValue;
using Text = json::CallText;

// Releases a value (json::release) when it goes out of scope: declared after the value, it
// runs before the value's own destructor.
class ReleasedAtExit {
 public:
  explicit ReleasedAtExit(Value& value) : value_(value) {}
  ~ReleasedAtExit() { json::release(value_); }
  ReleasedAtExit(const ReleasedAtExit&) = delete;
  ReleasedAtExit& operator=(const ReleasedAtExit&) = delete;

 private:
  Value& value_;
};

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_VALUE_H
