/*
 * Pins down how a commit id is derived and when it changes, and how commits and changes are
 * written as JSON. make fills every field except id and then stores compute_id, so each commit it
 * builds verifies. The golden ids are fixed hash outputs that break on any change to the hashed
 * text or its field order. The invariance table records which edits must and must not move the id.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/commit.h"
#include "core/commit_json.h"

namespace tev {
namespace {

const std::string kZeroHash = "blake3:" + std::string(64, '0');
// Sixty-four characters made of 32 repeats of "ab", shaped like an id.
const std::string kParent = [] {
  std::string p;
  for (int i = 0; i < 32; ++i) p += "ab";
  return p;
}();

Commit make(std::optional<std::string> parent, Timestamp time, std::string author, std::string message,
            std::vector<Change> changes) {
  Commit c{{}, std::move(parent), time, std::move(author), std::nullopt, std::move(message), kZeroHash,
           std::move(changes)};
  // The id is computed only after all other fields are set, because it hashes them.
  c.id = c.compute_id();
  return c;
}

// Each expected id is `b3sum` of the concatenation written in the comment.
TEST(CommitIdentity, Goldens) {
  // "root" "2024-05-06T07:08:09+00:00" "ana" "init" kZeroHash "name" "Set" "properties.mood" "Delete"
  EXPECT_EQ(make(std::nullopt, {1714979289, 0}, "ana", "init",
                 {Change::set("name", std::nullopt, "x"), Change::delete_("properties.mood", "calm")})
                .id,
            "656ea7fe0559cf3e883c8dfb50d32efb768999f5b15e315f51961280f61b3229");
  // kParent "1999-12-31T23:59:59.120+00:00" "Bo Ék" "multi\nline" kZeroHash "owners[0]" "Append" "tags[1]" "Remove"
  EXPECT_EQ(make(kParent, {946684799, 120'000'000}, "Bo Ék", "multi\nline",
                 {Change::append("owners[0]", "x"), Change{"tags[1]", ChangeOp::Remove, "a", std::nullopt}})
                .id,
            "5de9abcea570b29f72dc6b56b1d8821e8ddcdd61020a9b96331579209414f154");
  // "root" "+10000-01-01T00:00:00.000001+00:00" "x" "y" kZeroHash
  EXPECT_EQ(make(std::nullopt, {253402300800, 1'000}, "x", "y", {}).id,
            "5ec46391eff3c382771029a98b9f4102272a58b5cda8fa4003cb7be1d40017b4");
  // "root" "2024-05-06T07:08:09.000000001+00:00" "x" "y" kZeroHash
  EXPECT_EQ(make(std::nullopt, {1714979289, 1}, "x", "y", {}).id,
            "97de4c11de0dd4ac1c42e3ba443eafa59050a5efbf512f4ebcb96f0f07e19e7a");
  // "root" "0001-01-01T00:00:00+00:00" "x" "y" kZeroHash
  EXPECT_EQ(make(std::nullopt, {-62135596800, 0}, "x", "y", {}).id,
            "3028a30657dd401eccc82d83467e2e53da5a5805b05b1db2fe3862b4b8fafb6b");
}

// Each edit is applied to a copy of base and compared with base's stored id. The first five rows
// show that change values and the signature are left out of the hash. They also show that fields
// are joined without separators: "ana"+"init" and "anai"+"nit" both give "anainit", and
// "aSet"+"bAppend" equals "aSetb"+"Append".
TEST(CommitIdentity, InvarianceTable) {
  const Commit base = make(kParent, {1714979289, 5'000'000}, "ana", "init",
                           {Change::set("a", "1", "2"), Change::append("b", "3")});
  struct Edit {
    const char* what;
    std::function<void(Commit&)> apply;
    bool changes_id;
  };
  const Edit edits[] = {
      {"old value", [](Commit& c) { c.changes[0].old_value = "9"; }, false},
      {"new value", [](Commit& c) { c.changes[1].new_value.reset(); }, false},
      {"signature", [](Commit& c) { c.signature = "sig"; }, false},
      {"author/message boundary", [](Commit& c) { c.author = "anai"; c.message = "nit"; }, false},
      {"path/operation boundary", [](Commit& c) { c.changes = {Change::append("aSetb", "x")}; }, false},
      {"parent", [](Commit& c) { c.parent.reset(); }, true},
      {"author", [](Commit& c) { c.author = "bob"; }, true},
      {"message", [](Commit& c) { c.message = "init!"; }, true},
      {"manifest hash", [](Commit& c) { c.manifest_hash = "blake3:" + std::string(64, '1'); }, true},
      {"timestamp by a nanosecond", [](Commit& c) { c.timestamp.nanos += 1; }, true},
      {"change path", [](Commit& c) { c.changes[0].path = "z"; }, true},
      {"change operation", [](Commit& c) { c.changes[0].operation = ChangeOp::Remove; }, true},
      {"change order", [](Commit& c) { std::swap(c.changes[0], c.changes[1]); }, true},
      {"dropped change", [](Commit& c) { c.changes.pop_back(); }, true},
  };
  // verify_id recomputes the id and compares it with the stored one, so it must fail exactly when
  // the edit moves the id.
  for (const Edit& edit : edits) {
    Commit edited = base;
    edit.apply(edited);
    EXPECT_EQ(edited.compute_id() != base.id, edit.changes_id) << edit.what;
    EXPECT_EQ(edited.verify_id(), !edit.changes_id) << edit.what;
  }
}

// An absent parent is hashed as the text root, so a commit whose parent is literally "root" gets
// the same id.
TEST(CommitIdentity, RootTextEqualsNoParent) {
  Commit without = make(std::nullopt, {0, 0}, "a", "m", {});
  Commit with_root = make("root", {0, 0}, "a", "m", {});
  EXPECT_EQ(without.id, with_root.id);
}

// verify_id compares the lower-case hex exactly, so an upper-cased id is refused even though it
// names the same digest.
TEST(CommitIdentity, UpperCaseIdDoesNotVerify) {
  Commit c = make(std::nullopt, {0, 0}, "a", "m", {});
  ASSERT_TRUE(c.verify_id());
  for (char& ch : c.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(c.verify_id());
}

TEST(Commit, CreateStampsNowAndIdentifies) {
  Timestamp before = timestamp_now();
  // create takes a clock reading that falls between before and after, leaves the signature empty
  // and does not check the manifest hash text.
  Commit c = Commit::create(std::nullopt, "ana", "init", "not a hash", {Change::append("p", "v")});
  Timestamp after = timestamp_now();
  EXPECT_LE(before, c.timestamp);
  EXPECT_LE(c.timestamp, after);
  EXPECT_FALSE(c.signature);
  EXPECT_EQ(c.id.size(), 64u);
  EXPECT_TRUE(c.verify_id());
  EXPECT_EQ(c.manifest_hash, "not a hash");
}

// Absent old or new values are left out while an empty string is written, and embedded quotes and
// backslashes are escaped.
TEST(ChangeJson, WritesOnlyPresentValues) {
  EXPECT_EQ(to_json(Change::set("p", std::nullopt, "n")), R"({"path":"p","operation":"set","new_value":"n"})");
  EXPECT_EQ(to_json(Change::set("p", "", "n")), R"({"path":"p","operation":"set","old_value":"","new_value":"n"})");
  EXPECT_EQ(to_json(Change::append("p", "{\"a\":1}")), R"({"path":"p","operation":"append","new_value":"{\"a\":1}"})");
  EXPECT_EQ(to_json(Change::delete_("p\\q", "7")), R"({"path":"p\\q","operation":"delete","old_value":"7"})");
  EXPECT_EQ(to_json(Change{"p", ChangeOp::Remove, std::nullopt, std::nullopt}), R"({"path":"p","operation":"remove"})");
}

TEST(CommitJson, MemberOrderNullParentAndZ) {
  Commit c = make(std::nullopt, {1714979289, 120'000'000}, "ana", "é\x01", {Change::append("p", "v")});
  EXPECT_EQ(to_json(c), R"({"id":")" + c.id +
                            R"(","parent":null,"timestamp":"2024-05-06T07:08:09.120Z","author":"ana",)"
                            R"("message":"é\u0001","manifest_hash":")" +
                            kZeroHash + R"(","changes":[{"path":"p","operation":"append","new_value":"v"}]})");
  c.parent = "p";
  c.signature = "s";
  c.changes.clear();
  // With a signature present it sits between author and message, and an empty change list is still
  // written as [].
  EXPECT_EQ(to_json(c), R"({"id":")" + c.id +
                            R"(","parent":"p","timestamp":"2024-05-06T07:08:09.120Z","author":"ana","signature":"s",)"
                            R"("message":"é\u0001","manifest_hash":")" +
                            kZeroHash + R"(","changes":[]})");
}

}  // namespace
}  // namespace tev
