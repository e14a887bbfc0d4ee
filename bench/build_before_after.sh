# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the before/after scripts, from the checkout's root: builds one benchmark program
# of an older commit and of this tree, both Release with the benchmarks on and the window off.
#   build_before_and_after PROGRAM
# builds $BEFORE_COMMIT's PROGRAM into $BEFORE_DIR/build/bin (once: a build already there is
# kept; the sources go to $BEFORE_DIR/src), then this tree's into $BUILD_DIR/bin, $JOBS jobs.

# Release, the benchmarks and the fake service they link; no window.
configure_bench() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DANAF_BUILD_BENCH=ON \
    -DANAF_BUILD_TESTING=ON -DANAF_BUILD_GUI=OFF >/dev/null
}

build_before_and_after() {
  local program=$1
  if [ ! -x "$BEFORE_DIR/build/bin/$program" ]; then
    rm -rf "$BEFORE_DIR/src"
    mkdir -p "$BEFORE_DIR/src"
    git archive "$BEFORE_COMMIT" | tar -x -C "$BEFORE_DIR/src"
    configure_bench "$BEFORE_DIR/src" "$BEFORE_DIR/build"
    cmake --build "$BEFORE_DIR/build" -j "$JOBS" --target "$program"
  fi
  configure_bench . "$BUILD_DIR"
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "$program"
}
