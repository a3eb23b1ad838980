# SPDX-License-Identifier: ISC
# `cpack -G ZIP` in a Windows build folder makes vali-pelmora-VERSION-win64.zip:
# both programs, README.txt, LICENSE.txt and the manual pages as plain text,
# with the CR LF line ends of Windows, and vali-pelmora.dll with its import
# library, header and C example. LICENSE.txt holds OpenSSL's licence
# after ours, since libcrypto is linked into the programs and the DLL.
set(VALI_LIBCRYPTO_OLDER_NOTE "")
if(VALI_LIBCRYPTO_NEWER)
  set(VALI_LIBCRYPTO_OLDER_NOTE "
This zip was built with that source on purpose although the build machine's
own libcrypto was already Debian's openssl ${VALI_LIBCRYPTO_NEWER}, whose
source could not be fetched: it lacks the security fixes between the two.
Take the next release of the zip.
")
  # configure_file gives CR LF to the lines of the file, not to those of a value.
  string(REPLACE "\n" "\r\n" VALI_LIBCRYPTO_OLDER_NOTE "${VALI_LIBCRYPTO_OLDER_NOTE}")
endif()
# The page from a web build, when the zip carries one (cmake/web_page.cmake).
set(VALI_CHECK_PAGE_NOTE "")
if(NOT VALI_CHECK_PAGE STREQUAL "")
  set(VALI_CHECK_PAGE_NOTE "
vali-pelmora-check.html, beside this file, checks logs in a web browser:
open it, then choose or drop logs, or a folder of them. The check runs
inside the page, with the same keys: no log is sent anywhere.
")
  string(REPLACE "\n" "\r\n" VALI_CHECK_PAGE_NOTE "${VALI_CHECK_PAGE_NOTE}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in" "${PROJECT_BINARY_DIR}/windows/README.txt"
               @ONLY NEWLINE_STYLE CRLF)
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" vali_licence)
file(READ "${VALI_LIBCRYPTO_DIR}/openssl/LICENSE.txt" vali_openssl_licence)
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/windows/LICENSE.txt"
     CONTENT "${vali_licence}

The programs and vali-pelmora.dll hold OpenSSL's libcrypto, built from Debian's openssl ${VALI_LIBCRYPTO_VERSION},
under this licence:

${vali_openssl_licence}" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${PROJECT_BINARY_DIR}/windows/README.txt" "${PROJECT_BINARY_DIR}/windows/LICENSE.txt" DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/examples/check_log.c" DESTINATION examples)

# Windows has no man: the pages go into the zip as groff renders them for a
# terminal, without the overstrikes that make bold and underlined text there
# and without hyphenation.
find_program(VALI_GROFF groff REQUIRED)
foreach(program vali-pelmora vali-pelmora-report)
  set(text "${PROJECT_BINARY_DIR}/windows/${program}.txt")
  add_custom_command(OUTPUT "${text}"
                     COMMAND sh -c "\"$0\" -man -rHY=0 -Tutf8 -P-cbou \"$1\" > \"$2.lf\" && sed 's/$/\\r/' \"$2.lf\" > \"$2\""
                             "${VALI_GROFF}" "${PROJECT_BINARY_DIR}/${program}.1" "${text}"
                     DEPENDS "${PROJECT_BINARY_DIR}/${program}.1" VERBATIM)
  add_custom_target(${program}_man_text ALL DEPENDS "${text}")
  install(FILES "${text}" DESTINATION .)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vali-pelmora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "vali-pelmora-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/finish_windows_files.cmake")
set(CPACK_VALI_SOURCE_DATE_EPOCH "${VALI_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_time.cmake")
include(CPack)
