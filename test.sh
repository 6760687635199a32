#!/usr/bin/env bash
# Installs what is missing, builds everything with two jobs and runs every test.
#   ./test.sh              the normal build in build/ (or $BUILD_DIR)
#   ./test.sh --sanitize   a build in build-sanitize/ (or $BUILD_DIR) with AddressSanitizer,
#                          UndefinedBehaviorSanitizer and leak detection; any finding fails its test
set -euo pipefail
cd "$(dirname "$0")"
SANITIZE=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) SANITIZE=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh
if [ "$SANITIZE" -eq 0 ]; then
  BUILD_DIR=${BUILD_DIR:-build}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD_DIR" -j2
  cd "$BUILD_DIR"
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300
  exit 0
fi

BUILD_DIR=${BUILD_DIR:-build-sanitize}
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Findings in system libraries only (Qt, fontconfig) are listed in the suppression file.
SUPP="$(pwd)/scripts/sanitize-suppressions.txt"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0"
# Line tables (-g1) are all a sanitizer report needs for its file:line stack; full debug
# information would make this build almost three times as large on disk.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNEX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$BUILD_DIR" -j2
cd "$BUILD_DIR"
# Sanitized programs run several times slower: a longer limit per test.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900
