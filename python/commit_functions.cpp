#include "core/commit.h"
#include "core/commit_json.h"
#include "python/functions.h"

namespace tev::py {

PyObject* change_set(Args& args) {
  return text_result(to_json(Change::set(args.text(0), args.optional_text(2), args.text(1))));
}

PyObject* change_delete(Args& args) { return text_result(to_json(Change::delete_(args.text(0), args.text(1)))); }

PyObject* change_append(Args& args) { return text_result(to_json(Change::append(args.text(0), args.text(1)))); }

}  // namespace tev::py
