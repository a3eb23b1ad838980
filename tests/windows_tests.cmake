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

vali_add_gtest(vali_core_tests core/scan_model_test.cpp core/scan_test.cpp core/signature_test.cpp
               core/verdict_test.cpp core/verdict_text_test.cpp LIBRARIES vali_test_key)
vali_add_gtest(vali_three_key_tests core/signature_three_keys_test.cpp LIBRARIES vali_three_keys)
vali_add_gtest(vali_report_tests report/ordered_checks_test.cpp report/report_main_portable_test.cpp
               report/report_output.cpp LIBRARIES vali_report vali_test_key)
vali_add_gtest(vali_cli_tests cli/validator_test.cpp)

# Both programs as a user runs them: the README's example, every reason, a
# path that is not ASCII, and the line ends of each output.
add_test(NAME windows_programs
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows_programs_test.sh" "${VALI_WINE}"
                 "$<TARGET_FILE:vali-pelmora>" "$<TARGET_FILE:vali-pelmora-test-key>"
                 "$<TARGET_FILE:vali-pelmora-report-test-key>" "${PROJECT_SOURCE_DIR}")
set_tests_properties(windows_programs PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${VALI_WINE_ENVIRONMENT}"
                                                 TIMEOUT 300)
