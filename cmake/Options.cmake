# SPDX-License-Identifier: MIT
# Every switch of the build, in one place.
include(CMakeDependentOption)

option(BUILD_GUI "Build the Qt desktop window" ON)
option(BUILD_TESTING "Build the tests" ON)
option(ENABLE_SANITIZERS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BUILD_FUZZERS "Build the libFuzzer targets (clang; other compilers get corpus replayers)"
       OFF)
option(BUILD_BENCH "Build the benchmarks" OFF)
# libFuzzer's coverage feedback from inside the engine, not only from the harnesses.
cmake_dependent_option(ANAF_ENGINE_FUZZ_COVERAGE
  "Instrument the engine for libFuzzer coverage" ON
  "BUILD_FUZZERS;CMAKE_CXX_COMPILER_ID MATCHES \"Clang\"" OFF)
