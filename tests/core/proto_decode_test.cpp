/*
 * Tests decode_message, which fills a generated protobuf message from wire bytes and, on failure,
 * returns a text that starts with a fixed prefix and names the fields that lead to the fault,
 * innermost first. Hand-written byte cases pin both the accepted records and the exact failure
 * texts. Two further tests pin the nesting budget and check that every oneof member of the
 * protocol is named in its own failures. Seeded random records, written by protobuf's own
 * serializer, must decode back to equal messages. Types are looked up by name in the generated
 * pool, so protocol_files must have run before any lookup.
 */
#include "core/proto_decode.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mird/repository/v1/repository.pb.h"
#include "mird/revision/v1/revision.pb.h"
#include "mird/storage/v1/storage.pb.h"
#include "mird/thin_client/v1/thin_client.pb.h"

namespace tev {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Each int is cast to char, so values from 128 to 255 wrap and still give the same byte, which
// lets the cases write bytes as 0x80 or 0xff.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

// The five protocol files; naming a class of each links its descriptors in.
std::vector<const google::protobuf::FileDescriptor*> protocol_files() {
  // Calling descriptor() on one class of each file forces that file's generated code to be linked
  // and registered in the generated pool; without it, a lookup by name could find nothing.
  return {mird::model::v1::Address::descriptor()->file(),
          mird::repository::v1::RepositoryGetRequest::descriptor()->file(),
          mird::revision::v1::BranchGetRequest::descriptor()->file(),
          mird::thin_client::v1::RevisionTreeRequest::descriptor()->file(),
          mird::storage::v1::GetResponse::descriptor()->file()};
}

std::unique_ptr<Message> new_message(const std::string& full_name) {
  // The result is thrown away; the call is made only so that the protocol files are registered
  // before the pool is searched.
  protocol_files();
  const Descriptor* descriptor =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("mird." + full_name);
  // An unknown type name is reported as a test failure, with the name attached.
  EXPECT_NE(descriptor, nullptr) << full_name;
  return std::unique_ptr<Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

// One hand-written case: failure is null when decoding must succeed, and record is null when it
// must fail.
struct DecodeCase {
  const char* name;
  const char* type;  // under the "mird." prefix
  std::string input;
  // The record in text format, or the failure's text after the common prefix.
  const char* record;
  const char* failure;
};

// Every failure text starts with this prefix; the cases hold only what follows it.
constexpr const char* kPrefix = "failed to decode Protobuf message: ";

TEST(DecodeMessage, HandWrittenInputs) {
  // 100 nested empty groups are the deepest that a top-level message accepts.
  std::string groups_100 = std::string(100, '\x13') + std::string(100, '\x14');
  // One group more than the deepest accepted nesting, so it must be refused.
  std::string groups_101 = std::string(101, '\x13') + std::string(101, '\x14');
  // The field sits one level below the deepest accepted group, so even reading it goes over the
  // budget.
  std::string groups_100_with_field = std::string(100, '\x13') + bytes({0x08, 0x01}) + std::string(100, '\x14');
  // In the failure texts, each enclosing field adds "Type.field: " to the front, so the innermost
  // field comes first and the outermost last. Unknown fields of any wire type are skipped, and
  // ill-formed keys, lengths, varints and group tags are refused.
  const DecodeCase cases[] = {
      {"empty input", "storage.v1.GetResponse", "", "", nullptr},
      {"flags varint keeps its low 32 bits", "storage.v1.GetResponse",
       bytes({0x12, 0x06, 0x08, 0x81, 0x80, 0x80, 0x80, 0x10}), "fragment { flags: 1 }", nullptr},
      {"later scalar wins", "storage.v1.GetResponse", bytes({0x12, 0x04, 0x08, 0x01, 0x08, 0x02}),
       "fragment { flags: 2 }", nullptr},
      {"bool is any non-zero varint", "revision.v1.BranchGetResponse", bytes({0x0a, 0x02, 0x38, 0x05}),
       "branch { deleted: true }", nullptr},
      {"present empty record", "repository.v1.RepositoryGetResponse", bytes({0x0a, 0x00}), "repository { }", nullptr},
      {"repeated messages in wire order", "revision.v1.BranchGetResponse",
       bytes({0x0a, 0x08, 0x4a, 0x02, 0x0a, 0x00, 0x4a, 0x02, 0x12, 0x00}),
       "branch { stack { branch_id: '' } stack { revision_signature: '' } }", nullptr},
      {"embedded message occurring twice is merged", "storage.v1.GetResponse",
       bytes({0x12, 0x02, 0x08, 0x07, 0x12, 0x02, 0x10, 0x03}), "fragment { flags: 7 size_payload: 3 }", nullptr},
      {"unknown fields of every wire type are skipped", "thin_client.v1.RevisionTreeResponse",
       bytes({0x12, 0x1e, 0x0a, 0x01, 'a', 0x20, 0x05, 0x2d, 1, 2, 3, 4, 0x31, 1, 2, 3, 4, 5, 6, 7, 8, 0x3a, 0x01,
              'x', 0x43, 0x08, 0x01, 0x13, 0x14, 0x44, 0x10, 0x02}),
       "node { path: 'a' node_type: 2 }", nullptr},
      {"two nodes merge into one", "thin_client.v1.RevisionTreeResponse",
       bytes({0x12, 0x05, 0x0a, 0x01, 'a', 0x10, 0x02, 0x12, 0x03, 0x0a, 0x01, 'b'}), "node { path: 'b' node_type: 2 }",
       nullptr},
      {"a node then a header leaves the header", "thin_client.v1.RevisionTreeResponse",
       bytes({0x12, 0x03, 0x0a, 0x01, 'a', 0x0a, 0x03, 0x12, 0x01, 'S'}), "header { signature: 'S' }", nullptr},
      {"enumerations keep unnamed values", "thin_client.v1.RevisionTreeResponse",
       bytes({0x12, 0x02, 0x10, 0x63}), "node { node_type: 99 }", nullptr},
      {"the deepest nesting of the protocol", "thin_client.v1.RevisionInfoResponse",
       bytes({0x0a, 0x06, 0x42, 0x04, 0x12, 0x02, 0x10, 0x09}),
       "revision { parent_self { identifier { number: 9 } } }", nullptr},
      {"ten-byte varint with the top bit", "storage.v1.GetResponse",
       bytes({0x12, 0x0b, 0x18, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
       "fragment { size_content: 18446744073709551615 }", nullptr},
      {"100 nested groups", "repository.v1.RepositoryGetResponse", groups_100, "", nullptr},

      {"wrong wire type in a nested field", "storage.v1.GetResponse", bytes({0x12, 0x02, 0x0a, 0x00}), nullptr,
       "Fragment.flags: GetResponse.fragment: invalid wire type: LengthDelimited (expected Varint)"},
      {"message field sent as varint", "thin_client.v1.RevisionInfoResponse", bytes({0x08, 0x01}), nullptr,
       "RevisionInfoResponse.revision: invalid wire type: Varint (expected LengthDelimited)"},
      {"field number 0 inside a nested message", "thin_client.v1.RevisionInfoResponse",
       bytes({0x0a, 0x02, 0x00, 0x00}), nullptr, "RevisionInfoResponse.revision: invalid tag value: 0"},
      {"string that is not UTF-8", "repository.v1.RepositoryGetResponse", bytes({0x0a, 0x03, 0x12, 0x01, 0xff}),
       nullptr,
       "Repository.name: RepositoryGetResponse.repository: invalid string value: data is not UTF-8 encoded"},
      {"overlong UTF-8 is not UTF-8", "repository.v1.RepositoryListResponse",
       bytes({0x0a, 0x04, 0x12, 0x02, 0xc0, 0xaf}), nullptr,
       "Repository.name: RepositoryListResponse.repository: invalid string value: data is not UTF-8 encoded"},
      {"a oneof member reports itself", "thin_client.v1.RevisionTreeResponse",
       bytes({0x12, 0x03, 0x0a, 0x01, 0xff}), nullptr,
       "TreeNode.path: RevisionTreeResponse.node: invalid string value: data is not UTF-8 encoded"},
      {"a nested message reports its bare name", "thin_client.v1.RevisionInfoResponse",
       bytes({0x0a, 0x04, 0x42, 0x02, 0x08, 0x01}), nullptr,
       "Parent.signature: Revision.parent_self: RevisionInfoResponse.revision: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {"key above 32 bits", "storage.v1.GetResponse", bytes({0x80, 0x80, 0x80, 0x80, 0x10}), nullptr,
       "invalid key value: 4294967296"},
      {"wire type 6", "storage.v1.GetResponse", bytes({0x0e}), nullptr, "invalid wire type value: 6"},
      {"wire type 7", "storage.v1.GetResponse", bytes({0x0f}), nullptr, "invalid wire type value: 7"},
      {"field number 0", "storage.v1.GetResponse", bytes({0x00}), nullptr, "invalid tag value: 0"},
      {"nested length beyond the input", "repository.v1.RepositoryGetResponse", bytes({0x0a, 0x05, 0x00}), nullptr,
       "RepositoryGetResponse.repository: buffer underflow"},
      {"bytes length beyond the input", "storage.v1.GetResponse", bytes({0x1a, 0x03, 'a', 'b'}), nullptr,
       "GetResponse.payload: buffer underflow"},
      {"fixed-width unknown field cut short", "storage.v1.GetResponse", bytes({0x25, 0x01, 0x02}), nullptr,
       "buffer underflow"},
      {"nested fields running past the nested length", "repository.v1.RepositoryGetResponse",
       bytes({0x0a, 0x01, 0x0a, 0x02, 'A', 'B'}), nullptr, "RepositoryGetResponse.repository: delimited length exceeded"},
      {"truncated varint value", "storage.v1.GetResponse", bytes({0x12, 0x01, 0x08}), nullptr,
       "Fragment.flags: GetResponse.fragment: invalid varint"},
      {"tenth varint byte above 1", "storage.v1.GetResponse",
       bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}), nullptr, "invalid varint"},
      {"eleven-byte varint", "storage.v1.GetResponse",
       bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), nullptr, "invalid varint"},
      {"known field as end group", "repository.v1.RepositoryGetResponse", bytes({0x0c}), nullptr,
       "RepositoryGetResponse.repository: invalid wire type: EndGroup (expected LengthDelimited)"},
      {"unknown end group without its start", "repository.v1.RepositoryGetResponse", bytes({0x14}), nullptr,
       "unexpected end group tag"},
      {"group closed by another field's end", "repository.v1.RepositoryGetResponse", bytes({0x13, 0x1c}), nullptr,
       "unexpected end group tag"},
      {"group never closed", "repository.v1.RepositoryGetResponse", bytes({0x13}), nullptr, "invalid varint"},
      {"101 nested groups", "repository.v1.RepositoryGetResponse", groups_101, nullptr, "recursion limit reached"},
      {"a field inside 100 nested groups", "repository.v1.RepositoryGetResponse", groups_100_with_field, nullptr,
       "recursion limit reached"},
  };
  // Each case is decoded into a fresh message of its own type, so nothing is left over from the
  // case before it.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = new_message(c.type);
    auto decoded = decode_message(c.input, *message);
    if (c.failure) {
      // On failure, the partly filled message is printed, which shows how far decoding got.
      ASSERT_FALSE(decoded.ok()) << message->ShortDebugString();
      EXPECT_EQ(decoded.error(), std::string(kPrefix) + c.failure);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    auto expected = new_message(c.type);
    // The expected record is written in text format; if that text does not parse, the case stops
    // here.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.record, expected.get()));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, *message))
        << message->ShortDebugString();
    // Presence is part of the record: compare the re-encoded bytes too.
    EXPECT_EQ(expected->SerializeAsString(), message->SerializeAsString());
  }
}

// Embedded messages cost one level each: a chain through a message that holds itself
// is not in the protocol, so the limit is reached through unknown groups only, and a
// known nesting of 4 stays far below it.
TEST(DecodeMessage, RecursionBudgetCountsGroupsInsideEmbeddedMessages) {
  // The revision is read with 99, so 99 groups inside it are the most it takes.
  auto nest = [](int depth) {
    std::string inner = std::string(depth, '\x7b') + std::string(depth, '\x7c');  // unknown field 15
    // Wraps the groups in the revision field. The length is written as a two-byte varint: the low
    // seven bits with the continuation bit set, then the rest. This layout holds for lengths from
    // 128 to 16383. For nest(99), the 198 bytes of groups give 0xC6 then 0x01.
    return bytes({0x0a, 0x80 | static_cast<int>(inner.size() & 0x7F), static_cast<int>(inner.size() >> 7)}) + inner;
  };
  mird::thin_client::v1::RevisionInfoResponse accepted;
  // Ninety-nine groups inside the revision fit. One hundred do not, because the embedded revision
  // message already used one level.
  EXPECT_TRUE(decode_message(nest(99), accepted).ok());
  mird::thin_client::v1::RevisionInfoResponse refused;
  auto failed = decode_message(nest(100), refused);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), std::string(kPrefix) + "RevisionInfoResponse.revision: recursion limit reached");
}

// Every member of every oneof of the protocol, sent with the wrong wire type, names itself
// rather than its group.
TEST(DecodeMessage, FailuresInsideOneofMembersNameTheMember) {
  auto* factory = google::protobuf::MessageFactory::generated_factory();
  std::vector<std::string> members;
  for (const auto* file : protocol_files()) {
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* type = file->message_type(i);
      // Real oneofs come first; the synthetic ones of optional fields follow them.
      for (int o = 0; o < type->real_oneof_decl_count(); ++o) {
        for (int f = 0; f < type->oneof_decl(o)->field_count(); ++f) {
          const FieldDescriptor* member = type->oneof_decl(o)->field(f);
          members.push_back(type->name() + "." + member->name());
          std::unique_ptr<Message> message(factory->GetPrototype(type)->New());
          // The key is the field number shifted left by three with wire type 0, which is a varint
          // where a length-delimited value is expected; the 0x01 after it is the varint's value.
          auto decoded = decode_message(bytes({member->number() << 3, 0x01}), *message);
          ASSERT_FALSE(decoded.ok()) << members.back();
          EXPECT_EQ(decoded.error(), std::string(kPrefix) + members.back() +
                                         ": invalid wire type: Varint (expected LengthDelimited)");
        }
      }
    }
  }
  // The full list pins which oneof members exist. The order follows the protocol files, then the
  // message order, then the field order, so any added or renamed member makes this test fail.
  EXPECT_EQ(members, (std::vector<std::string>{
                         "RepositoryGetRequest.id", "RepositoryGetRequest.name", "BranchGetRequest.id",
                         "BranchGetRequest.name", "RevisionInfoRequest.identifier", "RevisionInfoRequest.signature",
                         "RevisionTreeRequest.identifier", "RevisionTreeRequest.signature",
                         "RevisionTreeResponse.header", "RevisionTreeResponse.node"}));
}

// Fills any message through reflection from a seeded generator, so a given seed always yields the
// same sequence of records.
class RandomRecords {
 public:
  explicit RandomRecords(uint32_t seed) : random_(seed) {}

  void fill(Message& message, int depth) {
    const Descriptor* descriptor = message.GetDescriptor();
    const auto* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
      const FieldDescriptor* field = descriptor->field(i);
      // Half of the fields are left unset, so both present and absent fields are covered.
      if (chance(2)) continue;
      if (field->is_repeated()) {
        int count = static_cast<int>(random_() % 4);
        // A repeated field gets between zero and three elements, each filled one level deeper; no
        // elements are added once depth reaches 4.
        for (int n = 0; n < count && depth < 4; ++n) fill(*reflection->AddMessage(&message, field), depth + 1);
        continue;
      }
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // The depth cap keeps nested messages finite.
          if (depth < 4) fill(*reflection->MutableMessage(&message, field), depth + 1);
          break;
        case FieldDescriptor::CPPTYPE_STRING:
          // String fields get valid text, since the decoder refuses strings that are not UTF-8.
          // Bytes fields get arbitrary bytes, which it must accept.
          reflection->SetString(&message, field, field->type() == FieldDescriptor::TYPE_STRING ? text() : raw());
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          // The cast keeps only the low 32 bits, so values near the 64-bit edge become values near
          // the 32-bit edge.
          reflection->SetUInt32(&message, field, static_cast<uint32_t>(number()));
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          reflection->SetUInt64(&message, field, number());
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          reflection->SetBool(&message, field, chance(2));
          break;
        case FieldDescriptor::CPPTYPE_ENUM:
          // Enum fields are set as raw integers, unnamed values included, which the decoder is
          // expected to keep.
          reflection->SetEnumValue(&message, field, static_cast<int32_t>(number()));
          break;
        default:
          // Any other field type fails the test, so a protocol field with a new type cannot go
          // untested without notice.
          ADD_FAILURE() << "field type without a generator: " << field->full_name();
      }
    }
  }

 private:
  // True with a chance of one in one_in.
  bool chance(int one_in) { return random_() % one_in == 0; }
  // Small values, values at the 32- and 64-bit edges, and anything between.
  uint64_t number() {
    // The four branches are equally likely. For example, case 1 yields 0xFFFFFFFF, 0x100000000 or
    // 0x100000001, which are the values around the 32-bit limit.
    switch (random_() % 4) {
      case 0: return random_() % 3;
      case 1: return 0xFFFFFFFFull + random_() % 3;
      case 2: return ~0ull - random_() % 3;
      default: return random_();
    }
  }
  // Up to 39 bytes, each of any value.
  std::string raw() {
    std::string out(random_() % 40, '\0');
    for (char& c : out) c = static_cast<char>(random_());
    return out;
  }
  std::string text() {
    // Each piece is whole text, so pieces joined in any order stay valid text.
    static const char* const kPieces[] = {"a", "Z", "/", " ", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "0"};
    std::string out;
    // Between zero and eleven pieces.
    for (size_t n = random_() % 12; n > 0; --n) out += kPieces[random_() % 8];
    return out;
  }

  // A 64-bit generator, so random_() alone covers the full uint64 range that number() returns by
  // default.
  std::mt19937_64 random_;
};

TEST(DecodeMessage, RandomRecordsRoundTripThroughProtobufsSerializer) {
  // Collects the top-level types and the types nested one level inside them; types nested any
  // deeper are not gathered.
  std::vector<const Descriptor*> types;
  for (const auto* descriptor : protocol_files()) {
    for (int i = 0; i < descriptor->message_type_count(); ++i) {
      types.push_back(descriptor->message_type(i));
      for (int n = 0; n < descriptor->message_type(i)->nested_type_count(); ++n) {
        types.push_back(descriptor->message_type(i)->nested_type(n));
      }
    }
  }
  // Pinning the count makes a type added to or removed from the protocol files fail the test.
  ASSERT_EQ(types.size(), 22u);
  // The fixed seed makes every run, and any failure, repeat exactly.
  RandomRecords records(20240611);
  auto* factory = google::protobuf::MessageFactory::generated_factory();
  for (const Descriptor* type : types) {
    for (int round = 0; round < 300; ++round) {
      std::unique_ptr<Message> original(factory->GetPrototype(type)->New());
      records.fill(*original, 0);
      // Protobuf's own serializer writes the reference bytes that decode_message must read.
      std::string wire = original->SerializeAsString();
      std::unique_ptr<Message> decoded(factory->GetPrototype(type)->New());
      auto result = decode_message(wire, *decoded);
      ASSERT_TRUE(result.ok()) << type->full_name() << ": " << result.error();
      // Equality after the round trip shows that decoding neither lost nor added anything.
      ASSERT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *decoded))
          << type->full_name() << "\n" << original->ShortDebugString() << "\n" << decoded->ShortDebugString();
    }
  }
}

}  // namespace
}  // namespace tev
