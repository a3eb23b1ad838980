# Run by cpack on the staged files before it packs them.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_VALI_PROGRAM_DIR}/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_VALI_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
