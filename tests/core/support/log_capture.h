#ifndef TEV_TESTS_CORE_SUPPORT_LOG_CAPTURE_H
#define TEV_TESTS_CORE_SUPPORT_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "core/log.h"

namespace tev::testing {

// Installs a sink for its lifetime that keeps every event, in order. One at a time.
class LogCapture {
 public:
  struct Record {
    log::Level level;
    std::string target;
    std::string message;
    std::vector<log::Field> fields;

    // The named field's value, or "<none>".
    std::string field(const std::string& name) const;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Record>& records() const;
  std::vector<std::string> messages() const;
  // The first event with this message, or null.
  const Record* find(const std::string& message) const;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_CORE_SUPPORT_LOG_CAPTURE_H
