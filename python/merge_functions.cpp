#include <optional>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/merge/diff.h"
#include "core/merge/merge_engine.h"
#include "core/merge/sdl_read.h"
#include "python/functions.h"

namespace tev::py {
namespace {

// Reads one argument; on failure raises the reader's text and returns nullopt.
template <class T>
std::optional<T> read_or_raise(Result<T, json::JsonError> result) {
  if (result.ok()) return std::move(result).value();
  raise_value_error(result.error().text());
  return std::nullopt;
}

}  // namespace

// Arguments are read in order and the first fault ends the call, before any merging.
PyObject* merge_merge(Args& args) {
  auto schema = read_or_raise(merge::read_sdl_document(args.text(0)));
  if (!schema) return nullptr;
  auto base = read_or_raise(json::parse(args.text(1)));
  if (!base) return nullptr;
  auto current = read_or_raise(json::parse(args.text(2)));
  if (!current) return nullptr;
  auto proposed = read_or_raise(json::parse(args.text(3)));
  if (!proposed) return nullptr;
  merge::MergeEngine engine(std::move(*schema));
  return text_result(json::write(engine.merge(*base, *current, *proposed).to_json()));
}

PyObject* merge_diff(Args& args) {
  auto schema = read_or_raise(merge::read_sdl_document(args.text(0)));
  if (!schema) return nullptr;
  auto base = read_or_raise(json::parse(args.text(1)));
  if (!base) return nullptr;
  auto candidate = read_or_raise(json::parse(args.text(2)));
  if (!candidate) return nullptr;
  return text_result(json::write(merge::diff::diff(*base, *candidate, *schema).to_json()));
}

}  // namespace tev::py
