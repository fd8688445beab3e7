#ifndef TEV_CORE_ADDRESS_SANITIZER_H
#define TEV_CORE_ADDRESS_SANITIZER_H

// TEV_ADDRESS_SANITIZER is defined in builds under the address sanitizer: g++ names it
// __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define TEV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEV_ADDRESS_SANITIZER 1
#endif
#endif

#endif  // TEV_CORE_ADDRESS_SANITIZER_H
