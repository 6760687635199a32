#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; only the missing ones.
#   --fuzz   also what the fuzz targets need (clang with libFuzzer), for tools/fuzz.sh
set -euo pipefail
PACKAGES=(g++ cmake ninja-build pkg-config
  libicu-dev zlib1g-dev libbz2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libedit-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev fonts-dejavu-core python3
  sqlite3 locales)  # sqlite3: the peer of bench/shell_bench.sh; locales: the decimal-comma dump test
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-dev)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Two decimal-comma locales for the shell's dump test (tests/sql/tarnex-sql_dump.sh), which
# checks that a dump is the same file under every locale.
LOCALES=(de_DE.UTF-8 fr_FR.UTF-8)
absent=()
for l in "${LOCALES[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || absent+=("$l")
done
if [ ${#absent[@]} -gt 0 ] && command -v locale-gen >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  for l in "${absent[@]}"; do
    $SUDO sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi
