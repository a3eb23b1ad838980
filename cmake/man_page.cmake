# SPDX-License-Identifier: ISC
# The date the manual pages show, one for all three: change it with any page.
set(VALI_MAN_DATE 2026-12-20)

# vali_add_man_page(PROGRAM): doc/PROGRAM.1.in with the version and
# VALI_MAN_DATE filled in, installed compressed, as Debian's man pages are.
function(vali_add_man_page program)
  configure_file("${PROJECT_SOURCE_DIR}/doc/${program}.1.in" "${PROJECT_BINARY_DIR}/${program}.1" @ONLY)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/${program}.1.gz"
                     COMMAND gzip -9 -n -c ${program}.1 > ${program}.1.gz
                     DEPENDS "${PROJECT_BINARY_DIR}/${program}.1"
                     WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
  add_custom_target(${program}_man_page ALL DEPENDS "${PROJECT_BINARY_DIR}/${program}.1.gz")
  # Windows has no man; the zip holds the pages as text.
  if(NOT WIN32)
    install(FILES "${PROJECT_BINARY_DIR}/${program}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
endfunction()
