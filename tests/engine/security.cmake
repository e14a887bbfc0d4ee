# SPDX-License-Identifier: MIT
# Hostile workbooks, the transport's refusals and the trace a run leaves.
add_executable(test_security ${CMAKE_CURRENT_LIST_DIR}/test_security.cpp)
target_link_libraries(test_security PRIVATE anaf_engine_internals anaf_test_support GTest::gtest_main
                      project_options)
target_link_libraries(test_security PRIVATE PkgConfig::LIBZIP)
target_include_directories(test_security PRIVATE ${CMAKE_CURRENT_LIST_DIR})
gtest_discover_tests(test_security DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
