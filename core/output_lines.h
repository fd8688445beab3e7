#ifndef TEV_CORE_OUTPUT_LINES_H
#define TEV_CORE_OUTPUT_LINES_H

#include <string_view>
#include <vector>

namespace tev {

// Lines split at line feeds, a carriage return before a line feed removed; no empty
// last line after a final line feed, and none at all for empty text.
std::vector<std::string_view> split_output_lines(std::string_view text);

}  // namespace tev

#endif  // TEV_CORE_OUTPUT_LINES_H
