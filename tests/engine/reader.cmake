# SPDX-License-Identifier: MIT
add_executable(test_reader test_xlsx_reader.cpp test_reader_failures.cpp test_excel_dates.cpp
                           test_csv_reader.cpp)
target_link_libraries(test_reader PRIVATE anaf_engine_internals anaf_test_support GTest::gtest_main
                      project_options)
gtest_discover_tests(test_reader DISCOVERY_TIMEOUT 30)
