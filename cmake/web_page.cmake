# SPDX-License-Identifier: ISC
# vali-pelmora-check.html, made by a web build (cmake --workflow --preset
# web), goes into the service's package, for its administrator to open or to
# put on any static host, and into the Windows zip, to open from disk: these builds have
# no emscripten to make it themselves. Named by VALI_CHECK_PAGE, or by the
# environment variable of that name at the first configure; none, none shipped.
set(VALI_CHECK_PAGE "$ENV{VALI_CHECK_PAGE}" CACHE FILEPATH
    "vali-pelmora-check.html from a web build, to ship in the packages; empty for none")
if(VALI_CHECK_PAGE STREQUAL "")
  return()
endif()
if(NOT EXISTS "${VALI_CHECK_PAGE}")
  message(FATAL_ERROR "VALI_CHECK_PAGE names ${VALI_CHECK_PAGE}, which does not exist: "
                      "run cmake --workflow --preset web first, or set it empty")
endif()
if(WIN32)
  install(FILES "${VALI_CHECK_PAGE}" DESTINATION .)
elseif(VALI_BUILD_SERVER)
  # Beside the package's other documents, and registered with doc-base as one.
  install(FILES "${VALI_CHECK_PAGE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/vali-pelmora-server"
          COMPONENT vali-pelmora-server)
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/vali-pelmora-server.doc-base"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc-base" RENAME vali-pelmora-server.vali-pelmora-check
          COMPONENT vali-pelmora-server)
endif()
