/*
 * Collects log events into one process-wide list while a LogCapture is alive. The mutex, the list
 * and the listener are function-local statics shared by every LogCapture. A new capture therefore
 * clears what an earlier one kept and replaces its listener. sink copies each event in under the
 * lock and calls the listener after the lock is released.
 */
#include "log_capture.h"

namespace tev::testing {
namespace {

std::mutex& events_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CapturedEvent>& captured() {
  static std::vector<CapturedEvent> events;
  return events;
}

std::function<void(const CapturedEvent&)>& listener() {
  static std::function<void(const CapturedEvent&)> on_event;
  return on_event;
}

void sink(const log::Event& event) {
  CapturedEvent captured_event{event.level, std::string(event.target), std::string(event.message), event.fields};
  std::function<void(const CapturedEvent&)> on_event;
  {
    std::lock_guard lock(events_mutex());
    captured().push_back(captured_event);
    // The listener is copied under the lock and called outside it. That way, a listener that calls
    // events() does not deadlock on this non-recursive mutex.
    on_event = listener();
  }
  if (on_event) on_event(captured_event);
}

}  // namespace

std::string CapturedEvent::field(const std::string& name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return "<absent>";
}

LogCapture::LogCapture(std::function<void(const CapturedEvent&)> on_event) {
  {
    std::lock_guard lock(events_mutex());
    captured().clear();
    listener() = std::move(on_event);
  }
  // The sink is installed only after the list is cleared and the listener is set, so the very
  // first event finds both ready.
  log::set_sink(&sink);
}

LogCapture::~LogCapture() {
  // The sink is removed before the listener is cleared. The kept events stay in the shared list
  // until the next capture clears them.
  log::set_sink(nullptr);
  std::lock_guard lock(events_mutex());
  listener() = nullptr;
}

// Returns a copy, so callers can iterate over it while other threads keep logging.
std::vector<CapturedEvent> LogCapture::events() const {
  std::lock_guard lock(events_mutex());
  return captured();
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.message);
  return out;
}

bool LogCapture::contains(const std::string& message) const {
  for (const auto& e : events()) {
    if (e.message == message) return true;
  }
  return false;
}

std::optional<CapturedEvent> LogCapture::first(const std::string& message) const {
  for (const auto& e : events()) {
    if (e.message == message) return e;
  }
  return std::nullopt;
}

}  // namespace tev::testing
