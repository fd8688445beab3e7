#ifndef TEV_TESTS_SUPPORT_SANITIZERS_H
#define TEV_TESTS_SUPPORT_SANITIZERS_H

#include "core/address_sanitizer.h"

// TEV_SANITIZED is defined in builds under the address or the thread sanitizer, whose
// runtimes map shadow memory as the process goes: not under an address-space limit, and not
// for thousands of threads. Each also brings its own operator new.
#if defined(TEV_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
#define TEV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TEV_SANITIZED 1
#endif
#endif

#endif  // TEV_TESTS_SUPPORT_SANITIZERS_H
