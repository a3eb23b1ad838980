# SPDX-License-Identifier: ISC
# vali-pelmora-server, the checking service: built when libmicrohttpd is found
# (Debian: libmicrohttpd-dev), or always with -DVALI_SERVER=ON.
set(VALI_SERVER AUTO CACHE STRING "Build vali-pelmora-server: ON, OFF or AUTO (when libmicrohttpd is found)")
set_property(CACHE VALI_SERVER PROPERTY STRINGS ON OFF AUTO)
set(VALI_BUILD_SERVER OFF)
if(NOT VALI_SERVER STREQUAL "OFF")
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(MICROHTTPD IMPORTED_TARGET libmicrohttpd>=0.9.71)
  endif()
  if(MICROHTTPD_FOUND)
    set(VALI_BUILD_SERVER ON)
  elseif(VALI_SERVER STREQUAL "ON")
    message(FATAL_ERROR "vali-pelmora-server needs libmicrohttpd 0.9.71 or later (Debian: libmicrohttpd-dev) "
                        "and pkg-config; set VALI_SERVER=OFF to build without it")
  else()
    message(STATUS "libmicrohttpd not found: vali-pelmora-server is not built")
  endif()
endif()
