# `cpack -G DEB` in the build folder makes the Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vali-pelmora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check the signature of IGC flight logs from PEL recorders")
set(CPACK_PACKAGE_DESCRIPTION "vali-pelmora reads one IGC flight log signed by a PEL flight recorder and \
prints VALID, with exit status 0, only when the signed part is unchanged.")
set(CPACK_PACKAGE_CONTACT "vali-pelmora developers <dev@vali-pelmora.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
