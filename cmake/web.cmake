# SPDX-License-Identifier: ISC
# What the WebAssembly build needs beyond emscripten's toolchain file:
# OpenSSL's libcrypto built for it from Debian's source, by the script the
# Windows build uses, into the build folder once.
include(${CMAKE_CURRENT_LIST_DIR}/libcrypto_jobs.cmake)
# WebAssembly has no assembler of OpenSSL's, no threads here, no mlock for
# the secure heap and no kernel crypto.
set(VALI_LIBCRYPTO_TARGET "linux-generic32 no-asm no-threads no-secure-memory no-afalgeng CC=emcc AR=emar RANLIB=emranlib")
set(VALI_LIBCRYPTO_DIR "${PROJECT_BINARY_DIR}/libcrypto" CACHE PATH
    "Where OpenSSL's libcrypto for WebAssembly is built, or was built by another build folder")
# Off, a source older than the machine's own libcrypto stops the build.
option(VALI_ACCEPT_OLDER_OPENSSL "Build the module with an openssl source older than the machine's libcrypto" OFF)
execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/windows_libcrypto.sh" "${VALI_LIBCRYPTO_DIR}" "${VALI_LIBCRYPTO_JOBS}"
                           "${VALI_ACCEPT_OLDER_OPENSSL}" "${VALI_LIBCRYPTO_TARGET}"
                RESULT_VARIABLE vali_libcrypto_result)
if(NOT vali_libcrypto_result EQUAL 0)
  message(FATAL_ERROR "No libcrypto for WebAssembly: see the lines above")
endif()
file(READ "${VALI_LIBCRYPTO_DIR}/version" VALI_LIBCRYPTO_VERSION)
string(STRIP "${VALI_LIBCRYPTO_VERSION}" VALI_LIBCRYPTO_VERSION)
message(STATUS "libcrypto: Debian's openssl ${VALI_LIBCRYPTO_VERSION}, built for WebAssembly in ${VALI_LIBCRYPTO_DIR}")

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${VALI_LIBCRYPTO_DIR}/openssl/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VALI_LIBCRYPTO_DIR}/openssl/include")

# The scanner reads in 64 KiB blocks on the stack: the stack is set here, not
# left to the linker's default, which a block would overrun. The module puts
# it first, and the tests check it at each call.
set(VALI_WEB_STACK_SIZE 1048576)
add_link_options("SHELL:-s TOTAL_STACK=${VALI_WEB_STACK_SIZE}" "SHELL:-s ALLOW_MEMORY_GROWTH=1"
                 "SHELL:-s MAXIMUM_MEMORY=4GB")

# WebAssembly's 128-bit SIMD, which every browser of the last years and
# Node 16.4 on run, lets the scanner look at 16 bytes at once.
add_compile_options(-msimd128)

find_program(VALI_NODE NAMES node nodejs REQUIRED)
