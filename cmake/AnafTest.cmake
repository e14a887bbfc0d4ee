# SPDX-License-Identifier: MIT
# anaf_add_test(<target>
#     SOURCES <file>...           the test program's sources
#     [LIBRARIES <lib>...]        linked PRIVATE, beside project_options
#     [GTEST]                     a GoogleTest program: gtest_main, one ctest test per case
#     [TEST_NAME <name>]          the ctest name of a plain program (default <target>)
#     [ARGS <arg>...]             the plain program's command line
#     [TIMEOUT <seconds>] [LABELS <label>...] [ENVIRONMENT <VAR=value>...]
#     [AUTOMOC])                  Qt's moc for sources with Q_OBJECT
# Every test program of the tree is made by this function, so that one rule (warnings,
# sanitizers, timeouts, labels) holds for all of them.
include(GoogleTest)

function(anaf_add_test target)
  cmake_parse_arguments(PARSE_ARGV 1 T "GTEST;AUTOMOC" "TEST_NAME;TIMEOUT"
                        "SOURCES;LIBRARIES;ARGS;LABELS;ENVIRONMENT")
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "anaf_add_test(${target}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_SOURCES)
    message(FATAL_ERROR "anaf_add_test(${target}): no SOURCES")
  endif()
  if(T_GTEST AND (T_TEST_NAME OR T_ARGS))
    message(FATAL_ERROR "anaf_add_test(${target}): TEST_NAME and ARGS are for plain programs")
  endif()

  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBRARIES} project_options)
  if(WIN32 AND target IN_LIST ANAF_NOT_ON_WINDOWS)
    # tests/windows/exclusions.txt says why. The target stays (for the lines after this call
    # that name it) but is neither built nor run.
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(T_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()

  set(properties)
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()

  if(T_GTEST)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    # A cross-built test cannot be listed on the build machine: ctest lists it when it runs.
    set(discovery)
    if(CMAKE_CROSSCOMPILING)
      set(discovery DISCOVERY_MODE PRE_TEST)
    endif()
    if(properties)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${discovery} PROPERTIES ${properties})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${discovery})
    endif()
  else()
    if(NOT T_TEST_NAME)
      set(T_TEST_NAME ${target})
    endif()
    add_test(NAME ${T_TEST_NAME} COMMAND ${target} ${T_ARGS})
    if(properties)
      set_tests_properties(${T_TEST_NAME} PROPERTIES ${properties})
    endif()
  endif()
endfunction()

# The test programs not built for Windows, from tests/windows/exclusions.txt ("program NAME
# reason" lines; its "case" lines are the single tests scripts/test-windows.sh leaves out).
set(ANAF_NOT_ON_WINDOWS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/exclusions.txt)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/exclusions.txt anaf_exclusions
     REGEX "^program ")
foreach(line IN LISTS anaf_exclusions)
  string(REGEX REPLACE "^program +([^ ]+).*" "\\1" name "${line}")
  list(APPEND ANAF_NOT_ON_WINDOWS ${name})
endforeach()
