#ifndef TEV_CORE_HTTP_STATUS_H
#define TEV_CORE_HTTP_STATUS_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace tev::http_status {

// The reason phrase that RFC 9110 and the IANA status code registry give the code;
// absent for codes without one (unassigned codes and the "(Unused)" entries).
std::optional<std::string_view> reason_phrase(uint16_t code);

}  // namespace tev::http_status

#endif  // TEV_CORE_HTTP_STATUS_H
