# SPDX-License-Identifier: ISC
# How many jobs the libcrypto build of the Windows and WebAssembly builds
# runs at once. It runs at configure time, where no build's parallel level is
# known, so it takes CMAKE_BUILD_PARALLEL_LEVEL from the environment, or the
# build presets' level, rather than every CPU of a shared machine.
set(vali_libcrypto_jobs_default 4)
if(NOT "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
  set(vali_libcrypto_jobs_default "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
endif()
set(VALI_LIBCRYPTO_JOBS "${vali_libcrypto_jobs_default}" CACHE STRING
    "How many jobs the build of libcrypto runs at once")
if(NOT VALI_LIBCRYPTO_JOBS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "VALI_LIBCRYPTO_JOBS is '${VALI_LIBCRYPTO_JOBS}', not a number of jobs")
endif()
