# SPDX-License-Identifier: ISC
# Run by cpack on the staged files before it packs them, doing what dh_strip
# and dh_fixperms do in a Debian build.

# Stripped of the compiler's notes too, which a plain strip leaves in; a
# shared library keeps the symbols it links by. A package of a component
# stages its files in a folder of the component's name.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(GLOB programs "${staged}${CPACK_VALI_PROGRAM_DIR}/*" "${staged}/*${CPACK_VALI_PROGRAM_DIR}/*")
file(GLOB libraries "${staged}${CPACK_VALI_LIBRARY_DIR}/*.so.*" "${staged}/*${CPACK_VALI_LIBRARY_DIR}/*.so.*")
function(vali_strip files)
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK "${file}")
      execute_process(COMMAND "${CPACK_VALI_STRIP}" ${ARGN} --remove-section=.comment --remove-section=.note "${file}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endfunction()
vali_strip("${programs}")
vali_strip("${libraries}" --strip-unneeded)

# The install makes folders with the mode the umask leaves, so one umask's
# package would differ from another's.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
