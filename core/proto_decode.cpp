/*
 * Decodes Protobuf wire format into a message by reflection, following the message's descriptor. A
 * Decoder moves a cursor over the input bytes. Each key selects a field by number: known fields
 * are merged according to their C++ type, unknown ones are skipped, and embedded messages recurse
 * with a shrinking nesting budget. A failure carries a cause and collects the (message, field)
 * names it passes through on the way out, and decode_message joins them into one text.
 */
#include "core/proto_decode.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/text.h"

namespace tev {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// A top-level message is read with this nesting budget; each embedded message and
// each skipped group costs one.
constexpr int kRecursionBudget = 100;

// The values are the wire-format numbers, so the low three bits of a key cast directly to this
// type once they are checked to be at most 5.
enum class WireType : uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

const char* wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  return "";
}

struct DecodeFailure {
  std::string cause;
  // (message, field) for each field the failure happened inside, innermost first.
  std::vector<std::pair<std::string, std::string>> fields;
};

using Step = Result<void, DecodeFailure>;

Failure<DecodeFailure> failure(std::string cause) { return fail(DecodeFailure{std::move(cause), {}}); }

class Decoder {
 public:
  explicit Decoder(std::string_view bytes)
      : pos_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(pos_ + bytes.size()) {}

  Step decode_top(Message& message) {
    while (remaining() > 0) {
      TEV_TRY(merge_next_field(message, kRecursionBudget));
    }
    return {};
  }

 private:
  size_t remaining() const { return static_cast<size_t>(end_ - pos_); }

  // Base-128, at most ten bytes; the tenth may only carry the top bit of 64.
  Result<uint64_t, DecodeFailure> varint() {
    // Example: 0x96 0x01 gives 0x16 | (1 << 7) = 150. At the tenth byte the shift is 63, so only 0
    // or 1 fits there. A larger tenth byte, a continuation bit on the tenth byte and input that
    // runs out all fail.
    uint64_t value = 0;
    for (int count = 0; count < 10; ++count) {
      if (pos_ == end_) break;
      uint8_t byte = *pos_++;
      value |= static_cast<uint64_t>(byte & 0x7F) << (7 * count);
      if (byte < 0x80) {
        if (count == 9 && byte >= 0x02) break;
        return value;
      }
    }
    return failure("invalid varint");
  }

  struct Key {
    uint32_t number;
    WireType wire_type;
  };

  Result<Key, DecodeFailure> key() {
    TEV_ASSIGN_OR_RETURN(uint64_t key, varint());
    // Keys above 32 bits are refused, so after the shift the field number fits the int that
    // FindFieldByNumber takes.
    if (key > UINT32_MAX) return failure("invalid key value: " + std::to_string(key));
    // Example: key byte 0x0A is field 1 with wire type 2 (length-delimited). Types 6 and 7 do not
    // exist.
    uint64_t type = key & 7;
    if (type > 5) return failure("invalid wire type value: " + std::to_string(type));
    uint32_t number = static_cast<uint32_t>(key) >> 3;
    if (number == 0) return failure("invalid tag value: 0");
    return Key{number, static_cast<WireType>(type)};
  }

  static Step check_wire_type(WireType expected, WireType actual) {
    if (expected == actual) return {};
    return failure(std::string("invalid wire type: ") + wire_type_name(actual) + " (expected " +
                   wire_type_name(expected) + ")");
  }

  // The bytes of a length-delimited value, which must lie within the received message.
  Result<std::string_view, DecodeFailure> delimited() {
    TEV_ASSIGN_OR_RETURN(uint64_t length, varint());
    // The length is compared against what is left of the whole input, so it can never move the
    // cursor past the end.
    if (length > remaining()) return failure("buffer underflow");
    std::string_view bytes(reinterpret_cast<const char*>(pos_), length);
    pos_ += length;
    return bytes;
  }

  Step merge_next_field(Message& message, int budget) {
    TEV_ASSIGN_OR_RETURN(Key key, this->key());
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByNumber(static_cast<int>(key.number));
    if (field == nullptr) return skip_field(key, budget);
    Step step = merge_known_field(message, field, key.wire_type, budget);
    if (!step.ok()) {
      // Each enclosing field appends its pair as the failure returns through it, which is what
      // puts the list innermost first.
      step.error().fields.emplace_back(message.GetDescriptor()->name(), field->name());
    }
    return step;
  }

  Step merge_known_field(Message& message, const FieldDescriptor* field, WireType wire_type, int budget) {
    const Reflection* reflection = message.GetReflection();
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      TEV_TRY(check_wire_type(WireType::LengthDelimited, wire_type));
      // The budget is checked before the nested message is created, so reaching the limit adds no
      // element to the message.
      if (budget == 0) return failure("recursion limit reached");
      // A repeated field gets a new element. A singular one is merged into, so a second occurrence
      // adds its fields to those of the first.
      Message* nested = field->is_repeated() ? reflection->AddMessage(&message, field)
                                             : reflection->MutableMessage(&message, field);
      return merge_embedded(*nested, budget - 1);
    }
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      TEV_TRY(check_wire_type(WireType::LengthDelimited, wire_type));
      TEV_ASSIGN_OR_RETURN(std::string_view bytes, delimited());
      // Only string fields must be UTF-8; bytes fields take any content.
      if (field->type() == FieldDescriptor::TYPE_STRING && !text::is_valid_utf8(bytes)) {
        return failure("invalid string value: data is not UTF-8 encoded");
      }
      reflection->SetString(&message, field, std::string(bytes));
      return {};
    }
    // Every other field must arrive as a varint, so fixed-width encodings fail the wire-type
    // check.
    TEV_TRY(check_wire_type(WireType::Varint, wire_type));
    TEV_ASSIGN_OR_RETURN(uint64_t value, varint());
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_UINT32:
        // Only the low 32 bits of the varint are kept.
        reflection->SetUInt32(&message, field, static_cast<uint32_t>(value));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(&message, field, value);
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(&message, field, value != 0);
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        reflection->SetEnumValue(&message, field, static_cast<int32_t>(value));
        break;
      default:
        // The protocol declares no other scalar types; a definition that did would be
        // a build-time mistake, reported rather than guessed at.
        return failure("unsupported field type " + std::string(field->type_name()));
    }
    return {};
  }

  // The fields of an embedded message are read from the whole remaining input; only
  // afterwards must they have ended exactly at the declared length.
  Step merge_embedded(Message& message, int budget) {
    TEV_ASSIGN_OR_RETURN(uint64_t length, varint());
    if (length > remaining()) return failure("buffer underflow");
    const uint8_t* limit = pos_ + length;
    while (pos_ < limit) {
      TEV_TRY(merge_next_field(message, budget));
    }
    // Example: an embedded length of 3 whose only field is a string of length 5 is read past the
    // limit, and this check refuses it.
    if (pos_ != limit) return failure("delimited length exceeded");
    return {};
  }

  Step skip_field(Key key, int budget) {
    // The budget is checked first, so with no budget left even a plain varint field fails to skip.
    if (budget == 0) return failure("recursion limit reached");
    uint64_t length = 0;
    switch (key.wire_type) {
      case WireType::Varint:
        TEV_TRY(varint());
        break;
      case WireType::ThirtyTwoBit:
        length = 4;
        break;
      case WireType::SixtyFourBit:
        length = 8;
        break;
      case WireType::LengthDelimited: {
        TEV_ASSIGN_OR_RETURN(length, varint());
        break;
      }
      case WireType::StartGroup:
        // Keys up to the matching end-group tag are skipped one by one, and each nested skip costs
        // one unit of budget. An end tag with a different number fails.
        for (;;) {
          TEV_ASSIGN_OR_RETURN(Key inner, this->key());
          if (inner.wire_type == WireType::EndGroup) {
            if (inner.number != key.number) return failure("unexpected end group tag");
            break;
          }
          TEV_TRY(skip_field(inner, budget - 1));
        }
        break;
      case WireType::EndGroup:
        return failure("unexpected end group tag");
    }
    // Only the fixed-width and length-delimited cases set a length. Varints and groups have
    // already moved the cursor, so they skip 0 here.
    if (length > remaining()) return failure("buffer underflow");
    pos_ += length;
    return {};
  }

  const uint8_t* pos_;
  const uint8_t* end_;
};

}  // namespace

Result<void, std::string> decode_message(std::string_view bytes, Message& message) {
  Step step = Decoder(bytes).decode_top(message);
  if (step.ok()) return {};
  std::string text = "failed to decode Protobuf message: ";
  // Example: a failure in field b of message B, inside field a of message A, reads "...: B.b: A.a:
  // cause".
  for (const auto& [message_name, field_name] : step.error().fields) {
    text += message_name;
    text += '.';
    text += field_name;
    text += ": ";
  }
  text += step.error().cause;
  return fail(std::move(text));
}

}  // namespace tev
