# SPDX-License-Identifier: MIT
# Warnings and sanitizers for our own targets. project_options is linked PRIVATE (and only at
# build time, see $<BUILD_INTERFACE:...> in engine/), so none of it reaches a consumer of the
# installed engine.
add_library(project_options INTERFACE)
if(MSVC)
  target_compile_options(project_options INTERFACE /W4 /utf-8 /permissive-)
else()
  target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic)
endif()

if(ANAF_ENABLE_SANITIZERS)
  if(MSVC)
    message(FATAL_ERROR "ANAF_ENABLE_SANITIZERS is for GCC and clang")
  endif()
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis gives false maybe-uninitialized reports on instrumented code
    # (std::variant, std::regex in the standard headers); the plain build keeps the warning.
    target_compile_options(project_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
