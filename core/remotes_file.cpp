/*
 * Reads and writes the remotes table in .mird/remotes.toml under a working-copy root.
 */
#include "core/remotes_file.h"

#include <system_error>

#include "core/file_io.h"
#include "core/toml_text.h"

namespace tev::remotes_file {

std::filesystem::path path_for(const std::filesystem::path& root) { return root / ".mird" / "remotes.toml"; }

Table read(const std::filesystem::path& root) {
  auto text = file_io::read_file(path_for(root));
  // Every failure, including one bad entry, yields the empty table rather than a partial one.
  if (!text) return {};
  auto document = toml_text::parse(*text);
  if (!document) return {};
  Table table;
  for (const auto& [name, node] : *document) {
    const auto* url = node.as_string();
    if (url == nullptr) return {};
    table.emplace(std::string(name.str()), url->get());
  }
  return table;
}

std::string serialize(const Table& table) {
  std::string out;
  // std::map iterates in key order, so the output is deterministic for a given table.
  for (const auto& [name, url] : table) out += toml_text::key(name) + " = " + toml_text::string_literal(url) + "\n";
  return out;
}

TevResult<void> write(const std::filesystem::path& root, const Table& table) {
  std::error_code error;
  // create_directories does not report an error when .mird already exists.
  std::filesystem::create_directories(root / ".mird", error);
  if (error) return fail(TevError::vcs(IoError::from_errno(error.value()).to_string()));
  auto written = file_io::write_file_atomic(path_for(root), serialize(table), 0666);
  if (!written) return fail(TevError::vcs(written.error().error.to_string()));
  return {};
}

}  // namespace tev::remotes_file
