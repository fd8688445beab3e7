#include "core/dependency_closure.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tev {
namespace {

std::vector<size_t> closure_modules() {
  std::vector<size_t> ids;
  dependency_closure::for_each_thread_local_module([&](size_t id) { ids.push_back(id); });
  return ids;
}

// The module id of a loaded object, 0 when it has no thread-local storage.
size_t module_of(void* handle) {
  size_t id = 0;
  EXPECT_EQ(::dlinfo(handle, RTLD_DI_TLS_MODID, &id), 0);
  return id;
}

// The C++ runtime, whose thread-local exception state a thread's first exception needs, is
// among the dependencies; a library loaded by hand, which may be unloaded, is not.
TEST(DependencyClosure, HoldsTheLibrariesThisCodeRunsOnAndNoneLoadedBesideIt) {
  void* runtime = ::dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(runtime, nullptr);
  const size_t runtime_module = module_of(runtime);
  ASSERT_NE(runtime_module, 0u);
  void* probe = ::dlopen(TEV_TEST_TOOLS_DIR "/libtev_thread_local_probe_a.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr) << ::dlerror();
  const size_t probe_module = module_of(probe);
  ASSERT_NE(probe_module, 0u);

  std::vector<size_t> ids = closure_modules();
  EXPECT_NE(std::find(ids.begin(), ids.end(), runtime_module), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), probe_module), ids.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  ::dlclose(probe);
  ::dlclose(runtime);
}

}  // namespace
}  // namespace tev
