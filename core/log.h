#ifndef TEV_CORE_LOG_H
#define TEV_CORE_LOG_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tev::log {

enum class Level { Debug, Info, Warn, Error };

struct Field {
  std::string name;
  std::string value;
};

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::vector<Field> fields;
};

using Sink = void (*)(const Event&);

// The module installs no sink, so events are dropped; tests install one to see them.
void set_sink(Sink sink);
bool enabled();
void emit(Event event);

}  // namespace tev::log

// Builds the event only when a sink listens, so the hot paths pay nothing otherwise.
#define TEV_LOG(level, target, message, ...)                                                  \
  do {                                                                                         \
    if (::tev::log::enabled())                                                                 \
      ::tev::log::emit({::tev::log::Level::level, target, message, {__VA_ARGS__}});            \
  } while (0)

#endif  // TEV_CORE_LOG_H
