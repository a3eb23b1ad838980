# SPDX-License-Identifier: ISC
# `cpack -G DEB` in the build folder makes the Debian packages.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" vali_changelog_top LIMIT_COUNT 1)
if(NOT vali_changelog_top MATCHES "^vali-pelmora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for version ${PROJECT_VERSION}: "
                      "${vali_changelog_top}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vali-pelmora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check the signature of IGC flight logs from PEL recorders")
set(CPACK_PACKAGE_DESCRIPTION [[
vali-pelmora reads one flight log in the IGC text format, written and signed
by a PEL flight recorder, and tells whether the signed part of the log is
still exactly as the recorder signed it. It prints one verdict line and exits
with status 0 only for a valid log, so that pilots, competition scorers and
log archives can refuse altered logs, by hand or from scripts.
.
The recorder's public key is built into the program. It reads the log once,
in constant memory, and uses no configuration, environment or network.
.
vali-pelmora-report checks any number of logs at once, on every CPU, and
writes one line for each, in plain words or as JSON, saying why a log failed.]])
set(CPACK_PACKAGE_CONTACT "vali-pelmora developers <dev@vali-pelmora.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(${CMAKE_CURRENT_LIST_DIR}/package_deb_split.cmake)

# Stripping and folder modes as in a Debian build; CPACK_STRIP_FILES would
# leave the compiler's notes in.
set(CPACK_VALI_STRIP "${CMAKE_STRIP}")
set(CPACK_VALI_PROGRAM_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
set(CPACK_VALI_LIBRARY_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${VALI_LIBDIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/finish_staged_files.cmake")

# cpack runs long after the configure step, so the time is handed over here.
set(CPACK_VALI_SOURCE_DATE_EPOCH "${VALI_SOURCE_DATE_EPOCH}")
set(CPACK_VALI_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_generator.cmake")
include(CPack)
