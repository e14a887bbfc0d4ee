#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
# Builds the libFuzzer targets with clang, ASan + UBSan (preset linux-fuzz) into build-fuzz/
# (or $BUILD_DIR) and runs every target (or the ones named) for SECONDS, all at once. Each
# starts from a copy of its seed corpus, so the checked-in seeds stay small. Targets run in
# libFuzzer's fork mode ($FORKS workers each, default 1) so that one finding does not end the
# run; findings land in $BUILD_DIR/fuzz-out/<target>/artifacts/ and make the exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
FORKS=${FORKS:-1}
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  # Every target is one fuzz/fuzz_<name>.cpp.
  mapfile -t TARGETS < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

cmake --preset linux-fuzz -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in "${TARGETS[@]}"; do
  out="$BUILD_DIR/fuzz-out/$t"
  rm -rf "$out/artifacts"  # findings of an earlier run: save those worth keeping in fuzz/regressions
  mkdir -p "$out/corpus" "$out/artifacts"
  cp -n fuzz/corpus/"$t"/* "$out/corpus/" 2>/dev/null || true
  # Optional per target: a dictionary, and extra libFuzzer flags (one line).
  extra=()
  [ -f "fuzz/$t.dict" ] && extra+=(-dict="fuzz/$t.dict")
  [ -f "fuzz/$t.flags" ] && read -ra flags <"fuzz/$t.flags" && extra+=("${flags[@]}")
  "$BUILD_DIR/bin/$t" "$out/corpus" "${extra[@]}" -max_total_time="$SECONDS_EACH" \
    -fork="$FORKS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" >"$out/log.txt" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!TARGETS[@]}"; do
  t=${TARGETS[$i]}
  out="$BUILD_DIR/fuzz-out/$t"
  rc=0
  wait "${pids[$i]}" || rc=$?
  # Fork mode's status lines read "#<executions>: cov: ...".
  runs=$(grep -o '^#[0-9]*:' "$out/log.txt" | tail -n 1 | tr -d '#:' || true)
  findings=$(find "$out/artifacts" -type f | wc -l)
  printf '%-18s exit %-3s executions %-10s corpus %-6s findings %s\n' "$t" "$rc" "${runs:-?}" \
    "$(find "$out/corpus" -type f | wc -l)" "$findings"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    status=1
    tail -n 30 "$out/log.txt"
  fi
done
exit $status
