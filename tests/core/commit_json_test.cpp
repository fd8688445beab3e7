/*
 * Checks the JSON reader and writer for commits and change lists. A commit written by to_json
 * reads back equal and still verifies its id. The reader accepts an object form with members in
 * any order and a positional array form. Its failures are compared against exact message text that
 * ends in a line and column. The two helpers turn a read result into its error text or the marker
 * "(read)", so a table row that unexpectedly succeeds fails its comparison visibly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commit.h"
#include "core/commit_json.h"

namespace tev {
namespace {

// Sixty-four hex characters, the length of an id; reading never requires this id to match the
// commit's contents, as the object-form tests show.
const std::string kId(64, 'a');
// A well-formed content hash text, passed to create as the manifest hash.
const std::string kHash = "blake3:" + std::string(64, 'b');

std::string read_error(std::string_view text) {
  auto commit = commit_from_json(text);
  return commit.ok() ? "(read)" : commit.error().text();
}

std::string changes_error(std::string_view text) {
  auto changes = changes_from_json(text);
  return changes.ok() ? "(read)" : changes.error().text();
}

TEST(CommitJsonRead, RoundTripKeepsIdentity) {
  // Quotes, a newline and a non-ASCII letter in the text fields, all four operations and a
  // signature exercise the writer's escaping and the optional members, and verify_id confirms the
  // read fields still hash to the stored id.
  Commit made = Commit::create("p", "ana \"q\"", "multi\nline é", kHash,
                               {Change::set("a", std::nullopt, "1"), Change::delete_("b", "2"), Change::append("c", "3"),
                                Change{"d", ChangeOp::Remove, "4", "5"}});
  made.signature = "sig";
  auto read = commit_from_json(to_json(made));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, made);
  EXPECT_TRUE(read->verify_id());
}

TEST(CommitJsonRead, ObjectForms) {
  const std::string common = R"("id":")" + kId + R"(","timestamp":"2024-05-06T07:08:09Z","author":"a","message":"m",)"
                             R"("manifest_hash":"h")";
  // Parent, signature and changes may all be left out, and absent changes read as an empty list.
  auto minimal = commit_from_json("{" + common + "}");
  ASSERT_TRUE(minimal.ok()) << minimal.error().text();
  EXPECT_FALSE(minimal->parent);
  EXPECT_FALSE(minimal->signature);
  EXPECT_TRUE(minimal->changes.empty());
  // The Z suffix reads as UTC, giving whole seconds since the epoch and zero nanoseconds.
  EXPECT_EQ(minimal->timestamp, (Timestamp{1714979289, 0}));

  // Explicit nulls read like absent members, and an unknown member is skipped whatever nesting it
  // holds.
  auto nulls = commit_from_json(R"({"parent":null,"signature":null,"extra":{"deep":[1,{"x":null}]},)" + common +
                                R"(,"changes":[]})");
  ASSERT_TRUE(nulls.ok()) << nulls.error().text();
  EXPECT_FALSE(nulls->parent);
  EXPECT_FALSE(nulls->signature);

  // Members in reverse order, a space instead of T, a half-second fraction and a +02:00 offset:
  // two hours are taken off to land on the same second as the Z form above, with 500000000
  // nanoseconds.
  auto reordered = commit_from_json(R"({"changes":[{"operation":"append","path":"x","new_value":"v"}],"manifest_hash":"h",)"
                                    R"("message":"m","author":"a","timestamp":"2024-05-06 09:08:09.5+02:00","id":")" +
                                    kId + R"("})");
  ASSERT_TRUE(reordered.ok()) << reordered.error().text();
  EXPECT_EQ(reordered->timestamp, (Timestamp{1714979289, 500'000'000}));
  EXPECT_EQ(reordered->changes, std::vector<Change>{Change::append("x", "v")});
}

TEST(CommitJsonRead, OffsetIsStoredAsUtcAndHashedAsUtc) {
  // The expected commit, built directly with the UTC second.
  Commit utc{kId, std::nullopt, {1714979289, 0}, "a", std::nullopt, "m", "h", {}};
  auto shifted = commit_from_json(R"({"id":")" + kId + R"(","timestamp":"2024-05-06T09:08:09+02:00","author":"a",)"
                                  R"("message":"m","manifest_hash":"h"})");
  ASSERT_TRUE(shifted.ok());
  EXPECT_EQ(shifted->timestamp, utc.timestamp);
  // Because the offset is folded into the stored instant, the id cannot tell the two spellings
  // apart, and writing the commit back gives the Z form.
  EXPECT_EQ(shifted->compute_id(), utc.compute_id());
  EXPECT_NE(to_json(*shifted).find(R"("timestamp":"2024-05-06T07:08:09Z")"), std::string::npos);
}

TEST(CommitJsonRead, PositionalForms) {
  // The positional form lists id, parent, timestamp, author, signature, message and manifest hash
  // in that order, with an optional eighth element for changes.
  const std::string head = R"([")" + kId + R"(",null,"2024-05-06T07:08:09Z","a",null,"m","h")";
  auto seven = commit_from_json(head + "]");
  ASSERT_TRUE(seven.ok()) << seven.error().text();
  EXPECT_TRUE(seven->changes.empty());
  // Positional changes may stop after the operation, and the missing old and new values read as
  // absent.
  auto eight = commit_from_json(head + R"(,[["p","set"],["q","delete","o"],["r","append",null,"n"]]])");
  ASSERT_TRUE(eight.ok()) << eight.error().text();
  EXPECT_EQ(eight->changes, (std::vector<Change>{{"p", ChangeOp::Set, std::nullopt, std::nullopt},
                                                 Change::delete_("q", "o"), Change::append("r", "n")}));
  // Six elements are refused; this row compares the message alone rather than the full error text.
  auto six = commit_from_json(R"([")" + kId + R"(","p","2024-05-06T07:08:09Z","a","s","m"])");
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error().message, "invalid length 6, expected struct Commit with 8 elements");
}

TEST(CommitJsonRead, ErrorTable) {
  const std::string id = R"("id":")" + kId + R"(",)";
  const std::string rest = R"("timestamp":"2024-05-06T07:08:09Z","author":"a","message":"m","manifest_hash":"h")";
  // Each column is the 1-based position of the last character the reader consumed. For the first
  // row, '{' plus the 81-character rest is 82 characters, so the missing id is reported at the
  // closing brace, column 83. The later rows add the 72-character id member in front.
  const std::pair<std::string, std::string> cases[] = {
      {"{" + rest + "}", "missing field `id` at line 1 column 83"},
      {"{" + id + rest + R"(,"changes":null})", "invalid type: null, expected a sequence at line 1 column 169"},
      {"{" + id + rest + R"(,"author":"b"})", "duplicate field `author` at line 1 column 163"},
      {"{" + id + R"("timestamp":"2024-13-01T00:00:00Z"})", "input is out of range at line 1 column 107"},
      {"{" + id + R"("timestamp":"yesterday"})", "input contains invalid characters at line 1 column 96"},
      {"{" + id + R"("timestamp":5})", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 86"},
      {"{" + id + rest + "} x", "trailing characters at line 1 column 157"},
      {"5", "invalid type: integer `5`, expected struct Commit at line 1 column 1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_error(text), expected) << text;
}

TEST(ChangeListJsonRead, Table) {
  // The operation may be a bare string or a one-key object naming the variant. Unknown members are
  // ignored, an explicit null old_value reads as absent, and positional changes may omit the value
  // slots.
  auto read = changes_from_json(R"([{"path":"a","operation":{"set":null}},{"operation":"remove","path":"b",)"
                                R"("old_value":null,"new_value":"n","other":[1]},["c","delete","o"],["d","append"]])");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(*read, (std::vector<Change>{{"a", ChangeOp::Set, std::nullopt, std::nullopt},
                                        {"b", ChangeOp::Remove, std::nullopt, "n"},
                                        Change::delete_("c", "o"),
                                        {"d", ChangeOp::Append, std::nullopt, std::nullopt}}));
  // Whitespace around an empty array is accepted.
  ASSERT_TRUE(changes_from_json(" [ ] ").ok());

  // Variant names are lower-case only, a number in the operation slot gives the generic "expected
  // value", and the top level must be an array.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"path":"a","operation":"Set"}])",
       "unknown variant `Set`, expected one of `set`, `delete`, `append`, `remove` at line 1 column 30"},
      {R"([{"path":"a"}])", "missing field `operation` at line 1 column 13"},
      {R"([{"path":"a","path":"b","operation":"set"}])", "duplicate field `path` at line 1 column 19"},
      {R"([["a"]])", "invalid length 1, expected struct Change with 4 elements at line 1 column 6"},
      {R"([{"path":"a","operation":7}])", "expected value at line 1 column 26"},
      {R"({"path":"a","operation":"set"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(changes_error(text), expected) << text;
}

}  // namespace
}  // namespace tev
