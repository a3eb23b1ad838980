# SPDX-License-Identifier: ISC
# What a build for Windows needs beyond the toolchain file: OpenSSL's
# libcrypto built for it from Debian's source into the build folder once, and
# wine to run the tests, in a prefix of the build folder's own.
include(${CMAKE_CURRENT_LIST_DIR}/libcrypto_jobs.cmake)
set(VALI_LIBCRYPTO_DIR "${PROJECT_BINARY_DIR}/libcrypto" CACHE PATH
    "Where OpenSSL's libcrypto for Windows is built, or was built by another build folder")
# Off, a source older than the machine's own libcrypto stops the build.
option(VALI_ACCEPT_OLDER_OPENSSL "Build the Windows programs with an openssl source older than the machine's libcrypto"
       OFF)
execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/windows_libcrypto.sh" "${VALI_LIBCRYPTO_DIR}" "${VALI_LIBCRYPTO_JOBS}"
                        "${VALI_ACCEPT_OLDER_OPENSSL}"
                RESULT_VARIABLE vali_libcrypto_result)
if(NOT vali_libcrypto_result EQUAL 0)
  message(FATAL_ERROR "No libcrypto for Windows: see the lines above")
endif()
file(READ "${VALI_LIBCRYPTO_DIR}/version" VALI_LIBCRYPTO_VERSION)
string(STRIP "${VALI_LIBCRYPTO_VERSION}" VALI_LIBCRYPTO_VERSION)
# What --version names, with the Debian revision that OpenSSL's own version text lacks.
set(VALI_LIBCRYPTO_BUILT_IN "Debian's openssl ${VALI_LIBCRYPTO_VERSION}")
set(VALI_LIBCRYPTO_NEWER "")
if(EXISTS "${VALI_LIBCRYPTO_DIR}/newer")
  file(READ "${VALI_LIBCRYPTO_DIR}/newer" VALI_LIBCRYPTO_NEWER)
  string(STRIP "${VALI_LIBCRYPTO_NEWER}" VALI_LIBCRYPTO_NEWER)
endif()
message(STATUS "libcrypto: ${VALI_LIBCRYPTO_BUILT_IN}, built for Windows in ${VALI_LIBCRYPTO_DIR}")

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${VALI_LIBCRYPTO_DIR}/openssl/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VALI_LIBCRYPTO_DIR}/openssl/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;bcrypt;crypt32;advapi32;user32")

# Nothing of the C++ runtime, the thread library or libssp to look for beside
# the program, and the same for the tests that run under wine.
add_link_options(-static)

find_program(VALI_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VALI_WINE NAMES wine64 wine)
find_program(VALI_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VALI_WINESERVER NAMES wineserver)
set(VALI_WINE_ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wine" "WINEDEBUG=-all")
if(VALI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${VALI_WINE_ENVIRONMENT} "${VALI_WINE}")
endif()

enable_language(RC)
# What each program links beside its code. The manifest makes paths UTF-8 and
# lets them be longer than MAX_PATH. MinGW-w64's CRT_glob.o expands the *
# and ? of the arguments, as the command line of Windows leaves that to each
# program.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=CRT_glob.o OUTPUT_VARIABLE vali_glob_object
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${vali_glob_object}")
  message(FATAL_ERROR "MinGW-w64's CRT_glob.o, which expands wildcards in the arguments, is not at ${vali_glob_object}")
endif()
set(VALI_WINDOWS_PROGRAM_FILES "${PROJECT_SOURCE_DIR}/packaging/windows/programs.rc" "${vali_glob_object}")

# MinGW's GCC 12 warns falsely of overlapping copies inside std::string's
# operator+ at -O2 (GCC bug 105329), which the Linux build's GCC does not.
add_compile_options(-Wno-restrict)
