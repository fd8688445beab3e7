/*
 * Python-facing repository operations. Most open the repository named by the first two arguments
 * through with_repo, make one backend call and turn its result into text: JSON for history and for
 * branch and remote lists, a success object for calls that return nothing, and plain text for
 * hashes and revisions. Backend errors go through map_error, and a failed open returns null.
 * mird_clone is a static call that opens no repository.
 */
#include "core/json_write.h"
#include "core/vcs.h"
#include "core/vcs_mird.h"
#include "python/functions.h"
#include "python/repo_open.h"
#include "python/result_json.h"

namespace tev::py {
namespace {

using OptText = VcsBackend::OptText;

// The view points into the caller's string. In push and pull, the temporaries from
// args.optional_text live to the end of the full expression, which covers the backend call.
OptText optional_view(const std::optional<std::string>& text) {
  return text ? OptText(*text) : std::nullopt;
}

// Opens the repository named by the first two arguments and hands it to `run`.
template <class Run>
PyObject* with_repo(Args& args, Run run) {
  // When open_repo gives nothing, run is never called and null is returned.
  std::optional<Repository> repo = open_repo(args.text(0), args.text(1));
  return repo ? run(*repo) : nullptr;
}

// {"success":true, then the given members}.
std::string success_object(std::initializer_list<std::pair<const char*, std::string_view>> members) {
  // For example, {{"branch","dev"}} gives {"success":true,"branch":"dev"}, and an empty list gives
  // {"success":true}. Keys are copied unescaped, so they must be plain literals; only values are
  // escaped.
  std::string out = "{\"success\":true";
  for (const auto& [key, value] : members) {
    out += ",\"";
    out += key;
    out += "\":";
    json::append_string(out, value);
  }
  out += '}';
  return out;
}

// The object is built by the caller before the result is known, and it is discarded on failure.
PyObject* void_result(const TevResult<void>& result, const std::string& object) {
  return result.ok() ? text_result(object) : map_error(result.error());
}

}  // namespace

PyObject* repo_history(Args& args) {
  // The type is checked before the repository is opened, so a bad type returns null without
  // touching it.
  std::optional<EntityType> type = parse_entity_type(args.text(2));
  if (!type) return nullptr;
  return with_repo(args, [&](Repository& repo) {
    auto history = repo.history(*type, args.text(3), args.u64(4));
    return history.ok() ? text_result(commit_infos_to_json(*history)) : map_error(history.error());
  });
}

PyObject* repo_create_branch(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    return void_result(repo.create_branch(args.text(2)), success_object({{"branch", args.text(2)}}));
  });
}

PyObject* repo_switch_branch(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    return void_result(repo.switch_branch(args.text(2)), success_object({{"branch", args.text(2)}}));
  });
}

PyObject* repo_list_branches(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    auto branches = repo.list_branches();
    return branches.ok() ? text_result(string_array(*branches)) : map_error(branches.error());
  });
}

PyObject* repo_head_hash(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    auto head = repo.head_hash();
    return head.ok() ? text_result(*head) : map_error(head.error());
  });
}

PyObject* repo_revert_commit(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    auto revision = repo.revert_commit(args.text(2), args.text(3));
    return revision.ok() ? text_result(*revision) : map_error(revision.error());
  });
}

PyObject* repo_add_remote(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    return void_result(repo.add_remote(args.text(2), args.text(3)),
                       success_object({{"remote", args.text(2)}, {"url", args.text(3)}}));
  });
}

PyObject* repo_remove_remote(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    return void_result(repo.remove_remote(args.text(2)), success_object({{"remote", args.text(2)}}));
  });
}

PyObject* repo_list_remotes(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    auto remotes = repo.list_remotes();
    if (!remotes.ok()) return map_error(remotes.error());
    std::string out = "[";
    // Each remote becomes a [name,url] pair. The size check puts commas only between pairs, giving
    // for example [["a","u"],["b","v"]], or [] when there are none.
    for (const auto& [name, url] : *remotes) {
      if (out.size() > 1) out += ',';
      out += '[';
      json::append_string(out, name);
      out += ',';
      json::append_string(out, url);
      out += ']';
    }
    out += ']';
    return text_result(out);
  });
}

PyObject* repo_push(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    // Either argument may be absent and is then passed as nullopt.
    return void_result(repo.push(optional_view(args.optional_text(2)), optional_view(args.optional_text(3))),
                       success_object({}));
  });
}

PyObject* repo_pull(Args& args) {
  return with_repo(args, [&](Repository& repo) {
    return void_result(repo.pull(optional_view(args.optional_text(2)), optional_view(args.optional_text(3))),
                       success_object({}));
  });
}

PyObject* mird_clone(Args& args) {
  // Here arguments 0 and 1 are the URL and path echoed in the success object, not a repository to
  // open.
  return void_result(MirdBackend::clone_repo(args.text(0), args.text(1)),
                     success_object({{"url", args.text(0)}, {"path", args.text(1)}}));
}

}  // namespace tev::py
