#ifndef TEV_CORE_PRESIGN_MIME_H
#define TEV_CORE_PRESIGN_MIME_H

#include <optional>
#include <string_view>

namespace tev::presign {

// The content type announced for a representation format, in any letter case; absent
// for formats outside the table (nothing else is done to the text: " png" and ".png"
// match nothing).
std::optional<std::string_view> format_to_mime_type(std::string_view format);

}  // namespace tev::presign

#endif  // TEV_CORE_PRESIGN_MIME_H
