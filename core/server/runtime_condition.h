#ifndef TEV_CORE_SERVER_RUNTIME_CONDITION_H
#define TEV_CORE_SERVER_RUNTIME_CONDITION_H

namespace tev::server {

// True while the calling thread runs a call on the module's shared asynchronous runtime
// (presigning, ingestion). Configuring a backend supervises the local Mird server only
// then, as the Python-thread callers never need it.
bool async_runtime_current();

// Marks the calling thread as running on the shared runtime for the object's lifetime.
class AsyncRuntimeScope {
 public:
  AsyncRuntimeScope();
  ~AsyncRuntimeScope();
  AsyncRuntimeScope(const AsyncRuntimeScope&) = delete;
  AsyncRuntimeScope& operator=(const AsyncRuntimeScope&) = delete;

 private:
  bool previous_;
};

}  // namespace tev::server

#endif  // TEV_CORE_SERVER_RUNTIME_CONDITION_H
