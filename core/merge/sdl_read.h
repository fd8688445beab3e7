#ifndef TEV_CORE_MERGE_SDL_READ_H
#define TEV_CORE_MERGE_SDL_READ_H

#include <string_view>

#include "core/json_error.h"
#include "core/merge/sdl.h"
#include "core/result.h"

namespace tev::merge {

// Reads the schema of merge strategies from JSON text. Every record may be written as an
// object or positionally as an array of its fields; members it does not know are
// skipped; enumeration names may also be written as {"name": null}. The first fault ends
// the read, and its text is "{message} at line {line} column {column}".
Result<SdlDocument, json::JsonError> read_sdl_document(std::string_view text);

}  // namespace tev::merge

#endif  // TEV_CORE_MERGE_SDL_READ_H
