/*
 * Checks content hashing and parsing. from_bytes and the streaming hasher must agree with the
 * b3sum tool and with each other. parse must refuse malformed text with exact messages, and verify
 * compares the parsed text with the computed hash. EntityType::try_new is checked against tables
 * of accepted and refused names.
 */
#include "core/content.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/types.h"

namespace tev {
namespace {

// The hex digest expected for empty input, after the blake3: prefix.
constexpr const char* kEmptyDigest = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

// Writes the data to a temporary file named by process id, runs b3sum --no-names on it and keeps
// the first 64 characters of its output. If the pipe cannot be opened the result is empty, so the
// comparison fails rather than passes.
std::string run_b3sum(const std::string& data) {
  auto path = std::filesystem::temp_directory_path() / ("tev_b3sum_" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << data;
  std::string command = "b3sum --no-names " + path.string();
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[128] = {};
  size_t n = pipe ? fread(buffer, 1, sizeof buffer - 1, pipe) : 0;
  if (pipe) pclose(pipe);
  std::filesystem::remove(path);
  return std::string(buffer, n).substr(0, 64);
}

TEST(ContentHashTest, HashesEmptyInput) {
  EXPECT_EQ(ContentHash::from_bytes("").text(), std::string("blake3:") + kEmptyDigest);
}

TEST(ContentHashTest, MatchesB3sumOnInputsAcrossChunkBoundaries) {
  // Sizes sit on either side of the 1024-byte chunk length and span several chunks. Each byte is
  // i*31+7 truncated to a char, so no input is all one value.
  for (size_t size : {1u, 1023u, 1024u, 1025u, 5000u, 70000u}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
    EXPECT_EQ(ContentHash::from_bytes(data).hex_digest(), run_b3sum(data)) << size;
  }
}

TEST(ContentHashTest, StreamingEqualsOneShot) {
  std::string data(100000, 'x');
  Blake3Hasher hasher;
  // 100000 bytes are fed in 777-byte pieces: 128 full pieces cover 99456 bytes and the last piece
  // holds the remaining 544.
  for (size_t i = 0; i < data.size(); i += 777) hasher.update(data.data() + i, std::min<size_t>(777, data.size() - i));
  EXPECT_EQ(ContentHash::from_digest(hasher.finalize()), ContentHash::from_bytes(data));
}

TEST(ContentHashTest, ParseRefusals) {
  const std::string digits(64, 'a');
  // The prefix is case-sensitive and not trimmed, and the digest length counts bytes: 61 letters
  // plus the two-byte é give 63. Hex positions count from the start of the digest, with quote and
  // newline shown escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"BLAKE3:" + digits, "content hash must start with 'blake3:', got 'BLAKE3:" + digits + "'"},
      {" blake3:" + digits, "content hash must start with 'blake3:', got ' blake3:" + digits + "'"},
      {"blake", "content hash must start with 'blake3:', got 'blake'"},
      {"blake3:", "BLAKE3 hex digest must be 64 chars, got 0"},
      {"blake3:" + std::string(63, 'a'), "BLAKE3 hex digest must be 64 chars, got 63"},
      {"blake3:" + std::string(65, 'a'), "BLAKE3 hex digest must be 64 chars, got 65"},
      {"blake3:" + std::string(61, 'a') + "\xc3\xa9", "BLAKE3 hex digest must be 64 chars, got 63"},
      {"blake3:0g" + std::string(62, 'a'), "invalid hex in content hash: Invalid character 'g' at position 1"},
      {"blake3:" + std::string(10, 'a') + "'" + std::string(53, 'a'),
       "invalid hex in content hash: Invalid character '\\'' at position 10"},
      {"blake3:" + std::string(5, 'a') + "\n" + std::string(58, 'a'),
       "invalid hex in content hash: Invalid character '\\n' at position 5"},
  };
  for (const auto& [input, message] : cases) {
    auto hash = ContentHash::parse(input);
    ASSERT_FALSE(hash.ok()) << input;
    EXPECT_EQ(hash.error().kind(), TevErrorKind::Other);
    EXPECT_EQ(hash.error().message(), message);
  }
}

// 62 letters plus é make 64 bytes, so the length check passes. The first byte of é, 0xC3, is then
// reported at position 62 as the character with that code point, written in UTF-8.
TEST(ContentHashTest, NonAsciiByteShownAsItsCodePoint) {
  std::string input = "blake3:" + std::string(62, 'a') + "\xc3\xa9";
  auto hash = ContentHash::parse(input);
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error().message(), "invalid hex in content hash: Invalid character '\xc3\x83' at position 62");
}

TEST(ContentHashTest, UpperCaseKeptAndFailsVerification) {
  std::string upper = "blake3:" + std::string(kEmptyDigest);
  // toupper also raises the prefix, so replace puts the lower-case prefix back.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, 7, "blake3:");
  auto hash = ContentHash::parse(upper);
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(hash->text(), upper);
  // parse keeps the upper-case digits as given and verify compares text, so it fails and reports
  // the lower-case computed hash as got.
  auto verified = hash->verify("");
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().message(),
            "content hash mismatch: expected " + upper + ", got blake3:" + std::string(kEmptyDigest));
  EXPECT_TRUE(ContentHash::parse(std::string("blake3:") + kEmptyDigest)->verify("").ok());
}

TEST(EntityTypeTest, CheckTable) {
  // Vertical tab, colon, plus, tilde and non-ASCII letters all pass. The refused list is path
  // separators, dots, space, newline, tab, carriage return and form feed, and each refusal quotes
  // the input in the same message.
  for (const char* ok : {"character", "scene_2", "a-b", "x\v", "a:b", "\xc3\xa9t\xc3\xa9", "+~"}) {
    EXPECT_TRUE(EntityType::try_new(ok).ok()) << ok;
  }
  for (const char* bad : {"", "a/b", "a\\b", "a.b", ".", "..", "a b", "a\n", "\t", "a\r", "a\f"}) {
    auto result = EntityType::try_new(bad);
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().message(),
              "invalid entity type '" + std::string(bad) +
                  "': must be non-empty and contain only alphanumeric characters, underscores, or hyphens (no path "
                  "separators, dots, or whitespace)");
  }
}

}  // namespace
}  // namespace tev
