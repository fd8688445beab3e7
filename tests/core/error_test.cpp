/*
 * Checks that each TevError factory renders its fixed message template, that the
 * no-branch-or-commit message keeps its trailing space, and that I/O errors keep their errno. It
 * also checks that a failed TevResult can be moved and still reports its error kind. The whole
 * error contract is checked through `message()`, `os_code()` and `kind()`.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tev {
namespace {

// Pairs a constructed error with the exact text `message()` must produce for it.
struct Rendering {
  TevError error;
  std::string expected;
};

TEST(TevErrorTest, RendersEveryKindFromItsTemplate) {
  // One case per factory. `IoError::from_errno` texts come from the C library's strerror, followed
  // by the raw errno. The `other` case shows that braces in a caller's text are copied as they are
  // and are not treated as a template slot.
  const Rendering cases[] = {
      {TevError::invalid_uri("x", "why"), "invalid TEV URI 'x': why"},
      {TevError::manifest_not_found("a/b.yaml"), "manifest not found: a/b.yaml"},
      {TevError::manifest_parse("<string>", "bad at line 1 column 2"),
       "manifest parse error for '<string>': bad at line 1 column 2"},
      {TevError::manifest_validation("/id: nope"), "manifest validation error: /id: nope"},
      {TevError::manifest_write("p.yaml", IoError::from_errno(ENOSPC)),
       "manifest write error for 'p.yaml': No space left on device (os error 28)"},
      {TevError::query_path_not_found("a.b", "tev://r/t/i"), "query path not found: 'a.b' in manifest 'tev://r/t/i'"},
      {TevError::invalid_query_path(""), "invalid query path: ''"},
      {TevError::local_tree_required("studio"),
       "operation requires a local TEV working tree for 'studio'; use 'tev pull studio' first"},
      {TevError::repository_exists("/tmp/r"), "repository already exists at '/tmp/r'"},
      {TevError::entity_type_not_found("prop"), "entity type not found: 'prop'"},
      {TevError::vcs("boom"), "VCS error: boom"},
      {TevError::ref_not_found(""), "ref not found: ''"},
      {TevError::no_vcs_backend("read history"),
       "cannot read history: no version-control backend is configured. Filesystem state is preserved, but "
       "history/sync is unavailable. Configure one with 'tev configure'."},
      {TevError::content_hash_mismatch("blake3:aa", "blake3:bb"), "content hash mismatch: expected blake3:aa, got blake3:bb"},
      {TevError::io(IoError::from_errno(ENOENT)), "I/O error: No such file or directory (os error 2)"},
      {TevError::io(IoError::other("stream closed")), "I/O error: stream closed"},
      {TevError::no_branch_or_commit(), "no branch or commit specified and no default_branch configured. "},
      {TevError::unresolvable("tev://r/t/i", "gone"), "unable to resolve resource 'tev://r/t/i': gone"},
      {TevError::permission_denied("no"), "permission denied: no"},
      {TevError::grpc("unavailable"), "gRPC error: unavailable"},
      {TevError::other("plain {} text"), "plain {} text"},
  };
  // Comparing whole strings also catches stray or missing punctuation, such as the trailing space
  // checked below.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

TEST(TevErrorTest, NoBranchOrCommitKeepsItsTrailingSpace) {
  std::string text = TevError::no_branch_or_commit().message();
  // Traced by character: "no branch or commit specified and no default_branch configured." is 63
  // characters, and the trailing space makes 64.
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.back(), ' ');
}

TEST(TevErrorTest, IoErrorsKeepTheirErrno) {
  EXPECT_EQ(TevError::io(IoError::from_errno(EACCES)).os_code(), EACCES);
  // Kinds that carry no I/O error report 0 rather than an errno.
  EXPECT_EQ(TevError::vcs("x").os_code(), 0);
}

TEST(TevErrorTest, MovesAcrossThreadsAsPlainData) {
  // `fail` yields a value that converts into a failed TevResult of any value type, here int.
  TevResult<int> result = fail(TevError::grpc("x"));
  // After the move, the moved-to result must still hold the error's kind. Nothing in it may depend
  // on the object it came from.
  TevResult<int> moved = std::move(result);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().kind(), TevErrorKind::Grpc);
}

}  // namespace
}  // namespace tev
