/*
 * Checks the JSON text built for commit records and the printed form of a content address. Members
 * come out in a fixed order (id, parent, author, message, timestamp), a missing parent is written
 * as null, and the streaming writer and the tree-building writer must give identical bytes.
 */
#include "core/vcs.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

TEST(CommitInfoJson, AbsentParentIsNull) {
  CommitInfo info{"r1", std::nullopt, "a", "m", "t"};
  std::string out;
  append_commit_info_json(out, info);
  EXPECT_EQ(out, R"({"id":"r1","parent":null,"author":"a","message":"m","timestamp":"t"})");
  EXPECT_EQ(json::write(commit_info_to_json(info)), out);
}

TEST(CommitInfoJson, MemberOrderAndEscapes) {
  CommitInfo info;
  info.timestamp = "2024-01-01 00:00:00";
  info.message = "line one\nsaid \"hi\" \\ é";
  info.author = "Zoë";
  info.parent = "p0";
  info.id = "r2";
  const std::string expected =
      R"({"id":"r2","parent":"p0","author":"Zoë","message":"line one\nsaid \"hi\" \\ é",)"
      R"("timestamp":"2024-01-01 00:00:00"})";
  EXPECT_EQ(json::write(commit_info_to_json(info)), expected);
  EXPECT_EQ(commit_infos_to_json({info, info}), "[" + expected + "," + expected + "]");
  EXPECT_EQ(commit_infos_to_json({}), "[]");
}

TEST(VcsContentAddress, MirdAddressKeepsCase) {
  VcsContentAddress address{std::string(64, 'A'), std::string(32, 'b')};
  const std::string text = address.as_mird_address();
  EXPECT_EQ(text, std::string(64, 'A') + "-" + std::string(32, 'b'));
  // 64 characters, one dash and 32 more give 97, with the case of neither part changed.
  EXPECT_EQ(text.size(), 97u);
}

}  // namespace
}  // namespace tev
