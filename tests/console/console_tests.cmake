# SPDX-License-Identifier: MIT
# The menu in-process against the fake service, and the real program started with answers on
# standard input.
add_executable(test_console test_console_menu.cpp test_console_binary.cpp)
target_link_libraries(test_console PRIVATE
  anaf_console anaf_xlsx_inspect anaf_test_support GTest::gtest_main
  project_options)
target_compile_definitions(test_console PRIVATE
  CONSOLE_PROGRAM="$<TARGET_FILE:verificare-cif-console>")
add_dependencies(test_console verificare-cif-console)
gtest_discover_tests(test_console DISCOVERY_TIMEOUT 30)
