#ifndef TEV_TESTS_SUPPORT_LOG_CAPTURE_H
#define TEV_TESTS_SUPPORT_LOG_CAPTURE_H

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"

namespace tev::testing {

struct CapturedEvent {
  log::Level level;
  std::string target;
  std::string message;
  std::vector<log::Field> fields;

  // The field's value, or "<absent>".
  std::string field(const std::string& name) const;
};

// Installs a sink for its lifetime and keeps every event emitted meanwhile, telling
// `on_event` of each as it comes, on the thread that emitted it.
class LogCapture {
 public:
  explicit LogCapture(std::function<void(const CapturedEvent&)> on_event = {});
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedEvent> events() const;
  std::vector<std::string> messages() const;
  bool contains(const std::string& message) const;
  // The first event with this message.
  std::optional<CapturedEvent> first(const std::string& message) const;
};

}  // namespace tev::testing

#endif  // TEV_TESTS_SUPPORT_LOG_CAPTURE_H
