#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer), in a build directory of their own (build-fuzz, or $FUZZ_BUILD_DIR).
#   tools/fuzz.sh TARGET SECONDS   one target, e.g. tools/fuzz.sh filter 120
#   tools/fuzz.sh all SECONDS      each target in turn, then a summary line per target
#   tools/fuzz.sh list             the target names
# Seeds come from fuzz/corpus/TARGET/ (read only); inputs the fuzzer finds interesting go to
# BUILD/corpus/TARGET/ and findings (crash-*, leak-*, timeout-*, oom-*) to BUILD/findings/TARGET/.
# Copy a finding into fuzz/corpus/TARGET/ once its fault is mended, so the replay keeps it fixed.
# The fuzzer runs under nice; JOBS (default 1) runs that many fuzzing processes in parallel.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${JOBS:-1}"

usage() { echo "usage: $0 TARGET|all SECONDS | list" >&2; exit 2; }

targets() {
  for f in "$ROOT"/fuzz/targets/Fuzz*.cpp; do
    local n; n="$(basename "$f" .cpp)"; n="${n#Fuzz}"; echo "${n,,}"
  done
}

configure() {
  bash "$ROOT/scripts/install-deps.sh" --fuzz
  if [ ! -f "$BUILD/build.ninja" ]; then
    local launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja "${launcher[@]}" >/dev/null
  fi
}

# Runs one target for $2 seconds; the fuzzer's log goes to BUILD/logs/TARGET.log.
run_one() {
  local name="$1" seconds="$2"
  nice -n 10 cmake --build "$BUILD" -j2 --target "fuzz_$name" >/dev/null
  local work="$BUILD/corpus/$name" findings="$BUILD/findings/$name" log="$BUILD/logs/$name.log"
  mkdir -p "$work" "$findings" "$BUILD/logs"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
              -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$ROOT/fuzz/dict/$name.dict" ] && args+=(-dict="$ROOT/fuzz/dict/$name.dict")
  # Options of one target, one a line (fuzz/options/TARGET).
  if [ -f "$ROOT/fuzz/options/$name" ]; then
    while read -r option; do [ -n "$option" ] && args+=("$option"); done <"$ROOT/fuzz/options/$name"
  fi
  [ "$JOBS" -gt 1 ] && args+=(-fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  echo "== $name: ${seconds}s, log $log"
  set +e
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    nice -n 10 "$BUILD/fuzz_$name" "${args[@]}" "$work" "$ROOT/fuzz/corpus/$name" >"$log" 2>&1
  local rc=$?
  set -e
  summary "$name" "$rc"
}

# One line: executions, executions per second, coverage, features, corpus, findings.
summary() {
  local name="$1" rc="$2" log="$BUILD/logs/$1.log"
  local execs rate cov ft corp found
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | awk '{print $2}')"
  rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2}')"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  corp="$(grep -o 'corp: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  found="$(find "$BUILD/findings/$name" -type f | wc -l)"
  printf '%-12s rc=%-3s execs=%-10s exec/s=%-7s cov=%-6s ft=%-6s corpus=%-6s findings=%s\n' \
    "$name" "$rc" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found"
}

[ $# -ge 1 ] || usage
case "$1" in
  list) targets; exit 0 ;;
esac
[ $# -eq 2 ] || usage
[[ "$2" =~ ^[0-9]+$ ]] || usage
configure
if [ "$1" = all ]; then
  lines=()
  for t in $(targets); do lines+=("$(run_one "$t" "$2" | tail -1)"); done
  echo "== summary"
  printf '%s\n' "${lines[@]}"
else
  targets | grep -x "$1" >/dev/null || { echo "unknown target '$1'; targets: $(targets | tr '\n' ' ')" >&2; exit 2; }
  run_one "$1" "$2"
fi
