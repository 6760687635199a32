#!/usr/bin/env bash
# Command-line tests of tarnex-sql: the JSON form of every value kind and of an error, the plain
# tables of script files and standard input, and the exit statuses. Usage: tarnex-sql_cli.sh TOOL
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # name expected actual
  if [[ "$2" != "$3" ]]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

# Every value kind in --json, one object per script; a failing script does not stop the next.
out=$("$tool" --json \
  -c "create table k (i integer, l largeint, f float, s varchar(20), b boolean, d date, t time, dt timestamp, m memo)" \
  -c "insert into k values (-7, 9000000000, 1.5, 'q\"\\ é', true, '1/2/2003', '10:30:00', '12/31/1999 23:59:58', 'two'); insert into k (i, b) values (NULL, false)" \
  -c "select i, l, f, s, b, d, t, dt, m, toblob('aGk=', MIME64) as bl from k" \
  -c "select nosuch from k" \
  -c "select count(*) as n from k")
status=$?
expected='{"affected": 0}
{"affected": 2}
{"columns": ["i", "l", "f", "s", "b", "d", "t", "dt", "m", "bl"], "rows": [[-7, 9000000000, 1.5, "q\"\\ é", true, "1/2/2003", "10:30:00 AM", "12/31/1999 11:59:58 PM", "two", "aGk="], [null, null, null, null, false, null, null, null, null, "aGk="]]}
{"error": "Cannot find field nosuch - Native error: 10305", "code": 10305}
{"columns": ["n"], "rows": [[2]]}'
check "json values and error" "$expected" "$out"
check "json exit status after a failure" 1 "$status"

"$tool" --json -c "select 1 as x from k" >/dev/null 2>&1
check "a script of its own process sees no table: status" 1 $?
out=$("$tool" --json -c "create table z (a integer)" -c "select a from z")
check "all scripts succeed: status" 0 $?
check "empty result" '{"affected": 0}
{"columns": ["a"], "rows": []}' "$out"

# A script file, command by command, each result a table with a header row.
printf "create table f (a integer, b varchar(5));\ninsert into f values (1, 'x');\ninsert into f values (2, NULL);\nselect a, b from f order by a;\nselect count(*) as n from f;\n" > "$work/ok.sql"
out=$("$tool" "$work/ok.sql")
check "file status" 0 $?
check "file tables" 'a|b
1|x
2|NULL
n
2' "$out"
out=$({ printf '\357\273\277'; tr -d '\r' < "$work/ok.sql" | sed 's/$/\r/'; } | "$tool")
check "standard input with a byte order mark and CRLF" 'a|b
1|x
2|NULL
n
2' "$out"

# An error names the file and the command's line, then the engine's message with its own
# line and column; the commands after it do not run.
printf "create table g (a integer);\n\nselect a\nfrom g where 'open;\nselect 1 from g;\n" > "$work/bad.sql"
err=$("$tool" "$work/bad.sql" 2>&1 >/dev/null)
check "file error status" 1 $?
check "file error message" "Error in $work/bad.sql near line 3: Unterminated string at line 2, column 14 - Native error: 30061" "$err"

# Bad arguments: usage and status 2.
for args in "-x" "-c" "--test" "--test a.test -c x" "-c x somefile"; do
  # shellcheck disable=SC2086
  err=$("$tool" $args 2>&1 </dev/null)
  check "bad arguments '$args': status" 2 $?
  [[ "$err" == usage:* ]] || { echo "FAIL usage text for '$args'"; failures=$((failures + 1)); }
done

# Input that is not SQL never crashes the tool: binary bytes, an unterminated string, a lone
# quote, deep parentheses.
# The same bytes every run: a linear congruential sequence over every byte value.
LC_ALL=C awk 'BEGIN { s = 12345; for (i = 0; i < 3000; i++) { s = (s * 1103515245 + 12345) % 2147483648; printf "%c", int(s / 65536) % 256 } }' > "$work/binary.sql"
printf "select 'x\000y' from k;\n\377\376(((((" >> "$work/binary.sql"
for input in "$work/binary.sql"; do
  "$tool" "$input" >/dev/null 2>&1
  status=$?
  [[ $status -le 1 ]] || { echo "FAIL binary input: status $status"; failures=$((failures + 1)); }
done
deep=$(printf '%.0s(' {1..5000})
for text in "select 'abc" "'" "\"" "[" "$deep" "select $deep 1" "/*"; do
  "$tool" --json -c "$text" >/dev/null 2>&1
  status=$?
  [[ $status -le 1 ]] || { echo "FAIL text '${text:0:20}': status $status"; failures=$((failures + 1)); }
done

[[ $failures -eq 0 ]] && echo "all passed"
exit $((failures > 0))
