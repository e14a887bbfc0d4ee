# SPDX-License-Identifier: MIT
# Every switch of the build, in one place. All carry the ANAF_ prefix, so that none clashes with
# a switch of a project that includes this one (add_subdirectory, FetchContent); there the
# tests, the install rules and the packages stay off unless asked for.
include(CMakeDependentOption)

option(ANAF_BUILD_GUI "Build the Qt desktop window" ON)
option(ANAF_BUILD_TESTING "Build the tests" ${PROJECT_IS_TOP_LEVEL})
option(ANAF_INSTALL "Install rules for the programs and the engine, and the packages (CPack)"
       ${PROJECT_IS_TOP_LEVEL})
option(ANAF_ENABLE_SANITIZERS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ANAF_BUILD_FUZZERS
       "Build the libFuzzer targets (clang; other compilers get corpus replayers)" OFF)
option(ANAF_BUILD_BENCH "Build the benchmarks" OFF)
# libFuzzer's coverage feedback from inside the engine, not only from the harnesses.
cmake_dependent_option(ANAF_ENGINE_FUZZ_COVERAGE
  "Instrument the engine for libFuzzer coverage" ON
  "ANAF_BUILD_FUZZERS;CMAKE_CXX_COMPILER_ID MATCHES \"Clang\"" OFF)

# The names before the prefix: a build folder or a script that still passes one is told.
foreach(old BUILD_GUI ENABLE_SANITIZERS BUILD_FUZZERS BUILD_BENCH)
  if(PROJECT_IS_TOP_LEVEL AND DEFINED CACHE{${old}})
    message(WARNING "${old} is now ANAF_${old}; ${old} is ignored")
  endif()
endforeach()
