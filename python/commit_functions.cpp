/*
 * Bodies for the change and commit functions. Each builds a core object from its text arguments
 * and returns that object's JSON as a str. JSON arguments are parsed first, and a parse failure
 * becomes a ValueError before any object is built.
 */
#include <utility>

#include "core/commit.h"
#include "core/commit_json.h"
#include "python/functions.h"

namespace tev::py {

PyObject* change_set(Args& args) {
  // The optional text (argument 2) is passed between arguments 0 and 1, so the call order differs
  // from the parameter order.
  return text_result(to_json(Change::set(std::string(args.text(0)), args.optional_text(2), std::string(args.text(1)))));
}

PyObject* change_delete(Args& args) {
  return text_result(to_json(Change::delete_(std::string(args.text(0)), std::string(args.text(1)))));
}

PyObject* change_append(Args& args) {
  return text_result(to_json(Change::append(std::string(args.text(0)), std::string(args.text(1)))));
}

PyObject* commit_new(Args& args) {
  // The changes JSON (argument 3) is parsed before anything else is built.
  auto changes = changes_from_json(args.text(3));
  if (!changes.ok()) return raise_value_error(changes.error().text());
  return text_result(
      to_json(Commit::create(args.optional_text(4), std::string(args.text(0)), std::string(args.text(1)),
                             std::string(args.text(2)), std::move(*changes))));
}

PyObject* commit_verify_id(Args& args) {
  auto commit = commit_from_json(args.text(0));
  if (!commit.ok()) return raise_value_error(commit.error().text());
  // Only a parse failure raises; a commit whose id does not verify returns False.
  return bool_result(commit->verify_id());
}

}  // namespace tev::py
