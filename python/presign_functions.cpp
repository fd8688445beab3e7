#include <stdexcept>

#include "core/presign_json.h"
#include "core/resolver.h"
#include "core/runtime.h"
#include "python/functions.h"

namespace tev::py {

PyObject* presign_representation(Args& args) {
  // Copies: the work below runs without the interpreter lock.
  const std::string uri(args.text(0));
  const std::string representation(args.text(1));
  const std::string repo_base_path(args.text(2));
  const PresignOptions options{args.optional_u64(5), args.optional_text(3), args.optional_text(4),
                               args.optional_text(6), args.optional_text(7)};
  // The whole presigning, the resolver built for it included, runs without the lock, so
  // other Python threads go on while the server answers.
  auto presigned = without_gil([&] {
    auto runtime = runtime::shared();
    // Thrown, it becomes the internal fault, raised once the lock is held again.
    if (!runtime) throw std::runtime_error(runtime.error());
    return (*runtime)->run([&] {
      const Resolver resolver = Resolver::create(repo_base_path);
      return resolver.presign_representation(uri, representation, options);
    });
  });
  if (!presigned) return map_error(presigned.error());
  return text_result(presign::to_json(*presigned));
}

}  // namespace tev::py
