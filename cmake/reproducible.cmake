# SPDX-License-Identifier: ISC
# Two builds of one commit give the same bytes wherever and whenever they run:
# the source and build folders' paths are kept out of the programs, and every
# timestamp that goes into the package is SOURCE_DATE_EPOCH.
include(CheckCXXCompilerFlag)

check_cxx_compiler_flag("-ffile-prefix-map=/a=b" VALI_CXX_HAS_FILE_PREFIX_MAP)
if(VALI_CXX_HAS_FILE_PREFIX_MAP)
  # The build folder's map comes last: it is often inside the source tree, and
  # GCC applies the last map that matches.
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

# Outside git (a source archive), the changelog's modification time is the one
# that unpacking the same archive gives everybody.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VALI_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(vali_git_status 1)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE VALI_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE vali_git_status ERROR_QUIET)
  endif()
  if(NOT vali_git_status EQUAL 0 OR NOT VALI_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/packaging/changelog" VALI_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
