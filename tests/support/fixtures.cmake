# SPDX-License-Identifier: MIT
# Workbook fixture builders: libxlsxwriter for ordinary workbooks, libzip for hand-made
# packages, and a small BIFF8 writer for legacy .xls files.
target_sources(anaf_test_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/workbook_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xls_fixture.cpp)
target_link_libraries(anaf_test_support PRIVATE PkgConfig::XLSXWRITER PkgConfig::LIBZIP)
