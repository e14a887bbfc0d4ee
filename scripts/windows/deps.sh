#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows libraries, cross-built with mingw-w64 from Debian's own source packages at the
# versions below, into one prefix (the cache scripts/build-windows.sh names). Debian 12 ships
# only zlib for mingw-w64; everything else comes from `apt-get source`. The header-only
# libraries (nlohmann-json, CLI11) are copied from the installed Debian packages.
#
# Usage: deps.sh PREFIX [STEP...]   (PREFIX is filled step by step, every step by default;
# each finished step leaves a stamp, so an interrupted run goes on where it stopped). Any change to this file, to the toolchain
# file or to the versions changes the cache's name (build-windows.sh hashes them).
set -euo pipefail

prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$(cd "$here/../../cmake" && pwd)/mingw-w64.cmake
jobs=${JOBS:-8}
triple=x86_64-w64-mingw32
src_root="$prefix.src"

# Pinned source versions (the mirror's; the security index may name newer ones it lacks).
QTBASE=6.4.2+dfsg-10
EXPAT=2.5.0-1+deb12u2
LIBZIP=1.7.3-1
CURL=7.88.1-10+deb12u15
SIMDJSON=3.0.1-1
SQLITE3=3.40.1-2+deb12u2
OPENSSL=3.0.17-1~deb12u2
HTTPLIB=0.11.4+ds-1+deb12u1
GOOGLETEST=1.12.1-0.2

mkdir -p "$prefix" "$src_root"
export ANAF_MINGW_PREFIX=$prefix

log() { printf '[deps %(%H:%M:%S)T] %s\n' -1 "$*"; }

# unpack PACKAGE VERSION: the Debian source with Debian's patches applied; prints its folder.
unpack() {
  local package=$1 version=$2 dir="$src_root/$1-$2"
  if [ ! -d "$dir" ]; then
    (cd "$src_root" && apt-get source -q --download-only "$package=$version" >/dev/null)
    local dsc
    dsc=$(ls "$src_root/${package}_${version#*:}.dsc")
    dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  fi
  echo "$dir"
}

# step NAME: runs build_NAME once (a stamp in the prefix records it; a lock lets two runs of
# this script share the work).
step() {
  local name=$1 stamp="$prefix/.stamps/$1" lock
  mkdir -p "$prefix/.stamps"
  exec {lock}>"$stamp.lock"
  flock "$lock"
  if [ ! -e "$stamp" ]; then
    local start=$SECONDS
    log "$name: building"
    "build_$name"
    echo "$((SECONDS - start)) s" >"$stamp"
    log "$name: done in $((SECONDS - start)) s"
  fi
  flock -u "$lock"
  exec {lock}>&-
}

cmake_build() {  # cmake_build SOURCE BUILD [cmake options...]
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DANAF_MINGW_PREFIX="$prefix" \
    "$@" >"$build.configure.log" 2>&1 || { tail -40 "$build.configure.log"; return 1; }
  cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
    { tail -40 "$build.build.log"; return 1; }
  cmake --install "$build" >/dev/null
}

build_qtbase() {
  local dir build="$src_root/qtbase-build"
  dir=$(unpack qt6-base "$QTBASE")
  rm -rf "$build" && mkdir -p "$build"
  # Core, Gui, Widgets (and Test for the window's tests). No ICU: Qt uses Windows' own APIs.
  # Debian's source drops wintab, hence no tablet events; direct2d stays (without it
  # qwindows.dll does not link in 6.4.2).
  (cd "$build" && "$dir/configure" -prefix "$prefix" -release -shared -opensource \
    -confirm-license -nomake examples -nomake tests -xplatform win32-g++ -qt-host-path /usr \
    -no-icu -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -no-dbus \
    -no-feature-sql -no-feature-network -no-feature-tabletevent -no-feature-printsupport \
    -no-feature-concurrent -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DANAF_MINGW_PREFIX="$prefix" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    >"$build.configure.log" 2>&1) || { tail -60 "$build.configure.log"; return 1; }
  cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
    { tail -60 "$build.build.log"; return 1; }
  cmake --install "$build" >/dev/null
  rm -rf "$build"
}

build_expat() {
  local dir
  dir=$(unpack expat "$EXPAT")
  # Debian's CVE-2024-8176 patch tests `#if XML_DTD == 1`; expat's CMake defines it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_GE$/#cmakedefine XML_GE 1/' \
    "$dir/expat/expat_config.h.cmake"
  cmake_build "$dir/expat" "$src_root/expat-build" -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
}

build_libzip() {
  local dir
  dir=$(unpack libzip "$LIBZIP")
  cmake_build "$dir" "$src_root/libzip-build" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_curl() {
  local dir
  dir=$(unpack curl "$CURL")
  # Schannel only: Windows' own TLS and certificate store. HTTP(S) alone; UTF-8 file names
  # (CURLOPT_CAINFO) reach Windows as UTF-16 through ENABLE_UNICODE.
  cmake_build "$dir" "$src_root/curl-build" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DHTTP_ONLY=ON -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON \
    -DENABLE_MANUAL=OFF
}

build_simdjson() {
  local dir
  dir=$(unpack simdjson "$SIMDJSON")
  cmake_build "$dir" "$src_root/simdjson-build" -DBUILD_SHARED_LIBS=ON \
    -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
}

build_sqlite3() {
  local dir native="$src_root/sqlite3-native"
  dir=$(unpack sqlite3 "$SQLITE3")
  # The amalgamation is made on the build machine (tclsh), then compiled for Windows.
  rm -rf "$native" && mkdir -p "$native"
  (cd "$native" && "$dir/configure" --disable-tcl >/dev/null && make sqlite3.c >/dev/null 2>&1)
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  "$triple-gcc-posix" -O2 -shared -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 \
    -DSQLITE_ENABLE_COLUMN_METADATA "$native/sqlite3.c" -o "$prefix/bin/libsqlite3-0.dll" \
    -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
  cp "$native/sqlite3.h" "$native/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: SQL database engine
Version: ${SQLITE3%%-*}
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
  rm -rf "$native"
}

build_header_only() {
  # Architecture-free: the installed Debian packages' headers and CMake files.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  # Their CMake files may name /usr/include: point them at the prefix.
  find "$prefix/share/cmake/nlohmann_json" "$prefix/share/cmake/CLI11" -name '*.cmake' \
    -exec sed -i "s|/usr/include|$prefix/include|g" {} +
}

# What only the tests need: OpenSSL for the fake service's HTTPS, GoogleTest.
build_openssl() {
  local dir
  dir=$(unpack openssl "$OPENSSL")
  # The libraries alone: no openssl.exe, no engines, no manuals.
  (cd "$dir" && ./Configure mingw64 shared no-tests no-engine no-module \
    --cross-compile-prefix="$triple-" --prefix="$prefix" --libdir=lib >/dev/null &&
    make -j "$jobs" build_libs >"$src_root/openssl.build.log" 2>&1 &&
    make install_dev install_runtime_libs >/dev/null) ||
    { tail -40 "$src_root/openssl.build.log"; return 1; }
}

# cpp-httplib header-only (the office server, its client, the tests' fake service), with a CMake
# package like vcpkg's: httplib::httplib.
build_httplib() {
  local dir
  dir=$(unpack cpp-httplib "$HTTPLIB")
  mkdir -p "$prefix/include" "$prefix/lib/cmake/httplib"
  cp "$dir/httplib.h" "$prefix/include/"
  cat >"$prefix/lib/cmake/httplib/httplibConfig.cmake" <<'EOF'
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib INTERFACE IMPORTED)
  get_filename_component(_httplib_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(httplib::httplib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_httplib_prefix}/include"
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")
endif()
EOF
}

build_googletest() {
  local dir
  dir=$(unpack googletest "$GOOGLETEST")
  cmake_build "$dir" "$src_root/googletest-build" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
}

all_steps=(qtbase expat libzip curl simdjson sqlite3 header_only openssl httplib googletest)
steps=("${@:2}")
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")
for s in "${steps[@]}"; do
  step "$s"
done
