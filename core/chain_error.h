#ifndef TEV_CORE_CHAIN_ERROR_H
#define TEV_CORE_CHAIN_ERROR_H

#include <memory>
#include <string>

#include "core/result.h"

namespace tev {

// An error message with the lower failure it wraps, for the layers whose callers show
// only the outermost message (server supervision, HTTP origin rules) but whose log
// events want the whole chain.
struct ChainError {
  std::string message;
  std::shared_ptr<const ChainError> cause;

  static ChainError plain(std::string message) { return {std::move(message), nullptr}; }
  static ChainError wrap(std::string message, ChainError cause) {
    return {std::move(message), std::make_shared<const ChainError>(std::move(cause))};
  }
  static ChainError wrap(std::string message, std::string cause_message) {
    return wrap(std::move(message), plain(std::move(cause_message)));
  }

  // "outer: inner: innermost".
  std::string chain_text() const {
    std::string out = message;
    for (const ChainError* c = cause.get(); c != nullptr; c = c->cause.get()) out += ": " + c->message;
    return out;
  }
};

template <class T>
using ChainResult = Result<T, ChainError>;

}  // namespace tev

#endif  // TEV_CORE_CHAIN_ERROR_H
