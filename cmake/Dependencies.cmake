# Every library comes from a Debian package; nothing third-party lives in the tree.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)

# BLAKE3: the reference C implementation that librust-blake3-dev ships, compiled
# here with its x86-64 assembly kernels so dispatch picks the widest one at run time.
file(GLOB TEV_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT TEV_BLAKE3_DIRS)
list(POP_BACK TEV_BLAKE3_DIRS TEV_BLAKE3_DIR)
if(NOT EXISTS "${TEV_BLAKE3_DIR}/blake3.c")
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev")
endif()
add_library(tev_blake3 STATIC
  ${TEV_BLAKE3_DIR}/blake3.c
  ${TEV_BLAKE3_DIR}/blake3_dispatch.c
  ${TEV_BLAKE3_DIR}/blake3_portable.c
  ${TEV_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${TEV_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${TEV_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${TEV_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(tev_blake3 SYSTEM PUBLIC ${TEV_BLAKE3_DIR})
set_target_properties(tev_blake3 PROPERTIES C_STANDARD 99)
