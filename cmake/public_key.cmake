# SPDX-License-Identifier: ISC
# vali_add_public_key(TARGET KEY_FILE...): an object library holding the key
# files, in the order given, as the built-in keys. A relative path is taken
# from the source tree. The files are checked when the keys are embedded.
function(vali_add_public_key target)
  if(NOT ARGN)
    message(FATAL_ERROR "No public key file given for ${target}. "
                        "Set VALI_PUBLIC_KEY to the maker's PEM public keys (openssl pkey -pubout).")
  endif()
  set(key_files "")
  foreach(key_file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH key_file BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" NORMALIZE)
    if(NOT EXISTS "${key_file}" OR IS_DIRECTORY "${key_file}")
      message(FATAL_ERROR "Public key file ${key_file} does not exist. "
                          "Set VALI_PUBLIC_KEY to the maker's PEM public keys (openssl pkey -pubout).")
    endif()
    list(APPEND key_files "${key_file}")
  endforeach()
  list(JOIN key_files ", " shown)
  message(STATUS "Keys built into ${target}: ${shown}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(OUTPUT "${source}"
                     COMMAND ${VALI_EMBED_PUBLIC_KEY} "${source}" ${key_files}
                     DEPENDS ${VALI_EMBED_PUBLIC_KEY} ${key_files}
                     COMMENT "Embedding public keys ${shown}"
                     VERBATIM)
  add_library(${target} OBJECT "${source}")
  # A cross build's tool comes from a build of its own, which must come first.
  if(TARGET host_embed_public_key)
    add_dependencies(${target} host_embed_public_key)
  endif()
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/core")
endfunction()
