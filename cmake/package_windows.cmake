# SPDX-License-Identifier: ISC
# `cpack -G ZIP` in a Windows build folder makes vali-pelmora-VERSION-win64.zip:
# both programs, README.txt and LICENSE.txt, the text files with the CR LF
# line ends of Windows, and vali-pelmora.dll with its import library and
# header. LICENSE.txt holds OpenSSL's licence after ours, since libcrypto is
# linked into the programs and the DLL.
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

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vali-pelmora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "vali-pelmora-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/finish_windows_files.cmake")
set(CPACK_VALI_SOURCE_DATE_EPOCH "${VALI_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_time.cmake")
include(CPack)
