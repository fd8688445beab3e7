#include "core/presign_mime.h"

#include <array>
#include <string>
#include <utility>

namespace tev::presign {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr std::array kTypes = {
    Entry{"md", "text/markdown"},
    Entry{"txt", "text/plain"},
    Entry{"png", "image/png"},
    Entry{"jpg", "image/jpeg"},
    Entry{"jpeg", "image/jpeg"},
    Entry{"gif", "image/gif"},
    Entry{"webp", "image/webp"},
    Entry{"svg", "image/svg+xml"},
    Entry{"gltf", "model/gltf+json"},
    Entry{"glb", "model/gltf-binary"},
    Entry{"usd", "model/usd"},
    Entry{"usda", "model/usd"},
    Entry{"usdc", "model/usd-binary"},
    Entry{"usdz", "model/usd+zip"},
    Entry{"obj", "model/obj"},
    Entry{"fbx", "model/fbx"},
    Entry{"onnx", "model/onnx"},
    Entry{"spz", "application/octet-stream"},
    Entry{"json", "application/json"},
    Entry{"pdf", "application/pdf"},
    Entry{"mp4", "video/mp4"},
    Entry{"mov", "video/quicktime"},
    Entry{"webm", "video/webm"},
    Entry{"mp3", "audio/mpeg"},
    Entry{"wav", "audio/wav"},
    Entry{"ogg", "audio/ogg"},
};

}  // namespace

std::optional<std::string_view> format_to_mime_type(std::string_view format) {
  // ASCII lower-casing gives the same matches as full Unicode lower-casing here: the only
  // non-ASCII characters whose lower case is ASCII are the Kelvin sign (to "k") and the
  // dotted capital I (to "i" plus a combining dot), and no format in the table has a "k"
  // or could match with a combining dot.
  std::string lower(format);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [name, type] : kTypes) {
    if (name == lower) return type;
  }
  return std::nullopt;
}

}  // namespace tev::presign
