# SPDX-License-Identifier: ISC
# The Debian packages, split as Debian splits a library and its programs:
# each install component is a package of the same name.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE vali-pelmora)
set(CPACK_COMPONENTS_ALL vali-pelmora libvali-pelmora0 libvali-pelmora-dev python3-vali-pelmora)
if(VALI_BUILD_SERVER)
  list(APPEND CPACK_COMPONENTS_ALL vali-pelmora-server)
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${component})
  # Each package carries the copyright and the changelog under its own name.
  if(NOT component STREQUAL "vali-pelmora")
    install(FILES packaging/copyright "${PROJECT_BINARY_DIR}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${component}" COMPONENT ${component})
  endif()
endforeach()

# Each package's own paragraph follows the summary line.
set(CPACK_COMPONENT_VALI-PELMORA_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")

set(vali_library_words [[
libvali-pelmora checks IGC flight logs written and signed by PEL flight
recorders, as the vali-pelmora program does, for programs that link it: a
check of a file or of a log in memory gives the verdict, its reason, the
maker code, the key and the digest of the signed content, and the report's
words and JSON for it. The recorder's public keys are built in.]])
set(CPACK_COMPONENT_LIBVALI-PELMORA0_DESCRIPTION
    "library to check the signature of IGC flight logs from PEL recorders\n${vali_library_words}\n.\nThis package holds the shared library.")
set(CPACK_DEBIAN_LIBVALI-PELMORA0_PACKAGE_SECTION libs)
# dpkg-shlibdeps of a program linking the library reads the symbols file,
# older tools the shlibs file; ldconfig runs once the library is in place.
set(vali_control_dir "${PROJECT_BINARY_DIR}/package-control/libvali-pelmora0")
configure_file(packaging/libvali-pelmora0.symbols "${vali_control_dir}/symbols" COPYONLY)
file(WRITE "${vali_control_dir}/shlibs"
     "libvali-pelmora ${PROJECT_VERSION_MAJOR} libvali-pelmora0 (>= ${PROJECT_VERSION})\n")
file(WRITE "${vali_control_dir}/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBVALI-PELMORA0_PACKAGE_CONTROL_EXTRA
    "${vali_control_dir}/shlibs;${vali_control_dir}/symbols;${vali_control_dir}/triggers")
set(CPACK_DEBIAN_LIBVALI-PELMORA0_PACKAGE_CONTROL_STRICT_PERMISSION ON)
list(APPEND CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_library_scripts.cmake")

set(CPACK_COMPONENT_LIBVALI-PELMORA-DEV_DESCRIPTION
    "library to check IGC flight logs from PEL recorders - development files\n${vali_library_words}\n.\nThis package holds the C header, its manual page vali-pelmora(3), the\npkg-config file and the CMake package configuration\n(find_package(vali-pelmora)).")
set(CPACK_DEBIAN_LIBVALI-PELMORA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBVALI-PELMORA-DEV_PACKAGE_DEPENDS "libvali-pelmora0 (= ${PROJECT_VERSION})")

set(CPACK_COMPONENT_PYTHON3-VALI-PELMORA_DESCRIPTION
    "Python 3 module to check IGC flight logs from PEL recorders\n${vali_library_words}\n.\nThis package holds the Python module vali_pelmora, which calls the library\nand lets go of the interpreter lock while it checks.")
set(CPACK_DEBIAN_PYTHON3-VALI-PELMORA_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-VALI-PELMORA_PACKAGE_ARCHITECTURE all)
# The module loads the library by its SONAME.
set(CPACK_DEBIAN_PYTHON3-VALI-PELMORA_PACKAGE_DEPENDS "python3:any, libvali-pelmora0 (>= ${PROJECT_VERSION})")
# Byte code is made on install and removed on removal, as dh_python3 arranges
# for Debian's own Python packages.
set(vali_python_control_dir "${PROJECT_BINARY_DIR}/package-control/python3-vali-pelmora")
foreach(script postinst prerm)
  configure_file("packaging/python3-vali-pelmora.${script}" "${vali_python_control_dir}/${script}" COPYONLY)
  list(APPEND CPACK_DEBIAN_PYTHON3-VALI-PELMORA_PACKAGE_CONTROL_EXTRA "${vali_python_control_dir}/${script}")
endforeach()
set(CPACK_DEBIAN_PYTHON3-VALI-PELMORA_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_VALI-PELMORA-SERVER_DESCRIPTION [[
check the signature of IGC flight logs over HTTP
vali-pelmora-server checks IGC flight logs written and signed by PEL flight
recorders over HTTP: a page where a pilot drops a log and reads the verdict,
and an API that answers with the JSON of vali-pelmora-report.]])
set(CPACK_DEBIAN_VALI-PELMORA-SERVER_PACKAGE_SECTION net)
