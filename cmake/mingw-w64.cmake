# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads: std::thread and
# std::mutex need them). The libraries come from the prefix scripts/build-windows.sh fills
# (ANAF_MINGW_PREFIX, a cache variable or the environment): CMake's find_package and
# pkg-config look there and in the compiler's own tree, never in the build machine's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ANAF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ANAF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ANAF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ANAF_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ANAF_MINGW_TRIPLE}-objdump)

if(NOT ANAF_MINGW_PREFIX AND DEFINED ENV{ANAF_MINGW_PREFIX})
  set(ANAF_MINGW_PREFIX $ENV{ANAF_MINGW_PREFIX})
endif()
# try_compile projects get the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANAF_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ANAF_MINGW_TRIPLE} ${ANAF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${ANAF_MINGW_TRIPLE}/lib/pkgconfig")
if(ANAF_MINGW_PREFIX)
  list(APPEND CMAKE_PREFIX_PATH ${ANAF_MINGW_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR}
      "${ANAF_MINGW_PREFIX}/lib/pkgconfig:${ANAF_MINGW_PREFIX}/share/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
