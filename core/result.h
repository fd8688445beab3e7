#ifndef TEV_CORE_RESULT_H
#define TEV_CORE_RESULT_H

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tev {

// The failure side of a Result, wrapped so that Result<T, E> works even when T and E are one type.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

// A value or an error. The core reports every failure through this type; nothing is thrown.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires(std::is_convertible_v<U, E>)
  Result(Failure<U> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(state_); }
  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }
  Failure<E> take_failure() && { return {std::move(*this).error()}; }

 private:
  std::variant<T, E> state_;
};

// Success holds nothing, so the error alone is kept: checking and destroying a success
// stays a test of one flag, inlined where a variant's would be a call.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U>
    requires(std::is_convertible_v<U, E>)
  Result(Failure<U> failure) : error_(std::in_place, std::move(failure.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & { assert(!ok()); return *error_; }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return *std::move(error_); }
  Failure<E> take_failure() && { return {std::move(*this).error()}; }

 private:
  std::optional<E> error_;
};

}  // namespace tev

// Propagates the error of a Result-valued expression out of the enclosing function.
#define TEV_TRY(expr)                                          \
  do {                                                         \
    auto&& tev_try_result_ = (expr);                           \
    if (!tev_try_result_.ok()) return std::move(tev_try_result_).take_failure(); \
  } while (0)

// Declares `var` from the value of a Result-valued expression, or returns its error.
#define TEV_ASSIGN_OR_RETURN(var, expr) TEV_ASSIGN_OR_RETURN_IMPL_(TEV_CONCAT_(tev_r_, __LINE__), var, expr)
#define TEV_CONCAT_INNER_(a, b) a##b
#define TEV_CONCAT_(a, b) TEV_CONCAT_INNER_(a, b)
#define TEV_ASSIGN_OR_RETURN_IMPL_(tmp, var, expr)             \
  auto tmp = (expr);                                           \
  if (!tmp.ok()) return std::move(tmp).take_failure();         \
  var = std::move(tmp).value()

#endif  // TEV_CORE_RESULT_H
