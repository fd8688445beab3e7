#ifndef TEV_CORE_DIRECTORY_NAMES_H
#define TEV_CORE_DIRECTORY_NAMES_H

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/function_ref.h"

namespace tev {

// Calls `visit` with the name of each entry of `dir` ("." and ".." left out) until it
// returns false; the first failure to open or read the directory ends the walk. The names
// come straight from the C library's directory stream: std::filesystem's iterators
// allocate inside functions declared noexcept, where running out of memory ends the
// process. Running out of memory, the stream's own (ENOMEM) included, throws
// std::bad_alloc, so it is never read as an empty or unreadable directory.
Result<void, IoError> for_each_directory_name(const std::filesystem::path& dir,
                                              FunctionRef<bool(std::string_view)> visit);

}  // namespace tev

#endif  // TEV_CORE_DIRECTORY_NAMES_H
