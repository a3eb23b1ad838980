# SPDX-License-Identifier: ISC
# Run by cpack on the staged files before it packs them, doing what dh_strip
# and dh_fixperms do in a Debian build.

# Stripped of the compiler's notes too, which a plain strip leaves in.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_VALI_PROGRAM_DIR}/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_VALI_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The install makes folders with the mode the umask leaves, so one umask's
# package would differ from another's.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
