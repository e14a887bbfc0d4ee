# SPDX-License-Identifier: MIT
# What changed between two answers, two result workbooks, and the change report.
add_executable(test_changes test_watched_facts.cpp test_workbook_changes.cpp
  test_changes_end_to_end.cpp)
target_link_libraries(test_changes PRIVATE
  anaf_engine_internals anaf_xlsx_inspect anaf_test_support GTest::gtest_main project_options)
gtest_discover_tests(test_changes DISCOVERY_TIMEOUT 30)
