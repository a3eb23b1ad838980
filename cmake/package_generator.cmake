# SPDX-License-Identifier: ISC
# Read by cpack for each generator it runs, long after the configure step.
include("${CPACK_VALI_CMAKE_DIR}/package_time.cmake")
# Each Debian package's description starts with its own summary line, which
# cpack would otherwise put behind the project's.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
