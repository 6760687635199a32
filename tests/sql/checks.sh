# The shell test scripts' common start, sourced after `tool` is set: a fresh working folder
# (removed on exit, made current), a failure count, fail NAME, and check NAME EXPECTED ACTUAL.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
check() {  # name expected actual
  [[ "$2" == "$3" ]] || { fail "$1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"; }
}
