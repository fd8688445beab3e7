#include "core/yaml_write.h"

#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <yaml.h>

#include "core/c_bytes.h"
#include "core/result_text.h"
#include "core/text.h"
#include "core/yaml_scalar.h"

namespace tev::yaml {
namespace {

// libyaml 0.2.5 does not count U+10000..U+10FFFF as printable and would escape them.
// Each such character is handed to the emitter as this stand-in of the same byte length
// (U+0378 U+0379: two printable, non-space, non-break, non-indicator characters, so every
// style and layout decision comes out as for a printable character), then restored. The
// stand-in's own occurrences in the input are recorded too, so restoring in order is exact.
constexpr std::string_view kStandIn = "\xCD\xB8\xCD\xB9";

template <class Text>
class Emitter {
 public:
  explicit Emitter(Text& output) : output_(output), start_(output.size()) {
    if (!yaml_emitter_initialize(&emitter_)) throw std::bad_alloc();
    yaml_emitter_set_output(&emitter_, &Emitter::append, this);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
    yaml_emitter_set_canonical(&emitter_, 0);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  Result<void, WriteError> document(const Value& root) {
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    TEV_TRY(emit(event));
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    TEV_TRY(emit(event));
    TEV_TRY(node(root, nullptr));
    yaml_document_end_event_initialize(&event, 1);
    TEV_TRY(emit(event));
    return restore_stand_ins();
  }

 private:
  // No exception may cross libyaml: a text that cannot grow fails the write, and the
  // exhaustion is thrown once libyaml has returned.
  static int append(void* self, unsigned char* buffer, size_t size) {
    auto* emitter = static_cast<Emitter*>(self);
    try {
      emitter->output_.append(reinterpret_cast<const char*>(buffer), size);
      return 1;
    } catch (const std::bad_alloc&) {
      emitter->out_of_memory_ = true;
      return 0;
    }
  }

  Result<void, WriteError> emit(yaml_event_t& event) {
    if (yaml_emitter_emit(&emitter_, &event)) return {};
    if (out_of_memory_ || emitter_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    return fail(WriteError{emitter_.problem != nullptr ? emitter_.problem : "YAML emitter failed"});
  }

  // A refused text: libyaml checks that texts are UTF-8.
  static Result<void, WriteError> refused(int ok) {
    if (ok) return {};
    return fail(WriteError{"string is not valid UTF-8"});
  }

  // A refused event: libyaml refuses a tag that is not UTF-8 (the texts of scalars are
  // checked before, more strictly than libyaml does) and an event it cannot copy.
  static Result<void, WriteError> initialized(int ok, const std::string* tag) {
    if (ok) return {};
    if (tag != nullptr && !text::is_valid_utf8(*tag)) return refused(0);
    throw std::bad_alloc();
  }

  Result<void, WriteError> scalar(std::string_view text, yaml_scalar_style_t style, const std::string* tag) {
    // libyaml takes an int length and would measure a negative one with strlen.
    if (text.size() > static_cast<size_t>(INT_MAX)) return fail(WriteError{"string is too long for the YAML emitter"});
    // libyaml's own check lets surrogates and code points above U+10FFFF through, and the
    // stand-in swap below would hide a broken 4-byte sequence from it.
    TEV_TRY(refused(text::is_valid_utf8(text)));
    std::string_view prepared = prepare(text);
    yaml_event_t event;
    auto* tag_text = tag ? reinterpret_cast<const yaml_char_t*>(tag->c_str()) : nullptr;
    int implicit = tag ? 0 : 1;
    TEV_TRY(initialized(yaml_scalar_event_initialize(&event, nullptr, tag_text, c_bytes(prepared),
                                                     static_cast<int>(prepared.size()), implicit, implicit, style),
                        tag));
    return emit(event);
  }

  Result<void, WriteError> string(std::string_view text, const std::string* tag) {
    yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
    if (text.find('\n') != std::string_view::npos) {
      style = YAML_LITERAL_SCALAR_STYLE;
    } else if (needs_quotes_as_string(text)) {
      style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
    }
    return scalar(text, style, tag);
  }

  Result<void, WriteError> node(const Value& value, const std::string* tag) {
    switch (value.kind()) {
      case Value::Kind::Null: return scalar("null", YAML_PLAIN_SCALAR_STYLE, tag);
      case Value::Kind::Bool: return scalar(value.as_bool() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE, tag);
      case Value::Kind::Unsigned:
        return scalar(std::to_string(value.as_unsigned()), YAML_PLAIN_SCALAR_STYLE, tag);
      case Value::Kind::Negative:
        return scalar(std::to_string(value.as_negative()), YAML_PLAIN_SCALAR_STYLE, tag);
      case Value::Kind::Float: return scalar(format_float(value.as_float()), YAML_PLAIN_SCALAR_STYLE, tag);
      case Value::Kind::String: return string(value.as_string(), tag);
      case Value::Kind::Sequence: {
        yaml_event_t event;
        TEV_TRY(initialized(yaml_sequence_start_event_initialize(&event, nullptr, tag_bytes(tag), tag ? 0 : 1,
                                                                 YAML_ANY_SEQUENCE_STYLE),
                            tag));
        TEV_TRY(emit(event));
        for (const Value& item : value.as_sequence()) TEV_TRY(node(item, nullptr));
        yaml_sequence_end_event_initialize(&event);
        return emit(event);
      }
      case Value::Kind::Mapping: {
        yaml_event_t event;
        TEV_TRY(initialized(yaml_mapping_start_event_initialize(&event, nullptr, tag_bytes(tag), tag ? 0 : 1,
                                                                YAML_ANY_MAPPING_STYLE),
                            tag));
        TEV_TRY(emit(event));
        for (const auto& [k, v] : value.as_mapping()) {
          TEV_TRY(node(k, nullptr));
          TEV_TRY(node(v, nullptr));
        }
        yaml_mapping_end_event_initialize(&event);
        return emit(event);
      }
      case Value::Kind::Tagged: {
        const Tagged& tagged = value.as_tagged();
        std::string local_tag = "!" + tagged.tag;
        return node(*tagged.value, &local_tag);
      }
    }
    return {};
  }

  static const yaml_char_t* tag_bytes(const std::string* tag) {
    return tag ? reinterpret_cast<const yaml_char_t*>(tag->c_str()) : nullptr;
  }

  // Swaps 4-byte characters (and natural stand-ins) for the stand-in, remembering each.
  std::string_view prepare(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0xCD) ++i;
    if (i == text.size()) return text;
    scratch_.assign(text);
    for (; i < text.size(); ++i) {
      auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xF0 && lead <= 0xF4 && i + 4 <= text.size()) {
        originals_.emplace_back(text.substr(i, 4));
        scratch_.replace(i, 4, kStandIn);
        i += 3;
      } else if (text.substr(i, kStandIn.size()) == kStandIn) {
        originals_.emplace_back(kStandIn);
        i += kStandIn.size() - 1;
      }
    }
    return scratch_;
  }

  Result<void, WriteError> restore_stand_ins() {
    if (originals_.empty()) return {};
    size_t next = 0;
    for (size_t at = output_.find(kStandIn, start_); at != Text::npos; at = output_.find(kStandIn, at + 4)) {
      if (next == originals_.size()) break;
      output_.replace(at, kStandIn.size(), originals_[next++]);
    }
    if (next != originals_.size()) return fail(WriteError{"YAML emitter changed a character outside the BMP"});
    return {};
  }

  yaml_emitter_t emitter_;
  bool out_of_memory_ = false;
  Text& output_;
  size_t start_;
  std::string scratch_;
  std::vector<std::string> originals_;
};

}  // namespace

Result<std::string, WriteError> write(const Value& value) {
  std::string out;
  TEV_TRY(write(value, out));
  return out;
}

template <class Text>
Result<void, WriteError> write(const Value& value, Text& out) {
  Emitter<Text> emitter(out);
  return emitter.document(value);
}

template Result<void, WriteError> write(const Value&, std::string&);
template Result<void, WriteError> write(const Value&, ResultText&);

}  // namespace tev::yaml
