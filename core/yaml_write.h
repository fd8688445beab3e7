#ifndef TEV_CORE_YAML_WRITE_H
#define TEV_CORE_YAML_WRITE_H

#include <string>

#include "core/result.h"
#include "core/yaml_value.h"

namespace tev::yaml {

// A refusal of the emitter, with its one-line description.
struct WriteError {
  std::string message;
};

// Writes one value as a YAML document, byte for byte as manifests are stored: block
// style, 2-space indentation, no line folding, UTF-8 unescaped, strings quoted only
// where they would read back as something else, a single LF at the end.
Result<std::string, WriteError> write(const Value& value);
// The same, appended to `out`; on failure `out` holds a part of the document. Into
// std::string or tev::ResultText (core/result_text.h), the two texts instantiated in
// yaml_write.cpp.
template <class Text>
Result<void, WriteError> write(const Value& value, Text& out);

}  // namespace tev::yaml

#endif  // TEV_CORE_YAML_WRITE_H
