/* A library with thread-local storage of its own, loaded and unloaded by tests around the
 * module, as ctypes, cffi and plugin loaders do. */
__attribute__((visibility("default"))) __thread char probe_block[4096];

__attribute__((visibility("default"))) int touch(void) {
  probe_block[0] = 1;
  return probe_block[0];
}
