#ifndef TEV_CORE_PATH_PARTS_H
#define TEV_CORE_PATH_PARTS_H

#include <filesystem>
#include <optional>
#include <string>

// Names and parents of repository roots, read the way users write roots: a trailing "/"
// and "." components are ignored, so "proj/" and "proj/." name "proj".
namespace tev::path_parts {

// The last component when it is a plain name in valid UTF-8; absent for "", ".", "/",
// a last component "..", or a name that is not UTF-8.
std::optional<std::string> last_name(const std::filesystem::path& root);

// The directory that holds `root`, as written ("" for a relative one-component root).
// A root without a plain last component ("." or "..") is made absolute first, so the
// result never lies inside the root; "/" is its own parent.
std::filesystem::path containing_dir(const std::filesystem::path& root);

}  // namespace tev::path_parts

#endif  // TEV_CORE_PATH_PARTS_H
