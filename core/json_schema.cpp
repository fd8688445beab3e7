/*
 * Compiles a JSON Schema document into a graph of Node objects, each holding a list of typed
 * keyword records, and checks instances against that graph. Compiler walks the document once. It
 * memoizes each schema object by address, so shared and recursive subschemas map to one Node. It
 * then compiles every entry under "definitions" and "$defs" and rejects "$ref" chains that loop,
 * stopping at the first problem with the schema location written as a JSON Pointer. Evaluator runs
 * each Node's keywords in order, descending into members and elements through the Instance
 * interface while it keeps a stack of path steps, and appends one SchemaError per violation.
 * SchemaValidator owns the compiled Nodes, and the TreeInstance, Instance and ObjectInstance
 * definitions at the end supply the reading side.
 */
#include "core/json_schema.h"

#include <re2/re2.h>

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/plain_pattern.h"

namespace tev::json {
namespace {

// Both this URI and the same URI with a trailing "#" are accepted as "$schema", at the root and in
// subschemas.
constexpr std::string_view kDialect = "https://json-schema.org/draft/2020-12/schema";

// "integer" has its own bit so that a number instance can carry both kNumber and kInteger; a
// "type" mask matches when it shares any bit with the instance's bits.
enum TypeBit : unsigned {
  kNull = 1u << 0,
  kBoolean = 1u << 1,
  kObject = 1u << 2,
  kArray = 1u << 3,
  kNumber = 1u << 4,
  kString = 1u << 5,
  kInteger = 1u << 6,
};

// Maps each "type" name to its bit; compile_type looks names up here and rejects any name that is
// absent.
constexpr std::pair<std::string_view, unsigned> kTypeNames[] = {
    {"null", kNull},     {"boolean", kBoolean}, {"object", kObject},   {"array", kArray},
    {"number", kNumber}, {"string", kString},   {"integer", kInteger},
};

// Assertions and applicators of the draft that this validator does not implement. Refusing
// them keeps a document that relies on one from being accepted with the keyword ignored.
constexpr std::string_view kUnsupported[] = {
    "$anchor",          "$dynamicRef",      "$dynamicAnchor",   "$vocabulary",      "$recursiveRef",
    "$recursiveAnchor", "allOf",            "anyOf",            "oneOf",            "not",
    "if",               "then",             "else",             "dependentSchemas", "prefixItems",
    "contains",         "patternProperties", "propertyNames",   "unevaluatedItems",
    "unevaluatedProperties", "const",       "multipleOf",       "maximum",          "exclusiveMaximum",
    "exclusiveMinimum", "maxLength",        "maxItems",         "minItems",         "uniqueItems",
    "maxContains",      "minContains",      "maxProperties",    "minProperties",    "dependentRequired",
    "dependencies",     "additionalItems",
};

// Linear search over a fixed name table, used once per keyword at compile time.
template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// Declared ahead so that keyword records can point at the Nodes they apply; those pointers do not
// own, and the Nodes live in Compiler::nodes_ and later in SchemaValidator::Compiled.
struct Node;

// mask is the OR of the listed bits; expected follows the schema's order, so ["string","null"]
// gives "string", "null" with each name in double quotes.
struct TypeKeyword {
  unsigned mask;
  std::string expected;  // the type names as the message shows them
};
// Names in schema order, checked distinct at compile time, so each missing name yields exactly one
// error.
struct RequiredKeyword {
  std::vector<std::string> names;
};
// Each member name with its compiled subschema, in schema order, which is also the order of their
// errors.
struct PropertiesKeyword {
  std::vector<std::pair<std::string, const Node*>> entries;
};
// named is copied from the sibling "properties" whatever the order of the two keywords in the
// schema object.
struct AdditionalPropertiesKeyword {
  const Node* schema;
  std::vector<std::string> named;  // the members that a "properties" beside it lists
};
// A "true" items is never stored, since it accepts every element.
struct ItemsKeyword {
  const Node* schema;
};
// target may be the very Node that holds this keyword, when a schema refers to itself.
struct RefKeyword {
  const Node* target;
};
// regex is kept even when plain is set, because the error message prints its pattern.
struct PatternKeyword {
  std::unique_ptr<RE2> regex;
  // The same pattern when it is plain enough to be matched without RE2.
  std::optional<PlainPattern> plain;
};
// values is the schema's array itself; text is its serialized form, written once at compile time
// for messages.
struct EnumKeyword {
  Value values;
  std::string text;
};
// A count of code points as code_points counts them; UINT64_MAX is used for any schema limit of
// 2^64 or more.
struct MinLengthKeyword {
  uint64_t limit;
};
// The limit keeps its stored number kind so compare_numbers can compare integers exactly.
struct MinimumKeyword {
  Value limit;
};

using Keyword = std::variant<TypeKeyword, RequiredKeyword, PropertiesKeyword, AdditionalPropertiesKeyword,
                             ItemsKeyword, RefKeyword, PatternKeyword, EnumKeyword, MinLengthKeyword,
                             MinimumKeyword>;

// Keywords in the iteration order of the schema object; an empty list (from true, or from an
// object with only annotations) accepts everything.
struct Node {
  std::vector<Keyword> keywords;
};

// Returns every type bit the instance satisfies, and 0 for any other value kind, which no "type"
// mask can match.
unsigned type_bits(const Instance& v) {
  switch (v.type()) {
    case Value::value_t::null: return kNull;
    case Value::value_t::boolean: return kBoolean;
    case Value::value_t::object: return kObject;
    case Value::value_t::array: return kArray;
    case Value::value_t::string: return kString;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return kNumber | kInteger;
    // A float counts as an integer when it is finite with no fraction: 3.0 gives kNumber |
    // kInteger, 3.5 gives only kNumber.
    case Value::value_t::number_float: {
      double d = v.float_value();
      return kNumber | (std::isfinite(d) && std::floor(d) == d ? kInteger : 0u);
    }
    default: return 0;
  }
}

// Member names rarely hold "~" or "/", so the text between them is appended in runs.
void append_pointer_token(std::string& out, std::string_view token) {
  out += '/';
  // "a/b~c" becomes "/a~1b~0c": each special character is replaced, and the text before it is
  // copied in one append.
  for (size_t special; (special = token.find_first_of("~/")) != std::string_view::npos;) {
    out.append(token.substr(0, special));
    out += token[special] == '~' ? "~0" : "~1";
    token.remove_prefix(special + 1);
  }
  out.append(token);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" (0xC3 0xA9) counts as
// 1; bytes are counted this way without checking that the text is well-formed.
uint64_t code_points(std::string_view s) {
  uint64_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Use once: call compile_document, then take_nodes to take ownership. The document must outlive
// the Compiler, which holds a reference and keys its memo by the addresses of the document's
// values.
class Compiler {
 public:
  explicit Compiler(const Value& document) : document_(document) {}

  // Returns the root Node or the first problem found. The root's "$schema" is checked here;
  // compile_keyword passes over it because the root pointer is empty.
  Result<const Node*, std::string> compile_document() {
    if (document_.is_object()) {
      if (auto it = document_.find("$schema"); it != document_.end()) {
        if (!it->is_string() || (*it != kDialect && *it != std::string(kDialect) + "#"))
          return fail(std::string("unsupported \"$schema\" ") + write(*it) + ": only draft 2020-12 is known");
      }
      if (auto it = document_.find("$id"); it != document_.end()) {
        if (!it->is_string()) return fail(std::string("\"$id\" must be a string"));
        // Only the root "$id" is recorded; resolve accepts a "$ref" whose part before "#" equals
        // it exactly.
        base_id_ = it->get<std::string>();
      }
    }
    // The root compiles with the empty pointer, so messages show "#" followed by a path.
    TEV_ASSIGN_OR_RETURN(const Node* root, compile(document_, ""));
    // Every definition is compiled whether it is referenced or not, so an unsupported keyword in
    // one still fails; definitions already reached through "$ref" come back from the memo.
    for (std::string_view defs : {"definitions", "$defs"}) {
      auto it = document_.is_object() ? document_.find(std::string(defs)) : document_.end();
      if (it == document_.end()) continue;
      if (!it->is_object()) return fail(at(std::string(defs), "", "must be an object"));
      for (const auto& [name, schema] : it->items()) {
        std::string pointer;
        append_pointer_token(pointer, defs);
        append_pointer_token(pointer, name);
        TEV_TRY(compile(schema, pointer));
      }
    }
    // Runs after all compilation, once every RefKeyword has its target.
    TEV_TRY(check_ref_cycles());
    return root;
  }

  // The Node pointers handed out earlier stay valid after the move, because each Node is its own
  // heap allocation.
  std::vector<std::unique_ptr<Node>> take_nodes() { return std::move(nodes_); }

 private:
  // Builds the quoted keyword, then " at "#", the pointer, a closing quote and the problem;
  // pointer "/properties/a" reads at "#/properties/a".
  static std::string at(std::string_view keyword, const std::string& pointer, std::string_view problem) {
    std::string out = quote(keyword);
    out += " at \"#";
    out += pointer;
    out += "\" ";
    out += problem;
    return out;
  }

  // The memo is keyed by the Value's address, not by pointer, so a schema reached by two routes
  // keeps the pointer of the first route in its messages.
  Result<const Node*, std::string> compile(const Value& schema, const std::string& pointer) {
    // This hits when a schema object is reached again, including through a "$ref" back to an
    // ancestor still being compiled, whose Node is already registered; that is what stops
    // recursive schemas from looping.
    if (auto it = memo_.find(&schema); it != memo_.end()) return it->second;
    // true compiles to an empty Node that accepts everything; false falls through to the error
    // below.
    if (schema.is_boolean() && schema.get<bool>()) return remember(schema);
    if (!schema.is_object())
      return fail("the schema at \"#" + pointer + "\" must be an object or true");
    // The Node is registered before its keywords compile, so a reference to this schema from
    // inside it resolves to this Node.
    Node* node = remember(schema);
    for (const auto& [keyword, value] : schema.items()) {
      std::string child = pointer;
      append_pointer_token(child, keyword);
      // The first failing keyword aborts the whole compilation.
      TEV_TRY(compile_keyword(*node, schema, keyword, value, pointer, child));
    }
    return node;
  }

  Node* remember(const Value& schema) {
    nodes_.push_back(std::make_unique<Node>());
    memo_[&schema] = nodes_.back().get();
    return nodes_.back().get();
  }

  // pointer locates the schema object that holds the keyword and goes into messages; child is
  // pointer plus the keyword's token, the location of the keyword's value, and subschemas are
  // compiled under it.
  Result<void, std::string> compile_keyword(Node& node, const Value& schema, const std::string& keyword,
                                            const Value& value, const std::string& pointer,
                                            const std::string& child) {
    if (keyword == "type") return compile_type(node, value, pointer);
    // Non-arrays, non-string entries and repeated names all get the same message; the duplicate
    // check compares each name with all earlier ones.
    if (keyword == "required") {
      RequiredKeyword required;
      if (!value.is_array()) return fail(at(keyword, pointer, "must be an array of distinct strings"));
      for (const Value& name : value) {
        if (!name.is_string()) return fail(at(keyword, pointer, "must be an array of distinct strings"));
        for (const std::string& seen : required.names)
          if (seen == name.get_ref<const std::string&>())
            return fail(at(keyword, pointer, "must be an array of distinct strings"));
        required.names.push_back(name.get<std::string>());
      }
      node.keywords.emplace_back(std::move(required));
      return {};
    }
    if (keyword == "properties") {
      if (!value.is_object()) return fail(at(keyword, pointer, "must be an object of schemas"));
      PropertiesKeyword properties;
      // Each subschema's location is the keyword's location plus the member name, for example
      // "/properties/a".
      for (const auto& [name, sub] : value.items()) {
        std::string sub_pointer = child;
        append_pointer_token(sub_pointer, name);
        TEV_ASSIGN_OR_RETURN(const Node* compiled, compile(sub, sub_pointer));
        properties.entries.emplace_back(name, compiled);
      }
      node.keywords.emplace_back(std::move(properties));
      return {};
    }
    // A false, which would forbid extra members, is refused rather than applied.
    if (keyword == "additionalProperties") {
      if (value.is_boolean() && !value.get<bool>())
        return fail(at(keyword, pointer, "is false, which this validator does not support"));
      TEV_ASSIGN_OR_RETURN(const Node* compiled, compile(value, child));
      // true is still compiled and memoized as an empty Node, but it adds no keyword, since it
      // lets every member through.
      if (value.is_boolean()) return {};
      AdditionalPropertiesKeyword additional{compiled, {}};
      // Names come only from a sibling "properties" that is an object; a malformed one fails on
      // its own keyword.
      if (auto it = schema.find("properties"); it != schema.end() && it->is_object())
        for (const auto& [name, sub] : it->items()) additional.named.push_back(name);
      node.keywords.emplace_back(std::move(additional));
      return {};
    }
    if (keyword == "items") {
      if (value.is_boolean() && !value.get<bool>())
        return fail(at(keyword, pointer, "is false, which this validator does not support"));
      TEV_ASSIGN_OR_RETURN(const Node* compiled, compile(value, child));
      // As with additionalProperties, true adds no keyword.
      if (!value.is_boolean()) node.keywords.emplace_back(ItemsKeyword{compiled});
      return {};
    }
    if (keyword == "$ref") {
      if (!value.is_string()) return fail(at(keyword, pointer, "must be a string"));
      TEV_ASSIGN_OR_RETURN(Target target, resolve(value.get_ref<const std::string&>(), pointer));
      // The target compiles under its own pointer, so errors inside it name where it lives, and it
      // shares the memo with definitions compiled later.
      TEV_ASSIGN_OR_RETURN(const Node* compiled, compile(*target.schema, target.pointer));
      node.keywords.emplace_back(RefKeyword{compiled});
      return {};
    }
    if (keyword == "pattern") {
      if (!value.is_string()) return fail(at(keyword, pointer, "must be a string"));
      RE2::Options options;
      // Errors are read back through ok() and error() instead of being logged by RE2.
      options.set_log_errors(false);
      auto regex = std::make_unique<RE2>(value.get<std::string>(), options);
      if (!regex->ok()) return fail(at(keyword, pointer, "is not a usable regular expression: " + regex->error()));
      // When PlainPattern::compile returns no value, evaluation uses the RE2 regex.
      auto plain = PlainPattern::compile(regex->pattern());
      node.keywords.emplace_back(PatternKeyword{std::move(regex), std::move(plain)});
      return {};
    }
    // Entries may be any JSON and are not checked further; an empty array rejects every instance.
    if (keyword == "enum") {
      if (!value.is_array()) return fail(at(keyword, pointer, "must be an array"));
      node.keywords.emplace_back(EnumKeyword{value, write(value)});
      return {};
    }
    if (keyword == "minLength") {
      // Code-point counts fit in 64 bits, so a larger limit behaves like the largest one.
      if (!(type_bits(TreeInstance(value)) & kInteger) || value.get<double>() < 0)
        return fail(at(keyword, pointer, "must be a non-negative integer"));
      // The conversion follows the stored kind: 5 and 5.0 both give 5, and a float of 2^64 or more
      // gives UINT64_MAX instead of an out-of-range cast.
      uint64_t limit = value.is_number_unsigned() ? value.get<uint64_t>()
                       : value.is_number_integer() ? static_cast<uint64_t>(value.get<int64_t>())
                       : value.get<double>() >= 0x1p64 ? UINT64_MAX
                                                        : static_cast<uint64_t>(value.get<double>());
      node.keywords.emplace_back(MinLengthKeyword{limit});
      return {};
    }
    if (keyword == "minimum") {
      if (!value.is_number()) return fail(at(keyword, pointer, "must be a number"));
      node.keywords.emplace_back(MinimumKeyword{value});
      return {};
    }
    // The root was checked by compile_document; below it, only the same dialect is accepted.
    if (keyword == "$schema") {
      if (!pointer.empty() && value != kDialect && value != std::string(kDialect) + "#")
        return fail(at(keyword, pointer, "names another dialect, which this validator does not support"));
      return {};
    }
    // Only the root "$id" serves as the base for resolve; a nested one is refused.
    if (keyword == "$id") {
      if (!pointer.empty()) return fail(at(keyword, pointer, "inside the document is not supported"));
      return {};
    }
    // Checked last, so the supported keywords handled above never reach the table.
    if (listed(kUnsupported, keyword)) return fail(at(keyword, pointer, "is not supported by this validator"));
    // Annotations, "definitions"/"$defs" (reached through "$ref") and unknown keywords
    // assert nothing under this draft.
    return {};
  }

  // Accepts one name or a non-empty array of names; each name must be known and must appear once.
  Result<void, std::string> compile_type(Node& node, const Value& value, const std::string& pointer) {
    auto bit_of = [](const Value& name) -> unsigned {
      if (!name.is_string()) return 0;
      for (const auto& [n, bit] : kTypeNames)
        if (name == n) return bit;
      return 0;
    };
    TypeKeyword type{0, {}};
    // A single name is wrapped in a one-element list so that both forms go through the same loop.
    std::vector<Value> names = value.is_array() ? std::vector<Value>(value.begin(), value.end())
                                                : std::vector<Value>{value};
    if (names.empty()) return fail(at("type", pointer, "must name at least one type"));
    for (const Value& name : names) {
      unsigned bit = bit_of(name);
      // A bit of 0 means a non-string or unknown name; a bit already in the mask means a repeated
      // name.
      if (bit == 0 || (type.mask & bit))
        return fail(at("type", pointer, "must be a type name or an array of distinct type names"));
      type.mask |= bit;
      if (!type.expected.empty()) type.expected += ", ";
      type.expected += '"';
      type.expected += name.get<std::string>();
      type.expected += '"';
    }
    node.keywords.emplace_back(std::move(type));
    return {};
  }

  // A resolved location: the Value inside document_ and the fragment that reached it, kept as the
  // pointer for messages.
  struct Target {
    const Value* schema;
    std::string pointer;
  };

  // Only references into this very document resolve; nothing is ever retrieved.
  Result<Target, std::string> resolve(const std::string& ref, const std::string& pointer) {
    // The ref splits at its first "#", with the document part before it and the fragment after it;
    // a ref without "#" is all document part.
    size_t hash = ref.find('#');
    std::string_view document_part = std::string_view(ref).substr(0, hash);
    // An empty document part means this document; otherwise it must equal the root "$id" exactly,
    // so with no "$id" any named document fails.
    if (!document_part.empty() && document_part != base_id_)
      return fail(at("$ref", pointer, "names another document (" + ref + "), which is never retrieved"));
    // An empty fragment, as in "#" or "", targets the whole document.
    std::string_view fragment = hash == std::string::npos ? std::string_view() : std::string_view(ref).substr(hash + 1);
    if (!fragment.empty() && fragment.front() != '/')
      return fail(at("$ref", pointer, "must be a JSON Pointer fragment, got " + ref));
    if (fragment.find('%') != std::string_view::npos)
      return fail(at("$ref", pointer, "with percent-encoding is not supported: " + ref));
    Target target{&document_, std::string(fragment)};
    // current aliases target.schema, so moving it along also moves the result.
    const Value*& current = target.schema;
    // Each pass consumes a "/" and one token: "#/$defs/a~1b" visits "$defs", then "a/b".
    while (!fragment.empty()) {
      fragment.remove_prefix(1);
      size_t end = fragment.find('/');
      std::string token;
      for (size_t i = 0; i < std::min(end, fragment.size()); ++i) {
        // Only "~0" and "~1" are escapes; a "~" followed by anything else is kept as it is.
        if (fragment[i] == '~' && i + 1 < fragment.size() && (fragment[i + 1] == '0' || fragment[i + 1] == '1')) {
          token += fragment[i + 1] == '0' ? '~' : '/';
          ++i;
        } else {
          token += fragment[i];
        }
      }
      fragment = end == std::string_view::npos ? std::string_view() : fragment.substr(end);
      const Value* next = nullptr;
      // Objects are searched by the unescaped member name.
      if (current->is_object()) {
        auto it = current->find(token);
        if (it != current->end()) next = &*it;
      } else if (current->is_array() && !token.empty() && token.find_first_not_of("0123456789") == std::string::npos &&
                 (token.size() == 1 || token[0] != '0') && token.size() < 10) {
        // Indices are plain decimal, without leading zeros and under ten digits, so stoul cannot
        // overflow; tokens such as "01" or "-1" find nothing.
        size_t index = std::stoul(token);
        if (index < current->size()) next = &(*current)[index];
      }
      // The message quotes the ref as written, not the token that failed.
      if (next == nullptr) return fail(at("$ref", pointer, "points to nothing: " + ref));
      current = next;
    }
    return target;
  }

  // A chain of references that leads back to itself would never finish evaluating.
  Result<void, std::string> check_ref_cycles() const {
    // Each Node has at most one RefKeyword, because its keywords come from distinct member names.
    auto ref_of = [](const Node* node) -> const Node* {
      for (const Keyword& k : node->keywords)
        if (auto* ref = std::get_if<RefKeyword>(&k)) return ref->target;
      return nullptr;
    };
    // Follows the "$ref"-only chain from every Node; a chain longer than the number of Nodes must
    // revisit one, so it is a cycle. A ref reached through "properties" or "items" is not
    // followed, since evaluation there moves to a smaller instance.
    for (const auto& start : nodes_) {
      const Node* node = start.get();
      for (size_t steps = 0; node != nullptr; ++steps) {
        if (steps > nodes_.size()) return fail(std::string("\"$ref\" references form a cycle"));
        node = ref_of(node);
      }
    }
    return {};
  }

  // Held by reference; memo_ keys point into it.
  const Value& document_;
  // Empty when the root has no "$id".
  std::string base_id_;
  // Maps a schema Value's address to its Node, so each object compiles once.
  std::unordered_map<const Value*, Node*> memo_;
  // Owns every Node, in creation order.
  std::vector<std::unique_ptr<Node>> nodes_;
};

// Numbers compare by value whatever their kind: two integers exactly in 128 bits, and
// otherwise in long double, which holds every 64-bit integer exactly. NaN is unordered.
std::partial_ordering compare_numbers(const Value& a, const Value& b) {
  // Widening to 128 bits lets a uint64 above INT64_MAX compare correctly with a negative int64:
  // 2^64-1 against -1 gives greater.
  auto as_wide = [](const Value& v) -> __int128 {
    return v.is_number_unsigned() ? static_cast<__int128>(v.get<uint64_t>()) : static_cast<__int128>(v.get<int64_t>());
  };
  if (!a.is_number_float() && !b.is_number_float()) return as_wide(a) <=> as_wide(b);
  // 9007199254740993 against the float 9007199254740992.0 therefore compares greater, not equal.
  auto as_long_double = [](const Value& v) -> long double {
    if (v.is_number_float()) return v.get<double>();
    if (v.is_number_unsigned()) return static_cast<long double>(v.get<uint64_t>());
    return static_cast<long double>(v.get<int64_t>());
  };
  return as_long_double(a) <=> as_long_double(b);
}

// JSON equality as the draft defines it: numbers by value, object members regardless of order.
bool json_equal(const Value& a, const Value& b) {
  // Numbers are compared before the type check, so 1, 1u and 1.0 are equal despite their different
  // stored kinds.
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  // Equal sizes plus every member of a being found in b with an equal value are enough, since
  // member names within one object are distinct.
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, value] : a.items()) {
      auto it = b.find(name);
      if (it == b.end() || !json_equal(value, *it)) return false;
    }
    return true;
  }
  // Strings, booleans and null use the library's own equality.
  return a == b;
}

// Instance::type reports the stored kind, so all three number kinds count here.
bool is_number(Value::value_t type) {
  return type == Value::value_t::number_integer || type == Value::value_t::number_unsigned ||
         type == Value::value_t::number_float;
}

// Keeps the current instance path as its only state, so one Evaluator serves one validation at a
// time.
class Evaluator {
 public:
  explicit Evaluator(std::vector<SchemaError>& errors) : errors_(errors) {}

  // Dispatches each keyword to the apply overload for its type; an apply only adds errors, so one
  // failing keyword does not stop the rest.
  void evaluate(const Node& node, const Instance& instance) {
    for (const Keyword& keyword : node.keywords)
      std::visit([&](const auto& k) { apply(k, instance); }, keyword);
  }

 private:
  // One step of the instance path: a member name (a view that lives while the walk is
  // below it) or an array index.
  struct Step {
    std::string_view member;
    size_t index;
    bool is_index;
  };

  // The error's instance path is the current path_, which is "" at the top.
  void report(std::string message) { errors_.push_back({path_text(), std::move(message)}); }

  // The path is written out only for an error, so a valid document never pays for it.
  std::string path_text() const {
    std::string out;
    // Index steps print the number; member steps are escaped like schema pointers.
    for (const Step& step : path_) {
      if (step.is_index) {
        out += '/';
        out += std::to_string(step.index);
      } else {
        append_pointer_token(out, step.member);
      }
    }
    return out;
  }

  // The push and pop bracket the nested evaluation, so path_ matches the position of every report
  // made inside it.
  void descend(Step step, const Node& node, const Instance& instance) {
    path_.push_back(step);
    evaluate(node, instance);
    path_.pop_back();
  }

  // Serializes through tree(), which for a non-tree Instance first builds a whole tree.
  static std::string text(const Instance& instance) { return write(instance.tree()); }

  // Passes when any instance bit is in the mask, so an integer passes "number" and 2.0 passes
  // "integer".
  void apply(const TypeKeyword& k, const Instance& instance) {
    if (type_bits(instance) & k.mask) return;
    report(text(instance) + " is not of type " + k.expected);
  }

  // Non-objects pass; presence is tested with a visitor that does nothing.
  void apply(const RequiredKeyword& k, const Instance& instance) {
    if (instance.type() != Value::value_t::object) return;
    for (const std::string& name : k.names)
      if (!instance.member(name, [](const Instance&) {})) report(quote(name) + " is a required property");
  }

  void apply(const PropertiesKeyword& k, const Instance& instance) {
    if (instance.type() != Value::value_t::object) return;
    for (const auto& [name, node] : k.entries)
      instance.member(name, [this, &name = name, &node = node](const Instance& value) {
        descend({name, 0, false}, *node, value);
      });
  }

  // For each instance member, a linear scan over k.named decides whether it is exempt.
  void apply(const AdditionalPropertiesKeyword& k, const Instance& instance) {
    if (instance.type() != Value::value_t::object) return;
    instance.members([&](std::string_view name, const Instance& value) {
      bool named = false;
      for (const std::string& n : k.named) named = named || n == name;
      if (!named) descend({name, 0, false}, *k.schema, value);
      // Returning true keeps the walk going through all members.
      return true;
    });
  }

  void apply(const ItemsKeyword& k, const Instance& instance) {
    if (instance.type() != Value::value_t::array) return;
    size_t index = 0;
    // index counts elements in the order elements() visits them, starting at 0.
    instance.elements([&](const Instance& value) { descend({{}, index++, true}, *k.schema, value); });
  }

  // No path step is added, so errors from the target report the instance's own path.
  void apply(const RefKeyword& k, const Instance& instance) { evaluate(*k.target, instance); }

  void apply(const PatternKeyword& k, const Instance& instance) {
    // Non-strings pass.
    const std::optional<std::string_view> s = instance.string();
    if (!s) return;
    // RE2::PartialMatch without its argument handling: an unanchored search, no groups.
    if (k.plain ? k.plain->matches(*s)
                : k.regex->Match(re2::StringPiece(s->data(), s->size()), 0, s->size(), RE2::UNANCHORED, nullptr, 0))
      return;
    // The message shows the pattern source as RE2 holds it.
    report(text(instance) + " does not match \"" + k.regex->pattern() + "\"");
  }

  void apply(const EnumKeyword& k, const Instance& instance) {
    // A string equals only a string of the same text, so strings need no tree.
    if (const std::optional<std::string_view> s = instance.string()) {
      // Compares text directly and never builds a tree.
      for (const Value& allowed : k.values)
        if (allowed.is_string() && allowed.get_ref<const std::string&>() == *s) return;
    } else {
      // Other instances are built into a tree once and compared with json_equal, so 1 matches an
      // allowed 1.0.
      Value value = instance.tree();
      for (const Value& allowed : k.values)
        if (json_equal(allowed, value)) return;
    }
    report(text(instance) + " is not one of " + k.text);
  }

  void apply(const MinLengthKeyword& k, const Instance& instance) {
    const std::optional<std::string_view> s = instance.string();
    // Non-strings pass, and so does any string when the limit is 0.
    if (!s || code_points(*s) >= k.limit) return;
    report(text(instance) + " is shorter than " + std::to_string(k.limit) + " character" + (k.limit == 1 ? "" : "s"));
  }

  void apply(const MinimumKeyword& k, const Instance& instance) {
    if (!is_number(instance.type())) return;
    Value value = instance.tree();
    // Written as "not less than" so that an unordered comparison reports nothing.
    if (!(compare_numbers(value, k.limit) < 0)) return;
    report(write(value) + " is less than the minimum of " + write(k.limit));
  }

  // Borrowed from the caller; SchemaValidator::validate owns the vector.
  std::vector<SchemaError>& errors_;
  // Steps from the instance root down to the value being checked.
  std::vector<Step> path_;
};

}  // namespace

// An error at the instance itself, with the empty path, reads ": " followed by the message.
std::string SchemaError::line() const { return instance_path + ": " + message; }

// Owns the Nodes; root points at one of them, so the two move together.
struct SchemaValidator::Compiled {
  std::vector<std::unique_ptr<Node>> nodes;
  const Node* root;
};

// The Compiler and its memo are discarded on return; only the Nodes survive, moved into Compiled.
Result<SchemaValidator, std::string> SchemaValidator::compile(const Value& document) {
  Compiler compiler(document);
  TEV_ASSIGN_OR_RETURN(const Node* root, compiler.compile_document());
  return SchemaValidator(std::make_unique<Compiled>(Compiled{compiler.take_nodes(), root}));
}

SchemaValidator::SchemaValidator(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
SchemaValidator::SchemaValidator(SchemaValidator&&) noexcept = default;
SchemaValidator& SchemaValidator::operator=(SchemaValidator&&) noexcept = default;
SchemaValidator::~SchemaValidator() = default;

// Wraps the tree by reference for the length of the call.
std::vector<SchemaError> SchemaValidator::validate(const Value& instance) const {
  return validate(TreeInstance(instance));
}

std::vector<SchemaError> SchemaValidator::validate(const Instance& instance) const {
  std::vector<SchemaError> errors;
  // A fresh Evaluator per call keeps path_ and errors local, and the compiled Nodes are only read.
  Evaluator(errors).evaluate(*compiled_->root, instance);
  return errors;
}

Value::value_t TreeInstance::type() const { return value_.type(); }

// type_bits calls this only for number_float.
double TreeInstance::float_value() const { return value_.get<double>(); }

// Views the tree's own string, valid as long as the tree lives.
std::optional<std::string_view> TreeInstance::string() const {
  if (!value_.is_string()) return std::nullopt;
  return value_.get_ref<const std::string&>();
}

// Stops at the first visit that returns false.
void TreeInstance::members(MemberVisit visit) const {
  if (!value_.is_object()) return;
  for (const auto& [name, item] : value_.items())
    if (!visit(name, TreeInstance(item))) return;
}

bool TreeInstance::member(std::string_view name, ValueVisit visit) const {
  if (!value_.is_object()) return false;
  // find takes a std::string key, so the name is copied once per lookup.
  auto it = value_.find(std::string(name));
  if (it == value_.end()) return false;
  visit(TreeInstance(*it));
  return true;
}

void TreeInstance::elements(ValueVisit visit) const {
  if (!value_.is_array()) return;
  for (const Value& item : value_) visit(TreeInstance(item));
}

// Returns a copy of the whole subtree.
Value TreeInstance::tree() const { return value_; }

// Default for instances without members: nothing is visited.
void Instance::members(MemberVisit) const {}

// Default search through members(): it is linear and stops at the first match, so with repeated
// names only the first is visited.
bool Instance::member(std::string_view name, ValueVisit visit) const {
  bool found = false;
  members([&](std::string_view member_name, const Instance& value) {
    if (member_name != name) return true;
    visit(value);
    found = true;
    return false;
  });
  return found;
}

// Default for instances without elements: nothing is visited.
void Instance::elements(ValueVisit) const {}

// Converts each member with its own tree(), in members() order.
Value ObjectInstance::tree() const {
  Value out = Value::object();
  auto& out_members = out.get_ref<Value::object_t&>();
  members([&](std::string_view name, const Instance& value) {
    // Appends through the container's emplace_back rather than a keyed insert, so members keep the
    // members() order and are not looked up first.
    out_members.Container::emplace_back(name, value.tree());
    return true;
  });
  return out;
}

}  // namespace tev::json
