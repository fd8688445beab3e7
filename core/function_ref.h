#ifndef TEV_CORE_FUNCTION_REF_H
#define TEV_CORE_FUNCTION_REF_H

#include <type_traits>
#include <utility>

namespace tev {

// A non-owning reference to a callable, for callbacks that run before the call taking
// them returns: no allocation, unlike std::function. The callable must outlive it.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace tev

#endif  // TEV_CORE_FUNCTION_REF_H
