#!/usr/bin/env bash
# Shell tests of tarnex-sql run as scripts: every dot-command's output, the output modes, CSV
# export and import (the tool's own export read back, refused rows, bad files), a dump that
# reloads into the same tables (every column kind, nulls, quotes, line breaks, BLOBs, foreign
# keys), and the command-line options of the shell. Usage: tarnex-sql_shell.sh TOOL
set -u
tool=$1
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
run() { "$tool" 2>&1; }  # standard input as the script, errors in the output

setup="create table t (id integer, name varchar(10), primary key pk (id));
create index byname on t (name);
insert into t values (1, 'a,b');
insert into t values (2, NULL);
create table other (x integer);"

# .tables, .schema, .indexes
out=$(printf '%s\n.tables\n.tables T%%\n.indexes t\n' "$setup" | run)
check ".tables and .indexes" $'t\nother\nt\npk\nbyname' "$out"
out=$(printf '%s\n.schema t\n' "$setup" | run | tr -d '\r')
check ".schema" $'CREATE TABLE t (\n\tid INTEGER,\n\tname VARCHAR(10),\n\tPRIMARY KEY pk (id)\n);\nCREATE INDEX byname ON t (name);' "$out"
out=$(printf '%s\n.indexes nosuch\nselect 1 from t;\n' "$setup" | "$tool" 2>&1 >/dev/null)
check ".indexes of a missing table: status" 1 $?
check ".indexes of a missing table names it" "Error: no such table: nosuch - Native error: 10028" "$out"

# The output modes, .headers and .nullvalue.
q="select id, name from t order by id;"
out=$(printf '%s\n%s\n.headers off\n%s\n.nullvalue -\n%s\n' "$setup" "$q" "$q" "$q" | run)
check "list, headers off, nullvalue" $'id|name\n1|a,b\n2|NULL\n1|a,b\n2|NULL\n1|a,b\n2|-' "$out"
out=$(printf '%s\n.mode csv\n%s\n.mode json\n%s\n.mode line\n%s\n' "$setup" "$q" "$q" "$q" | run | tr -d '\r')
check "csv, json, line" $'id,name\n1,"a,b"\n2,\n{"columns": ["id", "name"], "rows": [[1, "a,b"], [2, null]]}\n  id = 1\nname = a,b\n\n  id = 2\nname = ' "$out"
out=$(printf '%s\n.mode box\n%s\n.mode\n' "$setup" "$q" | run)
check "box" $'┌────┬──────┐\n│ id │ name │\n├────┼──────┤\n│ 1  │ a,b  │\n│ 2  │ NULL │\n└────┴──────┘\ncurrent output mode: box' "$out"
out=$(printf '.mode tabs\n.headers maybe\n.timer\n' | run)
check "bad mode and switch: messages" $'Error: unknown mode "tabs"; the modes are box, column, csv, json, line, list, markdown, table\nError: say .headers on or .headers off\nError: usage: .timer on|off' "$out"
out=$(printf '.headers maybe\n' | run)
check "bad switch" "Error: say .headers on or .headers off" "$out"
out=$(printf '.timer\n' | run)
check "missing argument: usage" "Error: usage: .timer on|off" "$out"

# .timer, .output, .read, .help, unknown commands, .quit
out=$(printf '%s\n.timer on\nselect count(*) as n from t;\n' "$setup" | run)
[[ "$out" =~ ^n$'\n'2$'\n'"Run Time: real "[0-9.]+" user "[0-9.]+" sys "[0-9.]+$ ]] || fail ".timer: $out"
out=$(printf '%s\n.output o.txt\n%s\n.output stdout\nselect 7 as s from other;\nselect count(*) as c from t;\n' "$setup" "$q" | run)
check ".output back to stdout" $'s\nc\n2' "$out"
check ".output file" $'id|name\n1|a,b\n2|NULL' "$(cat o.txt)"
printf '%s\n.output o2.txt\n.export t e.csv\nselect count(*) as c from t;\n' "$setup" | run
check ".export leaves .output where it was" $'c\n2' "$(cat o2.txt)"
printf 'insert into other values (41);\n.mode csv\nselect x + 1 as y from other;\n' > r.sql
out=$(printf '%s\n.read r.sql\n.read missing.sql\nselect 1 as one from t;\n' "$setup" | run | tr -d '\r')
check ".read, then a missing file is reported and the script goes on" $'y\n42\nError: cannot open missing.sql\none\n1\n1' "$out"
out=$(printf '%s\n.read r.sql\n.read missing.sql\nselect 1 as one from t;\n' "$setup" | "$tool" -bail 2>&1 | tr -d '\r')
check "-bail: a missing file ends the script" $'y\n42\nError: cannot open missing.sql' "$out"
out=$(printf '.help\n' | run)
for c in .dump .exit .export .headers .help .import .indexes .mode .nullvalue .output .quit .read .schema .tables .timer; do
  grep -q "^$c " <<<"$out" || fail ".help lists $c"
done
out=$(printf '.frobnicate\n' | run)
check "unknown command" 'Error: unknown command ".frobnicate"; ".help" lists the commands' "$out"
out=$(printf 'create table q (a integer);\n.quit\nselect nosuch from q;\n' | "$tool" 2>&1)
check ".quit ends the script: status" 0 $?
check ".quit ends the script: output" "" "$out"

# .export of a table and of a query; .import of the export into a new table and into one
# whose key refuses rows; ragged records, files that are not UTF-8 or not closed.
printf '%s\ninsert into t values (3, %s);\n.export t t.csv\n.export select id from t where id > 1 q.csv\n' \
  "$setup" "'x
\"q\" é'" | run
check ".export table" $'id,name\r\n1,"a,b"\r\n2,\r\n3,"x\r\n""q"" é"\r\n.' "$(cat t.csv; echo .)"
check ".export query" $'id\r\n2\r\n3' "$(cat q.csv | sed '$ s/\r$//')"
out=$(printf '%s\n.import t.csv copy\nselect * from copy;\n.import t.csv t\n' "$setup" | run)
check ".import of the export" $'created copy; 3 rows read, 3 imported, 0 refused\nid|name\n1|a,b\n2|NULL\n3|x\r\n"q" é\n3 rows read, 1 imported, 2 refused\n  line 2: Primary Key constraint \'pk\' violated. Duplicate found. - Native error: 30319\n  line 3: Primary Key constraint \'pk\' violated. Duplicate found. - Native error: 30319' "$out"
printf 'a,b\n1,2\n3\n4,5,6\n7,8\n' > ragged.csv
out=$(printf '.import ragged.csv r\nselect a, b from r;\n' | run)
check ".import ragged records" $'created r; 4 rows read, 2 imported, 2 refused\n  line 3: expected 2 fields, found 1\n  line 4: expected 2 fields, found 3\na|b\n1|2\n7|8' "$out"
printf 'a\n\xe9t\xe9\n' > latin1.csv
printf 'a\n"open\n' > open.csv
out=$(printf '.import latin1.csv l\n' | run)
check ".import of a file that is not UTF-8" "Error: latin1.csv is not UTF-8 text; nothing imported" "$out"
out=$(printf '.import open.csv l\n' | run)
check ".import of an open quote" "Error: open.csv, line 2: a quoted field is not closed; nothing imported" "$out"
out=$(printf '.import none.csv l\n.tables\n' | run)
check ".import of a missing file" "Error: cannot open none.csv" "$out"

# A dump reloads into the same tables: dumping the reload gives the same script, and the rows
# read back the same.
cat > kinds.sql <<'SQL'
create table kinds (id autoinc(integer), i8 signedint8, i16 smallint, i32 integer, i64 largeint, u8 unsignedint8, u16 word, u32 unsignedint32, sg single, f float, ex extended, cu currency, b boolean, d date, t time, dt datetime, ts timestamp, c char(5), s varchar(30), ws widestring(20), wc widechar(3), by bytes(4), vb varbytes(6), bl blob, g graphic, m memo, fm formattedmemo, wm widememo, primary key (id));
create index bys on kinds (s desc nocase, i32);
insert into kinds (i8, i16, i32, i64, u8, u16, u32, sg, f, ex, cu, b, d, t, dt, ts, c, s, ws, wc, by, vb, bl, g, m, fm, wm) values (-5, -300, 7, 9000000000, 200, 60000, 4000000000, 1.5, 2.25, 3.5, 12.5, true, '1/2/2003', '10:30:00', '12/31/1999 23:59:58', '1/1/2000 0:00:01', 'ab', 'O''Brien "q"
second; line', 'wide é', 'w', toblob('AAEC/w==', MIME64), toblob('/wAB', MIME64), toblob('aGVsbG8AAQ==', MIME64), toblob('AA==', MIME64), 'memo ''x''
y', 'fm', 'wmemo');
insert into kinds (s) values (NULL);
insert into kinds (b, s, f) values (false, '-- not a comment /*', -0.125);
create table parent (id integer, boss integer, primary key (id), foreign key fk_self (boss) references parent);
create table child (id integer, pid integer, primary key (id), foreign key fk_p (pid) references parent on delete cascade);
insert into parent values (1, NULL);
insert into parent values (2, 1);
insert into child values (10, 2);
create table early (id integer, lid integer);
create table late (id integer, primary key (id));
insert into late values (5);
insert into early values (1, 5);
alter table early add foreign key fk_late (lid) references late;
SQL
all="select * from kinds; select * from parent; select * from child; select * from early; select * from late;"
(cat kinds.sql; echo .dump) | "$tool" > dump1.sql
(cat dump1.sql; echo .dump) | "$tool" > dump2.sql
cmp -s dump1.sql dump2.sql || fail "a reloaded dump dumps the same"
before=$( (cat kinds.sql; echo "$all") | "$tool" 2>&1)
after=$( (cat dump1.sql; echo "$all") | "$tool" 2>&1)
check "a reloaded dump holds the same rows" "$before" "$after"
grep -q "aGVsbG8AAQ==" dump1.sql || fail "the dump keeps a BLOB's bytes"
order=$(grep -a "^CREATE TABLE" dump1.sql | tr -d '\r')
check "the dump's foreign-key order" $'CREATE TABLE parent (\nCREATE TABLE child (\nCREATE TABLE late (\nCREATE TABLE early (\nCREATE TABLE kinds (' "$order"
out=$( (cat kinds.sql; echo ".dump late") | "$tool" | tr -d '\r')
check ".dump of one table" $'CREATE TABLE late (\n\tid INTEGER,\n\tPRIMARY KEY (id)\n);\nINSERT INTO late VALUES (5);' "$out"

# --json over a script: one object per command, streamed results included.
out=$(printf "create table a (x integer, s varchar(5));\ninsert into a values (1, 'q\"');\nselect x, s from a;\nselect nosuch from a;\n" | "$tool" --json)
check "--json script: status" 1 $?
check "--json script" '{"affected": 0}
{"affected": 1}
{"columns": ["x", "s"], "rows": [[1, "q\""]]}
{"error": "Cannot find field nosuch - Native error: 10305", "code": 10305}' "$out"

# Command-line options: --init, --mode, --headers, --help, --version.
printf 'create table i (a integer);\ninsert into i values (3);\n' > init.sql
out=$(echo "select a from i;" | "$tool" --init init.sql --mode csv --headers off | tr -d '\r')
check "--init, --mode, --headers" "3" "$out"
"$tool" --help | grep -q -- "--init FILE" || fail "--help"
check "--help status" 0 "${PIPESTATUS[0]}"
check "--version" "tarnex-sql 3.00" "$("$tool" --version)"
for args in "--mode tabs" "--headers maybe" "--init" "--mode csv -c x"; do
  # shellcheck disable=SC2086
  "$tool" $args </dev/null >/dev/null 2>&1
  check "bad option '$args': status" 2 $?
done

# .tempsize and .show: the temporary disk space limit of the session. The spill files live in
# TMPDIR, have no name there and are gone after any statement, failed or not.
mkdir tmp
big="create table b (a integer);
insert into b values (1); insert into b values (2); insert into b values (3); insert into b values (4);
insert into b values (5); insert into b values (6); insert into b values (7); insert into b values (8);"
cross="select count(*) as n from b x, b y, b z, b w;"
out=$(printf '%s\n.tempsize 64K 4K\n.tempsize\n%s\n' "$big" "$cross" | TMPDIR="$work/tmp" run)
check ".tempsize, a spilling query below the limit" $'limit 65536, in use 0, memory per temporary table 4096
n
4096' "$out"
out=$(printf '.tempsize 64K 4K\n.show\n' | run | grep temp)
check ".show: the temporary space" $'    tempsize: 65536 (in use 0)\n  tempmemory: 4096' "$out"
out=$(printf '%s\n.tempsize 8K 4K\n%s\n' "$big" "$cross" | TMPDIR="$work/tmp" run)
check ".tempsize: a query past the limit: status" 1 "$?"
[[ "$out" == *"Temporary disk space limit exceeded. Limit = 8192, In use = "*" - Native error: 11950" ]] ||
  fail ".tempsize: a query past the limit fails with its error: $out"
check ".tempsize: nothing left in TMPDIR" "" "$(ls -A tmp)"
[[ "$(printf '.tempsize\n' | run)" =~ ^"limit "[0-9]+", in use 0, memory per temporary table default" ]] ||
  fail ".tempsize: the default"
out=$(printf '.tempsize 12Q\n' | run)
check ".tempsize: a bad size" "Error: sizes are bytes with an optional K, M or G, as 512M" "$out"
# Whole-number DOUBLE and CURRENCY values print as 10 and 1500 in every mode and in .export.
nums="create table f (x double, c currency, n integer);
insert into f values (10, 1500, 1);
insert into f values (0.1, 2.5, 2);"
out=$( (echo "$nums"; for m in list csv json line box table markdown column; do echo ".mode $m"; echo "select x, c from f where n = 1;"; done) | run | tr -d '\r')
check "whole numbers in every mode" $'x|c\n10|1500\nx,c\n10,1500\n{"columns": ["x", "c"], "rows": [[10, 1500]]}\nx = 10\nc = 1500\n┌────┬──────┐\n│ x  │ c    │\n├────┼──────┤\n│ 10 │ 1500 │\n└────┴──────┘\n+----+------+\n| x  | c    |\n+----+------+\n| 10 | 1500 |\n+----+------+\n| x  | c    |\n|----|------|\n| 10 | 1500 |\nx   c   \n--  ----\n10  1500' "$(sed 's/ *$//' <<<"$out" | sed 's/^x   c$/x   c   /')"
(echo "$nums"; echo '.export "select x, c from f order by n" e.csv') | run
check ".export of a quoted query, whole numbers" $'x,c\r\n10,1500\r\n0.1,2.5\r\n.' "$(cat e.csv; echo .)"

# Box measures the whole result: a value read after the first 100 rows is not cut.
out=$( (echo "create table w (v integer);"; for i in $(seq 1 101); do echo "insert into w values ($((i < 101 ? 9 : 100)));"; done; echo ".mode box"; echo "select v from w;") | run | tail -2)
check "box width over the whole result" $'│ 100 │\n└─────┘' "$out"

# .import reports to the person at the shell, never into the .output file.
printf 'a\n1\n' > one.csv
out=$(printf '.output imp.txt\n.import one.csv one\nselect a from one;\n' | run)
check ".import report on the terminal" "created one; 1 rows read, 1 imported, 0 refused" "$out"
check ".import report not in the .output file" $'a\n1' "$(cat imp.txt)"

# .help keeps each command's usage apart from its text.
out=$(printf '.help\n' | run)
grep -q '^\.mode MODE  *how results are shown' <<<"$out" || fail ".help: .mode line"
for c in .bail .changes .once .print .separator .show .width; do grep -q "^$c " <<<"$out" || fail ".help lists $c"; done

# Scripts go on past an error (status 1); -bail and .bail on stop at the first.
script=$'create table b (x integer);\ninsert into b values (1);\nselect nosuch from b;\nselect x from b;\n'
out=$(printf '%s' "$script" | "$tool" 2>&1); status=$?
check "a failing statement does not end the script" $'Error in standard input near line 3: Cannot find field nosuch - Native error: 10305\nx\n1' "$out"
check "exit status after a failing statement" 1 "$status"
out=$(printf '%s' "$script" | "$tool" -bail 2>&1); status=$?
check "-bail" "Error in standard input near line 3: Cannot find field nosuch - Native error: 10305" "$out"
check "-bail status" 1 "$status"
out=$(printf '.bail on\n%s' "$script" | "$tool" 2>&1)
check ".bail on" "Error in standard input near line 4: Cannot find field nosuch - Native error: 10305" "$out"

# The sqlite3 switches: -cmd, -header/-noheader, the mode switches, -echo, and -- before files.
printf 'select x from b;\n' > -x.sql
out=$("$tool" -cmd "create table b (x integer);" -cmd "insert into b values (5);" -csv -noheader -- -x.sql 2>&1 | tr -d '\r')
check "-cmd, -csv, -noheader, --" "5" "$out"
out=$(echo "select x from b;" | "$tool" -cmd "create table b (x integer)" -json -header 2>&1)
check "-json as a mode" '{"columns": ["x"], "rows": []}' "$out"
out=$(echo "select x, x as y from b;" | "$tool" -cmd "create table b (x integer)" -cmd "insert into b values (2)" -line 2>&1)
check "-line" $'x = 2\ny = 2' "$out"
out=$(echo "select x from b;" | "$tool" -cmd "create table b (x integer)" -box -echo 2>&1)
check "-box -echo" $'create table b (x integer)\nselect x from b\n┌───┐\n│ x │\n├───┤\n└───┘' "$out"

# .changes, .once, .print, .separator, .width, .show, .indexes of every table, the new modes.
out=$( (echo "$nums"; printf '.changes on\ninsert into f values (3, 3, 3);\n.changes off\n.once once.txt\nselect n from f;\nselect count(*) as k from f;\n.print a  b "c d"\n.separator ; "\\n"\nselect x, n from f where n < 3;\n') | run)
check ".changes, .once, .print, .separator" $'changes: 1   total_changes: 3\nk\n3\na b c d\nx;n\n10;1\n0.1;2' "$out"
check ".once file" $'n\n1\n2\n3' "$(cat once.txt)"
out=$( (echo "$nums"; printf '.width 2 0\n.mode table\nselect x, c from f;\n') | run)
check ".width" $'+----+------+\n| x  | c    |\n+----+------+\n| 10 | 1500 |\n| 0… | 2.5  |\n+----+------+' "$out"
out=$(printf '.mode markdown\n.headers off\n.nullvalue -\n.show\n' | run | grep -v "^ *temp")
check ".show" $'        echo: off\n        bail: off\n     headers: off\n        mode: markdown\n   nullvalue: "-"\n      output: stdout\ncolseparator: "|"\nrowseparator: "\\n"\n     changes: off\n       timer: off\n       width: ' "$out"
out=$(printf '%s\n.indexes\n' "$setup" | run)
check ".indexes of every table" $'pk\nbyname' "$out"

# Missing tables and unknown type names.
out=$(printf 'select * from nosuch;\n' | run)
check "no such table" "Error in standard input near line 1: no such table: nosuch - Native error: 10303" "$out"
out=$(printf 'create table u (a foo);\n' | run)
[[ "$out" == "Error in standard input near line 1: Unknown field type 'foo' at line 1, column 19 - Native error: 30232"$'\n'"  the type names are: CHAR(n), VARCHAR(n),"* ]] || fail "unknown type lists the type names: $out"

# Standard input is read statement by statement: a piped statement is answered at once.
mkfifo in.fifo
"$tool" < in.fifo > answer.txt 2>&1 &
pid=$!
exec 3> in.fifo
echo "create table s (x integer); insert into s values (8); select x from s;" >&3
answered=no
for _ in $(seq 1 50); do
  [[ "$(cat answer.txt)" == $'x\n8' ]] && { answered=yes; break; }
  sleep 0.1
done
exec 3>&-
wait "$pid"
check "a statement piped in is answered before the input ends" yes "$answered"

[[ $failures -eq 0 ]] && echo "all passed"
exit $((failures > 0))
