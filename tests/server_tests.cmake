# SPDX-License-Identifier: ISC
# The checking service's tests, included from tests/CMakeLists.txt when
# vali-pelmora-server is built.
add_executable(vali-pelmora-server-test-key "${PROJECT_SOURCE_DIR}/src/server_main.cpp")
target_link_libraries(vali-pelmora-server-test-key PRIVATE vali_server_core vali_test_key vali_warnings)
add_executable(vali-pelmora-server-three-keys "${PROJECT_SOURCE_DIR}/src/server_main.cpp")
target_link_libraries(vali-pelmora-server-three-keys PRIVATE vali_server_core vali_three_keys vali_warnings)

vali_add_man_page_lint(server_man_page_renders_cleanly vali-pelmora-server)

add_executable(vali_server_tests access_log_test.cpp listen_address_test.cpp server_options_test.cpp
                                 upload_budget_test.cpp)
target_link_libraries(vali_server_tests PRIVATE vali_server_core vali_test_key vali_warnings GTest::gtest_main)
gtest_discover_tests(vali_server_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)

find_program(PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PYTHON3 python3)
set(server_test_environment
  "VALI_SERVER_BINARY=$<TARGET_FILE:vali-pelmora-server-test-key>"
  "VALI_SERVER_WITH_THREE_KEYS=$<TARGET_FILE:vali-pelmora-server-three-keys>"
  "VALI_REPORT_BINARY=$<TARGET_FILE:vali-pelmora-report-test-key>"
  "TEST_KEY_DIR=${TEST_KEY_DIR}"
  "VALI_VERSION=${PROJECT_VERSION}"
  "PYTHONDONTWRITEBYTECODE=1")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  list(APPEND server_test_environment "VALI_SANITIZED=1")
endif()

foreach(test server_main server_routes server_faults)
  add_test(NAME ${test} COMMAND "${PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/${test}_test.py" -v)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${server_test_environment}" TIMEOUT 300)
endforeach()

# Heavy: the plain preset runs it, the sanitizer preset leaves it out.
add_test(NAME server_load COMMAND "${PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/server_load_test.py" -v)
set_tests_properties(server_load PROPERTIES ENVIRONMENT "${server_test_environment}" TIMEOUT 600 LABELS load)

# The page in headless Chromium (Debian: chromium, chromium-driver, python3-selenium).
find_program(CHROMIUM NAMES chromium chromium-browser)
find_program(CHROMEDRIVER chromedriver)
execute_process(COMMAND "${PYTHON3}" -c "import selenium" RESULT_VARIABLE selenium_missing OUTPUT_QUIET ERROR_QUIET)
if(CHROMIUM AND CHROMEDRIVER AND selenium_missing EQUAL 0)
  add_test(NAME web_app COMMAND "${PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/web_app_test.py" -v)
  set_tests_properties(web_app PROPERTIES
    ENVIRONMENT "${server_test_environment};CHROMIUM=${CHROMIUM};CHROMEDRIVER=${CHROMEDRIVER}" TIMEOUT 300)
else()
  message(STATUS "Chromium, chromedriver or Selenium for Python missing: the page is not tested in a browser")
endif()

find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  add_test(NAME service_unit
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/service_unit_test.sh"
                   "${PROJECT_SOURCE_DIR}/contrib/vali-pelmora-server.service" "$<TARGET_FILE:vali-pelmora-server>")
endif()
