// The MirdBackend operations that read files, content addresses, metadata, the
// repository's identity and bearer tokens from a working copy.
#include <chrono>

#include "core/file_io.h"
#include "core/mird_events.h"
#include "core/mird_output.h"
#include "core/mird_runner.h"
#include "core/mird_token.h"
#include "core/private_temp_dir.h"
#include "core/provider_http.h"
#include "core/text.h"
#include "core/tool_args.h"
#include "core/utf8_error.h"
#include "core/vcs_mird.h"

namespace tev {
namespace {

// A repository-relative path may not leave the root: joining an absolute path would
// replace the root, and ".." would climb out of it.
TevResult<std::filesystem::path> working_tree_path(const std::filesystem::path& root, std::string_view path) {
  // Root names (a Windows drive, for example) and NUL bytes are refused as well. A ".." component
  // anywhere, even in "a/../b", is refused. Example: "docs/a.md" gives root/docs/a.md, while
  // "/etc/x" and "../x" fail.
  const std::filesystem::path relative(path);
  bool escapes = relative.has_root_directory() || relative.has_root_name() || path.find('\0') != std::string_view::npos;
  for (const auto& part : relative) escapes = escapes || part == "..";
  if (escapes) return fail(TevError::vcs("refusing path '" + std::string(path) + "' outside the repository root"));
  return root / relative;
}

// Runs "file write" with `selection` into a private directory and returns the bytes written.
TevResult<std::string> write_through_tool(const std::filesystem::path& root, std::string_view purpose,
                                          std::vector<std::string> selection) {
  // The tool writes the selected content to a file named "content" in a fresh private directory,
  // and the file is then read back whole as bytes.
  auto dir = PrivateTempDir::create(purpose);
  if (!dir) return fail(TevError::vcs("failed to create private temp directory: " + dir.error().to_string()));
  const std::filesystem::path output = dir->path() / "content";
  std::vector<std::string> args = {"file", "write"};
  // The selection arguments sit between "file write" and the output flags; the output path is
  // passed in lossy UTF-8 form.
  args.insert(args.end(), selection.begin(), selection.end());
  args.insert(args.end(), {"--output", text::lossy_utf8(output.string()), "--non-interactive"});
  TEV_TRY(MirdProcessRunner::run(std::move(args), root));
  auto bytes = file_io::read_file(output);
  if (!bytes) {
    return fail(TevError::vcs("failed to read Mird output " + output.string() + ": " + bytes.error().to_string()));
  }
  return std::move(*bytes);
}

// Wall-clock milliseconds since the Unix epoch, clamped to zero for a clock set before it. The
// value is passed to select_http_token as the current time.
uint64_t now_unix_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

// Without a reference, the file is read straight from disk under root, with no tool call and no
// check_tool_value. With a reference, path and reference go to the tool as --path and --revision.
TevResult<std::string> MirdBackend::read_file_bytes_at_ref(const Path& root, std::string_view path,
                                                           OptText reference) {
  if (!reference) {
    TEV_ASSIGN_OR_RETURN(const std::filesystem::path file, working_tree_path(root, path));
    auto bytes = file_io::read_file(file);
    if (!bytes) return fail(TevError::vcs("failed to read " + file.string() + ": " + bytes.error().to_string()));
    return std::move(*bytes);
  }
  TEV_TRY(check_tool_value("path", path));
  TEV_TRY(check_tool_value("reference", *reference));
  return write_through_tool(root, "file-at-ref",
                            {"--path", std::string(path), "--revision", std::string(*reference)});
}

TevResult<std::string> MirdBackend::read_file_at_ref(const Path& root, std::string_view path, OptText reference) {
  // Raw bytes are read first and refused only afterwards, so the error can include the first fault
  // utf8_error_description finds.
  TEV_ASSIGN_OR_RETURN(std::string bytes, read_file_bytes_at_ref(root, path, reference));
  if (auto fault = utf8_error_description(bytes)) {
    return fail(TevError::vcs(std::string(path) + " is not valid UTF-8; use read_file_bytes_at_ref for binary content: " +
                              *fault));
  }
  return bytes;
}

TevResult<std::string> MirdBackend::read_provenance_blob(const Path& root, std::string_view address) {
  TEV_TRY(check_tool_value("content address", address));
  // The address reaches the tool unchanged as --address; the hydrated content must be UTF-8 text.
  TEV_ASSIGN_OR_RETURN(std::string bytes, write_through_tool(root, "provenance-blob", {"--address", std::string(address)}));
  if (auto fault = utf8_error_description(bytes)) {
    return fail(TevError::vcs("hydrated provenance blob " + std::string(address) + " is not valid UTF-8: " + *fault));
  }
  return bytes;
}

TevResult<VcsContentAddress> MirdBackend::file_content_address_at_ref(const Path& root, std::string_view path,
                                                                      std::string_view reference) {
  TEV_TRY(check_tool_value("path", path));
  TEV_TRY(check_tool_value("reference", reference));
  TEV_ASSIGN_OR_RETURN(const std::string output,
                       MirdProcessRunner::run(
                           {"file", "info", path, "--revision", reference, "--json", "--non-interactive"}, root));
  auto parse_error = [](const std::string& message) {
    return TevError::vcs("failed to parse Mird file info: " + message);
  };
  auto data = parse_mird_event_data(output, "fileInfo");
  if (!data) return fail(parse_error(data.error()));
  // Non-object data, or an isFile that is missing, not a boolean or false, is reported as "not a
  // file" rather than as a parse error.
  auto is_file = data->is_object() ? data->find("isFile") : data->end();
  if (is_file == data->end() || !is_file->is_boolean() || !is_file->get<bool>()) {
    return fail(TevError::vcs("representation path '" + std::string(path) + "' is not a file at revision '" +
                              std::string(reference) + "'"));
  }
  auto hash = event_string(*data, "hash");
  if (!hash) return fail(parse_error(hash.error()));
  auto context = event_string(*data, "context");
  if (!context) return fail(parse_error(context.error()));
  // Both parts must pass validate_lower_hex with the counts given before the address is built; any
  // failure is a parse error.
  if (auto valid = validate_lower_hex(*hash, 32, "file hash"); !valid) return fail(parse_error(valid.error()));
  if (auto valid = validate_lower_hex(*context, 16, "file context"); !valid) return fail(parse_error(valid.error()));
  return VcsContentAddress{std::move(*hash), std::move(*context)};
}

TevResult<VcsRepositoryDescriptor> MirdBackend::repository_descriptor(const Path& root) {
  // The id is required and must pass validate_lower_hex. remoteUrl is optional, and a missing or
  // non-string value becomes the empty string.
  TEV_ASSIGN_OR_RETURN(const std::string output,
                       MirdProcessRunner::run({"repository", "info", "--json", "--non-interactive"}, root));
  auto parse_error = [](const std::string& message) {
    return TevError::vcs("failed to parse Mird repository info: " + message);
  };
  auto data = parse_mird_event_data(output, "repositoryData");
  if (!data) return fail(parse_error(data.error()));
  auto id = event_string(*data, "id");
  if (!id) return fail(parse_error(id.error()));
  if (auto valid = validate_lower_hex(*id, 16, "repository ID"); !valid) return fail(parse_error(valid.error()));
  std::string remote_url;
  if (data->is_object()) {
    auto remote = data->find("remoteUrl");
    if (remote != data->end() && remote->is_string()) remote_url = remote->get<std::string>();
  }
  return VcsRepositoryDescriptor{std::move(*id), std::move(remote_url)};
}

TevResult<std::optional<FileMetadata>> MirdBackend::file_metadata_at_ref(const Path& root, std::string_view path,
                                                                         std::string_view reference) {
  TEV_TRY(check_tool_value("path", path));
  TEV_TRY(check_tool_value("reference", reference));
  TEV_ASSIGN_OR_RETURN(
      const std::string output,
      MirdProcessRunner::run({"file", "metadata", "get", path, "--revision", reference, "--non-interactive"}, root));
  // mird_output::file_metadata decides from the tool output whether the metadata is absent.
  return mird_output::file_metadata(output);
}

TevResult<std::optional<std::string>> MirdBackend::http_bearer_token(const Path& root, std::string_view resource,
                                                                     std::string_view http_origin) {
  // Makes two tool calls. auth info must yield an active user id, and auth list with tokens
  // supplies the candidates; a failure in either ends with an error asking the user to log in.
  TEV_ASSIGN_OR_RETURN(const std::string info,
                       MirdProcessRunner::run({"auth", "info", "--json", "--non-interactive"}, root));
  auto user = parse_mird_event_data(info, "authUserInfo");
  // A failed event parse and a missing id are treated alike, both as no active identity.
  auto user_id = user ? event_string(*user, "id") : Result<std::string, std::string>(fail(user.error()));
  if (!user_id) return fail(TevError::vcs("No active Mird identity; run tev auth login"));

  auto identities = MirdProcessRunner::run({"auth", "list", "--with-token", "--json", "--non-interactive"}, root);
  if (!identities) return fail(TevError::vcs("Could not read Mird repository credentials; run tev auth login"));

  const uint64_t now_ms = now_unix_ms();
  // The origin is validated only after both tool calls. Only its host, or an empty string when it
  // has none, goes to select_http_token along with the raw credential list, the user id and the
  // current time.
  auto origin = provider::http::validate_origin(http_origin);
  if (!origin) return fail(TevError::other(origin.error().message));
  return select_http_token(*identities, resource, *user_id, origin->host().value_or(""), now_ms);
}

}  // namespace tev
