# SPDX-License-Identifier: ISC
# The tests of a Windows build, run under wine: those that need no FIFO,
# terminal, /dev/full or POSIX process call. One wineserver, started before
# them and stopped after them, serves every test, so that each program
# starts in a fraction of a second instead of a second. The server and the
# services wine starts live on: they must not hold the test's output open.
set(wine_prefix "${PROJECT_BINARY_DIR}/wine")
add_test(NAME wine_start
         COMMAND sh -c "mkdir -p \"$WINEPREFIX\" && { \"$1\" -p; \"$0\" wineboot -i; } </dev/null >/dev/null 2>&1"
                 "${VALI_WINE}" "${VALI_WINESERVER}")
add_test(NAME wine_stop COMMAND "${VALI_WINESERVER}" -k)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${VALI_WINE_ENVIRONMENT}" TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${VALI_WINE_ENVIRONMENT}")

vali_add_gtest(vali_core_tests core/header_facts_test.cpp core/scan_model_test.cpp core/scan_test.cpp
               core/signature_test.cpp core/verdict_test.cpp core/verdict_text_test.cpp LIBRARIES vali_test_key)
vali_add_gtest(vali_three_key_tests core/signature_three_keys_test.cpp LIBRARIES vali_three_keys)
vali_add_gtest(vali_report_tests report/log_likeness_test.cpp report/ordered_checks_test.cpp
               report/report_main_portable_test.cpp report/report_output.cpp report/wildcard_pattern_test.cpp
               LIBRARIES vali_report vali_test_key)
vali_add_gtest(vali_cli_tests cli/validator_test.cpp)

# Both programs as a user runs them: the README's example, every reason, a
# path that is not ASCII, and the line ends of each output.
add_test(NAME windows_programs
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows_programs_test.sh" "${VALI_WINE}"
                 "$<TARGET_FILE:vali-pelmora>" "$<TARGET_FILE:vali-pelmora-test-key>"
                 "$<TARGET_FILE:vali-pelmora-report-test-key>" "${PROJECT_SOURCE_DIR}"
                 "$<TARGET_FILE:vali_check_log_example>")
set_tests_properties(windows_programs PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${VALI_WINE_ENVIRONMENT}"
                                                 TIMEOUT 300)

# The zip, packed, unpacked and its programs run from there.
add_test(NAME windows_zip
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows_zip_test.sh" "${VALI_WINE}" "${PROJECT_BINARY_DIR}"
                 "${VALI_LIBCRYPTO_DIR}" "${PROJECT_SOURCE_DIR}")
set_tests_properties(windows_zip PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${VALI_WINE_ENVIRONMENT}" TIMEOUT 300)

# vali-pelmora.dll as a C program calls it: built against the import library
# and the header, next to the DLL, where Windows looks first. The copy of the
# example under a name that is not ASCII is made here, not by the program,
# which knows only the name's UTF-8 bytes.
enable_language(C)
add_executable(vali_pelmora_dll_test capi/dll_test.c)
set_target_properties(vali_pelmora_dll_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
                                                       RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:vali_pelmora>")
target_compile_definitions(vali_pelmora_dll_test PRIVATE VALI_PROJECT_VERSION="${PROJECT_VERSION}")
target_link_libraries(vali_pelmora_dll_test PRIVATE vali_pelmora vali_warnings)
set(dll_test_copies "${CMAKE_CURRENT_BINARY_DIR}/dll_test")
configure_file("${PROJECT_SOURCE_DIR}/examples/flight.igc" "${dll_test_copies}/flüg-ñ.igc" COPYONLY)
list(LENGTH VALI_PUBLIC_KEY key_count)
add_test(NAME dll_called_from_c
         COMMAND vali_pelmora_dll_test "${PROJECT_SOURCE_DIR}/examples" "${dll_test_copies}" ${key_count})
set_tests_properties(dll_called_from_c PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 60)

# The C example, whose path comes from the command line as UTF-16: a name
# that the ANSI code page cannot spell reaches the DLL as UTF-8.
add_executable(vali_check_log_example "${PROJECT_SOURCE_DIR}/examples/check_log.c")
set_target_properties(vali_check_log_example PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
                                                        RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:vali_pelmora>")
target_link_libraries(vali_check_log_example PRIVATE vali_pelmora vali_warnings)
configure_file("${PROJECT_SOURCE_DIR}/examples/flight.igc" "${dll_test_copies}/полёт-ñ.igc" COPYONLY)
add_test(NAME c_example_takes_a_path_the_code_page_cannot_spell
         COMMAND vali_check_log_example "${dll_test_copies}/полёт-ñ.igc")
set_tests_properties(c_example_takes_a_path_the_code_page_cannot_spell PROPERTIES
  FIXTURES_REQUIRED wine TIMEOUT 60 PASS_REGULAR_EXPRESSION "^VALID: signed with key ")

# Read on the build machine: the export table holds the header's functions
# alone and the import tables only Windows' own DLLs.
add_test(NAME dll_exports_only_its_interface
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/capi/dll_exports_test.sh" "${CMAKE_OBJDUMP}"
                 "$<TARGET_FILE:vali_pelmora>" "${PROJECT_SOURCE_DIR}/src/capi/vali-pelmora.h")
