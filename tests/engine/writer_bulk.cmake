# SPDX-License-Identifier: MIT
# Writing workbooks and the bulk check. anaf_xlsx_inspect opens written .xlsx files for the
# checks (libzip + expat) and also serves the console tests.
pkg_check_modules(INSPECT_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(INSPECT_EXPAT REQUIRED IMPORTED_TARGET expat)
add_library(anaf_xlsx_inspect STATIC sheet_xml.cpp)
target_include_directories(anaf_xlsx_inspect PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(anaf_xlsx_inspect
  PUBLIC GTest::gtest project_options
  PRIVATE PkgConfig::INSPECT_LIBZIP PkgConfig::INSPECT_EXPAT)

add_executable(test_writer_bulk test_xlsx_writer.cpp test_bulk_check.cpp)
target_link_libraries(test_writer_bulk PRIVATE
  anaf_engine_internals anaf_xlsx_inspect anaf_test_support GTest::gtest_main
  project_options)
gtest_discover_tests(test_writer_bulk DISCOVERY_TIMEOUT 30)
