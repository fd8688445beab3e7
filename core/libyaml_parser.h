#ifndef TEV_CORE_LIBYAML_PARSER_H
#define TEV_CORE_LIBYAML_PARSER_H

#include <yaml.h>

#include <new>
#include <string_view>

#include "core/c_bytes.h"

namespace tev {

// libyaml's parser over a text that must outlive it. libyaml running out of memory is
// thrown as this process's allocators throw it, not taken for a syntax error.
class LibyamlParser {
 public:
  explicit LibyamlParser(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
    yaml_parser_set_input_string(&parser_, c_bytes(text), text.size());
  }
  ~LibyamlParser() { yaml_parser_delete(&parser_); }
  LibyamlParser(const LibyamlParser&) = delete;
  LibyamlParser& operator=(const LibyamlParser&) = delete;

  // The next event, or false on a syntax error, which state() describes. Every syntax
  // error comes with its kind; a failure without one is an allocation of the tag scanner's
  // that libyaml leaves unmarked.
  bool next(yaml_event_t& event) {
    if (yaml_parser_parse(&parser_, &event) != 0) return true;
    if (parser_.error == YAML_MEMORY_ERROR || parser_.error == YAML_NO_ERROR) throw std::bad_alloc();
    return false;
  }

  const yaml_parser_t& state() const { return parser_; }

 private:
  yaml_parser_t parser_;
};

// An event as libyaml gives it, whose texts it frees however the reading ends (the parser
// zeroes it first, so a failed parse leaves nothing to free).
struct LibyamlEvent {
  yaml_event_t event;
  LibyamlEvent() = default;
  ~LibyamlEvent() { yaml_event_delete(&event); }
  LibyamlEvent(const LibyamlEvent&) = delete;
  LibyamlEvent& operator=(const LibyamlEvent&) = delete;
};

}  // namespace tev

#endif  // TEV_CORE_LIBYAML_PARSER_H
