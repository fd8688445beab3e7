#include "tests/core/support/log_capture.h"

namespace tev::testing {
namespace {

std::vector<LogCapture::Record>& captured() {
  static std::vector<LogCapture::Record> records;
  return records;
}

void keep(const log::Event& event) {
  captured().push_back({event.level, std::string(event.target), std::string(event.message), event.fields});
}

}  // namespace

std::string LogCapture::Record::field(const std::string& name) const {
  for (const log::Field& f : fields) {
    if (f.name == name) return f.value;
  }
  return "<none>";
}

LogCapture::LogCapture() {
  captured().clear();
  log::set_sink(keep);
}

LogCapture::~LogCapture() {
  log::set_sink(nullptr);
  captured().clear();
}

const std::vector<LogCapture::Record>& LogCapture::records() const { return captured(); }

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const Record& r : captured()) out.push_back(r.message);
  return out;
}

const LogCapture::Record* LogCapture::find(const std::string& message) const {
  for (const Record& r : captured()) {
    if (r.message == message) return &r;
  }
  return nullptr;
}

}  // namespace tev::testing
