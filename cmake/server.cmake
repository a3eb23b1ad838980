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

if(VALI_BUILD_SERVER)
  set(vali_web_files "${PROJECT_SOURCE_DIR}/web/index.html" "${PROJECT_SOURCE_DIR}/web/app.js"
                     "${PROJECT_SOURCE_DIR}/web/app.css" "${PROJECT_SOURCE_DIR}/web/favicon.svg")
  add_custom_command(OUTPUT web_asset_bytes.cpp
                     COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${PROJECT_BINARY_DIR}/web_asset_bytes.cpp"
                             "-DINPUTS=${vali_web_files}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
                     DEPENDS ${vali_web_files} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
                     COMMENT "Embedding the page"
                     VERBATIM)

  # Everything of the server but its main and its keys, for its own tests too.
  add_library(vali_server_core STATIC src/access_log.cpp src/check_upload.cpp src/http_reply.cpp
                                      src/listen_address.cpp src/multipart_upload.cpp src/server_options.cpp
                                      src/server_request.cpp src/server_routes.cpp src/upload_budget.cpp
                                      src/version_json.cpp src/web_assets.cpp
                                      "${PROJECT_BINARY_DIR}/web_asset_bytes.cpp")
  target_include_directories(vali_server_core PUBLIC src)
  target_link_libraries(vali_server_core PUBLIC vali_core PkgConfig::MICROHTTPD PRIVATE vali_warnings)

  add_executable(vali-pelmora-server src/server_main.cpp)
  target_link_libraries(vali-pelmora-server PRIVATE vali_server_core vali_builtin_key vali_warnings)

  vali_add_man_page(vali-pelmora-server)
  install(TARGETS vali-pelmora-server RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
