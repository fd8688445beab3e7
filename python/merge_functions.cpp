#include <optional>

#include "core/call_arena.h"
#include "core/json_read.h"
#include "core/kept_text.h"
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

// The result's JSON text, built in the thread's kept buffer and copied into the str.
template <class Outcome>
PyObject* outcome_text(const Outcome& outcome) {
  KeptText kept;
  outcome.append_json(kept.text());
  return text_result(kept.settled());
}

}  // namespace

// Arguments are read in order and the first fault ends the call, before any merging.
// The documents, the merge's work and its outcome live in the thread's kept storage
// (core/call_arena.h) and are destroyed before the scope closes; only the text leaves.
PyObject* merge_merge(Args& args) {
  CallScope scope;
  auto schema = read_or_raise(merge::read_sdl_document(args.text(0)));
  if (!schema) return nullptr;
  auto base = read_or_raise(json::parse_call_value(args.text(1)));
  if (!base) return nullptr;
  auto current = read_or_raise(json::parse_call_value(args.text(2)));
  if (!current) return nullptr;
  auto proposed = read_or_raise(json::parse_call_value(args.text(3)));
  if (!proposed) return nullptr;
  merge::MergeEngine engine(std::move(*schema));
  return outcome_text(engine.merge(*base, *current, *proposed));
}

PyObject* merge_diff(Args& args) {
  CallScope scope;
  auto schema = read_or_raise(merge::read_sdl_document(args.text(0)));
  if (!schema) return nullptr;
  auto base = read_or_raise(json::parse_call_value(args.text(1)));
  if (!base) return nullptr;
  auto candidate = read_or_raise(json::parse_call_value(args.text(2)));
  if (!candidate) return nullptr;
  return outcome_text(merge::diff::diff(*base, *candidate, *schema));
}

}  // namespace tev::py
