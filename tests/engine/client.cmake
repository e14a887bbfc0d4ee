# SPDX-License-Identifier: MIT
# The HTTP session, the VAT service client and the single check, against the fake service.
add_executable(test_client test_http_session.cpp test_vat_client.cpp test_single_check.cpp)
target_link_libraries(test_client PRIVATE anaf_engine_internals anaf_test_support GTest::gtest_main
                      project_options)
gtest_discover_tests(test_client DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
