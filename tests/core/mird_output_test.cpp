/*
 * Tests the scrapers that pull values out of the CLI's human-readable output: commit and revert
 * identifiers, the history signature, history entries, the local branch list, and file metadata
 * given either as JSON or as key-value lines. Each scraper reads the whole captured output.
 * Several of them return the input unchanged when their marker is absent, and the tables pin down
 * those fallbacks along with the trimming and line-order rules.
 */
#include "core/mird_output.h"

#include <gtest/gtest.h>

namespace tev {
namespace {

TEST(CommitSignature, Table) {
  // Here a Signature label must start its line, so the indented one is not a label. The whole
  // output also comes back when "Created revision" is not on the first line. The revision token
  // ends at any whitespace, tab included.
  const std::pair<const char*, const char*> cases[] = {
      {"Staged 2 files\nSignature : abc123\nCommit succeeded", "abc123"},
      {"Signature:xyz  ", "xyz"},
      {"Created revision r42 on main\nmore", "r42"},
      {"Created revision \tr43\tx", "r43"},
      {"  Signature : indented\nCreated revision r9", "  Signature : indented\nCreated revision r9"},
      {"Created revision r7\n  Signature : late", "r7"},
      {"plain output", "plain output"},
      {"", ""},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(mird_output::commit_signature(output), expected) << output;
  }
}

TEST(HistorySignature, Table) {
  // Unlike commit_signature, this label may be indented, and the value is trimmed on both sides. A
  // CR before the newline is dropped and the first labelled line wins. An empty value is still a
  // found value, distinct from nullopt when no label exists.
  EXPECT_EQ(mird_output::history_signature("   Signature :   padded   \nDate: x"), "padded");
  EXPECT_EQ(mird_output::history_signature("Revision  : 1\nSignature:s1\r\nSignature: s2"), "s1");
  EXPECT_EQ(mird_output::history_signature("Signature :"), "");
  EXPECT_EQ(mird_output::history_signature("no label here"), std::nullopt);
}

TEST(History, TwoRevisionsWithMessages) {
  const std::string output =
      "Signature : s2\n"
      "Revision  : 2\n"
      "Creator   : bob\n"
      "Committer : bob\n"
      "Branch    : main\n"
      "Date      : 2024-05-01 10:00:00 +0000\n"
      "  second line one\n"
      "  second: line two\n"
      "Commit succeeded\n"
      "\n"
      "Signature : s1\n"
      "Revision  : 1\n"
      "Creator   : alice\n"
      "Committer : alice\n"
      "Date      : 2024-04-30 09:00:00 +0000\n"
      "\n"
      "dropped after blank\n";
  // Entries come in output order, and each Signature line opens one entry. Creator gives the
  // author and Date the timestamp. Unlabelled lines after Date form the message, trimmed and
  // joined with newlines, and a colon inside such a line does not make it a label. The Commit
  // succeeded line and text after a blank line end up in no message, and no parent is filled in.
  const auto entries = mird_output::history(output);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "s2");
  EXPECT_EQ(entries[0].author, "bob");
  EXPECT_EQ(entries[0].timestamp, "2024-05-01 10:00:00 +0000");
  EXPECT_EQ(entries[0].message, "second line one\nsecond: line two");
  EXPECT_EQ(entries[0].parent, std::nullopt);
  EXPECT_EQ(entries[1].id, "s1");
  EXPECT_EQ(entries[1].author, "alice");
  EXPECT_EQ(entries[1].message, "");
}

TEST(History, EdgeCases) {
  EXPECT_TRUE(mird_output::history("").empty());
  // Lines before the first signature stay in the entry that is appended next.
  const auto early = mird_output::history("Creator: early\nDate: d0\nmsg0\nSignature: s1\nDate: d1");
  // The date d0 given before the signature is replaced by d1, while the author and message from
  // before it survive.
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].id, "s1");
  EXPECT_EQ(early[0].author, "early");
  EXPECT_EQ(early[0].timestamp, "d1");
  EXPECT_EQ(early[0].message, "msg0");
  // An empty identity does not close an entry.
  const auto empty_id = mird_output::history("Signature :\nCreator: a\nSignature: s\nDate: t\nm");
  // The author set between the empty and the real signature still lands in the single entry.
  ASSERT_EQ(empty_id.size(), 1u);
  EXPECT_EQ(empty_id[0].author, "a");
  EXPECT_EQ(empty_id[0].message, "m");
  // A label line ends a message.
  const auto labelled = mird_output::history("Signature: s\nDate: t\nm1\nBranch: b\nm2");
  ASSERT_EQ(labelled.size(), 1u);
  EXPECT_EQ(labelled[0].message, "m1");
}

TEST(LocalBranches, Table) {
  // Only lines after a header starting with "Local branches" count, up to the first blank line.
  // One leading "* " marker or two-space indent is stripped, so "*main" stays whole and "* * odd"
  // keeps its second star. Without the header the list is empty.
  EXPECT_EQ(mird_output::local_branches("Local branches (2):\n* main\n  feature\n\nRemote branches:\n  origin/x"),
            (std::vector<std::string>{"main", "feature"}));
  EXPECT_TRUE(mird_output::local_branches("* main\nfeature").empty());
  EXPECT_TRUE(mird_output::local_branches("").empty());
  EXPECT_EQ(mird_output::local_branches("Local branches\n*main\n* * odd"),
            (std::vector<std::string>{"*main", "* odd"}));
}

TEST(RevertSignature, Table) {
  // Everything after the prefix is returned, spaces included, unlike the single token of
  // commit_signature. Without the prefix the whole output comes back.
  EXPECT_EQ(mird_output::revert_signature("Created revert revision abc"), "abc");
  EXPECT_EQ(mird_output::revert_signature("Created revert revision abc def"), "abc def");
  EXPECT_EQ(mird_output::revert_signature("Reverted: abc"), "Reverted: abc");
}

TEST(FileMetadata, Table) {
  // Blank or null output means no metadata, and other non-object JSON gives an empty map. For an
  // object, null members are dropped, strings keep their raw text and other values are written as
  // compact JSON. Non-JSON is read as lines split at the first = or colon, trimmed. Lines without
  // a separator or with an empty key are skipped, a later duplicate key wins and a CR is dropped.
  EXPECT_EQ(mird_output::file_metadata(""), std::nullopt);
  EXPECT_EQ(mird_output::file_metadata(" \n\t"), std::nullopt);
  EXPECT_EQ(mird_output::file_metadata("null"), std::nullopt);
  EXPECT_EQ(mird_output::file_metadata("{}"), FileMetadata{});
  EXPECT_EQ(mird_output::file_metadata("[1]"), FileMetadata{});
  EXPECT_EQ(mird_output::file_metadata("\"text\""), FileMetadata{});
  EXPECT_EQ(mird_output::file_metadata(R"({"a": 1, "b": null, "c": true, "d": [1, 2], "e": {"x": "y"}, "f": 1.5, "g": "s"})"),
            (FileMetadata{{"a", "1"}, {"c", "true"}, {"d", "[1,2]"}, {"e", R"({"x":"y"})"}, {"f", "1.5"}, {"g", "s"}}));
  EXPECT_EQ(mird_output::file_metadata("x = 1\ny: 2\nno separator\nk=v=w\n = empty key\nx=3\r\nz="),
            (FileMetadata{{"k", "v=w"}, {"x", "3"}, {"y", "2"}, {"z", ""}}));
}

// Nesting beyond the reader's limit is not one JSON value: the output is read as lines.
TEST(FileMetadata, DeepNestingFallsBackToLines) {
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto map = mird_output::file_metadata(deep);
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->size(), 1u);
  // The line fallback splits this one line at its first colon, so the key is the opening brace
  // with the quoted name.
  EXPECT_EQ(map->begin()->first, "{\"a\"");
}

}  // namespace
}  // namespace tev
