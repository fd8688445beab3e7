#ifndef TEV_CORE_VCS_H
#define TEV_CORE_VCS_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json_write.h"

namespace tev {

// One entry of a history listing.
struct CommitInfo {
  std::string id;
  std::optional<std::string> parent;
  std::string author;
  std::string message;
  std::string timestamp;
};

// {"id":…,"parent":…|null,"author":…,"message":…,"timestamp":…}: always five members.
json::Value commit_info_to_json(const CommitInfo& info);
void append_commit_info_json(std::string& out, const CommitInfo& info);
// A history as a JSON array in list order.
std::string commit_infos_to_json(const std::vector<CommitInfo>& history);

// Where the version-control server keeps one file's content at one revision.
struct VcsContentAddress {
  std::string hash;     // 64 hexadecimal digits
  std::string context;  // 32 hexadecimal digits

  // "{hash}-{context}", the address the server and `read_provenance_blob` take.
  std::string as_mird_address() const;
  bool operator==(const VcsContentAddress&) const = default;
};

// The repository's identity on its server.
struct VcsRepositoryDescriptor {
  std::string id;          // 32 hexadecimal digits
  std::string remote_url;  // empty when the backend reports none
  bool operator==(const VcsRepositoryDescriptor&) const = default;
};

using RemoteEntry = std::pair<std::string, std::string>;  // (name, URL)
using FileMetadata = std::map<std::string, std::string>;

// The one way the rest of the core reaches version control. A backend keeps no
// per-repository state: every operation but `remote_url_base` and `check_commit` gets
// the working tree's root, and file paths are relative to it with "/" separators. The
// declaration order is the operation order callers rely on; keep it.
class VcsBackend {
 public:
  using Path = std::filesystem::path;
  using OptText = std::optional<std::string_view>;

  virtual ~VcsBackend() = default;

  virtual TevResult<void> init(const Path& root) = 0;
  virtual TevResult<std::string> commit(const Path& root, std::string_view message,
                                        std::string_view author) = 0;
  // Working-tree content when `reference` is absent; fails on content that is not UTF-8.
  virtual TevResult<std::string> read_file_at_ref(const Path& root, std::string_view path,
                                                  OptText reference) = 0;
  // The raw bytes of the file.
  virtual TevResult<std::string> read_file_bytes_at_ref(const Path& root, std::string_view path,
                                                        OptText reference) = 0;
  virtual TevResult<std::vector<CommitInfo>> log(const Path& root, std::string_view path,
                                                 uint64_t limit) = 0;
  virtual TevResult<void> create_branch(const Path& root, std::string_view name) = 0;
  virtual TevResult<void> switch_branch(const Path& root, std::string_view name) = 0;
  virtual TevResult<std::string> current_branch(const Path& root) = 0;
  virtual TevResult<std::string> head_hash(const Path& root) = 0;
  virtual TevResult<std::string> revert(const Path& root, std::string_view commit) = 0;
  virtual TevResult<std::vector<std::string>> list_branches(const Path& root) = 0;
  virtual TevResult<std::string> resolve_branch_head(const Path& root, std::string_view branch) = 0;
  virtual TevResult<VcsRepositoryDescriptor> repository_descriptor(const Path& root) = 0;
  // Absent when no stored credential matches the resource and the origin's host.
  virtual TevResult<std::optional<std::string>> http_bearer_token(const Path& root,
                                                                  std::string_view resource,
                                                                  std::string_view http_origin) = 0;
  virtual TevResult<VcsContentAddress> file_content_address_at_ref(const Path& root,
                                                                   std::string_view path,
                                                                   std::string_view reference) = 0;
  virtual TevResult<void> add_remote(const Path& root, std::string_view name,
                                     std::string_view url) = 0;
  virtual TevResult<void> remove_remote(const Path& root, std::string_view name) = 0;
  virtual TevResult<std::vector<RemoteEntry>> list_remotes(const Path& root) = 0;
  virtual TevResult<void> push(const Path& root, OptText remote, OptText branch) = 0;
  virtual TevResult<void> pull(const Path& root, OptText remote, OptText branch) = 0;
  virtual TevResult<std::string> remote_url_base() = 0;
  // Absent when the file has no metadata.
  virtual TevResult<std::optional<FileMetadata>> file_metadata_at_ref(const Path& root,
                                                                      std::string_view path,
                                                                      std::string_view reference) = 0;
  // `address` is the text form of a VcsContentAddress.
  virtual TevResult<std::string> read_provenance_blob(const Path& root,
                                                      std::string_view address) = 0;
  // Last, so the operations above keep their order. Refuses a message or author that
  // `commit` could not pass on safely; callers ask before they change the working tree,
  // so a refusal leaves nothing behind.
  virtual TevResult<void> check_commit(std::string_view message, std::string_view author) const = 0;
};

}  // namespace tev

#endif  // TEV_CORE_VCS_H
