"""Whether the module runs under a sanitizer: its runtime, which a sanitized build's tests
load into the interpreter first (tests/CMakeLists.txt), is then part of the process.

Such a runtime maps shadow memory as the process goes, so nothing runs under an
address-space limit there (SANITIZED), as the C++ tests' TEV_SANITIZED says for their
programs. Clang 14's address sanitizer also leaves the locks of its allocator as a fork
finds them, so a child forked while another thread allocates may wait on one for ever
(ADDRESS_SANITIZED)."""

import ctypes

_PROCESS = ctypes.CDLL(None)
ADDRESS_SANITIZED = hasattr(_PROCESS, "__asan_init")
SANITIZED = ADDRESS_SANITIZED or hasattr(_PROCESS, "__tsan_init")
