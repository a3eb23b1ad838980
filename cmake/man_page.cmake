# SPDX-License-Identifier: ISC
# The date the manual pages show, one for all of them: change it with any page.
set(VALI_MAN_DATE 2026-12-21)

# vali_add_man_page(NAME [SECTION S] [COMPONENT C]): doc/NAME.S.in (section 1
# unless told) with the version and VALI_MAN_DATE filled in, installed
# compressed, as Debian's man pages are, with the install component C when given.
function(vali_add_man_page name)
  cmake_parse_arguments(PARSE_ARGV 1 page "" "SECTION;COMPONENT" "")
  if(NOT page_SECTION)
    set(page_SECTION 1)
  endif()
  set(page "${name}.${page_SECTION}")
  configure_file("${PROJECT_SOURCE_DIR}/doc/${page}.in" "${PROJECT_BINARY_DIR}/${page}" @ONLY)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/${page}.gz"
                     COMMAND gzip -9 -n -c ${page} > ${page}.gz
                     DEPENDS "${PROJECT_BINARY_DIR}/${page}"
                     WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
  add_custom_target(${name}_man_page_${page_SECTION} ALL DEPENDS "${PROJECT_BINARY_DIR}/${page}.gz")
  set(component)
  if(page_COMPONENT)
    set(component COMPONENT ${page_COMPONENT})
  endif()
  # Windows has no man; the zip's README.txt points to the pages.
  if(NOT WIN32)
    install(FILES "${PROJECT_BINARY_DIR}/${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${page_SECTION}"
            ${component})
  endif()
endfunction()
