"""Whether the module runs under the address sanitizer: its runtime, which an
address-sanitized build's tests load into the interpreter first (tests/CMakeLists.txt), is
then part of the process (other sanitized builds run no Python tests).

Such a runtime maps shadow memory as the process goes, so nothing runs under an
address-space limit there, as the C++ tests' TEV_SANITIZED says for their programs, and it
brings its own allocator. Clang 14's also leaves the locks of its allocator as a fork finds
them, so a child forked while another thread allocates may wait on one for ever."""

import ctypes

SANITIZED = hasattr(ctypes.CDLL(None), "__asan_init")
