/*
 * Turns libyaml's event stream into a flat Document: one Event per node event, all scalar bytes
 * packed into one shared text buffer, tags collected in a list, and aliases resolved to the index
 * of the event that carried the anchor. Parser keeps a LibyamlParser in a private State.
 * first_document pulls events until the first document or the stream ends, and more_documents then
 * reads one more event to tell whether the stream stops there. Errors are not returned. They end
 * the event list early and are stored in Document::error, with the events read so far kept.
 * Collection depth is checked while loading.
 */
#include "core/yaml_events.h"

#include <unordered_map>

#include <yaml.h>

#include "core/libyaml_parser.h"

namespace tev::yaml {
namespace {

Mark to_mark(const yaml_mark_t& m) { return Mark{m.line, m.column}; }

bool at_start(Mark m) { return m.line == 0 && m.column == 0; }

ScalarStyle to_style(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

// The parser's problem, where it happened, and the context it was in.
std::string describe_parse_error(const yaml_parser_t& p) {
  // Falls back to a generic text when libyaml gave no problem string.
  std::string out = p.problem != nullptr ? p.problem : "YAML parser failed";
  Mark problem = to_mark(p.problem_mark);
  if (!at_start(problem)) {
    out += mark_suffix(problem);
  } else if (p.problem_offset != 0) {
    out += " at position " + std::to_string(p.problem_offset);
  }
  if (p.context != nullptr) {
    out += ", ";
    out += p.context;
    Mark context = to_mark(p.context_mark);
    // The context's position is added only when it differs from the problem's, so equal positions
    // print once.
    if (!at_start(context) && (context.line != problem.line || context.column != problem.column)) {
      out += mark_suffix(context);
    }
  }
  return out;
}

// A null tag or anchor pointer becomes an empty view.
std::string_view chars(const yaml_char_t* s) { return s == nullptr ? std::string_view() : reinterpret_cast<const char*>(s); }

}  // namespace

std::string mark_suffix(Mark mark) {
  if (at_start(mark)) return {};
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

struct Parser::State {
  explicit State(std::string_view input) : parser(input), input_size(input.size()) {}

  LibyamlParser parser;
  // Used only to reserve the texts buffer.
  size_t input_size;
  // Set once the stream end has been consumed, so more_documents never reads past it.
  bool stream_ended = false;
};

Parser::Parser(std::string_view input) : state_(std::make_unique<State>(input)) {}

Parser::~Parser() = default;

Document Parser::first_document() {
  Document doc;
  doc.texts.reserve(state_->input_size);
  std::unordered_map<std::string, size_t> anchors;
  // Tags are stored 1-based so that 0 can mean untagged. The first tag gets e.tag 1 and lives at
  // tags[0].
  auto add_tag = [&doc](Event& e, const yaml_char_t* tag) {
    if (tag == nullptr) return;
    doc.tags.emplace_back(chars(tag));
    e.tag = static_cast<uint32_t>(doc.tags.size());
  };
  size_t depth = 0;
  // Collections deeper than the readers' limit are refused while loading, skipped values
  // included: libyaml's scanner works per token in proportion to the nesting depth.
  auto open_collection = [&](const Event& e) {
    // depth counts open collections including the root. With a limit of 128, the 129th nested
    // opener stores the error and stops loading.
    if (++depth <= kMaxNestingDepth) return true;
    doc.error = "recursion limit exceeded" + mark_suffix(e.mark);
    return false;
  };
  auto add_anchor = [&](const yaml_char_t* anchor) {
    // Records the index that this event will get once it is pushed, because the anchor is added
    // before push_back. A repeated anchor name rebinds to the later node.
    if (anchor != nullptr) anchors[std::string(chars(anchor))] = doc.events.size();
  };
  while (true) {
    LibyamlEvent parsed;
    yaml_event_t& raw = parsed.event;
    // On a failed read, the parser's error goes into doc.error and the events read so far stay.
    if (!state_->parser.next(raw)) {
      doc.error = describe_parse_error(state_->parser.state());
      return doc;
    }
    Event e;
    e.mark = to_mark(raw.start_mark);
    bool done = false;
    bool keep = true;
    switch (raw.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_START_EVENT:
      case YAML_NO_EVENT:
        keep = false;
        break;
      case YAML_STREAM_END_EVENT:
        state_->stream_ended = true;
        done = true;
        // A stream without a document reads as one empty document.
        e.type = EventType::Void;
        // Only kept when nothing came before, so a real document never gets a trailing Void.
        keep = doc.events.empty();
        break;
      // Stops without consuming the stream end. more_documents then sees whatever follows.
      case YAML_DOCUMENT_END_EVENT:
        done = true;
        keep = false;
        break;
      case YAML_ALIAS_EVENT: {
        // Only anchors seen earlier in the stream are in the map, so an alias to a later or
        // missing anchor fails here.
        auto found = anchors.find(std::string(chars(raw.data.alias.anchor)));
        if (found == anchors.end()) {
          doc.error = "unknown anchor" + mark_suffix(e.mark);
          return doc;
        }
        e.type = EventType::Alias;
        e.target = found->second;
        break;
      }
      case YAML_SCALAR_EVENT:
        e.type = EventType::Scalar;
        e.style = to_style(raw.data.scalar.style);
        add_tag(e, raw.data.scalar.tag);
        add_anchor(raw.data.scalar.anchor);
        // The text is addressed by offset rather than by pointer, because texts may reallocate as
        // it grows.
        e.text_offset = doc.texts.size();
        e.text_size = raw.data.scalar.length;
        doc.texts.append(reinterpret_cast<const char*>(raw.data.scalar.value), raw.data.scalar.length);
        break;
      case YAML_SEQUENCE_START_EVENT:
        e.type = EventType::SequenceStart;
        if (!open_collection(e)) return doc;
        add_tag(e, raw.data.sequence_start.tag);
        add_anchor(raw.data.sequence_start.anchor);
        break;
      case YAML_SEQUENCE_END_EVENT:
        e.type = EventType::SequenceEnd;
        // End events close a collection that open_collection counted.
        --depth;
        break;
      case YAML_MAPPING_START_EVENT:
        e.type = EventType::MappingStart;
        if (!open_collection(e)) return doc;
        add_tag(e, raw.data.mapping_start.tag);
        add_anchor(raw.data.mapping_start.anchor);
        break;
      case YAML_MAPPING_END_EVENT:
        e.type = EventType::MappingEnd;
        --depth;
        break;
    }
    if (keep) doc.events.push_back(e);
    if (done) return doc;
  }
}

bool Parser::more_documents() {
  if (state_->stream_ended) return false;
  LibyamlEvent parsed;
  // The parse error itself is dropped here. The caller only learns that the stream does not end
  // cleanly.
  if (!state_->parser.next(parsed.event)) return true;
  // After a document end, the next event is either the stream end or the start of another
  // document.
  bool more = parsed.event.type != YAML_STREAM_END_EVENT;
  state_->stream_ended = !more;
  return more;
}

}  // namespace tev::yaml
