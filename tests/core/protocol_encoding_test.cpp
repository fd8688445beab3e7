/*
 * Pins how the protocol messages serialise and how many messages, fields, oneofs, optional fields,
 * services and methods five generated protobuf files declare, so a change to the shared schema
 * shows up here. The first test compares exact wire bytes; the second walks the descriptors and
 * adds up the counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mird/model/v1/model.pb.h"
#include "mird/storage/v1/storage.pb.h"
#include "mird/repository/v1/repository.pb.h"
#include "mird/revision/v1/revision.pb.h"
#include "mird/thin_client/v1/thin_client.pb.h"

namespace {

namespace model = mird::model::v1;

// Builds the string from an explicit length, because the expected bytes contain a zero byte and
// building from a bare const char* would stop before it.
std::string b(const char* bytes, size_t size) { return std::string(bytes, size); }

TEST(RequestEncoding, GoldenBytes) {
  mird::repository::v1::RepositoryListRequest list;
  EXPECT_EQ(list.SerializeAsString(), "");
  list.set_filter("");
  // An empty length-delimited field is still written as a tag byte followed by a zero length byte.
  EXPECT_EQ(list.SerializeAsString(), b("\x0a\x00", 2)) << "a present optional is written even when empty";

  mird::repository::v1::RepositoryGetRequest repository;
  EXPECT_EQ(repository.SerializeAsString(), "") << "an unset oneof writes nothing";
  repository.set_name("");
  EXPECT_EQ(repository.SerializeAsString(), b("\x12\x00", 2)) << "a set oneof member is written even when empty";

  mird::revision::v1::BranchGetRequest branch;
  branch.set_name("main");
  // A tag byte, the length 4, then the four bytes of the name.
  EXPECT_EQ(branch.SerializeAsString(), "\x12\x04main");

  mird::thin_client::v1::RevisionInfoRequest info;
  info.set_signature("");
  EXPECT_EQ(info.SerializeAsString(), b("\x12\x00", 2));

  model::RevisionIdentifier identifier;
  EXPECT_EQ(identifier.SerializeAsString(), "");
  identifier.set_branch_id("ab");
  // The literal is split because "\x02ab" would be read as one hex escape running into the
  // letters; the same holds for "\x01c" below.
  EXPECT_EQ(identifier.SerializeAsString(), "\x0a\x02" "ab") << "number 0 is not written";

  model::Address address;
  EXPECT_EQ(address.SerializeAsString(), "");
  address.set_hash("h");
  address.set_context("c");
  EXPECT_EQ(address.SerializeAsString(), "\x0a\x01h\x12\x01" "c");
}

TEST(RequestEncoding, ThePackagesHoldTheProtocolsShape) {
  int messages = 0;
  int fields = 0;
  int oneofs = 0;
  int optionals = 0;
  int services = 0;
  int methods = 0;
  // std::function lets the lambda call itself to descend into nested messages, which a plain
  // lambda cannot do by name.
  std::function<void(const google::protobuf::Descriptor*)> count = [&](const google::protobuf::Descriptor* message) {
    ++messages;
    fields += message->field_count();
    // real_oneof_decl_count leaves out the synthetic oneofs protobuf creates for proto3 optional
    // fields, which are counted separately through has_optional_keyword.
    oneofs += message->real_oneof_decl_count();
    for (int i = 0; i < message->field_count(); ++i) optionals += message->field(i)->has_optional_keyword();
    for (int i = 0; i < message->nested_type_count(); ++i) count(message->nested_type(i));
  };
  // Each generated file is reached through the descriptor of one message it declares.
  for (const auto* file : {model::Address::descriptor()->file(),
                           mird::repository::v1::RepositoryGetRequest::descriptor()->file(),
                           mird::revision::v1::BranchGetRequest::descriptor()->file(),
                           mird::thin_client::v1::RevisionTreeRequest::descriptor()->file(),
                           mird::storage::v1::GetResponse::descriptor()->file()}) {
    for (int i = 0; i < file->message_type_count(); ++i) count(file->message_type(i));
    services += file->service_count();
    for (int i = 0; i < file->service_count(); ++i) methods += file->service(i)->method_count();
  }
  EXPECT_EQ(messages, 22);
  EXPECT_EQ(fields, 66);
  EXPECT_EQ(oneofs, 5);
  EXPECT_EQ(optionals, 3);
  EXPECT_EQ(services, 4);
  EXPECT_EQ(methods, 6);
}

}  // namespace
